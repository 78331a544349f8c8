// Provisioning a new database file: the library call and the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/process.h"
#include "db/app_database.h"
#include "db/provision.h"
#include "support/result_matchers.h"
#include "support/temp_home.h"

namespace db {
namespace {

namespace fs = std::filesystem;
using testing_support::FailsContaining;
using testing_support::IsOk;

// Binary mode keeps each byte as stored, so two reads can be compared exactly. A file that cannot
// be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's own path goes in front as the first argument, so callers pass just what follows
// it. The tests create their TempHome before calling this, because they look for the results under
// that home.
common::ProcessOutcome run_program(std::vector<std::string> args = {}) {
  args.insert(args.begin(), QORV_PROVISION_DB_EXE);
  return common::posix_process_runner()->run({std::move(args), std::nullopt, std::nullopt});
}

TEST(ProvisionProgram, CreatesOnceThenRefusesWithTheFileUntouched) {
  testing_support::TempHome home;
  const fs::path path = home.data_folder() / kDatabaseFileName;

  const auto first = run_program();
  ASSERT_TRUE(first.started);
  EXPECT_EQ(first.exit_code, 0) << first.stderr_text;
  EXPECT_NE(first.stdout_text.find(path.string()), std::string::npos) << first.stdout_text;

  auto db = AppDatabase::open_or_init_resilient(path.string());
  ASSERT_THAT(db, IsOk());
  EXPECT_EQ(db->list_entities()->size(), 26u);
  EXPECT_FALSE(db->list_existing_projects()->empty());
  auto endpoints =
      db->load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY priority, id");
  ASSERT_THAT(endpoints, IsOk());
  ASSERT_EQ(endpoints->size(), 4u);
  const auto pool = domain::seed_default_ai_endpoints();
  // Row i must hold the exact JSON text of seed i, so sorting by priority and then id has to give
  // back the seed order.
  for (std::size_t i = 0; i < pool.size(); ++i) EXPECT_EQ((*endpoints)[i].second, pool[i].to_json_text());
  EXPECT_TRUE(*db->has_table("agent_chat_messages"));
  // Assigning a failure destroys the database held in the result, so this test no longer has it
  // open when the bytes are read and the folder is counted.
  db = common::fail("closed");

  // Taken after the open above, which may write to the file itself; a difference found later can
  // then come only from the second run.
  const std::string before = read_file(path);
  const auto second = run_program();
  EXPECT_EQ(second.exit_code, 1) << second.stdout_text << second.stderr_text;
  EXPECT_NE(second.stderr_text.find("已存在"), std::string::npos) << second.stderr_text;
  EXPECT_EQ(read_file(path), before);

  // Nothing but the database is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

// `--help` and unknown arguments made a database instead of printing the usage.
TEST(ProvisionProgram, ArgumentsOnlyPrintTheUsageAndTouchNothing) {
  // Help succeeds with 0 on stdout when it stands alone; an extra argument beside it turns the
  // call into a usage error, 2 on stderr. Every case needs at least one argument, since the
  // failure messages call args.back().
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool usage_on_stdout;
  } cases[] = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{"--force"}, 2, false},
      {{"qorv.sqlite3"}, 2, false},
      {{"--help", "--force"}, 2, false},
  };
  for (const Case& c : cases) {
    // A new home for each case, so a folder made by one case cannot be mistaken for the work of
    // another.
    testing_support::TempHome home;
    const auto outcome = run_program(c.args);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exit_code, c.exit_code) << c.args.back();
    const std::string& usage = c.usage_on_stdout ? outcome.stdout_text : outcome.stderr_text;
    const std::string& other = c.usage_on_stdout ? outcome.stderr_text : outcome.stdout_text;
    EXPECT_NE(usage.find("用法：qorv-provision-db"), std::string::npos) << c.args.back() << ": " << usage;
    EXPECT_EQ(other, "") << c.args.back();
    // Not even the data folder is made.
    EXPECT_FALSE(fs::exists(home.home() / "Library")) << c.args.back();
  }
}

TEST(ProvisionProgram, FailsWithTheReasonWhenTheFolderCannotBeMade) {
  testing_support::TempHome home;
  { std::ofstream(home.home() / "Library") << "a file where a folder must be"; }
  // A plain file now holds the name Library, so no folder can be created there. The exit code is
  // 2, which keeps this failure apart from the 1 given for a database that already exists.
  const auto outcome = run_program();
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_NE(outcome.stderr_text.find("创建数据目录失败："), std::string::npos) << outcome.stderr_text;
}

TEST(Provision, NeverReplacesWhateverStandsAtThePath) {
  testing_support::TempHome home;
  const fs::path dir = home.home() / "taken";
  fs::create_directory(dir);
  EXPECT_EQ(*provision_database(dir.string()), ProvisionOutcome::AlreadyExists);
  // The link's target does not exist, so a check that follows links would find the path free. The
  // link itself has to count as taken, just as the directory does above.
  const fs::path link = home.home() / "link.sqlite3";
  fs::create_symlink(home.home() / "target.sqlite3", link);
  EXPECT_EQ(*provision_database(link.string()), ProvisionOutcome::AlreadyExists);
  EXPECT_FALSE(fs::exists(home.home() / "target.sqlite3")) << "a dangling link is not followed";
}

}  // namespace
}  // namespace db
