// Saved plans: payload format, ordering, the page limit, restore and delete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/text.h"
#include "db/app_database.h"
#include "support/db_fixture.h"
#include "support/fake_clock.h"
#include "support/result_matchers.h"

namespace db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;

// Fields not set here keep their defaults. The single sub-project lets tests alter sub_projects[0]
// directly, and the name and code match those of sample_plan().
planner::NewProjectPlanRequest sample_request() {
  planner::NewProjectPlanRequest r;
  r.project_name = "滨江综合体";
  r.project_code = "QORV-2026-009";
  r.main_contractor_code = "A01";
  r.contract_gross_amount = 120000000.0;
  r.main_vat_rate = 0.09;
  planner::SubProjectInput package;
  package.id = "SP1";
  package.name = "主体结构";
  package.total_amount_gross = 30000000.0;
  package.internal_ratio = 0.6;
  package.preferred_entity_codes = {"A02"};
  package.max_single_entity_share = 0.5;
  r.sub_projects.push_back(package);
  return r;
}

// Some amounts, such as 3456789.12, have no exact binary form. Tests compare them with plain
// equality after a save, so storage must return the very same double, not a rounded one.
planner::NewProjectPlanResponse sample_plan() {
  planner::NewProjectPlanResponse p;
  p.project_name = "滨江综合体";
  p.project_code = "QORV-2026-009";
  p.main_contractor_name = "总包一公司";
  p.contract_gross_amount = 120000000.0;
  p.total_internal_allocated_gross = 18000000.5;
  p.l2_total_group_tax_cash = 3456789.12;
  p.l2_projected_group_margin = 9876543.21;
  p.overall_score = 81.25;
  p.compliance_warnings = {"【2026税务证据】示例"};
  return p;
}

// Every object of the text lists its keys in ascending byte order.
bool keys_ascend(const nlohmann::ordered_json& value) {
  // The value must be an ordered_json, which keeps keys in the order of the text. A plain
  // nlohmann::json sorts them itself, and the check would then pass for any input.
  if (value.is_object()) {
    std::string previous;
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      // The first key is not compared: previous starts empty, and an empty first key is not
      // greater than an empty string, so it would be rejected wrongly.
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (!keys_ascend(member)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& item : value)
      if (!keys_ascend(item)) return false;
  }
  // Numbers, strings, null and empty containers have no keys to compare and pass.
  return true;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own store and tests
// can rely on ids that begin at 1.
class SavedPlans : public testing::Test {
 protected:
  // ASSERT macros need a function returning void, so a failed save is recorded with EXPECT and -1
  // is returned instead of reading a result that holds no id.
  std::int64_t save() {
    auto id = store_.db().save_planning_scenario_with_request(sample_plan(), sample_request());
    EXPECT_THAT(id, IsOk());
    return id.ok() ? *id : -1;
  }
  // Ids come back in the order of the listing, which is what the ordering tests check. A failed
  // query is reported and gives an empty list.
  std::vector<std::int64_t> listed_ids(bool newest_only) {
    auto records = store_.db().query_saved_scenarios(newest_only);
    EXPECT_THAT(records, IsOk());
    std::vector<std::int64_t> ids;
    if (records.ok())
      for (const auto& r : *records) ids.push_back(r.id);
    return ids;
  }
  // Snapshots are found by name in the folder of the database. The dots on both sides of the tag
  // make it match as a whole part of the name.
  int snapshot_count() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(store_.path()).parent_path()))
      if (entry.path().filename().string().find(".before_plan_delete.") != std::string::npos) ++n;
    return n;
  }

  // Half an hour before midnight UTC, so a zone east of UTC is already on the next day and a local
  // time would show in the date too. It must stay declared before store_, because members are
  // initialized in declaration order and store_ takes this clock.
  std::shared_ptr<testing_support::FakeClock> clock_ =
      std::make_shared<testing_support::FakeClock>(sys_days{year{2026} / 3 / 1} + hours{23} + minutes{30});
  testing_support::TempDatabase store_{clock_};
};

