// Master data: listing with damaged rows, entity update, reset to the seeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "db/app_database.h"
#include "domain/seeds.h"
#include "support/db_fixture.h"
#include "support/result_matchers.h"

namespace db {
namespace {

namespace fs = std::filesystem;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;

// Each test gets its own temporary database and drives it through AppDatabase. Damage that
// AppDatabase would refuse to write goes in through exec(), which opens a second connection to the
// same file. The helpers below turn a listing or the folder's content into plain values that tests
// can compare.
class MasterData : public testing::Test {
 protected:
  // The flag 0x2 equals SQLITE_OPEN_READWRITE without the create flag, so a wrong path fails here
  // instead of producing a new empty file. A failed ASSERT leaves just this helper; the calling
  // test carries on.
  void exec(const std::string& sql) {
    auto stmt = sql::Connection::open(store_.path(), 0x2);
    ASSERT_THAT(stmt, IsOk());
    ASSERT_THAT(stmt->exec(sql.c_str()), IsOk());
  }
  // Keeps the order of the listing, which the order checks rely on. A failed listing is recorded
  // as a test failure and yields an empty vector rather than dereferencing an error.
  std::vector<std::string> codes() {
    auto entities = store_.db().list_entities();
    EXPECT_THAT(entities, IsOk());
    std::vector<std::string> out;
    if (entities.ok())
      for (const auto& e : *entities) out.push_back(e.code);
    return out;
  }
  // Matches the label with a dot on both sides, so a label that is merely part of a longer one is
  // not counted.
  int snapshots_labelled(const std::string& label) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(store_.path()).parent_path()))
      if (entry.path().filename().string().find("." + label + ".") != std::string::npos) ++n;
    return n;
  }

  testing_support::TempDatabase store_;
};

TEST_F(MasterData, ListsTheSeedsInKeyOrder) {
  auto entities = store_.db().list_entities();
  ASSERT_THAT(entities, IsOk());
  auto seeds = domain::seed_26_entities();
  // The seeds are sorted by code before comparing, so the test pins the order of the listing and
  // not the order in which the seeds are written down.
  std::sort(seeds.begin(), seeds.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  EXPECT_EQ(*entities, seeds);

  auto projects = store_.db().list_existing_projects();
  ASSERT_THAT(projects, IsOk());
  auto seed_projects = domain::seed_existing_projects();
  std::sort(seed_projects.begin(), seed_projects.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_EQ(*projects, seed_projects);
}

TEST_F(MasterData, EmptyTablesAndByteOrder) {
  exec("DELETE FROM internal_entities; DELETE FROM existing_projects;");
  EXPECT_TRUE(store_.db().list_entities()->empty());
  EXPECT_TRUE(store_.db().list_existing_projects()->empty());
  // Inserted in an order that differs from the expected one. Bytes decide: 'B' is 0x42 and 'a' is
  // 0x61, so a01 comes after B01, where a case-blind order would put it beside A01.
  for (const char* code : {"B01", "A10", "a01", "A01"}) {
    domain::InternalEntity e = domain::seed_26_entities()[0];
    e.code = code;
    ASSERT_THAT(store_.db().update_entity(e), IsOk());
  }
  EXPECT_EQ(codes(), (std::vector<std::string>{"A01", "A10", "B01", "a01"}));
}

TEST_F(MasterData, DamagedPayloadsAreAllNamedAndNothingPartialIsReturned) {
  // One payload is cut off and does not parse; the other parses but holds a number where the code
  // should be text. Both kinds of damage must be reported in the same way.
  const std::string broken = "{\"code\":";
  const std::string wrong = "{\"code\":1}";
  exec("UPDATE internal_entities SET payload_json = '" + broken +
       "' WHERE code = 'A03';"
       "UPDATE internal_entities SET payload_json = '" +
       wrong + "' WHERE code = 'B07';");
  // The parser itself supplies the expected reasons, so this test pins how the list joins them
  // (count, key order, separators) and not the wording of the parser.
  const std::string a03 = domain::InternalEntity::from_json_text(broken).error();
  const std::string b07 = domain::InternalEntity::from_json_text(wrong).error();
  EXPECT_THAT(store_.db().list_entities(), FailsWith("JSON损坏 2 条：A03: " + a03 + "；B07: " + b07));
}

// SQLite sorts blobs after text, so in key order the broken payload of A02 is met before the blob
// key. The key error must still win, without the collected JSON message.
TEST_F(MasterData, UnreadableKeyColumnFailsAtOnce) {
  exec(
      "UPDATE internal_entities SET code = x'4130' WHERE code = 'A01';"
      "UPDATE internal_entities SET payload_json = '[' WHERE code = 'A02';");
  auto listed = store_.db().list_entities();
  EXPECT_THAT(listed, FailsContaining("列类型无效"));
  EXPECT_THAT(listed, testing::Not(FailsContaining("JSON损坏")));
  // The blob x'37' is the character 7, which would parse as JSON if it were read as text. The
  // refusal therefore comes from the storage class, not from the parser.
  exec("UPDATE existing_projects SET payload_json = x'37' WHERE rowid = 1;");
  EXPECT_THAT(store_.db().list_existing_projects(), FailsContaining("存储为 Blob"));
}

TEST_F(MasterData, UpdateInsertsThenReplacesByCode) {
  domain::InternalEntity e = domain::seed_26_entities()[0];
  e.code = "Z01";
  e.name = "新增实体";
  ASSERT_THAT(store_.db().update_entity(e), IsOk());
  e.name = "改名实体";
  ASSERT_THAT(store_.db().update_entity(e), IsOk());
  auto entities = store_.db().list_entities();
  ASSERT_THAT(entities, IsOk());
  // 26 seeds plus one new code make 27. A second row for Z01 would make 28, and back() finds the
  // entity because Z01 sorts after the seeds.
  ASSERT_EQ(entities->size(), 27u);
  EXPECT_EQ(entities->back(), e);
}

TEST_F(MasterData, NonFiniteNumbersAreRefusedBeforeTheyPoisonTheList) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    domain::InternalEntity e = domain::seed_26_entities()[0];
    const domain::InternalEntity before = e;
    e.debt_balance = bad;
    EXPECT_THAT(store_.db().update_entity(e), FailsWith("实体 A01 含非有限数值，拒绝写入"));
    // Restores the first field, so the next refusal can come from alt_vat_rate alone.
    e = before;
    e.alt_vat_rate = bad;
    EXPECT_THAT(store_.db().update_entity(e), FailsWith("实体 A01 含非有限数值，拒绝写入"));
  }
  auto entities = store_.db().list_entities();
  ASSERT_THAT(entities, IsOk());
  // The stored A01 must still equal its seed, which shows that none of the four refused updates
  // touched the row.
  EXPECT_EQ(entities->front(), domain::seed_26_entities()[0]);
}

