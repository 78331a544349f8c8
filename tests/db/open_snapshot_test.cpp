// Opening an existing database file, the table probe and snapshots.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "db/app_database.h"
#include "db/provision.h"
#include "db/sqlite.h"
#include "support/db_fixture.h"
#include "support/fake_clock.h"
#include "support/full_disk_vfs.h"
#include "support/result_matchers.h"
#include "support/temp_home.h"

namespace db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;

// The opening reports a missing file, a directory and a dangling link with this same text. The
// case table passes the function itself as the expected failure, so its signature has to fit
// OpenCase.
std::string missing_text(const std::string& path) {
  return "既有项目数据库缺失或不可读：" + path + "；拒绝自动创建空数据库、切换固定路径、/tmp 或内存库";
}

// Creates the file when it is absent, which the cases that start from a bare path need. The
// connection is local to the call, so the code under test does not share it.
void run_sql(const std::string& path, const char* sql) {
  auto conn = sql::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_THAT(conn, IsOk());
  ASSERT_THAT(conn->exec(sql), IsOk());
}

// Gives an empty string for a file that cannot be opened, so compare the result with non-empty
// content if the file's existence matters.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the table below. prepare runs before the opening and failure after it, both with the
// same path, so failure may read the expected text out of the prepared file.
struct OpenCase {
  const char* name;
  std::function<void(const std::string& path)> prepare;
  // The expected failure for the path, or "" for a successful opening.
  std::function<std::string(const std::string& path)> failure;
};

// The rows follow how far an opening gets: first the path, then write permission, then the core
// tables, then the integrity check, and last the files that open. A file with several defects is
// reported for the earliest of them.
TEST(Opening, OutcomesInCheckOrder) {
  const OpenCase cases[] = {
      {"missing file", [](const std::string&) {}, missing_text},
      {"directory", [](const std::string& p) { fs::create_directory(p); }, missing_text},
      {"dangling link", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }, missing_text},
      {"read-only file",
       [](const std::string& p) {
         testing_support::provision_test_database(p);
         // Must come after provisioning, which still has to write to the file.
         fs::permissions(p, fs::perms(0444));
       },
       [](const std::string& p) { return "SQLite 数据库为只读文件，拒绝以可写模式假装成功：" + p; }},
      {"empty file", [](const std::string& p) { std::ofstream(p).flush(); },
       [](const std::string&) { return std::string("no such table: internal_entities"); }},
      {"three core tables",
       [](const std::string& p) {
         // Leaves out one core table. The error names saved_planning_scenarios, where the empty
         // file above is already refused for internal_entities.
         run_sql(p,
                 "CREATE TABLE internal_entities (code TEXT);"
                 "CREATE TABLE existing_projects (id TEXT);"
                 "CREATE TABLE ai_model_endpoints (id INTEGER);");
       },
       [](const std::string&) { return std::string("no such table: saved_planning_scenarios"); }},
      {"damaged index",
       [](const std::string& p) {
         testing_support::provision_test_database(p);
         // The index is built ascending as x, y, z, and then its stored definition is changed to
         // DESC. A connection that reads the schema afresh looks for the entries in the opposite
         // order and reports rows as missing from the index.
         run_sql(p,
                 "CREATE TABLE t (a TEXT); CREATE INDEX i ON t (a);"
                 "INSERT INTO t VALUES ('x'), ('y'), ('z');"
                 "PRAGMA writable_schema = ON;"
                 "UPDATE sqlite_master SET sql = 'CREATE INDEX i ON t (a DESC)' WHERE name = 'i';");
       },
       [](const std::string& p) {
         // Only the first row of the check is reported.
         auto conn = sql::Connection::open(p, SQLITE_OPEN_READWRITE);
         auto check = conn->prepare("PRAGMA integrity_check");
         EXPECT_TRUE(*check->step());
         const std::string first = *check->column_text(0);
         // With one damaged row, reporting the first and reporting all would look the same. The
         // second row is what gives the expected text its meaning.
         EXPECT_TRUE(*check->step()) << "the fixture damages two rows";
         EXPECT_THAT(first, testing::StartsWith("row "));
         return "SQLite 完整性校验失败：" + first;
       }},
      {"four core tables only",
       [](const std::string& p) {
         // The chat tables are left out and no rows are inserted, so this case shows that neither
         // is needed for an opening to succeed.
         run_sql(
             p,
             "CREATE TABLE internal_entities (code TEXT PRIMARY KEY, name TEXT NOT NULL, payload_json TEXT NOT NULL);"
             "CREATE TABLE existing_projects (id TEXT PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL, "
             "payload_json TEXT NOT NULL);"
             "CREATE TABLE saved_planning_scenarios (id INTEGER PRIMARY KEY AUTOINCREMENT, project_code TEXT NOT NULL);"
             "CREATE TABLE ai_model_endpoints (id INTEGER PRIMARY KEY, priority INTEGER NOT NULL, payload_json TEXT "
             "NOT NULL);");
       },
       [](const std::string&) { return std::string(); }},
      {"provisioned", testing_support::provision_test_database, [](const std::string&) { return std::string(); }},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so files left by one row cannot change the count or the outcome
    // of the next.
    testing_support::TempHome home;
    const std::string path = (home.home() / "biz.sqlite3").string();
    c.prepare(path);
    // Counted after prepare, so the prepared file is part of the baseline and any difference comes
    // from the opening itself.
    const auto before = std::distance(fs::directory_iterator(home.home()), fs::directory_iterator());
    auto opened = AppDatabase::open_or_init_resilient(path);
    const std::string expected = c.failure(path);
    if (expected.empty()) {
      ASSERT_THAT(opened, IsOk());
      EXPECT_EQ(opened->path(), path);
    } else {
      EXPECT_THAT(opened, FailsWith(expected));
    }
    // Overwriting the result destroys an opened database before the files are counted again. Files
    // that SQLite keeps beside an open database would otherwise disturb the count.
    opened = common::fail("closed");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.home()), fs::directory_iterator()), before)
        << "the opening created or removed a file";
  }
}

