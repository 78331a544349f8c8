// Helper threads that work ahead of a reader (memory made ready, rows read
// in parallel) yield to the frames and to the reader itself. Any thread.
#pragma once

namespace common {

// Lowers the calling thread's scheduling priority (by a nice value of 10)
// and no other thread's; a failure is ignored, the thread then runs as
// before.
void lower_this_thread_priority();

}  // namespace common
