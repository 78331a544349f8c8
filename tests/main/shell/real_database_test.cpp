// The data session against real database files in a temporary HOME.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/provision.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "support/memory_credential_store.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;

// Runs the application's sign-in, saving and data agent against SQLite files on disk, while the
// harness still supplies the clock and the job spawner. A test first prepares the file, by
// provisioning it, damaging a row or leaving it absent, and only then signs in, since that is when
// the store is opened and its faults are recorded. The credential store is kept in memory and
// shared with each store the fixture opens.
class RealDatabaseTest : public ::testing::Test {
 protected:
  // The opener is replaced before any test signs in. It reads the clock and credentials through
  // this when called, so the fixture must outlive every use of it.
  RealDatabaseTest() {
    h.services.open_store = [this](const std::filesystem::path& path) {
      return open_app_database_store(path, h.clock, credentials);
    };
  }
  void provision() { ASSERT_TRUE(db::provision_database(resolve_db_path().string()).ok()); }
  // Uses its own connection and closes it before the application opens the file. SQLite allocates
  // the error text, so it is released here; freeing null is harmless.
  void execute(const char* sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(resolve_db_path().c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
  }

  Harness h;
  std::shared_ptr<testing_support::MemoryCredentialStore> credentials =
      std::make_shared<testing_support::MemoryCredentialStore>();
};

TEST_F(RealDatabaseTest, MissingFileIsReportedAndNeverCreated) {
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_EQ(app.db, nullptr);
  ASSERT_TRUE(app.db_fault_message.has_value());
  EXPECT_TRUE(app.db_fault_message->starts_with("SQLite 打开失败：")) << *app.db_fault_message;
  // Checks that the failed open left no empty file behind, which a later start could take for a
  // database.
  EXPECT_FALSE(std::filesystem::exists(resolve_db_path()));
  app.save_current_plan();
  EXPECT_TRUE(app.status_message.starts_with("数据库只读/故障，不能保存：SQLite 打开失败：")) << app.status_message;
}

TEST_F(RealDatabaseTest, ProvisionedDatabaseOpensPlansAndSaves) {
  provision();
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_NE(app.db, nullptr);
  ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
  EXPECT_EQ(app.entities.size(), 26u);
  EXPECT_EQ(app.status_message, "本机用户 admin 已登录 · 数据库完整性核验通过");
  EXPECT_NE(app.db->app_database(), nullptr);

  app.save_current_plan();
  EXPECT_TRUE(app.status_message.starts_with("已保存【智能制造产业园二期工程总承包项目】至 SQLite，记录 #"))
      << app.status_message;
  EXPECT_EQ(app.saved_plans.size(), 1u);

  app.submit_data_agent_question(std::string("A06 的留抵？"));
  // Submitting only queues the work: run_all executes it, and the pump then brings the result into
  // the app. Without both steps the answer would be absent from the two messages expected below.
  h.spawner->run_all();
  app.pump_background_jobs();
  ASSERT_EQ(app.agent_messages.size(), 2u);
  EXPECT_EQ(app.agent_sessions.front().title, "A06 的留抵？");
}

// A follow-up question was paired with itself: the history handed to the
// agent already ended with the question being asked.
TEST_F(RealDatabaseTest, DataAgentFollowUpReadsThePreviousQuestion) {
  provision();
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
  testing::expect_follow_up_keeps_the_entity(app, *h.spawner);
  ASSERT_TRUE(app.current_agent_session_id.has_value());
  auto stored = app.db->list_agent_messages(*app.current_agent_session_id);
  ASSERT_TRUE(stored.ok()) << stored.error();
  // Two questions and two answers, read back through the store rather than from the app's own
  // list, which shows that they were written.
  EXPECT_EQ(stored->size(), 4u);
}

TEST_F(RealDatabaseTest, DamagedEntityRowEntersProtectionWithTheDatabaseOpen) {
  provision();
  execute("UPDATE internal_entities SET payload_json = '{broken' WHERE code = 'A01';");
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_NE(app.db, nullptr);
  ASSERT_TRUE(app.db_fault_message.has_value());
  EXPECT_TRUE(
      app.db_fault_message->starts_with("已登录，但数据库记录无效/旧凭证待迁移：企业记录读取失败：JSON损坏 1 条："))
      << *app.db_fault_message;
  // One unreadable row empties the whole entity list, so no plan is calculated from a partial set.
  // The database stays open, but the recorded fault still blocks saving.
  EXPECT_TRUE(app.entities.empty());
  app.save_current_plan();
  EXPECT_TRUE(app.status_message.starts_with("数据库只读/故障，不能保存：")) << app.status_message;
}

}  // namespace
}  // namespace app
