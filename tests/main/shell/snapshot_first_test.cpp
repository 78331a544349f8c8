// The changes that take a snapshot first, with the snapshot copied off the
// frame: the change waits for it, runs after it, never runs without it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "db/app_database.h"
#include "db/provision.h"
#include "db/sqlite.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "main/shell/master_data_actions.h"
#include "support/memory_credential_store.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;
namespace fs = std::filesystem;

SavedPlanRecord plan_record(std::int64_t id) {
  SavedPlanRecord r;
  r.id = id;
  r.project_name = "归档" + std::to_string(id);
  return r;
}

struct ChangeCase {
  const char* name;
  SnapshotPurpose purpose;
  const char* label;
  std::function<void(Harness&)> prepare;
  std::function<void(QorvTaxPlannerApp&)> start;
  // Whether the change has reached the store (or the job list).
  std::function<bool(Harness&)> changed;
  const char* done_text;        // the status line once it ran
  const char* snapshot_failed;  // the status line when the snapshot fails
};

std::vector<ChangeCase> change_cases() {
  return {
      {"plan deletion", SnapshotPurpose::PlanDelete, "before_plan_delete",
       [](Harness& h) {
         h.store->saved_plans = {plan_record(7), plan_record(8)};
       },
       [](QorvTaxPlannerApp& app) { delete_saved_archive(app, 7); },
       [](Harness& h) { return h.store->saved_plans.size() == 1; }, "已备份并删除归档 #7", "删除失败：磁盘已满"},
      {"master-data reset", SnapshotPurpose::MasterDataReset, "before_master_data_reset",
       [](Harness& h) { h.store->entities.resize(3); }, [](QorvTaxPlannerApp& app) { reset_master_data(app); },
       [](Harness& h) { return h.store->entities.size() == 26; }, "主数据已备份并重置，原件备份位于数据库同目录",
       "重置或读取失败：磁盘已满"},
      {"endpoint migration", SnapshotPurpose::EndpointMigration, "before_endpoint_migration",
       [](Harness& h) {
         h.store->endpoints.resize(2);
         h.store->fail_endpoints = "端点 1 检出旧版明文密钥";
       },
       [](QorvTaxPlannerApp& app) { app.migrate_legacy_endpoints_action(); },
       [](Harness& h) { return !h.store->fail_endpoints.has_value(); }, "已备份并完成 2 条端点迁移，主数据重新校验通过",
       "端点迁移失败，仍为只读保护状态：磁盘已满"},
      {"update install", SnapshotPurpose::UpdateInstall, "before_app_update", [](Harness&) {},
       [](QorvTaxPlannerApp& app) {
         app.available_update = AvailableUpdateInfo{};
         app.trigger_online_update_install();
       },
       [](Harness& h) { return h.app().jobs.is_running(JobKind::UpdateInstall); },
       "正在下载并执行安全校验与更新替换...", "正在下载并执行安全校验与更新替换..."},
  };
}

TEST(SnapshotFirst, TheChangeWaitsForItsSnapshotAndRunsAfterIt) {
  for (const ChangeCase& c : change_cases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.snapshot_in_background = true;
    h.store->snapshot_waits = true;
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.start(app);
    ASSERT_TRUE(snapshot_waiting(app, c.purpose));
    EXPECT_EQ(app.status_message, snapshot_waiting_text(c.purpose));
    EXPECT_FALSE(c.changed(h)) << "the change ran before its snapshot";
    // Frames go on while the copy runs, asking to be drawn again soon.
    const FrameDecision waiting = app.begin_frame(FrameInput{});
    ASSERT_TRUE(waiting.repaint_after.has_value());
    EXPECT_LE(*waiting.repaint_after, std::chrono::milliseconds(50));
    EXPECT_FALSE(c.changed(h));

    h.store->snapshot_done = true;
    (void)app.begin_frame(FrameInput{});
    EXPECT_FALSE(app.pending_snapshot.has_value());
    EXPECT_TRUE(c.changed(h));
    EXPECT_EQ(h.store->backups, std::vector<std::string>{c.label});
    EXPECT_EQ(app.status_message, c.done_text);
  }
}

TEST(SnapshotFirst, AFailedSnapshotStopsTheChangeWithItsText) {
  for (const ChangeCase& c : change_cases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.snapshot_in_background = true;
    h.store->snapshot_waits = true;
    h.store->fail_backup = "磁盘已满";
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.start(app);
    h.store->snapshot_done = true;
    (void)app.begin_frame(FrameInput{});
    EXPECT_FALSE(app.pending_snapshot.has_value());
    EXPECT_EQ(app.status_message, c.snapshot_failed);
    if (c.purpose == SnapshotPurpose::UpdateInstall) {
      // The installation goes on without a snapshot and says so.
      EXPECT_EQ(app.updater_message, "未生成数据库快照（快照出错：磁盘已满），安装继续：正在下载并校验安装包...");
    } else {
      EXPECT_FALSE(c.changed(h));
    }
  }
}

