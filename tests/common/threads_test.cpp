// Shared work runs each task once on any number of threads; a helper
// thread lowers its own priority, never its process's.
#include "common/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

int priority_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(LowerThisThreadPriority, OnlyTheCallingThreadYields) {
  const int before = priority_of_this_thread();
  int helper_before = 0, helper_after = 0;
  std::thread helper([&] {
    helper_before = priority_of_this_thread();
    lower_this_thread_priority();
    helper_after = priority_of_this_thread();
  });
  helper.join();
  EXPECT_EQ(helper_after, std::min(helper_before + 10, 19));
  EXPECT_EQ(priority_of_this_thread(), before);
}

TEST(RunTasks, EveryTaskRunsOnceWhateverTheThreadCount) {
  struct Case {
    std::size_t count;
    unsigned workers;
  };
  for (const Case c : {Case{0, 4}, Case{1, 0}, Case{1, 4}, Case{3, 8}, Case{1000, 1}, Case{1000, 4}}) {
    SCOPED_TRACE(testing::Message() << c.count << " tasks, " << c.workers << " workers");
    std::vector<std::atomic<int>> runs(c.count);
    run_tasks(c.count, c.workers, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i;
  }
}

TEST(RunTasks, HelpersThatYieldLeaveTheCallersPriority) {
  const int caller = priority_of_this_thread();
  const auto caller_id = std::this_thread::get_id();
  std::mutex mutex;
  std::set<int> helper_priorities;
  run_tasks(
      64, 4,
      [&](std::size_t) {
        // Long enough that the helpers take some of the tasks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (std::this_thread::get_id() == caller_id) return;
        std::lock_guard<std::mutex> lock(mutex);
        helper_priorities.insert(priority_of_this_thread());
      },
      Helpers::Yield);
  EXPECT_EQ(priority_of_this_thread(), caller);
  ASSERT_FALSE(helper_priorities.empty());
  EXPECT_EQ(helper_priorities, std::set<int>{std::min(caller + 10, 19)});
}

// A task that threw ended the process: the exception left a helper thread,
// or left the caller while its helpers were still joinable.
TEST(RunTasks, TheFirstExceptionReachesTheCallerAfterEveryThreadIsJoined) {
  const auto caller_id = std::this_thread::get_id();
  std::atomic<bool> helper_threw{false};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  struct Case {
    const char* what;
    std::size_t count;
    unsigned workers;
    std::function<void(std::size_t)> task;
    // Of the texts thrown, the one the caller must get; empty: any of them.
    std::string expected;
    // Tasks that may have started at most.
    std::size_t most_started;
  } cases[] = {
      {"the caller's own task", 10, 1,
       [](std::size_t i) {
         if (i == 3) throw std::runtime_error("任务 3");
       },
       "任务 3", 4},
      {"a helper's task", 64, 4,
       [&](std::size_t) {
         if (std::this_thread::get_id() != caller_id) {
           helper_threw = true;
           throw std::runtime_error("助手");
         }
         // The caller leaves the tasks to the helpers until one has thrown.
         while (!helper_threw && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
       },
       "助手", 64},
      // Each thread stops at its first throw and no task starts after one.
      {"every task", 1000, 4, [](std::size_t i) { throw std::runtime_error(std::to_string(i)); }, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<std::size_t> started{0};
    std::string caught;
    try {
      run_tasks(c.count, c.workers, [&](std::size_t i) {
        started.fetch_add(1);
        c.task(i);
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    if (c.expected.empty()) {
      EXPECT_FALSE(caught.empty());
    } else {
      EXPECT_EQ(caught, c.expected);
    }
    EXPECT_LE(started.load(), c.most_started);
  }
}

}  // namespace
}  // namespace common
