/*
 * Sets how the kernel schedules the calling thread and counts the cores open to the process, all
 * through Linux calls.
 */
#include "common/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace common {

void lower_this_thread_priority() {
  // On Linux a thread id names that thread alone to setpriority.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int now = ::getpriority(PRIO_PROCESS, tid);
  (void)::setpriority(PRIO_PROCESS, tid, now + 10);
}

void idle_this_thread() {
  // SCHED_IDLE accepts only a static priority of 0, hence the zeroed struct.
  struct sched_param none {};
  if (::sched_setscheduler(0, SCHED_IDLE, &none) == 0) return;
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, 19);
}

unsigned usable_cores() {
  cpu_set_t set;
  // The affinity mask counts first, since it can be narrower than the machine.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace common
