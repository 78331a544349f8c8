// Deadlines for tests that wait on another thread: a wait that runs out
// fails the test with what it awaited instead of hanging the run until the
// suite's own limit (header-only).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

// Far beyond any wait of a working build on a loaded two-core machine: a
// wait this long means the awaited event never comes.
inline constexpr std::chrono::seconds kWaitLimit{60};

// Polls `done` (every `poll`; zero yields instead) until it holds or `limit`
// has passed. Use as ASSERT_TRUE(wait_until(..., "the build to start")): on
// time-out the failure names what was awaited.
template <class Done>
::testing::AssertionResult wait_until(const Done& done, const std::string& what,
                                      std::chrono::milliseconds limit = kWaitLimit,
                                      std::chrono::microseconds poll = std::chrono::milliseconds(1)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) {
      return ::testing::AssertionFailure() << "gave up after " << limit.count() << " ms waiting for " << what;
    }
    if (poll.count() > 0) {
      std::this_thread::sleep_for(poll);
    } else {
      std::this_thread::yield();
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
