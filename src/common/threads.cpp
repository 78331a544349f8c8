#include "common/threads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace common {

void lower_this_thread_priority() {
  // On Linux a thread id names that thread alone to setpriority.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  const int now = ::getpriority(PRIO_PROCESS, tid);
  (void)::setpriority(PRIO_PROCESS, tid, now + 10);
}

}  // namespace common
