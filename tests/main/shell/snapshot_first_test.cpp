// The changes that take a snapshot first, with the snapshot copied off the
// frame: the change waits for it, runs after it, never runs without it; the
// writes refused meanwhile stay readable, the results that write wait for
// it, and a lock names what it left undone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "db/app_database.h"
#include "db/provision.h"
#include "db/sqlite.h"
#include "main/shell/adapters.h"
#include "main/shell/ai_actions.h"
#include "main/shell/app_state.h"
#include "main/shell/master_data_actions.h"
#include "support/full_disk_vfs.h"
#include "support/memory_credential_store.h"
#include "support/shell_fakes.h"
#include "ui_style/widgets_logic.h"

namespace app {
namespace {

using testing::Harness;
namespace fs = std::filesystem;

// Sets the id and a name made from it; the other fields keep their defaults, which is enough for
// the fake store.
SavedPlanRecord plan_record(std::int64_t id) {
  SavedPlanRecord r;
  r.id = id;
  r.project_name = "归档" + std::to_string(id);
  return r;
}

AiModelEndpoint endpoint(std::int64_t id) {
  AiModelEndpoint e;
  e.id = id;
  // Follows the id, so endpoints built with different ids also differ in priority.
  e.priority = static_cast<std::int32_t>(id);
  e.name = "端点" + std::to_string(id);
  e.endpoint_url = "https://example.test/v1";
  return e;
}

// Frames until no change waits any more; false after 60 s.
bool frames_until_settled(QorvTaxPlannerApp& app) {
  // Measured on the steady clock, so a change of the system time can neither shorten nor stretch
  // the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (app.pending_snapshot) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Gives the thread that copies or clears some time before the next frame looks for its result.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    (void)app.begin_frame(FrameInput{});
  }
  return true;
}

// One row per change that takes a snapshot first. The tests below run the same steps over all
// rows, so a new change of this kind is covered by adding its row.
struct ChangeCase {
  const char* name;
  SnapshotPurpose purpose;
  const char* label;
  // Runs before sign-in, so the app already finds this data when it first reads the store.
  std::function<void(Harness&)> prepare;
  // Runs after sign-in and only begins the change; with a held snapshot the change itself must not
  // have happened when this returns.
  std::function<void(QorvTaxPlannerApp&)> start;
  // Whether the change has reached the store (or the job list).
  std::function<bool(Harness&)> changed;
  const char* done_text;        // the status line once it ran
  const char* snapshot_failed;  // the status line when the snapshot fails
  const char* undone;           // what a lock during the copy leaves undone
};

// Builds the rows afresh for each test. Each row's changed() tells before from after by a visible
// difference: two plans become one, three entities become 26, one endpoint becomes three, the read
// failure is gone, or the install job runs. The update row has the same status text for success
// and for a failed snapshot, because the installation goes on either way.
std::vector<ChangeCase> change_cases() {
  return {
      {"plan deletion", SnapshotPurpose::PlanDelete, "before_plan_delete",
       [](Harness& h) {
         h.store->saved_plans = {plan_record(7), plan_record(8)};
       },
       [](QorvTaxPlannerApp& app) { delete_saved_archive(app, 7); },
       [](Harness& h) { return h.store->saved_plans.size() == 1; }, "已备份并删除归档 #7", "删除失败：磁盘已满",
       "归档 #7 未删除"},
      {"master-data reset", SnapshotPurpose::MasterDataReset, "before_master_data_reset",
       [](Harness& h) { h.store->entities.resize(3); }, [](QorvTaxPlannerApp& app) { reset_master_data(app); },
       [](Harness& h) { return h.store->entities.size() == 26; }, "主数据已备份并重置，原件备份位于数据库同目录",
       "重置或读取失败：磁盘已满", "主数据未重置"},
      {"endpoint reset", SnapshotPurpose::EndpointReset, "before_endpoint_reset",
       [](Harness& h) {
         // A single stored endpoint against three defaults, so the number alone shows whether the
         // reset has happened.
         h.store->endpoints = {endpoint(9)};
         h.store->default_endpoints = {endpoint(1), endpoint(2), endpoint(3)};
       },
       [](QorvTaxPlannerApp& app) { confirm_endpoint_reset(app); },
       [](Harness& h) { return h.store->endpoints.size() == 3; }, "已备份并重置默认端点", "端点重置/读取失败：磁盘已满",
       "默认端点未重置"},
      {"endpoint migration", SnapshotPurpose::EndpointMigration, "before_endpoint_migration",
       [](Harness& h) {
         h.store->endpoints.resize(2);
         // Makes reading the endpoints fail until the migration lifts it, so the same field serves
         // as the sign that the migration has run.
         h.store->fail_endpoints = "端点 1 检出旧版明文密钥";
       },
       [](QorvTaxPlannerApp& app) { app.migrate_legacy_endpoints_action(); },
       [](Harness& h) { return !h.store->fail_endpoints.has_value(); }, "已备份并完成 2 条端点迁移，主数据重新校验通过",
       "端点迁移失败，仍为只读保护状态：磁盘已满", "旧凭证未迁移"},
      {"update install", SnapshotPurpose::UpdateInstall, "before_app_update", [](Harness&) {},
       [](QorvTaxPlannerApp& app) {
         // An empty offer is enough with the harness's services; the test about a refused
         // installation puts in the real check_online_install instead.
         app.available_update = AvailableUpdateInfo{};
         app.trigger_online_update_install();
       },
       [](Harness& h) { return h.app().jobs.is_running(JobKind::UpdateInstall); },
       "正在下载并执行安全校验与更新替换...", "正在下载并执行安全校验与更新替换...", "更新未安装"},
  };
}

TEST(SnapshotFirst, TheChangeWaitsForItsSnapshotAndRunsAfterIt) {
  for (const ChangeCase& c : change_cases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.snapshot_in_background = true;
    // Makes the fake store hold its snapshot until snapshot_done is set, which gives the test a
    // moment when the change is certain to be waiting.
    h.store->snapshot_waits = true;
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.start(app);
    ASSERT_TRUE(snapshot_waiting(app, c.purpose));
    EXPECT_EQ(app.status_message, snapshot_waiting_text(c.purpose));
    EXPECT_FALSE(c.changed(h)) << "the change ran before its snapshot";
    // Frames go on while the copy runs; the copy wakes the loop when done,
    // so the frame does not ask to be drawn again soon to look.
    const FrameDecision waiting = app.begin_frame(FrameInput{});
    // No value is fine too: it means the frame asks for no redraw. A delay of 100 ms or less would
    // mean that frames poll for the copy.
    if (waiting.repaint_after) {
      EXPECT_GT(*waiting.repaint_after, std::chrono::milliseconds(100));
    }
    // Checked again after a frame, because a frame is where a waiting change would be carried out.
    EXPECT_FALSE(c.changed(h));

    h.store->snapshot_done = true;
    ASSERT_TRUE(frames_until_settled(app)) << "the change never ended";
    EXPECT_TRUE(c.changed(h));
    // Exactly one snapshot under the label of this change; a second entry would mean it was taken
    // twice.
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
    // The snapshot still waits for snapshot_done and then fails with this text, so the failure
    // arrives while the change is pending rather than at its start.
    h.store->fail_backup = "磁盘已满";
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.start(app);
    h.store->snapshot_done = true;
    (void)app.begin_frame(FrameInput{});
    // A single frame has to be enough here; there is no loop that would hide a change settling
    // late.
    EXPECT_FALSE(app.pending_snapshot.has_value());
    EXPECT_EQ(app.status_message, c.snapshot_failed);
    // For the other changes a snapshot is a condition, for the installation it is not: the reason
    // moves into the panel message and the work continues.
    if (c.purpose == SnapshotPurpose::UpdateInstall) {
      // The installation goes on without a snapshot and says so.
      EXPECT_EQ(app.updater_message, "未生成数据库快照（快照出错：磁盘已满），安装继续：正在下载并校验安装包...");
    } else {
      EXPECT_FALSE(c.changed(h));
    }
  }
}

TEST(SnapshotFirst, AFullDiskSaysWhatWaitsForSpaceWithoutAFailureBadge) {
  // The fixed sentence followed by SQLite's own message in brackets. The whole of it must reach
  // the status line.
  const std::string full = std::string(db::kSnapshotDiskFullText) + "（database or disk is full）";
  for (const ChangeCase& c : change_cases()) {
    if (c.purpose == SnapshotPurpose::UpdateInstall) continue;  // goes on without it
    SCOPED_TRACE(c.name);
    // The background snapshot is left off, so the failure is known as soon as start returns and no
    // frame is needed.
    Harness h;
    h.store->fail_backup = full;
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    // Remembered instead of expecting none: the migration case begins with endpoints that cannot
    // be read, so a fault may already be there. A full disk must leave it as it was.
    const std::optional<std::string> fault = app.db_fault_message;
    c.start(app);
    // For the plan deletion this begins "归档 #7 未删除：", then comes the disk text, then what to do.
    // It must not read like an ordinary failure, because the badge is derived from the text.
    EXPECT_EQ(app.status_message, std::string(c.undone) + "：" + full + "；待人工清理磁盘空间后重试");
    EXPECT_EQ(ui_style::status_kind(app.status_message), ui_style::StatusKind::NeedsConfirmation);
    EXPECT_FALSE(c.changed(h));
    EXPECT_EQ(app.db_fault_message, fault) << "nothing more is read-only";
  }
}

// One change waits at a time. The second is refused at once, not queued, so it neither takes a
// snapshot nor runs after the first has finished.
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
  ASSERT_TRUE(frames_until_settled(app));
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_plan_delete"});
  EXPECT_EQ(h.store->entities.size(), 3u) << "the refused reset never ran";
  // The outcome of the first change is appended behind the refusal with "；" instead of replacing
  // it.
  EXPECT_EQ(app.status_message, std::string(db::kSnapshotBusyText) + "；已备份并删除归档 #7")
      << "the refusal stays readable";
}