TEST_F(MasterData, ResetRestoresExactlyTheSeedsAndLeavesOtherTablesAlone) {
  domain::InternalEntity extra = domain::seed_26_entities()[0];
  extra.code = "Z99";
  ASSERT_THAT(store_.db().update_entity(extra), IsOk());
  // Together with the extra entity above, this gives the reset a row to remove, one to bring back
  // and changed columns to restore. The endpoint row lies outside the master data and must stay
  // deleted.
  exec(
      "DELETE FROM internal_entities WHERE code = 'A02';"
      "UPDATE existing_projects SET name = 'changed';"
      "DELETE FROM ai_model_endpoints WHERE id = 4;");
  ASSERT_THAT(store_.db().save_planning_scenario_with_request({}, {}), IsOk());
  ASSERT_THAT(store_.db().create_agent_session("对话"), IsOk());

  auto snapshot = store_.db().backup_before_change("before_master_data_reset");
  ASSERT_THAT(snapshot, IsOk());
  ASSERT_THAT(store_.db().reset_seed_data(*snapshot), IsOk());

  auto fresh = testing_support::TempDatabase();
  // A newly provisioned database is the yardstick, so leftovers such as Z99 and gaps such as A02
  // both show up as a difference.
  EXPECT_EQ(*store_.db().list_entities(), *fresh.db().list_entities());
  EXPECT_EQ(*store_.db().list_existing_projects(), *fresh.db().list_existing_projects());
  EXPECT_EQ(snapshots_labelled("before_master_data_reset"), 1);
  // The id is cast because load_json_rows_raw refuses columns that are not stored as text.
  EXPECT_EQ(store_.db().load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints")->size(),
            3u);
  EXPECT_EQ(store_.db().query_saved_scenarios(false)->size(), 1u);
  EXPECT_EQ(store_.db().list_agent_sessions()->size(), 1u);
}

TEST_F(MasterData, FailedResetChangesNothing) {
  domain::InternalEntity extra = domain::seed_26_entities()[0];
  extra.code = "Z99";
  ASSERT_THAT(store_.db().update_entity(extra), IsOk());
  // The trigger stops inserts but not deletes, so the reset can fail after it has already removed
  // rows. Finding 27 codes with Z99 last shows that the entities were kept or rolled back as a
  // whole.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON existing_projects "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  auto snapshot = store_.db().backup_before_change("before_master_data_reset");
  ASSERT_THAT(snapshot, IsOk());
  EXPECT_THAT(store_.db().reset_seed_data(*snapshot), FailsWith("refused by test"));
  EXPECT_EQ(codes().size(), 27u);
  EXPECT_EQ(codes().back(), "Z99");
  EXPECT_EQ(snapshots_labelled("before_master_data_reset"), 1) << "the snapshot stays";
  // Without its snapshot on disk the reset does not begin.
  const std::string gone = *snapshot + ".gone";
  EXPECT_THAT(store_.db().reset_seed_data(gone), FailsWith(kSnapshotMissingText + gone));
}

TEST_F(MasterData, RawRowsRefuseParametersAndNonTextColumns) {
  // SQLite treats an unbound parameter as NULL, so this query would quietly match no row if it
  // were run. An error keeps that from looking like an empty table.
  auto rows = store_.db().load_json_rows_raw("SELECT code, payload_json FROM internal_entities WHERE code = ?1");
  EXPECT_THAT(rows, FailsContaining("参数"));
  EXPECT_THAT(store_.db().load_json_rows_raw("SELECT 5, 'x'"), FailsContaining("存储为 Integer"));
  auto ok = store_.db().load_json_rows_raw("SELECT 'k1', 'p1' UNION ALL SELECT 'k2', 'p2'");
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ(*ok, (std::vector<std::pair<std::string, std::string>>{{"k1", "p1"}, {"k2", "p2"}}));
}

}  // namespace
}  // namespace db
