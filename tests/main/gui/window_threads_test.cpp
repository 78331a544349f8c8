// The window's own threads and the order they stop in.
#include "main/gui/window_threads.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "main/gui/fonts.h"
#include "main/gui/loop_waker.h"
#include "support/wait_until.h"

namespace app {
namespace {

// The font worker was joined after the shutdown had destroyed the toolkit
// context and closed the waker: a build still running when the window
// closed went on allocating through a freed context.
TEST(WindowThreads, AFontBuildStillRunningIsWaitedForBeforeTheContextGoes) {
  ImGuiContext* context = ImGui::CreateContext();
  std::atomic<bool> building{false}, release{false};
  // A build that takes as long as the test wants.
  FontManager fonts(FontFiles{}, [&] {
    building = true;
    EXPECT_TRUE(testing_support::wait_until([&] { return release.load(); }, "the test to release the build"));
  });
  std::atomic<int> wakes{0};
  LoopWaker waker([&] { ++wakes; });
  waker.open();
  WindowThreads threads(fonts, waker);
  ASSERT_TRUE(fonts.start_next_build([&] { waker.wake(); }));
  ASSERT_TRUE(testing_support::wait_until([&] { return building.load(); }, "the font build to start"));

  // The window closes while the build runs.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  threads.stop();
  EXPECT_EQ(wakes, 1) << "the build had finished, and woken the loop, before the waker closed";
  waker.wake();
  EXPECT_EQ(wakes, 1) << "the waker is closed once the threads are stopped";
  fonts.note_text("\u4E28");
  EXPECT_FALSE(fonts.start_next_build()) << "no build starts once stopped";
  EXPECT_FALSE(fonts.building());
  ImGui::DestroyContext(context);
  later.join();
}

// The termination-signal thread was detached and never stopped. It takes a
// signal as a quit request, ends when stopped, and a signal that comes
// after is left pending: the shutdown it started is not cut short.
TEST(TerminationSignalsDeathTest, ASignalIsAQuitRequestAndTheThreadEndsWhenStopped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> woken{0};
        TerminationSignals signals([&] { ++woken; });
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 5000 && !signals.requested(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        signals.stop();
        kill(getpid(), SIGTERM);
        std::exit(signals.requested() && woken == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace app
