// Small POSIX helpers shared by the file-writing code of this module.
#pragma once

#include "common/files.h"

namespace local_access::detail {

// The system's text for an errno value, as local_auth.cpp still names it.
using common::errno_text;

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
