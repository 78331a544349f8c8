// A helper thread lowers its own priority, never its process's.
#include "common/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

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

}  // namespace
}  // namespace common