TEST_F(SavedPlans, SavingTwiceKeepsBothNewestFirst) {
  const std::int64_t first = save();
  const std::int64_t second = save();
  EXPECT_EQ(second, first + 1);
  auto records = store_.db().query_saved_scenarios(false);
  ASSERT_THAT(records, IsOk());
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].id, second);
  // Equal payloads for two saves mean that neither the id nor anything else particular to one save
  // is written into the payload.
  EXPECT_EQ((*records)[0].payload(), (*records)[1].payload());

  const SavedPlanRecord& r = (*records)[0];
  const auto plan = sample_plan();
  EXPECT_EQ(r.project_code, plan.project_code);
  EXPECT_EQ(r.project_name, plan.project_name);
  EXPECT_EQ(r.main_contractor_name, plan.main_contractor_name);
  EXPECT_EQ(r.contract_gross_amount, plan.contract_gross_amount);
  EXPECT_EQ(r.total_internal_allocated_gross, plan.total_internal_allocated_gross);
  EXPECT_EQ(r.l2_total_group_tax_cash, plan.l2_total_group_tax_cash);
  EXPECT_EQ(r.l2_projected_group_margin, plan.l2_projected_group_margin);
  EXPECT_EQ(r.overall_score, plan.overall_score);
}

TEST_F(SavedPlans, PayloadIsCompactWithSortedKeysAtEveryDepth) {
  save();
  const std::string payload(store_.db().query_saved_scenarios(false)->front().payload());
  // With a start position of 0, rfind can match nowhere but at the beginning, so this is a prefix
  // test. It also pins the sorted order of the first two keys, format before plan.
  EXPECT_EQ(payload.rfind(R"({"format":"qorv.saved-plan.v2","plan":{)", 0), 0u) << payload.substr(0, 80);
  const auto parsed = nlohmann::ordered_json::parse(payload);
  // dump() without an indent adds no whitespace and ordered_json keeps the key order, so parsing
  // and printing again gives the same text only if the payload was compact.
  EXPECT_EQ(parsed.dump(), payload) << "compact";
  EXPECT_TRUE(keys_ascend(parsed));
  ASSERT_TRUE(parsed.contains("request"));
  EXPECT_EQ(*planner::NewProjectPlanResponse::deserialize(nlohmann::json::parse(payload)["plan"]), sample_plan());
}

// Saved payloads printed their numbers with nlohmann's float printer, which
// wrote 0.523951 as 0.5239509999999999.
TEST_F(SavedPlans, PayloadNumbersInShortestForm) {
  planner::NewProjectPlanResponse plan = sample_plan();
  plan.effective_group_tax_burden_rate = 0.523951;
  planner::NewProjectPlanRequest request = sample_request();
  request.sub_projects[0].internal_ratio = 0.523951;
  ASSERT_THAT(store_.db().save_planning_scenario_with_request(plan, request), IsOk());
  const std::string payload(store_.db().query_saved_scenarios(false)->front().payload());
  // The comma after the number is part of the check: without it a longer number such as
  // 0.5239510000000001 would match as well. The whole amount below must keep its .0.
  EXPECT_THAT(payload, testing::HasSubstr(R"("effective_group_tax_burden_rate":0.523951,)"));
  EXPECT_THAT(payload, testing::HasSubstr(R"("internal_ratio":0.523951,)"));
  EXPECT_THAT(payload, testing::HasSubstr(R"("contract_gross_amount":120000000.0,)"));
}

TEST_F(SavedPlans, CreatedAtIsUtc) {
  // 07:30 on 2 March in a zone eight hours east of UTC.
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. The optional also keeps an
  // unset TZ apart from one set to an empty text, so the right state can be put back.
  const std::optional<std::string> saved_tz = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  ::setenv("TZ", "CST-8", 1);
  // Nothing but the save runs in the changed zone. TZ is put back before the time is checked, so a
  // failed check cannot leave the zone changed for later tests.
  save();
  if (saved_tz)
    ::setenv("TZ", saved_tz->c_str(), 1);
  else
    ::unsetenv("TZ");
  // This is the clock's own time. Local time in that zone would have been stored as 2026-03-02
  // 07:30:00.
  EXPECT_EQ(store_.db().query_saved_scenarios(false)->front().created_at, "2026-03-01 23:30:00");
}

