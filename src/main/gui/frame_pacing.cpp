/*
 * Smooths how long swaps block and from that picks the next frame's start.
 */
#include "main/gui/frame_pacing.h"

namespace app {

namespace {

// Each swap's share of the smoothed figure: about the last four count.
constexpr double kSmoothing = 0.25;

}  // namespace

void FramePacer::shown(Clock::time_point swap_called, Clock::time_point swap_returned) {
  const double blocked = std::chrono::duration<double, std::micro>(swap_returned - swap_called).count();
  // From 0, swaps blocking 8000 µs give 2000, then 3500; at 60 Hz the limit is about 2083, passed
  // by the second.
  blocked_us_ += kSmoothing * (blocked - blocked_us_);
  last_shown_ = swap_returned;
}

bool FramePacer::swap_waits() const {
  if (!refresh_) return false;
  return blocked_us_ > std::chrono::duration<double, std::micro>(*refresh_).count() / 8.0;
}

FramePacer::Clock::time_point FramePacer::next_frame_at() const {
  // The default time point is the clock's epoch, already past.
  return swap_waits() ? Clock::time_point{} : last_shown_ + kInterval;
}

std::optional<FramePacer::Clock::duration> refresh_interval(std::span<const int> hertz) {
  int fastest = 0;
  // Zeros lose to a reported rate: 0, 60 and 144 give 1/144 s.
  for (int h : hertz) fastest = h > fastest ? h : fastest;
  if (fastest <= 0) return std::nullopt;
  return std::chrono::duration_cast<FramePacer::Clock::duration>(std::chrono::duration<double>(1.0 / fastest));
}

}  // namespace app
