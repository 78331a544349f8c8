/*
 * Turns unrecoverable failures into entries of one log file, and builds a diagnostic text and a
 * path for exported files. With the hook installed, panic() and the terminate handler both lead to
 * append_panic_entry(), which formats and writes the entry. The handler gets there through
 * record_caught_exception(), which drops a PanicError because panic() reports before it throws.
 * The only shared state is the flag that sends panic() to the log or to standard error.
 */
#include "updater/panic.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/clock.h"
#include "common/data_folder.h"
#include "common/fd_io.h"
#include "common/text.h"
#include "updater/build_constants.h"

namespace updater {

namespace {

// Atomic because panic() may read it on another thread than the one installing the hook; nothing
// sets it back to false.
std::atomic<bool> g_hook_installed{false};

std::string describe(const std::exception_ptr& error) {
  // Tested first because rethrowing a null exception_ptr is undefined. std::terminate runs without
  // an exception when, for example, a joinable std::thread is destroyed.
  if (!error) return "panicked at <unknown>:\nstd::terminate called without an active exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("panicked at <unknown>:\n") + e.what();
  } catch (...) {
    return "panicked at <unknown>:\nunknown exception";
  }
}

// A terminate handler must not return, hence the abort() once the entry has been attempted.
[[noreturn]] void terminate_handler() {
  std::exception_ptr current = std::current_exception();
  record_caught_exception(current);
  std::abort();
}

}  // namespace

void install_safe_panic_hook() {
  g_hook_installed.store(true);
  std::set_terminate(terminate_handler);
}

std::string panic_description(std::string_view message, const std::source_location& where) {
  std::string out = std::string("panicked at ") + where.file_name() + ":" + std::to_string(where.line()) + ":" +
                    std::to_string(where.column());
  if (!message.empty()) {
    out += ":\n";
    out += message;
  }
  return out;
}

void panic(std::string_view message, std::source_location where) {
  std::string description = panic_description(message, where);
  if (g_hook_installed.load()) {
    append_panic_entry(description);
  } else {
    std::fprintf(stderr, "%s\n", description.c_str());
  }
  // The exception carries the bare message; the source position is only in the entry or the
  // printed line.
  throw PanicError(std::string(message));
}

void record_caught_exception(const std::exception_ptr& error) noexcept {
  try {
    if (error) {
      try {
        // Rethrowing is the way to learn the type behind an exception_ptr; any type but PanicError
        // falls through to the append.
        std::rethrow_exception(error);
      } catch (const PanicError&) {
        return;
      } catch (...) {
      }
    }
    append_panic_entry(describe(error));
  } catch (...) {
  }
}

std::string format_panic_entry(std::chrono::system_clock::time_point when, std::string_view description) {
  // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
  std::string entry = "[";
  entry += common::format_local_time(when);
  return entry + "] [v" + std::string(kRunningVersion) + "+" + std::string(build_id()) + "] [PANIC] " +
         std::string(description) + "\n";
}

void append_panic_entry(std::string_view description) noexcept {
  try {
    std::filesystem::path logs = common::data_folder() / "logs";
    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    std::string entry = format_panic_entry(std::chrono::system_clock::now(), description);
    // O_APPEND puts each write at the current end of the file, so entries from several threads do
    // not overwrite one another. O_NOFOLLOW makes the open fail when panic.log is a symbolic link.
    // A folder that could not be created also ends here, as a negative descriptor.
    int fd = ::open((logs / "panic.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    common::write_all(fd, entry);
    ::close(fd);
  } catch (...) {
  }
}

std::string diagnostic_summary_text(const UpdaterContext& context) {
  std::string exe = "unknown";
  if (auto path = context.executable(); path.ok()) exe = path->string();
  return "软件名称: Zorvik财税筹划客户端 V2\n版本号: v" + std::string(kRunningVersion) +
         "\n构建标识: " + std::string(build_id()) + "\n构建日期: " + std::string(kBuildDate) +
         "\n目标架构: " + std::string(target_triple()) + "\nBundle ID: " + std::string(kBundleIdentifier) +
         "\n运行路径: " + exe;
}

std::string diagnostic_summary_text() { return diagnostic_summary_text(UpdaterContext{}); }

common::Result<std::filesystem::path> pick_csv_export_path(std::string_view file_name) {
  // One "_" per refused character, a two-byte C1 included.
  std::string clean;
  for (std::size_t i = 0; i < file_name.size();) {
    const std::size_t control = common::control_character_size(file_name, i);
    // A control character may span several bytes, so i advances by its size while a single "_" is
    // written. The name a"b/c.csv becomes a_b_c.csv.
    const char c = file_name[i];
    const bool refused = control > 0 || c == '"' || c == '\'' || c == '/' || c == '\\';
    clean.push_back(refused ? '_' : c);
    i += control > 0 ? control : 1;
  }
  // "." or ".." would name the folder itself or its parent.
  if (clean.empty() || clean == "." || clean == "..") clean = "_" + clean;
  std::filesystem::path exports = common::data_folder() / "exports";
  std::error_code ec;
  std::filesystem::create_directories(exports, ec);
  if (ec) return common::fail("无法创建导出目录：" + ec.message());
  return exports / clean;
}

}  // namespace updater