TEST_F(SavedPlans, ListingLimitAndIdsNeverReused) {
  // Sixty saves take ids 1 to 60. The page holds the newest 50, so it runs from 60 down to 60 - 50
  // + 1 = 11.
  for (int i = 0; i < 60; ++i) save();
  const auto all = listed_ids(false);
  const auto page = listed_ids(true);
  ASSERT_EQ(all.size(), 60u);
  ASSERT_EQ(page.size(), 50u);
  EXPECT_EQ(page.front(), 60);
  EXPECT_EQ(page.back(), 11);
  // Read from the back the ids ascend, so the listing itself runs from newest to oldest.
  EXPECT_TRUE(std::is_sorted(all.rbegin(), all.rend()));

  auto snapshot = store_.db().backup_before_change("before_plan_delete");
  ASSERT_THAT(snapshot, IsOk());
  // The highest id is deleted on purpose. A plain SQLite rowid is one more than the largest
  // present, which would hand out 60 again; the next save must get 61.
  auto deleted = store_.db().delete_saved_scenario(60, *snapshot);
  ASSERT_THAT(deleted, IsOk());
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(save(), 61);
}

TEST_F(SavedPlans, DeleteRunsOnlyAfterItsSnapshot) {
  const std::int64_t id = save();
  EXPECT_EQ(*store_.db().saved_scenario_exists(id), true);
  EXPECT_EQ(*store_.db().saved_scenario_exists(id + 100), false);
  // A path with the form of a snapshot name but no file behind it. The delete must refuse it and
  // name it in the message, before the plan is touched.
  const std::string missing = store_.path() + ".before_plan_delete.missing.backup.sqlite3";
  EXPECT_THAT(store_.db().delete_saved_scenario(id, missing), FailsWith(kSnapshotMissingText + missing));
  EXPECT_EQ(listed_ids(false).size(), 1u) << "the plan stays";

  auto snapshot = store_.db().backup_before_change("before_plan_delete");
  ASSERT_THAT(snapshot, IsOk());
  // An id that is not stored is no failure: the call succeeds and returns false, whereas true
  // means a row was removed.
  auto unknown = store_.db().delete_saved_scenario(id + 100, *snapshot);
  ASSERT_THAT(unknown, IsOk());
  EXPECT_FALSE(*unknown);
  auto deleted = store_.db().delete_saved_scenario(id, *snapshot);
  ASSERT_THAT(deleted, IsOk());
  EXPECT_TRUE(*deleted);
  // Both deletes were given the same snapshot, so a count of one shows that delete_saved_scenario
  // makes none of its own.
  EXPECT_EQ(snapshot_count(), 1);
  EXPECT_TRUE(listed_ids(false).empty());
}

TEST_F(SavedPlans, UnreadableRowFailsTheWholeList) {
  save();
  save();
  // A second connection to the same file changes the row without going through the save path,
  // which would not write such a value.
  auto conn = sql::Connection::open(store_.path(), 0x2);
  ASSERT_THAT(conn, IsOk());
  // SQLite keeps a blob as a blob even in a text column. The row then has the wrong storage type,
  // and both listings fail although row 2 is intact. Text with invalid UTF-8 is treated
  // differently, as the next test shows.
  ASSERT_THAT(conn->exec("UPDATE saved_planning_scenarios SET project_code = x'00' WHERE id = 1"), IsOk());
  EXPECT_THAT(store_.db().query_saved_scenarios(false), FailsContaining("存储为 Blob"));
  EXPECT_THAT(store_.db().query_saved_scenarios(true), FailsContaining("存储为 Blob"));
}

