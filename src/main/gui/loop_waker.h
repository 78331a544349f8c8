// Wakes the window's event loop from any thread while the loop holds it
// open: it opens once the window system is set up (a wake before would post
// into a library not initialised yet) and closes before the window goes (job
// threads that finish while the window is being taken down must not post
// into a display that is being closed). Any thread.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace app {

class LoopWaker {
 public:
  // `post` wakes the loop (glfwPostEmptyEvent in the window). Closed until
  // open().
  explicit LoopWaker(std::function<void()> post) : post_(std::move(post)) {}

  // Posts the wake while open.
  void wake() {
    std::lock_guard lock(mutex_);
    if (open_) post_();
  }
  // From now on wakes are posted.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // From now on wakes are dropped; returns once a wake under way is done.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::function<void()> post_;
};

}  // namespace app
