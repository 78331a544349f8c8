/*
 * Repeats write and read until the whole buffer is done, since either call may move fewer bytes
 * than asked.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace common {

int write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0) {
      // Interrupted before any byte moved, so the same range is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

ssize_t read_full(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::read(fd, at + filled, size - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: the result is then smaller than size.
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace common
