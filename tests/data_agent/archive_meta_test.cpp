/*
 * Checks that facts read from a stored plan payload come out the same by each route: the full
 * parse, the dates-only read, and an index that holds dates for a listing of rows. The helpers
 * build payload texts and database rows, some damaged on purpose, and a reference reader parses
 * the text on its own to give the expected tax period. The index tests then follow one path: rows
 * go in, an older index may lend dates for rows whose text it holds, and the rest is read at once
 * or by later readers. Cancel flags and threads are shared by reference, so each thread is joined
 * before its results are checked. The last tests cover finding a year in text and the capped
 * citation list.
 */
#include "data_agent/archive_meta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "planner/plan.h"
#include "planner/request.h"

namespace data_agent {
namespace {

// Package 0 gets a name and amount of its own; the others get i times 10000, so they show as 1.0万,
// 2.0万 and so on. A count of 0 gives a plan whose summary list is empty.
planner::NewProjectPlanResponse plan_with_packages(int count) {
  planner::NewProjectPlanResponse plan;
  for (int i = 0; i < count; ++i) {
    planner::SubProjectPlanSummary s;
    s.sub_project_name = i == 0 ? "主体结构" : "包" + std::to_string(i);
    s.internal_gross_amount = i == 0 ? 12345678.0 : 10000.0 * i;
    s.assigned_entity_count = i == 0 ? 3 : 1;
    plan.sub_project_summaries.push_back(s);
  }
  return plan;
}

// An absent argument leaves its member out of the object instead of writing null, so readers meet
// a missing request or plan here. Null is tested apart, with hand-written text.
std::string payload(std::optional<planner::NewProjectPlanRequest> request,
                    std::optional<planner::NewProjectPlanResponse> plan) {
  nlohmann::json j = nlohmann::json::object();
  j["format"] = "qorv.saved-plan.v2";
  if (request) j["request"] = request->serialize();
  if (plan) j["plan"] = plan->serialize();
  return j.dump();
}

// The default creation year, 2031, differs from the 2019 used in the requests, and the default
// code holds no digits. A fiscal year of 2031 therefore shows that the fallback to the creation
// time was taken.
db::SavedPlanRecord row(std::string payload_json, std::string code = "QORV-X",
                        std::string created = "2031-01-02 03:04:05") {
  db::SavedPlanRecord r;
  r.id = 42;
  r.project_code = std::move(code);
  r.project_name = "归档工程";
  r.main_contractor_name = "主包公司";
  r.contract_gross_amount = 1.5e7;
  r.total_internal_allocated_gross = 8e6;
  r.l2_total_group_tax_cash = 3e5;
  r.l2_projected_group_margin = 2e6;
  r.overall_score = 77.5;
  r.created_at = std::move(created);
  r.payload_json = std::move(payload_json);
  return r;
}

// Runs the full parse over good, partial and broken payloads. Whatever the payload holds, the
// fields copied from the row must survive, and a split that can't be built becomes the default
// text.
TEST(ArchiveMeta, PayloadShapes) {
  planner::NewProjectPlanRequest request;
  // The two dates lie in different years, so the fiscal year check below also shows that 2019 from
  // the tax period wins over 2024 from the contract.
  request.tax_evidence.tax_period = "2019-03";
  request.tax_evidence.contract_signed_date = "2024-05-06";
  struct Case {
    const char* what;
    std::string payload;
    std::string split;
    bool dates;
  };
  // Six packages go in but the summary stops after four. Amounts are shown in units of 10000 with
  // one decimal: 12345678 / 10000 = 1234.5678, shown as 1234.6万.
  const std::string four = "主体结构(内分1234.6万/3家)、包1(内分1.0万/1家)、包2(内分2.0万/1家)、包3(内分3.0万/1家)";
  const Case cases[] = {
      {"request and plan", payload(request, plan_with_packages(2)), "主体结构(内分1234.6万/3家)、包1(内分1.0万/1家)",
       true},
      {"plan only member", payload(std::nullopt, plan_with_packages(6)), four, false},
      {"the plan itself", plan_with_packages(1).serialize().dump(), "主体结构(内分1234.6万/3家)", false},
      {"plan without packages", payload(request, plan_with_packages(0)), "含税拆分快照", true},
      {"not JSON", "{broken", "含税拆分快照", false},
      {"request of the wrong shape", R"({"request":5,"plan":7})", "含税拆分快照", false},
  };
  for (const Case& c : cases) {
    const ParsedArchiveMeta m = parse_archive_meta(row(c.payload));
    EXPECT_EQ(m.split_summary, c.split) << c.what;
    EXPECT_EQ(m.tax_period.has_value(), c.dates) << c.what;
    EXPECT_EQ(m.contract_signed_date.has_value(), c.dates) << c.what;
    EXPECT_EQ(m.archive_id, 42);
    EXPECT_EQ(m.project_name, "归档工程");
    EXPECT_EQ(m.overall_score, 77.5);
    // 2019 from the tax period first; else the creation time (2031).
    EXPECT_EQ(m.fiscal_year, c.dates ? 2019 : 2031) << c.what;
  }
  // The payload is not JSON, so no date comes from it. The year in the project code is then taken
  // ahead of the creation year, 2031.
  EXPECT_EQ(parse_archive_meta(row("x", "QORV-2026-007")).fiscal_year, 2026);
  // With no year in the code, a creation year of 1999 is refused as out of range and the result
  // stays empty.
  EXPECT_EQ(parse_archive_meta(row("x", "P", "1999-01-01 00:00:00")).fiscal_year, std::nullopt);
}

// The dates as a full parse of the payload gives them.
// `count` rows, ids falling from `first_id`, each dated through its request
// by `date`; every `damaged_every`-th payload is the `damaged` text instead.
std::vector<db::SavedPlanRecord> dated_plans(int count, int first_id, int damaged_every, const std::string& damaged,
                                             const std::function<void(planner::NewProjectPlanRequest&, int)>& date) {
  std::vector<db::SavedPlanRecord> plans;
  for (int i = 0; i < count; ++i) {
    planner::NewProjectPlanRequest request;
    date(request, i);
    // Row 0 is damaged for any interval, since 0 % n is 0. With 400 rows and an interval of 37,
    // rows 0, 37, 74 up to 370 are damaged, 11 in all. The interval must not be 0.
    db::SavedPlanRecord r = row(i % damaged_every == 0 ? damaged : payload(request, std::nullopt));
    r.id = first_id - i;
    plans.push_back(std::move(r));
  }
  return plans;
}

// The reference the dates-only read is held to. It goes through the JSON library and the request's
// own deserializer, and gives nothing when either refuses the text.
std::optional<std::string> tax_period_by_full_parse(const std::string& text) {
  // With exceptions off, broken text yields a discarded value, which the next line turns into an
  // empty result.
  const nlohmann::json payload = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // The member has to be known to exist before the lookup below: on a const object, operator[]
  // with a missing key is undefined.
  if (payload.is_discarded() || !payload.is_object() || !payload.contains("request")) return std::nullopt;
  auto request = planner::NewProjectPlanRequest::deserialize(payload["request"]);
  return request.ok() ? request->tax_evidence.tax_period : std::nullopt;
}

// The dates are read without building the plan; they must stay what a full
// parse of the payload gives, however odd the text.
TEST(ArchiveMeta, DatesWithoutThePlanMatchAFullParse) {
  auto request_with = [](const char* period) {
    planner::NewProjectPlanRequest r;
    // The quotes are escaped in the dumped text, so a reader that ends a string at the first quote
    // it sees would lose its place.
    r.project_name = "税务\"引号\"";
    r.sub_projects.resize(2);
    r.tax_evidence.tax_period = period;
    r.tax_evidence.contract_signed_date = "2024-05-06";
    return r.serialize().dump();
  };
  const std::string r19 = request_with("2019-03");
  const std::string r21 = request_with("2021-07");
  const std::string plan = plan_with_packages(3).serialize().dump();
  const std::string period = R"("tax_period":"2019-03")";
  std::string repeated_inside = r19;
  // The search relies on dump() writing no blank after the colon. If the spelling differed, find
  // would give npos and replace would throw.
  repeated_inside.replace(repeated_inside.find(period), period.size(),
                          R"("tax_period":"2017-01","tax_period":"2022-02")");
  // The checks after the loop pick cases 2, 3 and 4 by position, so a case added in front of them
  // would shift what they test.
  const std::pair<const char*, std::string> cases[] = {
      {"request and plan", R"({"format":"f","plan":)" + plan + R"(,"request":)" + r19 + "}"},
      {"request first", R"({"request":)" + r19 + R"(,"plan":)" + plan + "}"},
      {"repeated member: the last", R"({"request":)" + r19 + R"(,"request":)" + r21 + "}"},
      {"repeated member, the last unreadable", R"({"request":)" + r19 + R"(,"request":5})"},
      {"repeated key inside the request", R"({"request":)" + repeated_inside + "}"},
      {"request only inside the plan", R"({"plan":{"request":)" + r19 + "}}"},
      {"an array of payloads", "[{\"request\":" + r19 + "}]"},
      {"damaged after the request", R"({"request":)" + r19 + R"(,"plan":{"x":}})"},
      {"text after the object", R"({"request":)" + r19 + "} x"},
      {"null request", R"({"request":null,"plan":)" + plan + "}"},
      {"scalar payload", "\"2019-03\""},
      {"escaped text", R"({"request":{"project_name":"\u7a0e","tax_evidence":{"tax_period":"\u0032019"}}})"},
  };
  for (const auto& [what, text] : cases) {
    const ParsedArchiveMeta full = parse_archive_meta(row(text));
    ParsedArchiveMeta dates = parse_archive_dates(row(text));
    EXPECT_EQ(dates.tax_period, tax_period_by_full_parse(text)) << what;
    // The dates-only read leaves the split at its default even when the payload holds a plan; the
    // next check gets the real split from the text on its own.
    EXPECT_EQ(dates.split_summary, kDefaultSplitSummary) << what;
    EXPECT_EQ(archive_split_summary(text), full.split_summary) << what;
    // The split is the one field allowed to differ. Once it is filled in, the comparison of the
    // whole struct covers all the others.
    dates.split_summary = full.split_summary;
    EXPECT_EQ(dates, full) << what;
  }
  EXPECT_EQ(parse_archive_dates(row(cases[2].second)).tax_period, "2021-07");
  EXPECT_EQ(parse_archive_dates(row(cases[4].second)).tax_period, "2022-02");
  // The last request is the number 5. The earlier, readable one is not used in its place, so no
  // 2019 appears and the year comes from the creation time.
  EXPECT_EQ(parse_archive_dates(row(cases[3].second)).fiscal_year, 2031);
}

// Dates may pass from an older index to a newer one only where the payload text is the same; an
// equal id is not enough.
TEST(ArchiveIndex, RowsLendTheirDatesOnlyForTheSameText) {
  auto dated = [](std::int64_t id, const char* period) {
    planner::NewProjectPlanRequest request;
    request.tax_evidence.tax_period = period;
    db::SavedPlanRecord r = row(payload(request, std::nullopt));
    r.id = id;
    return r;
  };
  const std::vector<db::SavedPlanRecord> before = {dated(3, "2019-03"), dated(2, "2020-01"), dated(1, "2021-07")};
  const auto first = ArchiveIndex::build(before);
  ASSERT_EQ(first->size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_NE(first->dates_for(k, before[k]), nullptr) << k;
    EXPECT_EQ(*first->dates_for(k, before[k]), read_archive_payload_dates(before[k].payload())) << k;
  }
  // Position 3 is past the end of three rows and gives null.
  EXPECT_EQ(first->dates_for(3, before[0]), nullptr);
  // The position exists but holds another row, so the lookup gives null instead of that row's
  // dates.
  EXPECT_EQ(first->dates_for(1, before[0]), nullptr);

  // A newer list: one new plan, one rewritten under its old id, one the same
  // bytes in storage of its own, one unchanged.
  std::vector<db::SavedPlanRecord> after = {dated(4, "2023-04"), dated(3, "2018-08"), before[1], before[2]};
  after[2].payload_json = std::string(before[1].payload());
  // One index borrows from the older one and the other reads everything itself. Equal dates in
  // both show that lending changes nothing but the work done.
  const auto next = ArchiveIndex::build(after, first.get());
  const auto fresh = ArchiveIndex::build(after);
  ASSERT_TRUE(next->covers(after));
  EXPECT_FALSE(first->covers(after));
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(*next->dates_for(k, after[k]), *fresh->dates_for(k, after[k])) << k;
  }
  // Id 3 had 2019-03 in the older index. Lending by id alone would bring that stale date back
  // here.
  EXPECT_EQ(next->dates_for(1, after[1])->tax_period, "2018-08");

