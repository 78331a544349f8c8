// Work shared among a few threads, and helper threads that yield to the
// frames and to the reader they work ahead of (memory made ready, rows read
// in parallel). Any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Lowers the calling thread's scheduling priority (by a nice value of 10)
// and no other thread's; a failure is ignored, the thread then runs as
// before.
void lower_this_thread_priority();

// Lets the calling thread run only on time the other threads leave unused
// (the idle scheduling class; where that is refused, the lowest priority).
// For long work nobody watches while it runs, such as a file copy.
void idle_this_thread();

// Cores this process may run on (at least 1): no more threads than that
// are of use.
unsigned usable_cores();

// Whether the threads run_tasks starts beside the caller lower their own
// priority first: for work done ahead that must not slow the frames.
enum class Helpers { AsCaller, Yield };

// Runs task(0..count-1) on up to `workers` threads, the caller's included.
// Each task writes only its own slot, so the outcome does not depend on the
// thread count; a thread that cannot be started leaves its share to the rest.
//
// A task that throws ends the run: no task starts after it, the tasks other
// threads are in finish, every helper is joined, and then the first
// exception thrown is rethrown to the caller (any later one is dropped).
//
// Threads: the helpers belong to the call, and none outlives it. Stop order:
// a task that throws (or the caller's own cancel flag, which its tasks
// watch) stops the claiming of tasks; the call joins every helper, on
// success and on failure alike, before it returns or rethrows.
//
// With Helpers::Yield the caller, once no task is left to claim, waits for
// the one task each helper is in, at the helpers' lower priority: keep each
// task short (one payload, say) so that this wait stays short even when busy
// frames starve the helpers.
template <typename Task>
void run_tasks(std::size_t count, unsigned workers, const Task& task, Helpers helpers = Helpers::AsCaller) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  auto drain = [&] {
    try {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    } catch (...) {
      next.store(count);  // no task starts after this one
      std::lock_guard<std::mutex> lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  if (workers > 1 && count > 1) threads.reserve(std::min<std::size_t>(workers, count) - 1);
  for (unsigned w = 1; w < workers && w < count; ++w) {
    try {
      threads.emplace_back([&] {
        if (helpers == Helpers::Yield) lower_this_thread_priority();
        drain();
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  drain();
  for (auto& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace common
