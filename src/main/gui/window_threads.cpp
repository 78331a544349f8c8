#include "main/gui/window_threads.h"

#include <pthread.h>

#include <utility>

namespace app {

TerminationSignals::TerminationSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  sigemptyset(&set_);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  thread_ = std::thread([this] {
    int signal_number = 0;
    while (sigwait(&set_, &signal_number) == 0 && !stopping_) {
      requested_ = true;
      if (on_signal_) on_signal_();
    }
  });
}

TerminationSignals::~TerminationSignals() { stop(); }

void TerminationSignals::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  // One of its own signals, sent to the thread alone, ends its wait (it is
  // blocked everywhere, so it terminates nothing).
  pthread_kill(thread_.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  thread_.join();
}

WindowThreads::WindowThreads(FontManager& fonts, LoopWaker& waker) : fonts_(fonts), waker_(waker) {}

WindowThreads::~WindowThreads() { stop(); }

void WindowThreads::watch_termination_signals() {
  if (!signals_) signals_ = std::make_unique<TerminationSignals>([this] { waker_.wake(); });
}

void WindowThreads::stop() {
  if (stopped_) return;
  stopped_ = true;
  // A build still running writes into its atlas and wakes the loop when
  // done: both have to be there until it has finished.
  fonts_.stop();
  if (signals_) signals_->stop();
  waker_.close();
}

}  // namespace app
