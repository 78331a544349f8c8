// Work shared among a few threads, and helper threads that yield to the
// frames and to the reader they work ahead of (memory made ready, rows read
// in parallel). Any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Lowers the calling thread's scheduling priority (by a nice value of 10)
// and no other thread's; a failure is ignored, the thread then runs as
// before.
void lower_this_thread_priority();

// Cores this process may run on (at least 1): no more threads than that
// are of use.
unsigned usable_cores();

// Whether the threads run_tasks starts beside the caller lower their own
// priority first: for work done ahead that must not slow the frames.
enum class Helpers { AsCaller, Yield };

// Runs task(0..count-1) on up to `workers` threads, the caller's included.
// Each task writes only its own slot, so the outcome does not depend on the
// thread count; a thread that cannot be started leaves its share to the rest.
template <typename Task>
void run_tasks(std::size_t count, unsigned workers, const Task& task, Helpers helpers = Helpers::AsCaller) {
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  std::vector<std::thread> threads;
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
}

}  // namespace common
