// When the next of frames drawn one after another may start. Where the
// swap returns at once (a virtual display, or vsync without effect) the
// next frame waits one refresh interval after the last one reached the
// screen, so drawing leaves the workers their share of the machine: where
// drawing is slow (software GL on few cores) frames come less often rather
// than taking the cores a load needs.
// Where the swap waits for the display's refresh it paces the frames
// itself: a wait of ours on top would start each frame near a refresh and
// put its swap past it, and the frames would come at half the refresh rate.
// A swap waits when it blocked, smoothed over the last few, for more than an
// eighth of the display's refresh interval; a display that reports no
// refresh rate (a virtual one) has none to wait for, however long its swaps
// take to copy the picture. The loop's own: not shared between threads.
#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace app {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the swap does not wait: how long after a frame reached the screen
  // the next one drawn straight after it may start, a 60 Hz refresh.
  static constexpr std::chrono::microseconds kInterval{16667};

  // `refresh`: the display's refresh interval, if it reports one.
  explicit FramePacer(std::optional<Clock::duration> refresh) : refresh_(refresh) {}

  // After a frame's swap: when the swap was called and when it returned.
  void shown(Clock::time_point swap_called, Clock::time_point swap_returned);
  // Whether the swaps wait for the display's refresh.
  bool swap_waits() const;
  // The earliest start of the next frame drawn straight after the last one
  // shown: at once where the swap waits, else one interval after its swap
  // returned.
  Clock::time_point next_frame_at() const;

 private:
  std::optional<Clock::duration> refresh_;
  // How long the swaps blocked, smoothed (microseconds).
  double blocked_us_ = 0.0;
  Clock::time_point last_shown_{};
};

// The refresh interval of the fastest display that reports a refresh rate
// (`hertz`: one per display, 0 where none is reported).
std::optional<FramePacer::Clock::duration> refresh_interval(std::span<const int> hertz);

}  // namespace app