  // The flag is set before the build starts, and the result is null, not an empty or partly filled
  // index.
  std::atomic<bool> cancelled{true};
  EXPECT_EQ(ArchiveIndex::build(after, nullptr, &cancelled), nullptr);
  EXPECT_TRUE(ArchiveIndex::build({})->covers({}));
}

// A long listing is read by several threads: every row gets the dates of
// its own payload, the rows a previous index lends keep theirs, and a
// cancel while they read gives no index.
TEST(ArchiveIndex, ALongListingReadByThreadsGivesEveryRowItsOwnDates) {
  const std::vector<db::SavedPlanRecord> plans =
      dated_plans(400, 1000, 37, "{damaged", [](planner::NewProjectPlanRequest& r, int i) {
        // Year and month run through cycles of 12 and 9, so a pair comes back only after 36 rows
        // and dates swapped between near rows are noticed. Row 13 gets 2017-05.
        r.tax_evidence.tax_period = std::to_string(2016 + i % 12) + "-0" + std::to_string(1 + i % 9);
      });
  // Row 200 of the full list is row 0 here, so lent dates can't be matched by position.
  const std::vector<db::SavedPlanRecord> half(plans.begin() + 200, plans.end());
  const auto previous = ArchiveIndex::build(half);
  // The cast gives both list elements one pointer type, without which the loop's braced list can't
  // be deduced. The null round reads every row; the second borrows the last 200.
  for (const ArchiveIndex* lender : {static_cast<const ArchiveIndex*>(nullptr), previous.get()}) {
    const auto index = ArchiveIndex::build(plans, lender);
    ASSERT_TRUE(index && index->covers(plans));
    for (std::size_t k = 0; k < plans.size(); ++k) {
      EXPECT_EQ(*index->dates_for(k, plans[k]), read_archive_payload_dates(plans[k].payload())) << k;
    }
  }
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] { cancelled = true; });
  const auto cut = ArchiveIndex::build(plans, nullptr, &cancelled);
  // Besides ending the thread, the join makes sure the flag is set, which the last build in this
  // test depends on.
  canceller.join();
  // Cancelled before the end, or finished first: never a partial index.
  EXPECT_TRUE(cut == nullptr || cut->covers(plans));
  EXPECT_EQ(ArchiveIndex::build(plans, nullptr, &cancelled), nullptr);
}

