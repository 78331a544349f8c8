// An in-memory HttpClient for tests that need no socket (header-only):
// records every request and answers from a script of outcomes in order,
// then a default outcome. Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "common/http.h"

namespace testing_support {

class FakeHttpClient final : public common::HttpClient {
 public:
  static common::HttpOutcome response(long status, std::string body,
                                      std::chrono::milliseconds head_after = std::chrono::milliseconds(0)) {
    common::HttpOutcome o;
    o.response = common::HttpResponse{status, {}, std::move(body)};
    o.head_after = head_after;
    return o;
  }
  // `head_after` set: the head had arrived before the failure, as for a body
  // that went over the cap or stalled.
  static common::HttpOutcome failure(common::HttpError::Kind kind, std::string detail, long status = 0,
                                     std::optional<std::chrono::milliseconds> head_after = std::nullopt) {
    common::HttpOutcome o;
    o.error = {kind, std::move(detail), status};
    if (head_after) o.head_after = *head_after;
    return o;
  }

  void push(common::HttpOutcome outcome) {
    std::lock_guard<std::mutex> lock(mu_);
    script_.push_back(std::move(outcome));
  }
  void set_default(common::HttpOutcome outcome) {
    std::lock_guard<std::mutex> lock(mu_);
    default_ = std::move(outcome);
  }
  std::vector<common::HttpRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  common::HttpOutcome perform(const common::HttpRequest& request) const override {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(request);
    if (script_.empty()) return default_;
    common::HttpOutcome o = std::move(script_.front());
    script_.pop_front();
    return o;
  }

 private:
  mutable std::mutex mu_;
  mutable std::deque<common::HttpOutcome> script_;
  common::HttpOutcome default_ = failure(common::HttpError::Kind::kConnect, "no script");
  mutable std::vector<common::HttpRequest> requests_;
};

}  // namespace testing_support
