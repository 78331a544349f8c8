// Work of a change that runs off the frame on a thread of its own, and the
// releaser that lets go of the steps the state drops without the frame
// waiting for their threads. Every thread of the program, with its owner and
// stop order: main/shell/threads.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/threads.h"
#include "main/shell/seams.h"
#include "updater/panic.h"

namespace app {

// Runs `work` on a thread of its own at the idle scheduling class and keeps
// its result until the UI thread takes it. Stop order: stop() raises the
// flag the work watches; the destructor raises it too and joins the thread.
template <class T>
class OffFrameStep final : public ChangeStep {
 public:
  using Work = std::function<T(const std::atomic<bool>& stop)>;

  // `wake` runs on the thread once the result is in (the loop waker).
  OffFrameStep(Work work, std::function<void()> wake) {
    thread_ = std::thread([this, work = std::move(work), wake = std::move(wake)] {
      common::idle_this_thread();
      try {
        result_.emplace(work(stop_));
      } catch (...) {
        updater::record_caught_exception(std::current_exception());
      }
      done_.store(true, std::memory_order_release);
      if (wake) wake();
    });
  }
  ~OffFrameStep() override {
    stop();
    if (thread_.joinable()) thread_.join();
  }
  OffFrameStep(const OffFrameStep&) = delete;
  OffFrameStep& operator=(const OffFrameStep&) = delete;

  bool done() const override { return done_.load(std::memory_order_acquire); }
  void stop() override { stop_.store(true); }
  // The work's result, none when it threw; waits for the thread. Once.
  std::optional<T> take() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::optional<T> result_;  // written by the thread before done_
  std::thread thread_;
};

// Destroys the steps handed to it on a thread of its own, so their threads
// are joined where no frame waits. Owner: the application state. Stop order:
// the destructor has the thread destroy what is left (each step's
// destructor stops and joins its own thread) and joins it; the state ends
// only after its steps have.
class StepReleaser {
 public:
  StepReleaser() = default;
  StepReleaser(const StepReleaser&) = delete;
  StepReleaser& operator=(const StepReleaser&) = delete;
  ~StepReleaser() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // Takes the step, already stopped. UI thread.
  void adopt(std::unique_ptr<ChangeStep> step) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // No thread to be had: the step is let go of here.
        lock.unlock();
        step.reset();
        return;
      }
    }
    handed_.push_back(std::move(step));
    lock.unlock();
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return closing_ || !handed_.empty(); });
      if (handed_.empty()) return;
      std::vector<std::unique_ptr<ChangeStep>> released = std::move(handed_);
      handed_.clear();
      lock.unlock();
      released.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<ChangeStep>> handed_;  // guarded by mutex_
  bool closing_ = false;                             // guarded by mutex_
  std::thread thread_;
};

}  // namespace app