// The chat tables are optional. Reading, asking and deleting treat their absence as having no
// conversations, and the first create_agent_session makes both tables. A change that creates them
// earlier breaks the checks in the middle.
TEST(Opening, CoreTablesOnlyReadsChatsAsEmptyUntilTheFirstConversation) {
  testing_support::TempHome home;
  const std::string path = (home.home() / "core.sqlite3").string();
  run_sql(path,
          "CREATE TABLE internal_entities (code TEXT PRIMARY KEY, name TEXT NOT NULL, payload_json TEXT NOT NULL);"
          "CREATE TABLE existing_projects (id TEXT PRIMARY KEY, code TEXT NOT NULL, name TEXT NOT NULL, payload_json "
          "TEXT NOT NULL);"
          "CREATE TABLE saved_planning_scenarios (id INTEGER PRIMARY KEY AUTOINCREMENT);"
          "CREATE TABLE ai_model_endpoints (id INTEGER PRIMARY KEY, priority INTEGER NOT NULL, payload_json TEXT NOT "
          "NULL);");
  auto db = AppDatabase::open_or_init_resilient(path);
  ASSERT_THAT(db, IsOk());
  EXPECT_EQ(*db->has_table("agent_chat_sessions"), false);
  EXPECT_TRUE(db->list_agent_sessions()->empty());
  EXPECT_TRUE(db->list_agent_messages(1)->empty());
  EXPECT_THAT(db->delete_agent_session(1), IsOk());
  EXPECT_EQ(db->agent_session_exists(1).value(), false);
  EXPECT_EQ(*db->has_table("agent_chat_sessions"), false) << "neither deleting nor asking creates tables";
  EXPECT_TRUE(db->list_entities()->empty());

  ASSERT_THAT(db->create_agent_session("问题"), IsOk());
  EXPECT_EQ(*db->has_table("agent_chat_sessions"), true);
  EXPECT_EQ(*db->has_table("agent_chat_messages"), true);
}

TEST(Opening, PathThatLooksLikeAUriIsStillAFile) {
  // With URI names on, "file:…?mode=memory" would open an empty in-memory
  // database instead of the file that is really there.
  testing_support::TempHome home;
  const fs::path old_cwd = fs::current_path();
  // The name has to begin with "file:" to look like a URI, so it must be relative, and the working
  // directory moves to the temporary folder. That directory belongs to the whole process, hence
  // the way back at the end.
  fs::current_path(home.home());
  const std::string path = "file:biz.sqlite3?mode=memory";
  testing_support::provision_test_database(path);
  auto db = AppDatabase::open_or_init_resilient(path);
  ASSERT_THAT(db, IsOk());
  // The 26 seeds can only come from the provisioned file; an in-memory database would have no
  // tables at all.
  EXPECT_EQ(db->list_entities()->size(), 26u);
  auto snapshot = db->backup_before_change("before_app_update");
  ASSERT_THAT(snapshot, IsOk());
  // Checked before the working directory changes back, because a relative snapshot path would no
  // longer lead to the file afterwards.
  EXPECT_TRUE(fs::is_regular_file(*snapshot)) << *snapshot;
  fs::current_path(old_cwd);
}

