/*
 * Keeps the record of the live job of each kind and starts work on detached threads. A job begins
 * by getting a ticket with a generation, an epoch and a shared cancel flag, and its result is
 * wanted only while is_current accepts those numbers. Cancelling is cooperative: it sets the flag
 * and drops the record, while the thread runs on until its body looks at the flag or ends. The
 * three maps are filled and erased together, so a kind is in all of them or in none. They have no
 * lock and must stay on one thread.
 */
#include "main/shell/jobs.h"

#include <system_error>
#include <thread>

#include "updater/panic.h"

namespace app {

const char* job_kind_label(JobKind kind) {
  switch (kind) {
    case JobKind::Contract: return "合同导入/解析";
    case JobKind::Review: return "AI 审查";
    case JobKind::Project: return "AI 立项";
    case JobKind::Qa: return "AI 问答";
    case JobKind::Probe: return "端点探测";
    case JobKind::DataAgent: return "智能问数";
    case JobKind::UpdateCheck: return "检查更新";
    case JobKind::UpdateInstall: return "安装更新";
  }
  return "";
}

const char* job_kind_name(JobKind kind) {
  switch (kind) {
    case JobKind::Contract: return "Contract";
    case JobKind::Review: return "Review";
    case JobKind::Project: return "Project";
    case JobKind::Qa: return "Qa";
    case JobKind::Probe: return "Probe";
    case JobKind::DataAgent: return "DataAgent";
    case JobKind::UpdateCheck: return "UpdateCheck";
    case JobKind::UpdateInstall: return "UpdateInstall";
  }
  return "";
}

std::chrono::seconds job_time_limit(JobKind kind) {
  return kind == JobKind::UpdateInstall ? std::chrono::seconds(240) : std::chrono::seconds(75);
}

JobTicket JobTracker::begin(JobKind kind, std::chrono::steady_clock::time_point now) {
  if (auto it = cancel_flags_.find(kind); it != cancel_flags_.end()) {
    // The job holds its own reference to the flag, so it still sees the value after the map entry
    // is erased.
    it->second->store(true, std::memory_order_relaxed);
    cancel_flags_.erase(it);
  }
  started_at_.erase(kind);
  generations_.erase(kind);

  // One counter serves all kinds and is never reset, so no generation is reused. If Contract gets
  // 1, Probe 2 and Contract again 3, a late Contract result carrying 1 is refused.
  JobTicket ticket{kind, ++generation_counter_, epoch_, std::make_shared<std::atomic<bool>>(false)};
  generations_[kind] = ticket.generation;
  cancel_flags_[kind] = ticket.cancel;
  started_at_[kind] = now;
  return ticket;
}

void JobTracker::cancel(JobKind kind) {
  if (auto it = cancel_flags_.find(kind); it != cancel_flags_.end()) {
    it->second->store(true, std::memory_order_relaxed);
    cancel_flags_.erase(it);
  }
  started_at_.erase(kind);
  generations_.erase(kind);
}

void JobTracker::cancel_all(CancelScope scope) {
  for (JobKind kind : kAllJobKinds) {
    if (scope == CancelScope::AllButInstall && kind == JobKind::UpdateInstall) continue;
    cancel(kind);
  }
  // Raised even when nothing was running.
  ++epoch_;
}

// Erases the same three entries as cancel; a finished job left in them would still count as
// running and later be reported as timed out.
void JobTracker::forget(JobKind kind) {
  cancel_flags_.erase(kind);
  started_at_.erase(kind);
  generations_.erase(kind);
}

bool JobTracker::is_current(JobKind kind, std::uint64_t generation, std::uint64_t epoch) const {
  const auto it = generations_.find(kind);
  if (it == generations_.end() || it->second != generation) return false;
  return kind == JobKind::UpdateInstall || epoch == epoch_;
}

// Only reports: a kind is returned on every call until cancel, forget or a new begin removes its
// start time.
std::vector<JobKind> JobTracker::timed_out(std::chrono::steady_clock::time_point now) const {
  std::vector<JobKind> kinds;
  for (const auto& [kind, start] : started_at_) {
    // Whole seconds, rounded down: with the 75 s limit, 74.9 s is still in time and 75 s is not.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start);
    if (elapsed.count() < 0) elapsed = std::chrono::seconds(0);
    if (elapsed >= job_time_limit(kind)) kinds.push_back(kind);
  }
  return kinds;
}

std::vector<JobKind> JobTracker::running_kinds() const {
  std::vector<JobKind> kinds;
  for (const auto& entry : cancel_flags_) kinds.push_back(entry.first);
  return kinds;
}

namespace {
class DetachedThreadSpawner final : public JobSpawner {
 public:
  common::Status spawn(std::function<void()> body) override {
    try {
      // The constructor throws when no thread can be started, and that becomes the returned
      // failure. The catch does not reach the body, which runs on the new thread and must handle
      // its own exceptions.
      std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
      return common::fail(std::string("无法创建后台线程：") + e.what());
    }
    return common::Status::Ok();
  }
};
}  // namespace

std::shared_ptr<JobSpawner> detached_thread_spawner() { return std::make_shared<DetachedThreadSpawner>(); }

OneShot<PickedPath>::Receiver spawn_picker(JobSpawner& spawner, std::function<PickedPath()> pick) {
  auto [tx, rx] = OneShot<PickedPath>::make();
  // std::function needs a copyable callable; sharing the sender keeps the lambda copyable even if
  // the sender itself can only be moved.
  auto sender = std::make_shared<OneShot<PickedPath>::Sender>(std::move(tx));
  // A refused body is dropped, and its sender with it: the channel closes.
  (void)spawner.spawn([pick = std::move(pick), sender] {
    // Nothing may escape a picker's thread: it would end the whole program.
    try {
      sender->send(pick());
    } catch (...) {
      updater::record_caught_exception(std::current_exception());
    }
  });
  // A structured binding is not moved implicitly on return, so the move has to be written.
  return std::move(rx);
}

}  // namespace app
