/*
 * Answers which build is running and where its executable lies. The path is read once under a once
 * flag and stored; running_executable_path passes through the same capture before it copies the
 * stored result.
 */
#include "updater/build_constants.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/never_destroyed.h"
#include "updater/build_config.h"

namespace updater {

namespace {

common::Result<std::filesystem::path> read_proc_self_exe() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return common::fail(common::errno_text(errno));
    // readlink cuts a long path silently, so a completely filled buffer counts as too small and is
    // doubled.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

struct CapturedPath {
  std::once_flag once;
  std::optional<common::Result<std::filesystem::path>> value;
};

CapturedPath& captured() {
  static common::NeverDestroyed<CapturedPath> path;
  return *path;
}

}  // namespace

std::string_view build_id() { return build::kBuildId; }
std::string_view target_triple() { return build::kTargetTriple; }

std::string_view target_arch() {
  std::string_view triple = target_triple();
  // "x86_64-unknown-linux-gnu" gives "x86_64"; a triple without "-" is returned whole.
  return triple.substr(0, triple.find('-'));
}

void capture_running_executable_path() {
  auto& c = captured();
  // A failure is stored too and is not retried.
  std::call_once(c.once, [&c] { c.value = read_proc_self_exe(); });
}

common::Result<std::filesystem::path> running_executable_path() {
  capture_running_executable_path();
  return *captured().value;
}

}  // namespace updater