// A fixed moment makes snapshot names predictable. It appears as 20260301_081530_123456000: the
// date, the time in UTC, and the fraction as nine digits, so 123456 microseconds become 123456000
// nanoseconds.
const system_clock::time_point kSnapshotTime =
    sys_days{year{2026} / 3 / 1} + hours{8} + minutes{15} + seconds{30} + microseconds{123456};

// The database runs on a fake clock that stands still until a test advances it. Two snapshots with
// the same label therefore want the same name, which several tests use to provoke a collision. The
// members depend on one another in declaration order: the clock feeds the store, and the store's
// path gives the folder and the expected name.
class Snapshots : public testing::Test {
 protected:
  std::shared_ptr<testing_support::FakeClock> clock_ = std::make_shared<testing_support::FakeClock>(kSnapshotTime);
  testing_support::TempDatabase store_{clock_};
  fs::path folder_ = fs::path(store_.path()).parent_path();
  // The name is built from the database's file name, the label, the time and a fixed suffix. The
  // first part ties a snapshot to its database, the suffix marks it as complete.
  const std::string expected_ =
      (folder_ / "qorv_tax_planner_v2.sqlite3.before_plan_delete.20260301_081530_123456000.backup.sqlite3").string();

  // A file beside the database, last changed `age_minutes` before the snapshot time.
  fs::path aged_file(const std::string& name, const std::string& bytes, int age_minutes) {
    fs::path p = folder_ / name;
    // The temporary stream is closed at the end of this statement. If it stayed open, a later
    // flush would replace the modification time set below.
    std::ofstream(p) << bytes;
    const auto t = system_clock::to_time_t(kSnapshotTime - minutes{age_minutes});
    // The two entries are access time and modification time. Both get whole seconds, so ages that
    // differ by a minute stay clearly apart.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return p;
  }
};

