// Small POSIX helpers shared by the file-writing code of this module.
#pragma once

namespace local_access::detail {

// Closes `fd` on destruction unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd = -1) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard();
  int get() const { return fd_; }
  // Closes now; returns 0 or the errno.
  int close();

 private:
  int fd_;
};

}  // namespace local_access::detail