TEST(SnapshotFirst, AnotherChangeIsRefusedWhileOneWaits) {
  Harness h;
  h.snapshot_in_background = true;
  h.store->snapshot_waits = true;
  h.store->saved_plans = {plan_record(7)};
  h.store->entities.resize(3);
  QorvTaxPlannerApp& app = h.signed_in_app();
  delete_saved_archive(app, 7);
  reset_master_data(app);
  EXPECT_EQ(app.status_message, db::kSnapshotBusyText);
  EXPECT_TRUE(snapshot_waiting(app, SnapshotPurpose::PlanDelete));
  EXPECT_FALSE(snapshot_waiting(app, SnapshotPurpose::MasterDataReset));
  h.store->snapshot_done = true;
  (void)app.begin_frame(FrameInput{});
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_plan_delete"});
  EXPECT_EQ(h.store->entities.size(), 3u) << "the refused reset never ran";
}

TEST(SnapshotFirst, LockingDuringTheSnapshotDropsTheChange) {
  Harness h;
  h.snapshot_in_background = true;
  h.store->snapshot_waits = true;
  h.store->saved_plans = {plan_record(7)};
  QorvTaxPlannerApp& app = h.signed_in_app();
  delete_saved_archive(app, 7);
  ASSERT_TRUE(app.pending_snapshot.has_value());
  app.lock_session();
  EXPECT_FALSE(app.pending_snapshot.has_value());
  EXPECT_EQ(h.store->snapshot_runs_dropped, 1);
  EXPECT_EQ(h.store->saved_plans.size(), 1u);
  EXPECT_TRUE(h.store->backups.empty());
}

// [SECTION] Against a real database file

class SnapshotFirstOnDisk : public ::testing::Test {
 protected:
  SnapshotFirstOnDisk() {
    h.snapshot_in_background = true;
    h.services.open_store = [this](const fs::path& path) {
      return open_app_database_store(path, h.clock, credentials);
    };
    EXPECT_TRUE(db::provision_database(resolve_db_path().string()).ok());
  }
  // Saved plans enough that the copy is still running when the test acts.
  void add_bulk() {
    auto conn = db::sql::Connection::open(resolve_db_path().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->exec("CREATE TABLE bulk_fill(b); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                           "WHERE x < 20000) INSERT INTO bulk_fill SELECT randomblob(2048) FROM n;")
                    .ok());
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(resolve_db_path().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  bool wait_for_snapshot(QorvTaxPlannerApp& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.pending_snapshot) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)app.begin_frame(FrameInput{});
    }
    return true;
  }

  Harness h;
  std::shared_ptr<testing_support::MemoryCredentialStore> credentials =
      std::make_shared<testing_support::MemoryCredentialStore>();
};

TEST_F(SnapshotFirstOnDisk, OtherWritesAreRefusedUntilTheSnapshotIsTaken) {
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
  app.save_current_plan();
  app.save_current_plan();
  ASSERT_EQ(app.saved_plans.size(), 2u);
  const std::int64_t id = app.saved_plans.front().id;

  delete_saved_archive(app, id);
  ASSERT_TRUE(snapshot_waiting(app, SnapshotPurpose::PlanDelete));
  app.save_current_plan();
  EXPECT_NE(app.status_message.find(db::kSnapshotBusyText), std::string::npos) << app.status_message;

  ASSERT_TRUE(wait_for_snapshot(app)) << "the snapshot never finished";
  EXPECT_EQ(app.status_message, "已备份并删除归档 #" + std::to_string(id));
  EXPECT_EQ(app.saved_plans.size(), 1u);
  int snapshots = 0;
  for (const std::string& name : folder_names()) snapshots += name.find(".before_plan_delete.") != std::string::npos;
  EXPECT_EQ(snapshots, 1);
}

TEST_F(SnapshotFirstOnDisk, LockingDuringTheSnapshotLeavesTheDatabaseUnchangedAndNoPartialCopy) {
  add_bulk();
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
  app.save_current_plan();
  ASSERT_EQ(app.saved_plans.size(), 1u);
  const std::int64_t id = app.saved_plans.front().id;
  delete_saved_archive(app, id);
  ASSERT_TRUE(app.pending_snapshot.has_value());
  app.lock_session();

  auto reopened = db::AppDatabase::open_or_init_resilient(resolve_db_path().string());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(reopened->query_saved_scenarios(false)->size(), 1u) << "the plan stays";
  for (const std::string& name : folder_names()) {
    EXPECT_FALSE(name.ends_with(".partial") || name.ends_with(".partial-journal")) << name;
    if (name.ends_with(".backup.sqlite3")) {
      EXPECT_TRUE(db::AppDatabase::open_or_init_resilient((resolve_db_path().parent_path() / name).string()).ok())
          << name;
    }
  }
}

}  // namespace
}  // namespace app