TEST_F(Snapshots, NameModeAndContent) {
  auto snapshot = store_.db().backup_before_change("before_plan_delete");
  ASSERT_THAT(snapshot, IsOk());
  EXPECT_EQ(*snapshot, expected_);
  struct stat st {};
  ASSERT_EQ(::stat(snapshot->c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for anyone
  // else. The copy holds the same data as the database.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Opening the copy as a database puts it through the same table and integrity checks as the
  // original, which says more than comparing sizes.
  auto copy = AppDatabase::open_or_init_resilient(*snapshot);
  ASSERT_THAT(copy, IsOk());
  EXPECT_EQ(copy->list_entities()->size(), 26u);
}

TEST_F(Snapshots, ExistingTargetIsRefusedAndLeftAlone) {
  { std::ofstream(expected_) << "keep me"; }
  EXPECT_THAT(store_.db().backup_before_change("before_plan_delete"), FailsWith("备份目标已存在：" + expected_));
  EXPECT_EQ(read_file(expected_), "keep me");

  fs::remove(expected_);
  // An existence test that follows links reports a dangling link as absent. The snapshot would
  // then be written through it to the link's target.
  fs::create_symlink(folder_ / "elsewhere", expected_);
  EXPECT_THAT(store_.db().backup_before_change("before_plan_delete"), FailsWith("备份目标已存在：" + expected_));
  EXPECT_FALSE(fs::exists(folder_ / "elsewhere")) << "a dangling link must not be followed";
}

TEST_F(Snapshots, KeepsTheNewestTenOfThisDatabaseOnly) {
  // The name doubles as content so that the file is not empty; an empty file under a snapshot name
  // is not counted among those kept.
  auto make = [&](const std::string& name, int age_minutes) { return aged_file(name, name, age_minutes); };
  // Eleven older snapshots; listing order and names do not follow their age.
  const int ages[] = {30, 5, 80, 10, 70, 20, 90, 40, 60, 50, 100};
  std::vector<fs::path> made;
  for (int i = 0; i < 11; ++i) {
    // The names would mislead a cleanup that sorts by them: made[0] has the lowest name but is
    // only 30 minutes old, while made[6] is 90 minutes old and has to go.
    made.push_back(make("qorv_tax_planner_v2.sqlite3.before_x.2026010" + std::to_string(i % 10) + "_00000" +
                            std::to_string(i) + ".backup.sqlite3",
                        ages[i]));
  }
  // Older than the snapshots above, so a cleanup that went by age alone would take it first. It
  // belongs to another database in the same folder.
  const fs::path other = make("other.sqlite3.before_x.20250101_000000_000000000.backup.sqlite3", 500);
  // Begins with this database's name but lacks the snapshot suffix, so the prefix alone must not
  // be enough to delete a file.
  const fs::path unrelated = make("qorv_tax_planner_v2.sqlite3.notes.txt", 600);

  // The new snapshot makes twelve, so two must go: the ones aged 100 and 90 minutes. The next
  // oldest, at 80 minutes, stays.
  ASSERT_THAT(store_.db().backup_before_change("before_plan_delete"), IsOk());

  EXPECT_TRUE(fs::exists(expected_));
  EXPECT_FALSE(fs::exists(made[10])) << "oldest (100 min)";
  EXPECT_FALSE(fs::exists(made[6])) << "second oldest (90 min)";
  for (int i : {0, 1, 2, 3, 4, 5, 7, 8, 9}) EXPECT_TRUE(fs::exists(made[i])) << i;
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(unrelated));
  EXPECT_TRUE(fs::exists(store_.path()));
}

TEST_F(Snapshots, PartialCopiesAreTheOnlyLeftoversAndOnlyCompleteSnapshotsCount) {
  // Fault: unfinished snapshots were counted among the ten kept and their journals never removed.
  auto make = [&](const std::string& name, const std::string& bytes, int age_minutes) {
    return aged_file(name, bytes, age_minutes);
  };
  const std::string stem = "qorv_tax_planner_v2.sqlite3.before_x.20260101_0000";
  std::vector<fs::path> complete;
  for (int i = 0; i < 10; ++i) {
    // Runs from 10 to 19 minutes old, while the time in the name runs the other way. The last one
    // made is thus the oldest, although its name looks the newest.
    complete.push_back(make(stem + std::to_string(10 + i) + "_000000000.backup.sqlite3", "copy", 10 + i));
  }
  make(complete.back().filename().string() + "-wal", "wal", 10);
  // Only a minute old, so it is the name that marks them as leftovers, and their age does not
  // spare them.
  const fs::path stale[] = {
      make(stem + "53_000000000.backup.sqlite3.partial", "half", 1),
      make(stem + "53_000000000.backup.sqlite3.partial-journal", "j", 1),
  };
  // Final names are never leftovers, and unfinished ones are not counted.
  const fs::path others[] = {
      make(stem + "50_000000000.backup.sqlite3", "", 1),  // claimed by an older writer, never written
      make(stem + "51_000000000.backup.sqlite3", "half", 1),
      make(stem + "51_000000000.backup.sqlite3-journal", "j", 1),
      make(stem + "52_000000000.backup.sqlite3-journal", "j", 1),
      make("other.sqlite3.before_x.20250101_000000_000000000.backup.sqlite3.partial", "x", 500),
      make("other.sqlite3.before_x.20250101_000000_000000000.backup.sqlite3", "", 500),
      make("qorv_tax_planner_v2.sqlite3-journal-notes.txt", "x", 500),
  };

  ASSERT_THAT(store_.db().backup_before_change("before_plan_delete"), IsOk());

  EXPECT_TRUE(fs::exists(expected_));
  EXPECT_FALSE(fs::exists(expected_ + ".partial"));
  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  // Eleven complete snapshots: the oldest goes, with its journal files.
  EXPECT_FALSE(fs::exists(complete.back()));
  EXPECT_FALSE(fs::exists(complete.back().string() + "-wal"));
  // Counting the two unfinished final names, 50 and 51, would give 13 instead of 11 snapshots.
  // Three would then be deleted, and complete[7] and complete[8] would be missing here.
  for (std::size_t i = 0; i + 1 < complete.size(); ++i) EXPECT_TRUE(fs::exists(complete[i])) << i;
  for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(store_.path()));
}

