/*
 * Replaces files by way of a synced temporary file and a rename, and marks files as in use through
 * flock. A HeldNewFile owns the descriptor that carries the lock, and file_held probes for such a
 * lock from outside.
 */
#include "common/files.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/fd_io.h"

namespace common {

std::string errno_text(int error) { return std::generic_category().message(error); }

Status sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const int rc = ::fsync(fd);
  // Saved at once, because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (rc != 0) return fail(errno_text(error));
  return Status::Ok();
}

std::optional<ReplaceFailure> replace_file(const std::string& target, std::string_view bytes,
                                           const ReplaceOptions& options) {
  // A copy, because mkostemp writes the generated name over the X characters in place.
  std::string temporary = options.temporary;
  int fd;
  if (temporary.empty()) {
    // mkostemp takes no folder descriptor, so a generated name works only with paths resolved in
    // the usual way.
    assert(options.folder == AT_FDCWD);
    temporary = target + ".tmp-XXXXXX";
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  } else {
    // O_EXCL makes an existing file of that name an error, so the cleanup below never removes a
    // file made by someone else.
    fd = ::openat(options.folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return ReplaceFailure{ReplaceStep::kCreateTemporary, errno};

  // From here on the temporary file is ours, and goes on any failure.
  auto discard = [&](ReplaceStep step, int error) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(options.folder, temporary.c_str(), 0);
    return ReplaceFailure{step, error};
  };
  if (const int error = write_all(fd, bytes); error != 0) return discard(ReplaceStep::kWrite, error);
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (::fsync(fd) != 0) return discard(ReplaceStep::kSync, errno);
  const int closed = ::close(fd);
  // Keeps discard from closing the descriptor twice.
  fd = -1;
  if (closed != 0) return discard(ReplaceStep::kClose, errno);

  if (options.regular_target_only) {
    struct stat info {};
    // A symbolic link is judged itself, not what it points to. A missing target passes, so new
    // files can be made.
    if (::fstatat(options.folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
      return discard(ReplaceStep::kTargetNotRegular, 0);
    }
  }
  // The rename swaps the name in one step: a reader opening the target finds the old content or
  // the new, never a part.
  if (::renameat(options.folder, temporary.c_str(), options.folder, target.c_str()) != 0) {
    return discard(ReplaceStep::kRename, errno);
  }
  return std::nullopt;
}

HeldNewFile HeldNewFile::create(const std::string& path, int* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = errno;
    return HeldNewFile();
  }
  // Nobody else has the new file open yet: the lock is had at once.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error) *error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return HeldNewFile();
  }
  return HeldNewFile(fd);
}

HeldNewFile& HeldNewFile::operator=(HeldNewFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // Leaves the source at -1, so its destructor does not close the descriptor that moved here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HeldNewFile::~HeldNewFile() {
  // Closing lets go of the lock; the file itself stays on disk.
  if (fd_ >= 0) ::close(fd_);
}

bool file_held(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting if the path is a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Only a refused lock counts as held; a lock obtained by this probe is released by the close
  // below.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

}  // namespace common
