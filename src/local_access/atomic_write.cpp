/*
 * Replaces a file by checking its folder, holding that folder open and passing bare names relative
 * to it to common::replace_file. The checks run first, so a path without a parent, a linked folder
 * or one that cannot be opened ends the call before replace_file starts. The process id in the
 * temporary name keeps processes apart, but two threads writing the same path would share one
 * name.
 */
#include "local_access/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/files.h"
#include "local_access/fs_util.h"

namespace local_access {

using common::errno_text;
using detail::FdGuard;

std::filesystem::path sibling_with_pid(const std::filesystem::path& path, std::string_view tag) {
  std::filesystem::path sibling = path;
  // replace_extension supplies the dot itself, so "local_auth.json" with the tag "enroll-" in
  // process 4242 becomes "local_auth.enroll-4242".
  sibling.replace_extension(std::string(tag) + std::to_string(::getpid()));
  return sibling;
}

common::Status atomic_write(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return common::fail("认证路径缺失父目录");

  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return common::fail("创建本机设置目录失败：" + ec.message());

  struct stat parent_info {};
  if (::lstat(parent.c_str(), &parent_info) != 0) return common::fail(errno_text(errno));
  if (S_ISLNK(parent_info.st_mode)) return common::fail("本机设置目录不能是符号链接");

  // Everything below goes through the folder's descriptor, so the folder
  // cannot be swapped for a link once it has been checked.
  FdGuard dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) {
    const int error = errno;
    if (error == ELOOP) return common::fail("本机设置目录不能是符号链接");
    return common::fail(errno_text(error));
  }

  common::ReplaceOptions options;
  options.folder = dir.get();
  options.temporary = sibling_with_pid(path, "writing-").filename().string();
  options.regular_target_only = true;
  if (const auto failed = common::replace_file(path.filename().string(), bytes, options)) {
    // Two steps have texts of their own; every other step reports just the system's error.
    switch (failed->step) {
      case common::ReplaceStep::kCreateTemporary:
        return common::fail("无法创建安全临时文件：" + errno_text(failed->error));
      case common::ReplaceStep::kTargetNotRegular: return common::fail("目标文件不是普通文件，已拒绝覆盖");
      default: return common::fail(errno_text(failed->error));
    }
  }
  return common::Status::Ok();
}

}  // namespace local_access
