// Replacing a small private file as a whole: readers see the old or the new
// content, never a half-written file, and the result is readable by its owner
// alone.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/failure.h"

namespace local_access {

// Replaces the file at `path` by `bytes` through an exclusive 0600 temporary
// sibling ("<stem>.writing-<pid>"), a sync and a rename. Creates missing
// parent folders. Fails (target untouched) with "认证路径缺失父目录",
// "创建本机设置目录失败：{}", "本机设置目录不能是符号链接",
// "无法创建安全临时文件：{}" (an existing temporary file stays),
// "目标文件不是普通文件，已拒绝覆盖", or the system's error text of a failed
// write, sync or rename. UI thread (any thread with distinct paths).
common::Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

// The sibling named after `path` with its last extension replaced by
// `tag` + the process id ("ui_preferences.writing-4242").
std::filesystem::path sibling_with_pid(const std::filesystem::path& path, std::string_view tag);

}  // namespace local_access
