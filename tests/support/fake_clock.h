// A clock that moves only when a test says so. Wall time and monotonic time
// advance together. Safe to read from several threads.
#pragma once

#include <chrono>
#include <mutex>

#include "common/clock.h"

namespace testing_support {

class FakeClock final : public common::Clock {
 public:
  // Starts at the given wall time (UTC); the monotonic clock starts at an
  // arbitrary fixed point far from zero.
  explicit FakeClock(std::chrono::system_clock::time_point wall =
                         std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000)))
      : wall_(wall), mono_(std::chrono::steady_clock::time_point(std::chrono::hours(1000))) {}

  std::chrono::system_clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  std::chrono::steady_clock::time_point monotonic_now() const override {
    std::lock_guard lock(mutex_);
    return mono_;
  }

  template <class Rep, class Period>
  void advance(std::chrono::duration<Rep, Period> d) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }
  void set_wall(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_;
};

}  // namespace testing_support
