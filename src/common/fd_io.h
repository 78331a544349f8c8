// Whole-buffer reads and writes on a file descriptor, retried after EINTR
// and short transfers. Any thread; the descriptor stays the caller's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace common {

// Writes all `size` bytes. Returns 0, or the errno of the write that failed
// (what was written before it stays written).
int write_all(int fd, const void* data, std::size_t size);
inline int write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

// Reads until `size` bytes are in or the file ends. Returns the number of
// bytes read, or -1 with errno set by the read that failed.
ssize_t read_full(int fd, void* data, std::size_t size);

}  // namespace common
