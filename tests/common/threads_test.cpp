// Shared work runs each task once on any number of threads; a helper
// thread lowers its own priority, never its process's.
#include "common/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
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

}  // namespace
}  // namespace common
