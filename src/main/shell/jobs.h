// Bookkeeping of background jobs: one live job per kind, a generation per
// job, an epoch raised by every cancel-all, cancel flags shared with the job
// threads, and the time-outs; and the file pickers, which run on the same
// spawner. Everything here runs on the UI thread except what a JobSpawner
// does with its body and the cancel flags themselves. Every thread of the
// program, with its owner and stop order: main/shell/threads.h.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "main/shell/channel.h"

namespace app {

enum class JobKind : std::uint8_t {
  Contract,
  Review,
  Project,
  Qa,
  Probe,
  DataAgent,
  UpdateCheck,
  UpdateInstall,
};

inline constexpr std::array<JobKind, 8> kAllJobKinds = {
    JobKind::Contract, JobKind::Review,    JobKind::Project,     JobKind::Qa,
    JobKind::Probe,    JobKind::DataAgent, JobKind::UpdateCheck, JobKind::UpdateInstall,
};

// The label of the running-jobs strip, e.g. "合同导入/解析".
const char* job_kind_label(JobKind kind);
// The variant name shown in the time-out message, e.g. "Contract".
const char* job_kind_name(JobKind kind);
// 240 s for UpdateInstall, 75 s for every other kind.
std::chrono::seconds job_time_limit(JobKind kind);

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// What a started job carries into its thread.
struct JobTicket {
  JobKind kind;
  std::uint64_t generation = 0;
  std::uint64_t epoch = 0;
  CancelFlag cancel;
};

// Which jobs a cancel-all reaches. An installation keeps writing files when
// its result is dropped, so only locking (and its own time-out) may drop it.
enum class CancelScope { AllButInstall, Everything };

class JobTracker {
 public:
  // Supersedes the live job of `kind` (its flag is set), then records a new
  // generation, the current epoch, a fresh flag and `now` as its start.
  JobTicket begin(JobKind kind, std::chrono::steady_clock::time_point now);

  // Sets and forgets the flag of `kind` with its start and generation.
  void cancel(JobKind kind);
  // Sets and forgets the flags in scope and raises the epoch by one.
  void cancel_all(CancelScope scope);
  // Forgets `kind` without setting its flag (its result is being applied).
  void forget(JobKind kind);

  // Whether a message of `kind` with this generation and epoch is still
  // wanted. An installation is judged by its generation alone, since
  // cancel-alls that spare it still raise the epoch.
  bool is_current(JobKind kind, std::uint64_t generation, std::uint64_t epoch) const;

  // Kinds whose start lies at least their time limit back, in kind order
  // (elapsed time saturates at zero).
  std::vector<JobKind> timed_out(std::chrono::steady_clock::time_point now) const;

  bool any_running() const { return cancel_flags_.empty() == false; }
  bool is_running(JobKind kind) const { return cancel_flags_.count(kind) > 0; }
  std::vector<JobKind> running_kinds() const;

  std::uint64_t epoch() const { return epoch_; }
  const std::map<JobKind, std::uint64_t>& generations() const { return generations_; }
  const std::map<JobKind, CancelFlag>& cancel_flags() const { return cancel_flags_; }
  const std::map<JobKind, std::chrono::steady_clock::time_point>& started_at() const { return started_at_; }

 private:
  std::map<JobKind, std::uint64_t> generations_;
  std::map<JobKind, CancelFlag> cancel_flags_;
  std::map<JobKind, std::chrono::steady_clock::time_point> started_at_;
  std::uint64_t epoch_ = 0;
  std::uint64_t generation_counter_ = 0;
};

// Starts a job body somewhere else. The real one runs it on a detached
// thread; tests record bodies and run them when they choose.
class JobSpawner {
 public:
  virtual ~JobSpawner() = default;
  // Success, or a failure text when no thread could be started (the body is
  // then dropped without running). UI thread.
  virtual common::Status spawn(std::function<void()> body) = 0;
};

// A spawner that runs every body on a detached thread of its own.
std::shared_ptr<JobSpawner> detached_thread_spawner();

// A file dialog's one answer: the chosen path, or none when cancelled.
using PickedPath = std::optional<std::string>;

// Runs the blocking dialog `pick` as a body of `spawner`, so a spawner that
// wakes the loop after each body (the window's) has the answer applied at
// once, and sends its answer once. A dialog that throws sends nothing (the
// exception goes to the panic log), nor does a body the spawner refused:
// the receiver then reports the channel closed. UI thread.
OneShot<PickedPath>::Receiver spawn_picker(JobSpawner& spawner, std::function<PickedPath()> pick);

}  // namespace app
