// The clock seam: wall time (UTC and local) and a monotonic clock, so tests
// can steer time stamps and lockouts.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "common/never_destroyed.h"

namespace common {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point monotonic_now() const override { return std::chrono::steady_clock::now(); }
};

// Process-wide system clock; stateless, safe from any thread.
inline std::shared_ptr<const Clock> system_clock() {
  static const NeverDestroyed<std::shared_ptr<const Clock>> clock(std::make_shared<const SystemClock>());
  return *clock;
}

// The time as "%Y-%m-%d %H:%M:%S" (or `pattern`, a strftime pattern whose
// text fits 63 bytes) on the local wall clock, TZ read afresh each call, or
// in UTC. Whole seconds, cut toward the past. Never fails; any thread.
inline constexpr const char kDateTimePattern[] = "%Y-%m-%d %H:%M:%S";
std::string format_local_time(std::chrono::system_clock::time_point t, const char* pattern = kDateTimePattern);
std::string format_utc_time(std::chrono::system_clock::time_point t, const char* pattern = kDateTimePattern);

}  // namespace common