// An index made unread (as the loader makes it) is finished by whichever
// readers come: a cancelled one stops, the others share the rest, and rows a
// previous index lends are there before anyone reads.
TEST(ArchiveIndex, AnUnreadIndexIsFinishedByItsReaders) {
  const std::vector<db::SavedPlanRecord> plans =
      dated_plans(300, 5000, 41, "[1,", [](planner::NewProjectPlanRequest& r, int i) {
        // This time the contract date varies and the tax period is left unset, so the other date
        // field goes through the threads too.
        r.tax_evidence.contract_signed_date = std::to_string(2016 + i % 11) + "-05-0" + std::to_string(1 + i % 9);
      });
  const std::vector<db::SavedPlanRecord> tail(plans.begin() + 250, plans.end());
  const auto lender = ArchiveIndex::build(tail);

  const auto index = ArchiveIndex::unread(plans, lender.get());
  // The index lists these rows from the moment it is made, but covers them only once their dates
  // are read.
  EXPECT_TRUE(index->lists(plans));
  EXPECT_FALSE(index->complete());
  EXPECT_FALSE(index->covers(plans));
  EXPECT_EQ(index->dates_for(0, plans[0]), nullptr);
  // Row 260 is row 10 of the lender, so its dates are present although nobody has read this index
  // yet.
  ASSERT_NE(index->dates_for(260, plans[260]), nullptr);
  EXPECT_EQ(*index->dates_for(260, plans[260]), read_archive_payload_dates(plans[260].payload()));

  std::atomic<bool> cancelled{true};
  EXPECT_FALSE(index->read_rest(&cancelled, 3));
  EXPECT_EQ(index->dates_for(0, plans[0]), nullptr);

  // Two readers at once, one helped by threads at a lower priority.
  bool first = false;
  bool second = false;
  // Each reader writes a flag of its own, and this one is looked at only after the join, so the
  // flags need no lock.
  std::thread other([&] { first = index->read_rest(nullptr, 3, common::Helpers::Yield); });
  second = index->read_rest(nullptr, 2);
  other.join();
  // Both calls report true although they shared the rows: the result tells that the index is
  // finished, not who read it.
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  ASSERT_TRUE(index->complete());
  ASSERT_TRUE(index->covers(plans));
  for (std::size_t k = 0; k < plans.size(); ++k) {
    EXPECT_EQ(*index->dates_for(k, plans[k]), read_archive_payload_dates(plans[k].payload())) << k;
  }
  // The flag is still set, but a finished index has nothing left to stop, so the call succeeds.
  EXPECT_TRUE(index->read_rest(&cancelled));

  // The same bytes in storage of their own are another listing.
  std::vector<db::SavedPlanRecord> copied = plans;
  copied[7].payload_json = std::string(plans[7].payload());
  EXPECT_FALSE(index->lists(copied));
  EXPECT_FALSE(index->lists(tail));
  // With no rows there is nothing to read, and the index is complete without a reader.
  EXPECT_TRUE(ArchiveIndex::unread({})->complete());
}

