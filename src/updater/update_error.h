// Failures of the self-update layer as kinds with their data, and their
// Simplified-Chinese texts.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace updater {

struct UpdateError {
  enum class Kind {
    kSignatureRejected,
    kArchiveRejected,
    kChecksumMismatch,
    kNotFound,
    kUnauthorized,
    kRateLimited,
    kInstallPathNotWritable,
    kTranslocated,
    kOther,
  };
  Kind kind = Kind::kOther;
  std::optional<std::string> reason;  // signature / archive rejected
  std::string expected;               // checksum mismatch
  std::string computed;
  std::string url;                                                // not found, unauthorized, rate limited
  long http_status = 0;                                           // unauthorized
  std::optional<std::chrono::seconds> retry_after;                // rate limited
  std::optional<std::chrono::system_clock::time_point> reset_at;  // rate limited
  std::string path;                                               // not writable, translocated
  std::string description;                                        // other: our own description

  static UpdateError other(std::string description) {
    UpdateError e;
    e.description = std::move(description);
    return e;
  }
};

// A value of the layer or its failure.
template <class T>
struct LibResult {
  std::optional<T> value;
  UpdateError error;

  LibResult(T v) : value(std::move(v)) {}
  LibResult(UpdateError e) : error(std::move(e)) {}
  bool ok() const { return value.has_value(); }
};

// The one text shown for a failure of the self-update layer; `now` places the
// announced quota reset of a rate limit. Never fails. Any thread.
std::string format_self_update_error(const UpdateError& error,
                                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace updater
