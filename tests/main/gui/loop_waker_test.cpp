#include "main/gui/loop_waker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.h"

namespace app {
namespace {

// A job that finished while the window was being taken down posted its wake
// into the display being closed, and the program crashed on its way out.
// Once closed, wakes are dropped, and closing waits for one under way.
TEST(LoopWaker, WakesUntilClosedAndClosingWaitsForAWakeUnderWay) {
  std::atomic<int> posted{0};
  std::atomic<bool> release{false};
  std::atomic<bool> inside{false};
  LoopWaker waker([&] {
    inside = true;
    EXPECT_TRUE(testing_support::wait_until([&] { return release.load(); }, "the test to release the wake",
                                            testing_support::kWaitLimit, std::chrono::microseconds(0)));
    ++posted;
    inside = false;
  });
  waker.open();
  release = true;
  waker.wake();
  EXPECT_EQ(posted, 1);

  release = false;
  std::thread job([&] { waker.wake(); });
  EXPECT_TRUE(testing_support::wait_until([&] { return inside.load(); }, "the job's wake to begin"));
  std::atomic<bool> closed{false};
  std::thread shutdown([&] {
    waker.close();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(closed) << "close returned while a wake was posting";
  release = true;
  job.join();
  shutdown.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(posted, 2);

  waker.wake();
  EXPECT_EQ(posted, 2) << "a wake after closing reached the display";
}

// A termination signal at start-up woke the loop before the window system
// was set up: the waker posted from the moment it was made.
TEST(LoopWaker, PostsNothingUntilOpened) {
  int posted = 0;
  LoopWaker waker([&] { ++posted; });
  waker.wake();
  EXPECT_EQ(posted, 0);
  waker.open();
  waker.wake();
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace app