TEST(SnapshotKill, AWriterKilledAtAnyMomentLeavesOnlySnapshotsThatOpen) {
  // Fault: a snapshot killed while written stayed under its final name and restored to an empty database.
  testing_support::TempDatabase store;
  const std::string path = store.path();
  const fs::path folder = fs::path(path).parent_path();
  // Closed before the forks below, because a SQLite connection must not be carried into a child
  // process. Each child opens its own.
  store.close();
  // Large enough that most kills land inside a copy.
  run_sql(path,
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
          "INSERT INTO existing_projects SELECT 'bulk-' || x, 'c', 'n', hex(randomblob(1024)) FROM n;");
  store.reopen();
  ASSERT_THAT(store.db().backup_before_change("before_plan_delete"), IsOk());
  store.close();
  // The fixed seed repeats the same delays in each run; where a kill lands inside the copy still
  // depends on scheduling.
  std::mt19937 random(20260301);
  std::uniform_int_distribution<int> delay_ms(5, 300);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto db = AppDatabase::open_or_init_resilient(path);
      // _exit ends the child without running the exit handlers and destructors inherited from the
      // test process. The code tells the parent which step failed: 2 for the opening, 3 for a
      // snapshot.
      if (!db.ok()) ::_exit(2);
      for (;;) {
        if (!db->backup_before_change("before_plan_delete").ok()) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(milliseconds(delay_ms(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child loops until it is killed, so a normal exit means that opening or copying failed,
    // and the round would prove nothing about kills.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
  }

  // Matches the end of the name, so partial files and journals drop out and just the names that
  // promise a complete snapshot remain.
  auto final_names = [&] {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().string().ends_with(".backup.sqlite3")) names.push_back(entry.path());
    }
    return names;
  };
  for (const fs::path& snapshot : final_names()) {
    auto copy = AppDatabase::open_or_init_resilient(snapshot.string());
    ASSERT_THAT(copy, IsOk()) << snapshot;
    // A file with the four core tables alone also opens, so a successful opening does not show
    // that the chat tables were copied. They are checked here by name.
    for (const char* table : {"internal_entities", "existing_projects", "saved_planning_scenarios",
                              "ai_model_endpoints", "agent_chat_sessions", "agent_chat_messages"}) {
      auto present = copy->has_table(table);
      EXPECT_TRUE(present.ok() && *present) << snapshot << " " << table;
    }
  }

  // The next snapshot clears what the killed writers left.
  store.reopen();
  ASSERT_THAT(store.db().backup_before_change("before_plan_delete"), IsOk());
  EXPECT_LE(final_names().size(), kKeptSnapshots);
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".partial") || name.ends_with(".partial-journal") ||
                 name.ends_with(".backup.sqlite3-journal"))
        << name;
  }
}

TEST_F(Snapshots, FailedSnapshotStopsTheDestructiveChange) {
  { std::ofstream(expected_) << "taken"; }
  planner::NewProjectPlanResponse plan;
  plan.project_code = "P-1";
  planner::NewProjectPlanRequest request;
  auto id = store_.db().save_planning_scenario_with_request(plan, request);
  ASSERT_THAT(id, IsOk());
  // The name collision is reported by the start itself and not later by the worker, so the caller
  // receives no task and has no snapshot path to pass on.
  EXPECT_THAT(store_.db().start_snapshot("before_plan_delete"), FailsContaining("备份目标已存在"));
  // No snapshot names a file, so the change does not begin.
  EXPECT_THAT(store_.db().delete_saved_scenario(*id, ""), FailsWith(kSnapshotMissingText));
  EXPECT_EQ(store_.db().query_saved_scenarios(false)->size(), 1u);
}

