// The toolkit's allocations on a thread that builds off the UI thread. The
// toolkit (1.86) counts every allocation in the current context
// (io.MetricsActiveAllocations), from whichever thread it comes, and the
// count is a plain int: a font build on a thread of its own would race the
// frames on it, and write into a context the shutdown has freed. So the link
// wraps the toolkit's MemAlloc and MemFree (see CMakeLists.txt): on a thread
// inside OffContextAllocations they go straight to the allocator functions
// and leave the context alone; elsewhere they are the toolkit's own.
#pragma once

namespace app {

// For its lifetime, the calling thread's toolkit allocations skip the
// context's count. Not nested; any thread but the UI thread.
class OffContextAllocations {
 public:
  OffContextAllocations();
  ~OffContextAllocations();
  OffContextAllocations(const OffContextAllocations&) = delete;
  OffContextAllocations& operator=(const OffContextAllocations&) = delete;

  // Allocations less frees so far: what the context is to count once the
  // memory is handed to the UI thread (see count_in_context).
  long balance() const;
};

// Adds `balance` (of an OffContextAllocations whose memory the UI thread
// now holds) to the current context's count, so that the frees to come
// leave it as it was; nothing without a context. UI thread.
void count_in_context(long balance);

}  // namespace app