// One saved plan with a text that was not UTF-8 made every listing fail, so
// the archive showed no plan at all.
TEST_F(SavedPlans, ARowWithTextThatIsNotUtf8HidesNoOtherPlan) {
  // Saved in this order, the plans get ids 1, 2 and 3. Listings are newest first, so index 0 is
  // requests[2], index 1 is the middle plan with id 2, and index 2 is requests[0].
  const char* const names[] = {"甲方案", "乙方案", "丙方案"};
  std::vector<planner::NewProjectPlanRequest> requests;
  for (const char* name : names) {
    auto plan = sample_plan();
    auto request = sample_request();
    plan.project_name = request.project_name = name;
    requests.push_back(request);
    ASSERT_THAT(store_.db().save_planning_scenario_with_request(plan, request), IsOk());
  }
  auto listed = store_.db().query_saved_scenarios(false);
  ASSERT_THAT(listed, IsOk());
  // A copy taken while all rows are intact; it supplies the values that are written back after
  // each case.
  const SavedPlanRecord original = listed->at(1);
  auto conn = sql::Connection::open(store_.path(), 0x2);
  ASSERT_THAT(conn, IsOk());
  // A column name cannot be bound as a parameter, so it is joined into the SQL and comes from the
  // fixed table below. The value is bound, which lets broken bytes reach the row unchanged. A
  // failed ASSERT in here leaves just the lambda, not the test.
  const auto write_middle = [&](const std::string& column, const std::string& value) {
    auto update = conn->prepare("UPDATE saved_planning_scenarios SET " + column + " = ?1 WHERE id = 2");
    ASSERT_THAT(update, IsOk());
    ASSERT_THAT(update->bind_all(value), IsOk());
    ASSERT_THAT(update->run(), IsOk());
  };

  // Each text column of the middle plan in turn, written below the save path.
  const struct {
    const char* column;
    // The texts break UTF-8 in different ways: a byte that never occurs in it, a three-byte
    // character cut short, an overlong form and an encoded surrogate. The payload entry stays
    // empty because its text is built in the loop.
    std::string stored;
    std::string SavedPlanRecord::*field;  // null: the payload
  } cases[] = {
      {"project_code", "QORV-\xFF-009", &SavedPlanRecord::project_code},
      {"project_name", "乙\xE6\x96方案", &SavedPlanRecord::project_name},
      {"main_contractor_name", "总包\xC0\xAF", &SavedPlanRecord::main_contractor_name},
      {"created_at", "2026-03-01 \xED\xA0\x80", &SavedPlanRecord::created_at},
      {"payload_json", "", nullptr},
  };
  for (const auto& c : cases) {
    const std::string before = c.field != nullptr ? original.*c.field : std::string(original.payload());
    std::string stored = c.stored;
    if (c.field == nullptr) {
      stored = before;
      // The name occurs in both the plan and the request, so every occurrence is broken. Searching
      // again from the same position still makes progress, because the inserted byte stops the
      // replaced text from matching.
      for (std::size_t at = stored.find("乙方案"); at != std::string::npos; at = stored.find("乙方案", at)) {
        stored.replace(at, std::string("乙方案").size(), "乙\xFF方案");
      }
    }
    // Guards the test data: if the replacement had found nothing, the payload would still be valid
    // and the case would prove nothing.
    ASSERT_FALSE(common::is_valid_utf8(stored)) << c.column;
    write_middle(c.column, stored);

    for (const bool newest_only : {false, true}) {
      auto records = store_.db().query_saved_scenarios(newest_only);
      ASSERT_THAT(records, IsOk()) << c.column;
      ASSERT_EQ(records->size(), 3u) << c.column;
      const SavedPlanRecord& middle = (*records)[1];
      EXPECT_EQ(middle.id, 2);
      const std::string shown(c.field == nullptr ? middle.payload() : middle.*c.field);
      // Broken bytes are replaced when the row is read, and the replacement character U+FFFD,
      // bytes EF BF BD, must be visible in the result.
      EXPECT_EQ(shown, common::sanitize_utf8(stored)) << c.column;
      EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos) << c.column;
      // The other two restore unchanged; the middle one as it is listed.
      EXPECT_EQ(*AppDatabase::restore_request_from_record((*records)[0]), requests[2]) << c.column;
      EXPECT_EQ(*AppDatabase::restore_request_from_record((*records)[2]), requests[0]) << c.column;
      auto restored = AppDatabase::restore_request_from_record(middle);
      ASSERT_THAT(restored, IsOk()) << c.column;
      // The request is restored from the payload and not from the summary columns, so damage to a
      // column leaves the restored name whole. Only the payload case carries the replacement
      // character into it.
      EXPECT_EQ(restored->project_name, c.field == nullptr ? "乙\xEF\xBF\xBD方案" : "乙方案") << c.column;
    }
    // Puts the valid text back, so the next case has exactly one broken column.
    write_middle(c.column, before);
  }
}