// Waits for the task's worker, failing the test after `limit`.
bool wait_done(const SnapshotTask& task, std::chrono::seconds limit = std::chrono::seconds(30)) {
  // Uses the steady clock, since the fixture's clock does not move by itself and would never reach
  // the deadline. On a timeout the false result makes the caller's ASSERT_TRUE fail instead of
  // hanging the run.
  const auto deadline = steady_clock::now() + limit;
  while (!task.done()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

TEST_F(Snapshots, ATaskCopiesOnItsWorkerAndHoldsEveryWriteUntilFinished) {
  planner::NewProjectPlanResponse plan;
  planner::NewProjectPlanRequest request;
  auto id = store_.db().save_planning_scenario_with_request(plan, request);
  ASSERT_THAT(id, IsOk());
  auto task = store_.db().start_snapshot("before_plan_delete");
  ASSERT_THAT(task, IsOk());
  EXPECT_TRUE(store_.db().snapshot_running());

  AppDatabase& db = store_.db();
  domain::InternalEntity entity = db.list_entities()->front();
  // The calls return different result types; this brings them to one string. A write that slipped
  // through reads "(written)", which cannot be mistaken for the busy text.
  auto text = [](const auto& outcome) { return outcome.ok() ? std::string("(written)") : outcome.error(); };
  // The deletion and the resets name a snapshot file that may not exist yet. They must still
  // answer with the busy text, so the check for a running snapshot has to come before the check
  // for the file.
  const std::pair<const char*, std::function<std::string()>> writes[] = {
      {"entity", [&] { return text(db.update_entity(entity)); }},
      {"plan save", [&] { return text(db.save_planning_scenario_with_request(plan, request)); }},
      {"plan delete", [&] { return text(db.delete_saved_scenario(*id, expected_)); }},
      {"master reset", [&] { return text(db.reset_seed_data(expected_)); }},
      {"endpoint reset", [&] { return text(db.reset_ai_endpoints(expected_)); }},
      {"chat", [&] { return text(db.create_agent_session("t")); }},
      {"second snapshot", [&] { return text(db.start_snapshot("before_x")); }},
  };
  // Refused with the busy text, whether or not the copy is done yet.
  for (const auto& [what, write] : writes) EXPECT_EQ(write(), kSnapshotBusyText) << what;
  EXPECT_THAT(db.list_entities(), IsOk()) << "reads go on";

  ASSERT_TRUE(wait_done(**task));
  // A worker that is done does not lift the hold. finish() returns the final path, and only after
  // it are writes expected to pass again.
  auto snapshot = (*task)->finish();
  ASSERT_THAT(snapshot, IsOk());
  EXPECT_EQ(*snapshot, expected_);
  EXPECT_FALSE(fs::exists(expected_ + ".partial"));
  struct stat st {};
  ASSERT_EQ(::stat(snapshot->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto copy = AppDatabase::open_or_init_resilient(*snapshot);
  ASSERT_THAT(copy, IsOk());
  // One plan, the one saved before the start. The refused "plan save" left no second row in the
  // copy.
  EXPECT_EQ(copy->query_saved_scenarios(false)->size(), 1u);

  EXPECT_FALSE(db.snapshot_running());
  // The same call that was refused as busy above now goes through, with the path that finish()
  // returned.
  EXPECT_THAT(db.delete_saved_scenario(*id, *snapshot), IsOk());
  EXPECT_EQ(db.query_saved_scenarios(false)->size(), 0u);
}

TEST_F(Snapshots, ATaskKeepsTheNewestTenWhenFinished) {
  std::vector<fs::path> made;
  for (int i = 0; i < 10; ++i) {
    made.push_back(aged_file(
        "qorv_tax_planner_v2.sqlite3.before_x.2026010" + std::to_string(i) + "_000000_000000000.backup.sqlite3", "copy",
        10 + i));
  }
  // Ten aged files and the new one make eleven, so one has to go. This checks that a snapshot
  // taken as a task is pruned like one from backup_before_change.
  auto task = store_.db().start_snapshot("before_plan_delete");
  ASSERT_THAT(task, IsOk());
  ASSERT_TRUE(wait_done(**task));
  ASSERT_THAT((*task)->finish(), IsOk());
  EXPECT_TRUE(fs::exists(expected_));
  EXPECT_FALSE(fs::exists(made.back())) << "the oldest goes";
  for (std::size_t i = 0; i + 1 < made.size(); ++i) EXPECT_TRUE(fs::exists(made[i])) << i;
}

TEST_F(Snapshots, ADroppedTaskLeavesNoPartialCopyAndLiftsTheHold) {
  // Large enough that the drop lands inside the copy.
  store_.close();
  // Each payload is 1024 random bytes written as 2048 hex digits, so 20000 rows come to about 40
  // MB.
  run_sql(store_.path(),
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
          "INSERT INTO existing_projects SELECT 'bulk-' || x, 'c', 'n', hex(randomblob(1024)) FROM n;");
  store_.reopen();
  for (int round = 0; round < 3; ++round) {
    auto task = store_.db().start_snapshot("before_plan_delete");
    ASSERT_THAT(task, IsOk());
    // Waits 0, 5 and 10 ms, so the drop meets the copy at different stages.
    std::this_thread::sleep_for(milliseconds(round * 5));
    // Destroys the task. The folder is inspected right after this line, so the worker must have
    // finished with its files by the time the destruction returns.
    task->reset();
    EXPECT_FALSE(store_.db().snapshot_running());
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".partial") || name.ends_with(".partial-journal")) << name;
      // A copy that finished before the drop may stay under its final name, but then it has to
      // open as a whole database.
      if (name.ends_with(".backup.sqlite3")) {
        EXPECT_THAT(AppDatabase::open_or_init_resilient(entry.path().string()), IsOk()) << name;
      }
    }
    // Without a new time the next round would want the same name, and a snapshot completed in this
    // round would make the start fail.
    clock_->advance(seconds(1));
  }
  EXPECT_THAT(store_.db().update_entity(store_.db().list_entities()->front()), IsOk());
}

// Stricter than the test before: the task is dropped without any delay, so even a complete
// snapshot under the final name counts as a failure.
TEST_F(Snapshots, AStopInterruptsTheCopy) {
  store_.close();
  run_sql(store_.path(),
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
          "INSERT INTO existing_projects SELECT 'bulk-' || x, 'c', 'n', hex(randomblob(1024)) FROM n;");
  store_.reopen();
  auto task = store_.db().start_snapshot("before_plan_delete");
  ASSERT_THAT(task, IsOk());
  // Dropped at once: a copy of 40 MB cannot have reached its rename.
  task->reset();
  EXPECT_FALSE(fs::exists(expected_)) << "interrupted before the rename";
  EXPECT_FALSE(fs::exists(expected_ + ".partial"));
}

// 40 MB of rows, so a copy takes long enough for the test to act inside it.
void add_bulk(const std::string& path) {
  // The payloads are hex text and not project JSON, so tests that use this list entities and never
  // projects.
  run_sql(path,
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
          "INSERT INTO existing_projects SELECT 'bulk-' || x, 'c', 'n', hex(randomblob(1024)) FROM n;");
}

// Searches anywhere in the name, so a journal beside a partial copy is found as well as the copy
// itself.
std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial") != std::string::npos) found.push_back(name);
  }
  return found;
}

