// The threads the window starts itself, and the order they stop in. Two are
// the window's: the font manager's build thread (the first atlas while the
// window opens, then the sizes and characters the frames ask for) and the
// thread that takes termination signals. Job threads are detached and owned
// by no one (whatever they reach outlives the exit); they reach the loop
// only through the loop waker. Every thread of the program, these included:
// main/shell/threads.h.
//
// The stop order, all before the toolkit context goes:
//   1. cancel: no font build starts any more;
//   2. join: a running font build is waited for, the signal thread ends;
//   3. close the waker: a job that finishes from now on wakes nothing.
// Then the window destroys the toolkit context, the state and the window.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "main/gui/fonts.h"
#include "main/gui/loop_waker.h"

namespace app {

// SIGTERM, SIGINT and SIGHUP, taken by a thread of its own with sigwait so
// nothing runs inside a signal handler: each sets requested() and runs
// `on_signal` (it wakes the loop, which then closes the window the normal
// way).
class TerminationSignals {
 public:
  // Blocks the signals in the calling thread, so every thread it starts
  // later inherits that, and starts the thread. Before any other thread.
  explicit TerminationSignals(std::function<void()> on_signal);
  // stop().
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  bool requested() const { return requested_; }
  // Ends the thread and waits for it. Signals from then on stay pending:
  // the process is on its way out and finishes its shutdown. Same thread as
  // the constructor.
  void stop();

 private:
  sigset_t set_{};
  std::function<void()> on_signal_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class WindowThreads {
 public:
  // `fonts` owns the font thread; `waker` is the loop's.
  WindowThreads(FontManager& fonts, LoopWaker& waker);
  // stop().
  ~WindowThreads();
  WindowThreads(const WindowThreads&) = delete;
  WindowThreads& operator=(const WindowThreads&) = delete;

  // Takes termination signals from now on (see TerminationSignals). Before
  // any other thread starts.
  void watch_termination_signals();
  bool quit_requested() const { return signals_ && signals_->requested(); }

  // The stop order above, up to closing the waker; once it returns no thread
  // of the window runs and nothing wakes the loop, so the toolkit context
  // may go. Again: nothing.
  void stop();

 private:
  FontManager& fonts_;
  LoopWaker& waker_;
  std::unique_ptr<TerminationSignals> signals_;
  bool stopped_ = false;
};

}  // namespace app