// Four adjacent digits count as a year from 2015 to 2099: 2014 and 2100 are refused. The digits
// may sit inside a longer run, so 12024 gives 2024 after 1202 is passed over.
TEST(ArchiveMeta, YearsInText) {
  const std::pair<const char*, std::optional<std::uint16_t>> cases[] = {
      {"2014-2025", 2025},   {"X12024", 2024},   {"2014", std::nullopt}, {"20a5 2 0 19", std::nullopt},
      {"202", std::nullopt}, {"", std::nullopt}, {"2099", 2099},         {"2100 2015", 2015},
      {"项目2030年", 2030},
  };
  for (const auto& [text, year] : cases) EXPECT_EQ(extract_year_from_str(text), year) << text;
}

TEST(Citations, UniqueAndAtMostEight) {
  std::vector<AgentCitation> list;
  push_unique_citation(list, "entity", "A01", "first");
  // Kind and target id together decide what is a duplicate. The label plays no part, and the first
  // one stays.
  push_unique_citation(list, "entity", "A01", "second");
  push_unique_citation(list, "existing_project", "A01", "other kind");
  // Six more entries join the two already there and bring the list exactly to its limit of 8.
  for (int i = 2; i <= 7; ++i) push_unique_citation(list, "entity", "A0" + std::to_string(i), "x");
  ASSERT_EQ(list.size(), 8u);
  // This entry is new, so it is the limit and not the duplicate check that drops it.
  push_unique_citation(list, "active_sandbox", "sandbox", "ninth");
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[0].label, "first");
  EXPECT_EQ(list[1].kind, "existing_project");

  EXPECT_EQ(db::citations_to_json({}), "[]");
  EXPECT_TRUE(db::citations_from_json("[]").empty());
  const std::vector<AgentCitation> one{{"entity", "A01", "法人 · A01 \"岚序\""}};
  // The exact text matters here: members keep this order, quotes are escaped and Chinese
  // characters are written as they are.
  EXPECT_EQ(db::citations_to_json(one), R"([{"kind":"entity","target_id":"A01","label":"法人 · A01 \"岚序\""}])");
  EXPECT_EQ(db::citations_from_json(db::citations_to_json(one)), one);
}

}  // namespace
}  // namespace data_agent