TEST_F(Snapshots, AStopLiftsTheHoldAtOnceAndTheWorkerEndsOnItsOwn) {
  store_.close();
  add_bulk(store_.path());
  store_.reopen();
  // Shared ownership keeps the counter alive for the callback even if the test returns early, and
  // the atomic lets another thread raise it.
  auto ended = std::make_shared<std::atomic<int>>(0);
  auto task = store_.db().start_snapshot("before_plan_delete", [ended] { ended->fetch_add(1); });
  ASSERT_THAT(task, IsOk());
  (*task)->stop();
  // Checked before waiting for the worker: stop() itself has to lift the hold, even if the thread
  // is still winding down.
  EXPECT_FALSE(store_.db().snapshot_running()) << "writes go on at once";
  EXPECT_THAT(store_.db().update_entity(store_.db().list_entities()->front()), IsOk());
  ASSERT_TRUE(wait_done(**task)) << "the stopped worker never ended";
  // Read with no further wait, so the callback must have run before done() turns true, and exactly
  // once.
  EXPECT_EQ(ended->load(), 1) << "the worker says it has ended";
  // A stopped task still answers finish(), but with the cancelled text instead of a path, so a
  // caller cannot take it for a snapshot.
  EXPECT_THAT((*task)->finish(), FailsWith(kSnapshotCancelledText));
  EXPECT_FALSE(fs::exists(expected_));
  EXPECT_EQ(partial_files(folder_), std::vector<std::string>{});
}

TEST_F(Snapshots, AnOpeningLeavesTheCopyStillBeingWrittenAlone) {
  // Fault: the opening's cleaning took the partial file of a running copy for a leftover.
  store_.close();
  add_bulk(store_.path());
  store_.reopen();
  auto task = store_.db().start_snapshot("before_plan_delete");
  ASSERT_THAT(task, IsOk());
  // This second opening of the same file falls into the running copy. If it removed the partial
  // file, the worker would have nothing left to rename and finish() would fail.
  ASSERT_THAT(AppDatabase::open_or_init_resilient(store_.path()), IsOk());
  ASSERT_TRUE(wait_done(**task));
  auto snapshot = (*task)->finish();
  ASSERT_THAT(snapshot, IsOk());
  EXPECT_THAT(AppDatabase::open_or_init_resilient(*snapshot), IsOk());
}

TEST_F(Snapshots, AFullDiskIsNamedAndLeavesNoPartialCopy) {
  // Fault: a full disk read "database or disk is full" as if the database had failed.
  testing_support::FullDiskVfs full(".partial", 16384);
  auto snapshot = store_.db().backup_before_change("before_plan_delete");
  ASSERT_FALSE(snapshot.ok());
  // Compares the beginning only, because the message may continue with details after the fixed
  // text.
  EXPECT_TRUE(snapshot.error().starts_with(kSnapshotDiskFullText)) << snapshot.error();
  EXPECT_FALSE(fs::exists(expected_));
  EXPECT_EQ(partial_files(folder_), std::vector<std::string>{});
  // A failed copy has to release the hold too; otherwise later writes would be refused as busy.
  EXPECT_FALSE(store_.db().snapshot_running());
}

