// Small POSIX file helpers shared by the modules that write files: the
// system's text for an errno value, syncing a path to disk, replacing a
// file as a whole through a temporary sibling, and new files held while
// they are written. Any thread.
#pragma once

#include <fcntl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/failure.h"

namespace common {

// The system's text for an errno value ("No such file or directory").
std::string errno_text(int error);

// Opens `path` with `flags` (plus O_CLOEXEC), syncs it to disk and closes it;
// O_RDONLY | O_DIRECTORY syncs a folder's entries. Fails with the system's
// text of the open or the sync that failed.
Status sync_path(const std::string& path, int flags);

struct ReplaceOptions {
  // The folder `target` and `temporary` are relative to: a descriptor the
  // caller opened and checked, so the folder cannot be swapped for a link
  // meanwhile, or AT_FDCWD.
  int folder = AT_FDCWD;
  // The temporary sibling's name, created exclusively and never through a
  // link: a file or link already there fails the write and stays as it is.
  // Empty: a fresh unique "<target>.tmp-XXXXXX" (needs folder AT_FDCWD).
  std::string temporary;
  // Refuses to replace a link, a folder or anything else but a regular file.
  bool regular_target_only = false;
};

// The step at which replace_file stopped.
enum class ReplaceStep { kCreateTemporary, kWrite, kSync, kClose, kTargetNotRegular, kRename };

struct ReplaceFailure {
  ReplaceStep step;
  int error;  // errno of the failed call; 0 for kTargetNotRegular

  bool operator==(const ReplaceFailure&) const = default;
};

// Writes `bytes` to a new owner-only (0600) temporary sibling, syncs and
// closes it, and renames it over `target`: readers see the old or the new
// content, never a half-written file. Returns nothing on success, or the
// step that failed with its errno; once the temporary file exists a failure
// removes it and leaves the target untouched. The callers word the failure.
[[nodiscard]] std::optional<ReplaceFailure> replace_file(const std::string& target, std::string_view bytes,
                                                         const ReplaceOptions& options = {});

// A new file created exclusively (mode 0600, never through a link) and
// held with an exclusive flock until this is destroyed, so a cleaner of
// leftovers, in this process or another, can tell a file still being
// written from one left by a writer that died.
class HeldNewFile {
 public:
  HeldNewFile() = default;
  // Creates and holds `path`; invalid on failure, with `error` (if given)
  // set to the errno.
  static HeldNewFile create(const std::string& path, int* error = nullptr);
  HeldNewFile(HeldNewFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldNewFile& operator=(HeldNewFile&& other) noexcept;
  HeldNewFile(const HeldNewFile&) = delete;
  HeldNewFile& operator=(const HeldNewFile&) = delete;
  ~HeldNewFile();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  explicit HeldNewFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a live HeldNewFile holds the file at `path` (false when the file
// is missing, unreadable or free).
bool file_held(const std::string& path);

}  // namespace common