// A save bound the summary texts as they came, bytes that are not UTF-8
// included, and wrote a row that every listing then refused.
TEST_F(SavedPlans, ASummaryTextThatIsNotUtf8IsRefusedAndNothingIsStored) {
  const struct {
    std::string planner::NewProjectPlanResponse::*field;
    const char* message;
  } cases[] = {
      {&planner::NewProjectPlanResponse::project_code, "方案含无效文本，拒绝保存：项目编号不是有效的 UTF-8"},
      {&planner::NewProjectPlanResponse::project_name, "方案含无效文本，拒绝保存：项目名称不是有效的 UTF-8"},
      {&planner::NewProjectPlanResponse::main_contractor_name,
       "方案含无效文本，拒绝保存：主承包单位名称不是有效的 UTF-8"},
  };
  for (const auto& c : cases) {
    auto plan = sample_plan();
    // The first two bytes of a three-byte character are added to a valid text. The plan is built
    // anew for each case, so one field is at fault and the message must name that one.
    plan.*c.field += "\xE6\x96";
    EXPECT_THAT(store_.db().save_planning_scenario_with_request(plan, sample_request()), FailsWith(c.message));
  }
  EXPECT_TRUE(listed_ids(false).empty());
  // Nothing was written: the next save still takes the first id.
  EXPECT_EQ(save(), 1);
}

TEST_F(SavedPlans, CopiesOfARecordShareItsPayload) {
  save();
  auto records = store_.db().query_saved_scenarios(false);
  ASSERT_THAT(records, IsOk());
  const SavedPlanRecord copy = records->front();
  // Equal addresses show that copying a record does not duplicate the payload text.
  EXPECT_EQ(copy.payload().data(), records->front().payload().data());
  EXPECT_EQ(copy, records->front());
  // Destroys the listed record while the copy lives on. The copy must own a share of the payload,
  // or the next line would read freed memory.
  records->clear();
  EXPECT_TRUE(copy.payload().starts_with(R"({"format":"qorv.saved-plan.v2")"));
}

TEST_F(SavedPlans, NonFiniteNumbersAreRefusedAndNothingIsStored) {
  auto plan = sample_plan();
  // JSON has no form for NaN or infinity, so such a plan could not be read back as it was. The
  // three cases put the value in the score, in another amount of the plan and inside a sub-project
  // of the request, so both arguments must be checked, nested values included.
  plan.overall_score = std::nan("");
  EXPECT_THAT(store_.db().save_planning_scenario_with_request(plan, sample_request()),
              FailsContaining("方案含非有限数值，拒绝保存"));
  // Starts from a finite plan again, so the NaN from the case before cannot cause this refusal.
  plan = sample_plan();
  plan.main_output_vat = std::numeric_limits<double>::infinity();
  EXPECT_THAT(store_.db().save_planning_scenario_with_request(plan, sample_request()),
              FailsContaining("方案含非有限数值，拒绝保存"));
  auto request = sample_request();
  request.sub_projects[0].internal_ratio = std::nan("");
  EXPECT_THAT(store_.db().save_planning_scenario_with_request(sample_plan(), request),
              FailsContaining("方案含非有限数值，拒绝保存"));
  EXPECT_TRUE(listed_ids(false).empty());
}

TEST(RestoreRequest, FromPayloads) {
  const auto request = sample_request();
  nlohmann::json current = nlohmann::json::object();
  // An unknown format and a null plan do not matter here: restoring needs just the request member.
  current["format"] = "something.else";
  current["plan"] = nullptr;
  current["request"] = request.serialize();

  SavedPlanRecord record;
  record.id = 7;
  record.payload_json = current.dump();
  auto restored = AppDatabase::restore_request_from_record(record);
  ASSERT_THAT(restored, IsOk());
  EXPECT_EQ(*restored, request);

  const std::string legacy = "归档 #7 为旧版仅保存计算结果，缺失原始立项参数，不能无损恢复；请人工重新录入";
  // A payload without a request member, whether an array or an object, counts as a legacy archive.
  // A request that is present but null or incomplete counts as damaged instead, so absent and null
  // must not be treated alike.
  const std::pair<std::string, std::string> failures[] = {
      {"[1,2]", legacy},
      {R"({"format":"qorv.saved-plan.v2","plan":{}})", legacy},
      {"{\"request\":", "归档 #7, JSON 损坏："},
      {R"({"request":null})", "归档 #7 的请求参数损坏："},
      {R"({"request":{"project_name":"x"}})", "归档 #7 的请求参数损坏：missing field"},
  };
  for (const auto& [payload, text] : failures) {
    record.payload_json = payload;
    EXPECT_THAT(AppDatabase::restore_request_from_record(record), FailsContaining(text)) << payload;
  }
}

