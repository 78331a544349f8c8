// The snapshot a change takes first, copied off the frame, and the steps
// after it.
//
// [SECTION] Waiting texts
// [SECTION] Starting and polling
// [SECTION] The endpoint migration
#include "main/shell/snapshot_actions.h"

#include <utility>

#include "db/app_database.h"

namespace app {

// [SECTION] Waiting texts

const char* snapshot_waiting_text(SnapshotPurpose purpose) {
  switch (purpose) {
    case SnapshotPurpose::PlanDelete: return "正在生成删除前的数据库快照，完成后删除归档…";
    case SnapshotPurpose::MasterDataReset: return "正在生成重置前的数据库快照，完成后重置主数据…";
    case SnapshotPurpose::EndpointReset: return "正在生成重置前的数据库快照，完成后重置默认端点…";
    case SnapshotPurpose::EndpointMigration: return "正在生成迁移前的数据库快照，完成后迁移旧凭证…";
    case SnapshotPurpose::UpdateInstall: return "正在生成更新前的数据库快照，完成后下载安装包…";
  }
  // Reached only by a value that no case names. The empty text is still a valid C string, so a
  // caller can assign it to the status line.
  return "";
}

// Also true during the steps that follow a snapshot, because continue_with_step fills the same
// slot: the migration's clearing counts as EndpointMigration just as its copy did.
bool snapshot_waiting(const QorvTaxPlannerApp& app, SnapshotPurpose purpose) {
  return app.pending_snapshot && app.pending_snapshot->purpose == purpose;
}

// [SECTION] Starting and polling

namespace {

// The failure is recognised by how its text begins, so the message must keep kSnapshotDiskFullText
// at its very start. With anything in front of it, a full disk would be handled like any other
// failure.
bool is_disk_full(const common::Result<std::filesystem::path>& taken) {
  return !taken.ok() && taken.error().starts_with(db::kSnapshotDiskFullText);
}

}  // namespace

void report_beside_refusal(QorvTaxPlannerApp& app, const std::function<void()>& report) {
  const bool refusal_shown = app.status_message.find(db::kSnapshotBusyText) != std::string::npos;
  const std::string shown = refusal_shown ? app.status_message : std::string();
  report();
  // With the busy text B on the line and a report that writes R, the line ends as "B；R". A report
  // that writes nothing leaves B alone instead of doubling it.
  if (refusal_shown && app.status_message != shown) app.status_message = shown + "；" + app.status_message;
}

void continue_with_step(QorvTaxPlannerApp& app, SnapshotPurpose purpose, std::unique_ptr<ChangeStep> step,
                        std::function<void(QorvTaxPlannerApp&, ChangeStep&)> then, std::string undone_at_lock) {
  // Replaces whatever the slot held, so it must be free by now; poll_snapshot empties it before it
  // runs the callback that may lead here. The false means that this step holds no writes, so no
  // waiting job results are applied when it ends or is dropped.
  app.pending_snapshot = PendingSnapshot{purpose, std::move(step), std::move(then), false, std::move(undone_at_lock)};
}

// On a refusal `then` is discarded without being called. Otherwise every outcome, including a
// missing database or a copy that cannot start, goes through taken_then, so the full-disk rule is
// applied in one place.
void snapshot_then(QorvTaxPlannerApp& app, const SnapshotChange& change, SnapshotThen then) {
  if (app.pending_snapshot) {
    app.status_message = db::kSnapshotBusyText;
    return;
  }
  // A full disk leaves nothing broken: the change waits for space.
  auto taken_then = [then = std::move(then), change](QorvTaxPlannerApp& app,
                                                     const common::Result<std::filesystem::path>& taken) {
    // Here `then` is not called at all; the status line is the only report. A change with
    // needs_snapshot false gets the failure passed on and decides for itself.
    if (change.needs_snapshot && is_disk_full(taken)) {
      app.status_message = change.undone + "：" + taken.error() + "；待人工清理磁盘空间后重试";
      return;
    }
    then(app, taken);
  };
  if (!app.db) {
    taken_then(app, common::fail("数据库未打开"));
    return;
  }
  const bool background = app.snapshot_in_background();
  // A headless caller gets an empty wake function, as it waits in finish() below and has no loop
  // to wake.
  auto run = app.db->start_snapshot(change.label, background ? app.wake_loop() : std::function<void()>());
  if (!run.ok()) {
    taken_then(app, run.failure());
    return;
  }
  if (!background) {
    // Headless callers have it taken at once: the copy is waited for here.
    taken_then(app, (*run)->finish());
    return;
  }
  // The cast in the callback holds because the step stored beside it is the run that
  // start_snapshot returned. The true marks the slot as holding writes, which makes poll_snapshot
  // and drop_snapshot apply the waiting job results afterwards. For the undone text "归档 #7 未删除" a
  // lock would report "锁定时快照未完成，归档 #7 未删除".
  app.pending_snapshot =
      PendingSnapshot{change.purpose, std::move(run).value(),
                      [taken_then = std::move(taken_then)](QorvTaxPlannerApp& app, ChangeStep& step) {
                        taken_then(app, static_cast<SnapshotRun&>(step).finish());
                      },
                      true, "锁定时快照未完成，" + change.undone};
  app.status_message = snapshot_waiting_text(change.purpose);
}

bool poll_snapshot(QorvTaxPlannerApp& app) {
  if (!app.pending_snapshot) return false;
  if (!app.pending_snapshot->step->done()) return true;
  report_beside_refusal(app, [&app] {
    // The slot is emptied before the callback runs, since the callback may put a follow-up step
    // into it. Resetting it afterwards would destroy that new step.
    PendingSnapshot pending = std::move(*app.pending_snapshot);
    app.pending_snapshot.reset();
    // A copy's write hold ends here, before the change writes.
    pending.then(app, *pending.step);
    // Comes after the change itself, so the change writes first and the job results that waited
    // follow.
    if (pending.holds_writes) app.apply_results_after_snapshot();
  });
  // True here means that the callback started another step, as the migration does for its
  // clearing.
  return app.pending_snapshot.has_value();
}

// The order matters: the slot is emptied, the step is stopped, which lifts a snapshot's write
// hold, and only then are the waiting results written. The callback is destroyed with `pending`
// and never called.
void drop_snapshot(QorvTaxPlannerApp& app) {
  if (!app.pending_snapshot) return;
  PendingSnapshot pending = std::move(*app.pending_snapshot);
  app.pending_snapshot.reset();
  pending.step->stop();
  // Its thread removes what it wrote and ends; no frame waits for it.
  app.step_releaser.adopt(std::move(pending.step));
  // A step without such a text leaves the earlier undone_at_lock as it was.
  if (!pending.undone_at_lock.empty()) app.undone_at_lock = pending.undone_at_lock;
  if (pending.holds_writes) app.apply_results_after_snapshot();
}

// [SECTION] The endpoint migration

namespace {

// The report callback receives a single value, so the snapshot's path travels with the migration's
// result; the clearing needs both.
struct MigrationDone {
  db::MigratedEndpoints migrated;
  std::filesystem::path snapshot;
};

// A failed migration ends the report at once, so `reloaded` is not looked at then and kept_key is
// not added. After a successful one kept_key follows either text, because a key left in the
// snapshot matters whether or not the re-read worked.
void report_migration(QorvTaxPlannerApp& app, const MigrationTexts& texts, const common::Result<std::size_t>& migrated,
                      const common::Status& reloaded, const std::string& kept_key) {
  if (!migrated.ok()) {
    app.status_message = texts.failed + migrated.error();
    return;
  }
  if (!reloaded.ok()) {
    app.status_message = texts.reread_failed + reloaded.error();
  } else {
    app.status_message = texts.migrated(*migrated);
  }
  app.status_message += kept_key;
}

// The master data read again off the frame after `rows` were migrated;
// `kept_key` says where a legacy key was left.
void reread_after_migration(QorvTaxPlannerApp& app, const MigrationTexts& texts, std::size_t rows,
                            std::string kept_key) {
  app.reload_database_state_off_frame(
      SnapshotPurpose::EndpointMigration,
      [texts, rows, kept_key = std::move(kept_key)](QorvTaxPlannerApp& app, const common::Status& reloaded) {
        report_migration(app, texts, rows, reloaded, kept_key);
      });
}

// The moved tokens cleared from the snapshot off the frame, then the
// re-read; a clearing that fails is named with the snapshot's path.
void clear_then_reread(QorvTaxPlannerApp& app, const MigrationTexts& texts, const db::MigratedEndpoints& migrated,
                       const std::filesystem::path& snapshot) {
  if (migrated.clear_from_snapshot.empty()) return reread_after_migration(app, texts, migrated.rows, "");
  const std::string kept = "；迁移前快照仍含旧版明文密钥，待人工处理：" + snapshot.string();
  continue_off_frame<common::Status>(
      app, SnapshotPurpose::EndpointMigration, app.db->clear_snapshot_tokens(snapshot, migrated.clear_from_snapshot),
      [texts, rows = migrated.rows, kept](QorvTaxPlannerApp& app, std::optional<common::Status> cleared) {
        // Stays empty when the clearing succeeded. An empty optional means that the work threw,
        // and kJobPanicText then stands in for the cause.
        std::string kept_key;
        if (!cleared) kept_key = kept + "（" + kJobPanicText + "）";
        if (cleared && !cleared->ok()) kept_key = kept + "（" + cleared->error() + "）";
        // The rows are already migrated at this point, so a missing database is reported as a
        // failed re-read, not as a failed migration.
        if (!app.db) return report_migration(app, texts, rows, common::fail("SQLite 未连接"), kept_key);
        reread_after_migration(app, texts, rows, kept_key);
      },
      "锁定时迁移已完成，但迁移前快照仍含旧版明文密钥：" + snapshot.string());
}

}  // namespace

// Rows are counted first, so a database with nothing to migrate takes no snapshot but is still
// read again and reported with 0 rows. The Status::Ok() passed along with a failure is only a
// filler that report_migration does not read.
void migrate_endpoints_after_snapshot(QorvTaxPlannerApp& app, MigrationTexts texts) {
  if (!app.db) return;
  auto rows = app.db->legacy_endpoint_rows();
  if (!rows.ok()) return report_migration(app, texts, rows, common::Status::Ok(), "");
  if (*rows == 0) return reread_after_migration(app, texts, 0, "");
  // needs_snapshot keeps its default of true, so a full disk stops the migration before any row is
  // rewritten.
  change_after_snapshot<common::Result<MigrationDone>>(
      app, {SnapshotPurpose::EndpointMigration, "before_endpoint_migration", "旧凭证未迁移"},
      [](BusinessStore& store, const std::filesystem::path& snapshot) -> common::Result<MigrationDone> {
        // A failure returns from the lambda here and reaches the report below as `done`.
        QORV_ASSIGN_OR_RETURN(db::MigratedEndpoints migrated, store.migrate_legacy_endpoints(snapshot));
        return MigrationDone{std::move(migrated), snapshot};
      },
      [texts](QorvTaxPlannerApp& app, const common::Result<MigrationDone>& done) {
        if (!done.ok()) return report_migration(app, texts, done.failure(), common::Status::Ok(), "");
        clear_then_reread(app, texts, done->migrated, done->snapshot);
      });
}

}  // namespace app