TEST(SnapshotFolder, AFolderMadeReadOnlyDuringTheCopyIsNamedAndTheNextOpeningClears) {
  // Fault: a folder made read-only under a copy gave SQLite's bare "disk I/O error" and left the partial files.
  constexpr uid_t kNobody = 65534;
  testing_support::TempHome home;
  const fs::path folder = home.home() / "data";
  fs::create_directory(folder);
  // Others may pass through the home folder but not list it, which is what the unprivileged child
  // needs to reach the data folder inside.
  fs::permissions(home.home(), fs::perms(0711));
  const std::string path = (folder / "biz.sqlite3").string();
  testing_support::provision_test_database(path);
  add_bulk(path);
  // Giving files to another user, like changing identity in the child below, needs root rights, so
  // the test has to be started with them.
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);

  // An unprivileged child: the owner's permissions are what hold it back.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    // The group goes first: once the user id is given up, the process no longer has the right to
    // change its group.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    auto db = AppDatabase::open_or_init_resilient(path);
    if (!db.ok()) ::_exit(3);
    auto task = db->start_snapshot("before_plan_delete");
    if (!task.ok()) ::_exit(4);
    // Comes after the start, so the partial copy can be created while the folder is still
    // writable. Mode 0500 then takes away the owner's right to create, rename or remove names in
    // it.
    if (::chmod(folder.c_str(), 0500) != 0) ::_exit(5);
    // Called without waiting for done(), so finish() has to wait for the worker by itself.
    auto taken = (*task)->finish();
    const std::string text = taken.ok() ? std::string("(taken)") : taken.error();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[512];
  // read returns 0 once no write end of the pipe is open, which is why the parent closes its own
  // end first. Otherwise this loop would never finish.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit codes 2 to 5 tell which step of the child failed before it could send any text.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The message names the folder right after the fixed text; what follows the bracket is left
  // open.
  EXPECT_TRUE(text.starts_with(std::string(kSnapshotFolderReadOnlyText) + folder.string() + "（")) << text;

  // Writable again: the next opening removes what the copy could not.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_THAT(AppDatabase::open_or_init_resilient(path), IsOk());
  EXPECT_EQ(partial_files(folder), std::vector<std::string>{});
}

TEST_F(Snapshots, ASnapshotWithAJournalBesideItStaysAndOpensWhole) {
  // Fault: a clearing killed inside its transaction left a journal, and the next snapshot deleted the pair.
  auto first = store_.db().backup_before_change("before_endpoint_migration");
  ASSERT_THAT(first, IsOk());
  // Counted before the damage, as the number the recovered snapshot has to show again.
  const std::size_t projects = store_.db().list_existing_projects()->size();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child works on the snapshot file through its own connection and leaves the inherited
  // store_ alone. It ends with SIGKILL so that no destructor can roll the transaction back and
  // tidy the journal away.
  if (child == 0) {
    auto conn = sql::Connection::open(*first, SQLITE_OPEN_READWRITE);
    if (!conn.ok()) ::_exit(2);
    // A tiny cache spills the changed pages into the file, behind the journal.
    if (!conn->exec("PRAGMA cache_size=1; BEGIN; DELETE FROM existing_projects; DELETE FROM internal_entities;").ok()) {
      ::_exit(3);
    }
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  // Confirms the setup: without a journal on disk, the rest of the test would be opening an
  // undamaged snapshot.
  ASSERT_TRUE(fs::exists(*first + "-journal"));

  clock_->advance(seconds(1));
  ASSERT_THAT(store_.db().backup_before_change("before_plan_delete"), IsOk());
  ASSERT_TRUE(fs::exists(*first)) << "the way back was deleted";
  // Opening for writing lets SQLite find the journal and undo the unfinished deletion. Had the
  // journal been removed alone, the file would keep the spilled, half-deleted pages.
  auto opened = AppDatabase::open_or_init_resilient(*first);
  ASSERT_THAT(opened, IsOk());
  EXPECT_EQ(opened->list_existing_projects()->size(), projects) << "rolled back to the whole copy";
}

TEST(SnapshotName, FallsBackWhenTheFileNameIsNotUtf8) {
  testing_support::TempHome home;
  // The byte 0xff never occurs in valid UTF-8. The database itself must still open under this
  // name; only the name of the snapshot changes.
  const std::string path = (home.home() / "biz\xff.sqlite3").string();
  testing_support::provision_test_database(path);
  auto clock = std::make_shared<testing_support::FakeClock>(kSnapshotTime);
  auto db = AppDatabase::open_or_init_resilient(path, clock);
  ASSERT_THAT(db, IsOk());
  auto snapshot = db->backup_before_change("before_endpoint_reset");
  ASSERT_THAT(snapshot, IsOk());
  // "database.sqlite3" replaces the whole file name of the database, while folder, label, time and
  // suffix are built as usual.
  EXPECT_EQ(*snapshot,
            (home.home() / "database.sqlite3.before_endpoint_reset.20260301_081530_123456000.backup.sqlite3").string());
}

}  // namespace
}  // namespace db