// A lock gives up the waiting change for good. The user cannot read the status line while locked,
// so what was left undone is kept and told at the next sign-in, once.
TEST(SnapshotFirst, ALockDuringTheCopyDropsTheChangeAndTheNextSignInSaysSo) {
  for (const ChangeCase& c : change_cases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.snapshot_in_background = true;
    h.store->snapshot_waits = true;
    c.prepare(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    c.start(app);
    ASSERT_TRUE(app.pending_snapshot.has_value());
    app.lock_session();
    EXPECT_FALSE(app.pending_snapshot.has_value());
    // The copy is told to stop, not just forgotten, so it does not go on behind the locked
    // session.
    EXPECT_EQ(h.store->snapshot_runs_stopped, 1);
    EXPECT_TRUE(h.store->backups.empty());
    EXPECT_FALSE(c.changed(h));

    // Lets the held copy go on after the lock. The dropped change must not come back to life
    // through it.
    h.store->snapshot_done = true;
    (void)h.signed_in_app();
    // Only the end is compared, since the sign-in's own message stands in front of it.
    EXPECT_TRUE(app.status_message.ends_with(std::string("；锁定时快照未完成，") + c.undone)) << app.status_message;
    // Said once.
    app.lock_session();
    (void)h.signed_in_app();
    EXPECT_EQ(app.status_message.find("锁定时"), std::string::npos) << app.status_message;
  }
}

TEST(SnapshotFirst, AnOnlineInstallRefusedBeforeTheNetworkTakesNoSnapshot) {
  Harness h;
  h.snapshot_in_background = true;
  // Puts the real check into the harness, because a refusal before the network is what this test
  // is about.
  h.services.check_online_install = default_services().check_online_install;
  QorvTaxPlannerApp& app = h.signed_in_app();
  AvailableUpdateInfo info;
  info.latest_version = "9.9.9";
  // Newer and with an address below, the two things offers_online_install asks for, so the offer
  // is not turned away for lacking either.
  info.update_available = true;
  info.channel = UpdateChannel::GitHubReleases;
  info.asset_name = "qorv.tar.gz";
  info.asset_url = "http://example.test/qorv.tar.gz";
  app.available_update = info;
  app.trigger_online_update_install();
  EXPECT_FALSE(app.pending_snapshot.has_value());
  EXPECT_TRUE(h.store->backups.empty()) << "a refused install writes nothing";
  EXPECT_FALSE(app.jobs.is_running(JobKind::UpdateInstall));
  EXPECT_TRUE(app.status_message.starts_with("安装更新失败：")) << app.status_message;
  // A refusal at this stage shows the same text in the panel and on the status line.
  EXPECT_EQ(app.updater_message, app.status_message);
}

// [SECTION] The migration's steps after its snapshot

struct ClearingCase {
  const char* name;
  // No value lets the clearing succeed; otherwise it fails with this text, which must show up in
  // the final status line.
  std::optional<std::string> fail_clear;
  // The part between the success text and the snapshot's path; used when the clearing fails.
  const char* status;
};

// The snapshot is taken before the keys are moved, so it still holds them in plain text and has to
// be cleared afterwards. That makes the migration a change with a second wait: snapshot, migrate,
// clear. If the clearing fails the migration still stands, but the message must name the file that
// keeps the key.
TEST(SnapshotFirst, TheMigrationClearsItsSnapshotOffTheFrameAndNamesAKeyLeftThere) {
  const std::string done = "已备份并完成 2 条端点迁移，主数据重新校验通过";
  const std::string snapshot = "/tmp/snapshot.before_endpoint_migration";
  const ClearingCase cases[] = {
      {"cleared", std::nullopt, ""},
      {"clearing failed", "database or disk is full", "；迁移前快照仍含旧版明文密钥，待人工处理："},
  };
  for (const ClearingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.snapshot_in_background = true;
    h.store->endpoints.resize(2);
    h.store->fail_endpoints = "端点 1 检出旧版明文密钥";
    h.store->moved_tokens = {db::MovedToken{1, "qorv-endpoint-1"}};
    h.store->fail_clear = c.fail_clear;
    // Holds the clearing until the test sets it to true. It is atomic and shared because the
    // clearing runs off the frame while the test writes to it.
    h.store->clear_released = std::make_shared<std::atomic<bool>>(false);
    QorvTaxPlannerApp& app = h.signed_in_app();
    app.migrate_legacy_endpoints_action();
    (void)app.begin_frame(FrameInput{});
    // Migrated, the snapshot is being cleared: the change still waits.
    EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_endpoint_migration"});
    // The purpose stays the same through both waits, so further writes remain held until the
    // clearing has ended.
    EXPECT_TRUE(snapshot_waiting(app, SnapshotPurpose::EndpointMigration));
    EXPECT_EQ(app.status_message, snapshot_waiting_text(SnapshotPurpose::EndpointMigration));

    h.store->clear_released->store(true);
    ASSERT_TRUE(frames_until_settled(app)) << "the migration never ended";
    if (!c.fail_clear) {
      EXPECT_EQ(app.status_message, done);
      EXPECT_EQ(h.store->cleared_snapshots, std::vector<std::string>{snapshot});
    } else {
      // Put together from the success text, the warning, the snapshot's path and the cause in
      // brackets, so the user knows which file to deal with.
      EXPECT_EQ(app.status_message, done + c.status + snapshot + "（" + *c.fail_clear + "）");
      EXPECT_TRUE(h.store->cleared_snapshots.empty());
    }
    // Holds for the failed clearing too: the endpoints themselves are readable again, so the app
    // must not stay read-only because of the snapshot.
    EXPECT_FALSE(app.db_fault_message.has_value()) << "the lists were read again";
  }
}

// Locked one step later than in the test over all changes: the migration is done and cannot be
// called undone. The next sign-in therefore says it finished and names the snapshot that still
// holds the key.
TEST(SnapshotFirst, ALockDuringTheClearingNamesTheSnapshotThatKeepsTheKey) {
  Harness h;
  h.snapshot_in_background = true;
  h.store->endpoints.resize(2);
  h.store->fail_endpoints = "端点 1 检出旧版明文密钥";
  h.store->moved_tokens = {db::MovedToken{1, "qorv-endpoint-1"}};
  h.store->clear_released = std::make_shared<std::atomic<bool>>(false);
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.migrate_legacy_endpoints_action();
  (void)app.begin_frame(FrameInput{});
  ASSERT_TRUE(snapshot_waiting(app, SnapshotPurpose::EndpointMigration));
  app.lock_session();
  EXPECT_FALSE(app.pending_snapshot.has_value());

  (void)h.signed_in_app();
  EXPECT_TRUE(app.status_message.ends_with(
      "；锁定时迁移已完成，但迁移前快照仍含旧版明文密钥：/tmp/snapshot.before_endpoint_migration"))
      << app.status_message;
  // The clearing was never released, so nothing may claim the snapshot was cleared.
  EXPECT_TRUE(h.store->cleared_snapshots.empty());
}

// An answer is a write as well. If it arrives while the copy runs it must be neither lost nor
// written early: it stays back until the change has run and is applied then.
TEST(SnapshotFirst, AReplyFinishedDuringTheCopyWaitsAndIsAppliedAfterTheChange) {
  Harness h;
  h.snapshot_in_background = true;
  h.store->snapshot_waits = true;
  h.store->saved_plans = {plan_record(7)};
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.submit_data_agent_question(std::string("历史归档方案复盘"));
  ASSERT_TRUE(app.jobs.is_running(JobKind::DataAgent));
  ASSERT_TRUE(app.current_agent_session_id.has_value());
  // A reference into the fake store, not a copy, so the sizes checked below show what has been
  // written since.
  const std::vector<AgentChatMessage>& thread = h.store->messages[*app.current_agent_session_id];
  ASSERT_EQ(thread.size(), 1u) << "the question";
  delete_saved_archive(app, 7);
  // The question's job is still the newest in the spawner although the deletion started later,
  // because the copy does not run there.
  h.spawner->run_newest();
  (void)app.begin_frame(FrameInput{});
  EXPECT_EQ(thread.size(), 1u) << "written under the hold";
  EXPECT_EQ(app.status_message, snapshot_waiting_text(SnapshotPurpose::PlanDelete));

  h.store->snapshot_done = true;
  ASSERT_TRUE(frames_until_settled(app));
  ASSERT_EQ(thread.size(), 2u);
  EXPECT_EQ(thread.back().content, "本地答复");
  // The change's outcome comes first and the answer's follows, in the order in which they were
  // applied.
  EXPECT_EQ(app.status_message, "已备份并删除归档 #7；智能问数已完成（引擎：本地确定性引擎）");
}

// [SECTION] Against a real database file

class SnapshotFirstOnDisk : public ::testing::Test {
 protected:
  SnapshotFirstOnDisk() {
    h.snapshot_in_background = true;
    // The lambda holds its own share of the counter, so a wake that comes late from the copying
    // thread still finds it.
    h.wake_loop = [wakes = wakes] { wakes->fetch_add(1); };
    // The real store on a real file; just the credentials stay in memory, so tests leave the
    // system's credential store alone.
    h.services.open_store = [this](const fs::path& path) {
      return open_app_database_store(path, h.clock, credentials);
    };
    // The database has to exist before the first sign-in, which opens it.
    EXPECT_TRUE(db::provision_database(resolve_db_path().string()).ok());
  }
  // Saved plans enough that the copy is still running when the test acts.
  void add_bulk() {
    // A connection of its own, closed on return, so the filler is in the file before the app opens
    // it.
    auto conn = db::sql::Connection::open(resolve_db_path().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok());
    // 20000 rows of 2048 random bytes, 40,960,000 bytes in all, which keeps the copy busy long
    // enough to be interrupted.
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
  bool has_partial() const {
    for (const std::string& name : folder_names()) {
      // Covers the unfinished copy and its rollback journal. The second name ends in "-journal",
      // so testing for ".partial" alone would miss it.
      if (name.ends_with(".partial") || name.ends_with(".partial-journal")) return true;
    }
    return false;
  }
  // The app after sign-in with two saved plans; the older one's id.
  std::int64_t sign_in_with_two_plans() {
    QorvTaxPlannerApp& app = h.signed_in_app();
    EXPECT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
    app.save_current_plan();
    app.save_current_plan();
    EXPECT_EQ(app.saved_plans.size(), 2u);
    // The list has the newest plan first, so the last entry is the older one. The test for empty
    // guards back(), which must not be called on an empty vector.
    return app.saved_plans.empty() ? 0 : app.saved_plans.back().id;
  }
  // Waits for the loop's wake, then lets a frame run what follows.
  bool wake_then_frame(QorvTaxPlannerApp& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.pending_snapshot) {
      // Read before the frame, so a wake that comes during it still counts. Read afterwards, that
      // wake would be missed and the loop would sit there until the deadline.
      const int seen = wakes->load();
      (void)app.begin_frame(FrameInput{});
      // Draws no frames while waiting. If the copy ended without waking the loop, nothing here
      // would notice and the call would return false, which is the failure it is meant to show.
      while (wakes->load() == seen && app.pending_snapshot) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    return true;
  }
  std::vector<AgentChatMessage> stored_messages(std::int64_t session) const {
    // Opens the file a second time instead of asking the app, so it sees what is really stored and
    // not what the app holds in memory.
    auto reopened = db::AppDatabase::open_or_init_resilient(resolve_db_path().string());
    EXPECT_TRUE(reopened.ok()) << reopened.error();
    if (!reopened.ok()) return {};
    auto listed = reopened->list_agent_messages(session);
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<AgentChatMessage>{};
  }

  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  Harness h;
  std::shared_ptr<testing_support::MemoryCredentialStore> credentials =
      std::make_shared<testing_support::MemoryCredentialStore>();
};

// One write a user may try while a copy runs. The test expects it to be refused with its own text
// in front of the busy text, and what was entered to stay in place.
struct RefusedWrite {
  const char* name;
  std::function<void(QorvTaxPlannerApp&)> try_write;
  const char* refusal;  // the status line's text before the busy text
  // Whether what the user entered is still there to try again.
  std::function<bool(const QorvTaxPlannerApp&)> input_kept;
};

// The user's writes refused while a copy runs stay readable after the
// change that took the copy: its outcome follows them.
TEST_F(SnapshotFirstOnDisk, AWriteRefusedDuringTheCopyStaysReadableAfterTheChange) {
  const RefusedWrite writes[] = {
      {"save plan", [](QorvTaxPlannerApp& app) { app.save_current_plan(); }, "归档写入失败（未声称成功）：",
       [](const QorvTaxPlannerApp& app) { return app.current_plan.has_value(); }},
      {"entity save",
       [](QorvTaxPlannerApp& app) {
         // Edits a copy and sets it as the draft too, as if the form were open, so the test can
         // see whether the refusal leaves the draft alone.
         InternalEntity edited = app.entities.front();
         edited.name += "（改）";
         app.entity_edit_draft = edited;
         EXPECT_FALSE(save_entity_edit(app, edited));
       },
       "保存公司资料失败：", [](const QorvTaxPlannerApp& app) { return app.entity_edit_draft.has_value(); }},
      {"new conversation", [](QorvTaxPlannerApp& app) { app.create_new_agent_session_action(); }, "新建对话失败：",
       [](const QorvTaxPlannerApp&) { return true; }},
      {"question",
       [](QorvTaxPlannerApp& app) {
         app.agent_question = "历史归档方案复盘";
         app.submit_data_agent_question(std::nullopt);
       },
       "问题未能保存，未执行问数：",
       [](const QorvTaxPlannerApp& app) { return app.agent_question == "历史归档方案复盘"; }},
      {"endpoint save",
       [](QorvTaxPlannerApp& app) {
         app.endpoint_edit_draft = endpoint(5);
         EXPECT_FALSE(app.save_endpoint_draft(endpoint(5)));
       },
       "端点保存失败：", [](const QorvTaxPlannerApp& app) { return app.endpoint_edit_draft.has_value(); }},
  };
  for (const RefusedWrite& w : writes) {
    SCOPED_TRACE(w.name);
    Harness local;  // a home of its own per case
    local.snapshot_in_background = true;
    // Opens the database with this case's own clock; the in-memory credentials are the fixture's
    // and shared by the cases.
    local.services.open_store = [&local, this](const fs::path& path) {
      return open_app_database_store(path, local.clock, credentials);
    };
    // Resolved after the local harness exists, so the path lies in that harness's home and not in
    // the fixture's.
    ASSERT_TRUE(db::provision_database(resolve_db_path().string()).ok());
    QorvTaxPlannerApp& app = local.signed_in_app();
    ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
    app.save_current_plan();
    app.save_current_plan();
    ASSERT_EQ(app.saved_plans.size(), 2u);
    const std::int64_t id = app.saved_plans.back().id;
    // The question needs a conversation to belong to, and creating one during the copy is itself
    // refused, as the row above it shows. So it is made beforehand.
    if (std::string(w.name) == "question") app.create_new_agent_session_action();
    // Counted before the copy starts; the refused writes must not leave an extra conversation
    // behind.
    const std::size_t sessions = app.agent_sessions.size();

    delete_saved_archive(app, id);
    ASSERT_TRUE(snapshot_waiting(app, SnapshotPurpose::PlanDelete));
    w.try_write(app);
    const std::string refusal = std::string(w.refusal) + db::kSnapshotBusyText;
    EXPECT_EQ(app.status_message, refusal);
    EXPECT_TRUE(w.input_kept(app)) << "the entry is kept to try again";

    ASSERT_TRUE(frames_until_settled(app)) << "the snapshot never finished";
    EXPECT_EQ(app.status_message, refusal + "；已备份并删除归档 #" + std::to_string(id));
    // Success text is now attached to the refusal, but the badge has to stay that of the refusal
    // alone.
    EXPECT_EQ(ui_style::status_kind(app.status_message), ui_style::status_kind(refusal)) << "and its badge";
    EXPECT_EQ(app.saved_plans.size(), 1u);
    EXPECT_EQ(app.agent_sessions.size(), sessions) << "nothing half done";
    int snapshots = 0;
    for (const auto& entry : fs::directory_iterator(resolve_db_path().parent_path())) {
      // Adds the result of the comparison, 1 for a matching name and 0 otherwise.
      snapshots += entry.path().filename().string().find(".before_plan_delete.") != std::string::npos;
    }
    EXPECT_EQ(snapshots, 1);
  }
}

TEST_F(SnapshotFirstOnDisk, AnAnswerArrivingDuringTheCopyIsStoredAfterItAndShown) {
  const std::int64_t id = sign_in_with_two_plans();
  QorvTaxPlannerApp& app = h.app();
  app.submit_data_agent_question(std::string("历史归档方案复盘"));
  ASSERT_TRUE(app.current_agent_session_id.has_value());
  const std::int64_t session = *app.current_agent_session_id;
  ASSERT_EQ(stored_messages(session).size(), 1u) << "the question";

  delete_saved_archive(app, id);
  ASSERT_TRUE(snapshot_waiting(app, SnapshotPurpose::PlanDelete));
  h.spawner->run_newest();
  // The answer has arrived but is held, so the pump reports that it applied nothing.
  EXPECT_FALSE(app.pump_background_jobs());
  EXPECT_EQ(app.status_message, snapshot_waiting_text(SnapshotPurpose::PlanDelete)) << "no refusal, no loss";
  EXPECT_EQ(stored_messages(session).size(), 1u) << "nothing is written during the copy";

  // The worker wakes the loop: no frame polls for it.
  ASSERT_TRUE(wake_then_frame(app)) << "no wake came from the copy";
  const auto stored = stored_messages(session);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.back().role, "assistant");
  EXPECT_EQ(stored.back().content, "本地答复");
  ASSERT_EQ(app.agent_messages.size(), 2u) << "the conversation shows it";
  EXPECT_EQ(app.agent_messages.back().content, "本地答复");
  // The outcome of the deletion comes first because the held answer is applied after it.
  EXPECT_EQ(app.status_message, "已备份并删除归档 #" + std::to_string(id) + "；智能问数已完成（引擎：本地确定性引擎）");
  ASSERT_EQ(app.saved_plans.size(), 1u);
  // The older plan was the one deleted, so the plan that is left must have a different id.
  EXPECT_NE(app.saved_plans.front().id, id);
}

TEST_F(SnapshotFirstOnDisk, AFullDiskKeepsThePlanAndSaysSoWithABadgeThatMatches) {
  // Fault: a full disk read "删除失败：database or disk is full" under the badge "错误 / 只读".
  const std::int64_t id = sign_in_with_two_plans();
  QorvTaxPlannerApp& app = h.app();
  // Set up before the deletion starts, so it is in place when the copy opens its file, and it
  // lasts to the end of the test.
  testing_support::FullDiskVfs full(".partial", 16384);
  delete_saved_archive(app, id);
  ASSERT_TRUE(frames_until_settled(app));
  // Beginning and end are checked separately, because SQLite's own wording may stand between them.
  EXPECT_TRUE(app.status_message.starts_with("归档 #" + std::to_string(id) + " 未删除：" + db::kSnapshotDiskFullText))
      << app.status_message;
  EXPECT_TRUE(app.status_message.ends_with("；待人工清理磁盘空间后重试")) << app.status_message;
  EXPECT_EQ(ui_style::status_kind(app.status_message), ui_style::StatusKind::NeedsConfirmation);
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_EQ(app.saved_plans.size(), 2u);
  // A copy that ran out of space has to remove its unfinished file, which would otherwise take up
  // the space the user is asked to free.
  EXPECT_FALSE(has_partial());
}

// The lock treats two waiting things differently: the deletion is dropped and named at the next
// sign-in, while the answer that had already arrived is written to the database.
TEST_F(SnapshotFirstOnDisk, ALockDuringTheCopyLeavesTheDatabaseWholeAndIsNamedAtTheNextSignIn) {
  // Called before sign-in, so the file is large by the time the deletion starts its copy.
  add_bulk();
  const std::int64_t id = sign_in_with_two_plans();
  QorvTaxPlannerApp& app = h.app();
  app.submit_data_agent_question(std::string("历史归档方案复盘"));
  const std::int64_t session = *app.current_agent_session_id;
  delete_saved_archive(app, id);
  ASSERT_TRUE(app.pending_snapshot.has_value());
  h.spawner->run_newest();
  (void)app.pump_background_jobs();
  app.lock_session();
  EXPECT_FALSE(app.pending_snapshot.has_value());
  EXPECT_EQ(stored_messages(session).size(), 2u) << "the answer that waited is written before the lock";

  // The stopped copy removes its partial file on its own thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The lock does not wait for the copying thread, so the clean-up is polled for up to 30 seconds.
  while (has_partial() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(has_partial()) << "a partial copy stayed";
  auto reopened = db::AppDatabase::open_or_init_resilient(resolve_db_path().string());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(reopened->query_saved_scenarios(false)->size(), 2u) << "the plan stays";
  for (const std::string& name : folder_names()) {
    // A backup under its final name must be a complete database that opens. Finding none is fine
    // as well, since the copy was stopped.
    if (name.ends_with(".backup.sqlite3")) {
      EXPECT_TRUE(db::AppDatabase::open_or_init_resilient((resolve_db_path().parent_path() / name).string()).ok())
          << name;
    }
  }

  (void)h.signed_in_app();
  // The whole line is compared: the normal sign-in text, then what the lock left undone. It says
  // nothing of the answer, which was not lost.
  EXPECT_EQ(app.status_message,
            "本机用户 admin 已登录 · 数据库完整性核验通过；锁定时快照未完成，归档 #" + std::to_string(id) + " 未删除");
}

TEST_F(SnapshotFirstOnDisk, AQuitDuringTheCopyLeavesNoPartialCopy) {
  add_bulk();
  const std::int64_t id = sign_in_with_two_plans();
  delete_saved_archive(h.app(), id);
  ASSERT_TRUE(h.app().pending_snapshot.has_value());
  // Ending the app waits for the stopped copy, unlike a lock, so the folder is checked right away
  // without polling.
  h.end_app();
  EXPECT_FALSE(has_partial()) << "the end waits for the stopped copy";
  auto reopened = db::AppDatabase::open_or_init_resilient(resolve_db_path().string());
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // Both plans are still there: a deletion whose snapshot never finished must not have run on the
  // way out.
  EXPECT_EQ(reopened->query_saved_scenarios(false)->size(), 2u);
}

}  // namespace
}  // namespace app