// A payload that is not JSON showed the parser's English text inside the
// Chinese message.
TEST(RestoreRequest, BrokenJsonGivesAChineseReasonWithItsPlace) {
  // The place is the last character read when parsing stopped. The first text ends too early after
  // its 11 characters, giving column 11; in the second the b at column 2 is at fault. Text after a
  // complete document is a fault too, and an empty payload gives column 0 because nothing was
  // read.
  const struct {
    const char* payload;
    const char* reason;
  } cases[] = {
      {"{\"request\":", "内容不是有效的 JSON（第 1 行第 11 列）"},
      {"{broken}", "内容不是有效的 JSON（第 1 行第 2 列）"},
      {"{\"request\":{}}\n  x", "内容不是有效的 JSON（第 2 行第 3 列）"},
      {"", "内容不是有效的 JSON（第 1 行第 0 列）"},
  };
  SavedPlanRecord record;
  record.id = 7;
  for (const auto& c : cases) {
    record.payload_json = c.payload;
    EXPECT_THAT(AppDatabase::restore_request_from_record(record),
                FailsWith(std::string("归档 #7, JSON 损坏：") + c.reason))
        << c.payload;
  }
}

// The column was the byte count: Chinese text before the fault gave about
// three times the character the user finds in the line.
TEST(RestoreRequest, BrokenJsonPlaceCountsCharactersNotBytes) {
  // Each of the 3000 characters takes three bytes in UTF-8, so both long names fill 9000 bytes.
  // The column is 2 + 3000 + 3 = 3005 for the Chinese one and 2 + 9000 + 3 = 9005 for the ASCII
  // one, so a byte count would give 9005 for both.
  const std::string long_ascii(9000, 'x');
  std::string long_chinese;
  for (int i = 0; i < 3000; ++i) long_chinese += "项";
  // In the first case x is the 7th character but the 11th byte. In the second the faulty character
  // itself has several bytes and still counts as one, and the é on the line before adds nothing.
  // In the third, counting starts again after the line break and reaches x at 11.
  const struct {
    std::string payload;
    const char* reason;
  } cases[] = {
      {"{\"项目\":x}", "内容不是有效的 JSON（第 1 行第 7 列）"},
      {"{\"名\":\"é\"}\n 项", "内容不是有效的 JSON（第 2 行第 2 列）"},
      {"{\"a\":\"中\",\n\"名称\":\"甲乙\" x}", "内容不是有效的 JSON（第 2 行第 11 列）"},
      {"{\"" + long_chinese + "\":}", "内容不是有效的 JSON（第 1 行第 3005 列）"},
      {"{\"" + long_ascii + "\":}", "内容不是有效的 JSON（第 1 行第 9005 列）"},
  };
  SavedPlanRecord record;
  record.id = 7;
  for (const auto& c : cases) {
    record.payload_json = c.payload;
    EXPECT_THAT(AppDatabase::restore_request_from_record(record),
                FailsWith(std::string("归档 #7, JSON 损坏：") + c.reason))
        << c.payload.substr(0, 40);
  }
}

TEST_F(SavedPlans, SavedRecordRestoresItsRequest) {
  save();
  // Takes the record from the limited listing, so that path too must deliver a payload complete
  // enough to restore from.
  auto restored = AppDatabase::restore_request_from_record(store_.db().query_saved_scenarios(true)->front());
  ASSERT_THAT(restored, IsOk());
  // Compares the whole request, so fields that sample_request() leaves at their defaults must
  // survive the round trip as well.
  EXPECT_EQ(*restored, sample_request());
}

}  // namespace
}  // namespace db
