#include "local_access/fs_util.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace local_access::detail {

std::string errno_text(int error) { return std::system_category().message(error); }

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

FdGuard::~FdGuard() { close(); }

int FdGuard::close() {
  if (fd_ < 0) return 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

}  // namespace local_access::detail
