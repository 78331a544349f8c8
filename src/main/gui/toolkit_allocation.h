// The toolkit's allocations on a thread that builds off the UI thread. The
// toolkit (1.86) counts every allocation in the current context
// (io.MetricsActiveAllocations), from whichever thread it comes, and the
// count is a plain int: a font build on a thread of its own would race the
// frames on it, and write into a context the shutdown has freed. So the link
// wraps the toolkit's MemAlloc and MemFree (see CMakeLists.txt): on a thread
// inside OffContextAllocations they go straight to the allocator functions
// and leave the context alone; elsewhere they are the toolkit's own.
//
// The rule the wrap rests on: the linker wraps only references from other
// object files, so an allocation made inside the toolkit's core object
// file (imgui.o: ImStrdup, ImFileLoadToMemory, the context's own
// functions) calls the real MemAlloc and counts in the context whatever
// thread it comes from. The font build thread may therefore call no
// allocating function of imgui.o; the atlas and glyph-range builders it
// uses live in imgui_draw.o, whose calls are wrapped. The font test of the
// live context's allocation count fails a build that breaks the rule.
// Joining the thread before the context goes (window_threads.h) does not
// make the wrap unneeded: while the frames run, both threads would still
// write the same plain int. Listed with every thread in
// main/shell/threads.h.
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
