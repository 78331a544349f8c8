/*
 * Closes a held descriptor once, forgetting it even after a failed close, so nothing retries.
 */
#include "local_access/fs_util.h"

#include <unistd.h>

#include <cerrno>

namespace local_access::detail {

FdGuard::~FdGuard() { close(); }

int FdGuard::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

}  // namespace local_access::detail
