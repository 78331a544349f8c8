// The pacing of frames drawn one after another, on a fake clock: a loop as
// the window runs it (each frame starts when the pacer allows, draws, swaps)
// against displays whose swap waits for the refresh and ones whose swap
// does not.
#include "main/gui/frame_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace app {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

enum class Swap {
  WaitsForTick,  // vsync: blocks until the display's next refresh
  AtOnce,        // returns as soon as it is called
  Copies5ms,     // a virtual display: returns once the picture is copied
};

struct Display {
  const char* name;
  Swap swap;
  microseconds tick;  // the display's refresh interval
  bool reports_refresh;
  microseconds draw;  // each frame's drawing
};

// Frames whose swap returned within one second of continuous drawing.
int frames_in_a_second(const Display& d) {
  FramePacer pacer(d.reports_refresh ? std::optional<Clock::duration>(d.tick) : std::nullopt);
  const Clock::time_point begin = Clock::time_point{} + std::chrono::hours(1);
  const Clock::time_point end = begin + std::chrono::seconds(1);
  Clock::time_point now = begin;
  int frames = 0;
  for (;;) {
    now = std::max(now, pacer.next_frame_at());
    if (now >= end) break;
    now += d.draw;
    const Clock::time_point called = now;
    switch (d.swap) {
      case Swap::WaitsForTick: now = begin + ((now - begin) / d.tick + 1) * d.tick; break;
      case Swap::AtOnce: break;
      case Swap::Copies5ms: now += milliseconds(5); break;
    }
    pacer.shown(called, now);
    if (now <= end) ++frames;
  }
  return frames;
}

// On a display whose swap waits for the refresh, the loop also waited one
// interval after the last swap before it drew: every frame missed the next
// refresh, and continuous frames came at half the refresh rate. Where the
// swap does not wait the wait stays, one interval after the swap returned:
// 60 frames a second where drawing and swap take no time, fewer where they
// take some (on few cores, software GL), which leaves a load its share.
TEST(FramePacing, FramesKeepTheRefreshWhereTheSwapWaitsAndComeSixtyASecondWhereItDoesNot) {
  const struct {
    Display display;
    int frames;
  } cases[] = {
      // One frame per refresh within the second.
      {{"60 Hz, vsync", Swap::WaitsForTick, microseconds(16700), true, milliseconds(4)}, 59},
      {{"144 Hz, vsync", Swap::WaitsForTick, microseconds(6944), true, milliseconds(2)}, 144},
      {{"60 Hz, no vsync", Swap::AtOnce, microseconds(16700), true, milliseconds(0)}, 60},
      {{"144 Hz, no vsync", Swap::AtOnce, microseconds(6944), true, milliseconds(0)}, 60},
      // A frame each 16.667 + 4 + 5 ms.
      {{"virtual display", Swap::Copies5ms, microseconds(16700), false, milliseconds(4)}, 39},
      // Slow drawing with a swap that returns at once is not taken for one
      // that waits: a frame each 16.667 + 10 ms.
      {{"60 Hz, no vsync, slow drawing", Swap::AtOnce, microseconds(16700), true, milliseconds(10)}, 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display.name);
    EXPECT_EQ(frames_in_a_second(c.display), c.frames);
  }
}

TEST(FramePacing, TheRefreshIsThatOfTheFastestDisplayThatReportsOne) {
  const struct {
    std::vector<int> hertz;
    std::optional<microseconds> refresh;
  } cases[] = {
      {{60, 144}, microseconds(6944)},
      {{0, 75}, microseconds(13333)},
      {{0}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Clock::duration> got = refresh_interval(c.hertz);
    ASSERT_EQ(got.has_value(), c.refresh.has_value());
    if (got) {
      EXPECT_EQ(std::chrono::duration_cast<microseconds>(*got), *c.refresh);
    }
  }
}

}  // namespace
}  // namespace app
