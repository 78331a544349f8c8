// The panic log ("logs/panic.log" in the data folder), the diagnostic
// summary and the path of a CSV export.
#pragma once

#include <chrono>
#include <filesystem>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "updater/context.h"

namespace updater {

// An unrecoverable programming failure; raised by panic(), already logged
// when the hook is installed.
class PanicError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Routes every panic of any thread into the panic log: panic() and
// std::terminate (an exception nobody caught) record one entry and print
// nothing. Call once from main before the window is created.
void install_safe_panic_hook();

// Records "panicked at FILE:LINE:COLUMN:\nMESSAGE" through the hook (or prints
// it to standard error when no hook is installed), then throws PanicError.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// For a job runner that caught an exception: records it as a panic unless
// it is a PanicError, which panic() has already recorded. Any thread.
void record_caught_exception(const std::exception_ptr& error) noexcept;

// "panicked at FILE:LINE:COLUMN" and, with a message, ":\n" and the message.
std::string panic_description(std::string_view message, const std::source_location& where);
// "[{local time}] [v2.3.0+{build}] [PANIC] {description}\n".
std::string format_panic_entry(std::chrono::system_clock::time_point when, std::string_view description);
// Appends one entry to the panic log, creating "logs" and the file (mode
// 0600) as needed; every error is swallowed. Any thread.
void append_panic_entry(std::string_view description) noexcept;

// The seven-line summary of build and running executable. Never fails.
std::string diagnostic_summary_text();
std::string diagnostic_summary_text(const UpdaterContext& context);

// The exports folder joined with the cleaned file name (quotes, slashes,
// backslashes and control characters become "_"); the folder is created.
// Failure: "无法创建导出目录：{}". UI thread.
common::Result<std::filesystem::path> pick_csv_export_path(std::string_view file_name);

}  // namespace updater
