// The snapshot a change takes first, copied off the frame: the action
// starts it, poll_snapshot runs the change on the UI thread once it is
// done, and a lock or quit drops it with the change never run.
#include <utility>

#include "db/app_database.h"
#include "main/shell/app_state.h"

namespace app {

namespace {

// A snapshot taken before it was handed over (stores without a worker).
class TakenRun final : public SnapshotRun {
 public:
  explicit TakenRun(common::Result<std::filesystem::path> taken) : taken_(std::move(taken)) {}
  bool done() const override { return true; }
  common::Result<std::filesystem::path> finish() override { return std::move(taken_); }

 private:
  common::Result<std::filesystem::path> taken_;
};

}  // namespace

common::Result<std::unique_ptr<SnapshotRun>> BusinessStore::start_snapshot(const std::string& label) {
  return std::unique_ptr<SnapshotRun>(std::make_unique<TakenRun>(backup_before_change(label)));
}

const char* snapshot_waiting_text(SnapshotPurpose purpose) {
  switch (purpose) {
    case SnapshotPurpose::PlanDelete: return "正在生成删除前的数据库快照，完成后删除归档…";
    case SnapshotPurpose::MasterDataReset: return "正在生成重置前的数据库快照，完成后重置主数据…";
    case SnapshotPurpose::EndpointReset: return "正在生成重置前的数据库快照，完成后重置默认端点…";
    case SnapshotPurpose::EndpointMigration: return "正在生成迁移前的数据库快照，完成后迁移旧凭证…";
    case SnapshotPurpose::UpdateInstall: return "正在生成更新前的数据库快照，完成后下载安装包…";
  }
  return "";
}

void snapshot_then(QorvTaxPlannerApp& app, SnapshotPurpose purpose, const std::string& label, SnapshotThen then) {
  if (app.pending_snapshot) {
    app.status_message = db::kSnapshotBusyText;
    return;
  }
  if (!app.db) {
    then(app, common::fail("数据库未打开"));
    return;
  }
  if (!app.snapshot_in_background()) {
    then(app, app.db->backup_before_change(label));
    return;
  }
  auto run = app.db->start_snapshot(label);
  if (!run.ok()) {
    then(app, run.failure());
    return;
  }
  app.pending_snapshot = PendingSnapshot{purpose, std::move(run).value(), std::move(then)};
  app.status_message = snapshot_waiting_text(purpose);
}

bool poll_snapshot(QorvTaxPlannerApp& app) {
  if (!app.pending_snapshot) return false;
  if (!app.pending_snapshot->run->done()) return true;
  PendingSnapshot pending = std::move(*app.pending_snapshot);
  app.pending_snapshot.reset();
  // The write hold ends here, before the change writes.
  common::Result<std::filesystem::path> taken = pending.run->finish();
  pending.run.reset();
  pending.then(app, std::move(taken));
  return app.pending_snapshot.has_value();
}

namespace {

void report_migration(QorvTaxPlannerApp& app, const MigrationTexts& texts, common::Result<std::size_t> migrated) {
  if (!migrated.ok()) {
    app.status_message = texts.failed + migrated.error();
    return;
  }
  if (const common::Status reloaded = app.reload_database_state(); !reloaded.ok()) {
    app.status_message = texts.reread_failed + reloaded.error();
    return;
  }
  app.status_message = texts.migrated(*migrated);
}

}  // namespace

void migrate_endpoints_after_snapshot(QorvTaxPlannerApp& app, MigrationTexts texts) {
  if (!app.db) return;
  auto rows = app.db->legacy_endpoint_rows();
  if (!rows.ok() || *rows == 0) return report_migration(app, texts, std::move(rows));
  snapshot_then(app, SnapshotPurpose::EndpointMigration, "before_endpoint_migration",
                [texts](QorvTaxPlannerApp& app, common::Result<std::filesystem::path> taken) {
                  if (!taken.ok()) return report_migration(app, texts, taken.failure());
                  if (!app.db) return report_migration(app, texts, common::fail("数据库未打开"));
                  report_migration(app, texts, app.db->migrate_legacy_endpoints_after_snapshot(*taken));
                });
}

void drop_snapshot(QorvTaxPlannerApp& app) { app.pending_snapshot.reset(); }

bool snapshot_waiting(const QorvTaxPlannerApp& app, SnapshotPurpose purpose) {
  return app.pending_snapshot && app.pending_snapshot->purpose == purpose;
}

}  // namespace app
