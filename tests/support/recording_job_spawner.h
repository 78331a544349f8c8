// A job spawner that keeps every body until the test runs it, so tests
// decide when (and in which order) background work finishes. Can be told to
// refuse, as an operating system that cannot start a thread would.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "main/shell/jobs.h"

namespace testing_support {

class RecordingJobSpawner final : public app::JobSpawner {
 public:
  common::Status spawn(std::function<void()> body) override {
    if (!refusal_.empty()) return common::fail(refusal_);
    bodies_.push_back(std::move(body));
    return common::Status::Ok();
  }

  std::size_t pending() const { return bodies_.size(); }

  // Runs the body spawned `index`-th among those still pending and removes it.
  void run(std::size_t index) {
    auto body = std::move(bodies_.at(index));
    bodies_.erase(bodies_.begin() + static_cast<std::ptrdiff_t>(index));
    body();
  }
  void run_oldest() { run(0); }
  // Removes the newest pending body and hands it over, for a test that runs
  // it on a thread of its own as the real spawner would.
  std::function<void()> take_newest() {
    std::function<void()> body = std::move(bodies_.back());
    bodies_.pop_back();
    return body;
  }
  void run_newest() { run(bodies_.size() - 1); }
  // Runs everything pending, oldest first, including bodies spawned meanwhile.
  void run_all() {
    while (!bodies_.empty()) run_oldest();
  }

  // A non-empty text makes every later spawn fail with it.
  void refuse_with(std::string text) { refusal_ = std::move(text); }

 private:
  std::vector<std::function<void()>> bodies_;
  std::string refusal_;
};

}  // namespace testing_support
