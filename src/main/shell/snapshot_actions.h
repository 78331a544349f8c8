// The changes that take a snapshot first, and the steps off the frame that
// may follow it. A change starts its snapshot; its copy runs on a worker
// while the frames go on and the store refuses every other write; once it
// is done poll_snapshot runs the change on the UI thread, then the job
// results that waited to write. A step after it (the migration's clearing
// and re-reading) runs the same way. A lock or quit drops the change: the
// copy is interrupted, its thread let go of without the frame waiting, and
// the next sign-in names what was not done. UI thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/shell/app_state.h"

namespace app {

// A change that takes a snapshot first.
struct SnapshotChange {
  SnapshotPurpose purpose = SnapshotPurpose::PlanDelete;
  std::string label;  // "before_plan_delete"
  // What stays undone when the snapshot is not taken, e.g. "归档 #7 未删除".
  std::string undone;
  // The change is not made without its snapshot (an installation is).
  bool needs_snapshot = true;
};

// Runs once the snapshot is taken, with its path or failure.
using SnapshotThen = std::function<void(QorvTaxPlannerApp&, const common::Result<std::filesystem::path>&)>;

// Takes the change's snapshot, then calls `then`: at once for headless
// callers, from poll_snapshot once the worker is done for the window. While
// a change waits, another is refused with the busy text. A full disk stops a
// change that needs its snapshot with "{undone}：磁盘空间不足…；待人工清理磁盘
// 空间后重试" (no failure of the database: nothing was changed).
void snapshot_then(QorvTaxPlannerApp& app, const SnapshotChange& change, SnapshotThen then);

// The one shape of every change after its snapshot: `run` on the store with
// the snapshot's path, its outcome to `report`; a failed snapshot, or a
// store gone meanwhile, goes to `report` as the outcome.
template <class R>
void change_after_snapshot(QorvTaxPlannerApp& app, const SnapshotChange& change,
                           std::function<R(BusinessStore&, const std::filesystem::path&)> run,
                           std::function<void(QorvTaxPlannerApp&, const R&)> report) {
  snapshot_then(app, change,
                [run = std::move(run), report = std::move(report)](QorvTaxPlannerApp& app,
                                                                   const common::Result<std::filesystem::path>& taken) {
                  if (!taken.ok()) return report(app, R(taken.failure()));
                  if (!app.db) return report(app, R(common::fail("数据库未打开")));
                  report(app, run(*app.db, *taken));
                });
}

// Sets `step` running for the change of `purpose`; `then` runs on the UI
// thread once it is done.
void continue_with_step(QorvTaxPlannerApp& app, SnapshotPurpose purpose, std::unique_ptr<ChangeStep> step,
                        std::function<void(QorvTaxPlannerApp&, ChangeStep&)> then, std::string undone_at_lock);

// Runs `work` for the change of `purpose` off the frame (at once for
// headless callers), then `then` with its result (none when it threw).
template <class T>
void continue_off_frame(QorvTaxPlannerApp& app, SnapshotPurpose purpose,
                        std::function<T(const std::atomic<bool>& stop)> work,
                        std::function<void(QorvTaxPlannerApp&, std::optional<T>)> then,
                        std::string undone_at_lock = {}) {
  if (!app.snapshot_in_background()) {
    const std::atomic<bool> never{false};
    std::optional<T> result;
    try {
      result.emplace(work(never));
    } catch (...) {
      updater::record_caught_exception(std::current_exception());
    }
    then(app, std::move(result));
    return;
  }
  continue_with_step(
      app, purpose, std::make_unique<OffFrameStep<T>>(std::move(work), app.wake_loop()),
      [then = std::move(then)](QorvTaxPlannerApp& app, ChangeStep& step) {
        then(app, static_cast<OffFrameStep<T>&>(step).take());
      },
      std::move(undone_at_lock));
}

// What a migration's starting place says in the status line: its failure
// and a failed re-read of the master data after it (each followed by the
// cause), and its success with the number of rows migrated.
struct MigrationTexts {
  const char* failed;
  const char* reread_failed;
  std::string (*migrated)(std::size_t rows);
};
// The endpoint migration after its snapshot "before_endpoint_migration"
// (none when no row needs rewriting), the moved tokens cleared from the
// snapshot and the master data read again, each whole-file step off the
// frame; the outcome goes to the status line in `texts`.
void migrate_endpoints_after_snapshot(QorvTaxPlannerApp& app, MigrationTexts texts);

// Runs what follows a step that is done; true while a change waits. Every
// frame.
bool poll_snapshot(QorvTaxPlannerApp& app);
// Stops the waiting change (lock, quit): the step's thread is let go of
// without waiting, the change never runs (or its rest never does), the job
// results that waited are written and undone_at_lock says what was not
// done. No partial copy remains.
void drop_snapshot(QorvTaxPlannerApp& app);

// Runs `report` (a status writer that is no user action: a job's result, a
// change after its snapshot) so that a refusal of the snapshot's write hold
// that the status line shows stays readable: the new outcome follows it.
void report_beside_refusal(QorvTaxPlannerApp& app, const std::function<void()>& report);

}  // namespace app
