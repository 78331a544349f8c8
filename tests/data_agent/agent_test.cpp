// [SECTION] Snapshots
// [SECTION] Routing and slices
// [SECTION] The turn

#include "data_agent/agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "domain/seeds.h"
#include "support/entities.h"
#include "support/fake_chat_server.h"
#include "support/model_outcomes.h"

namespace data_agent {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing_support::chat_reply_body;
using testing_support::FakeChatServer;
using testing_support::ScriptedReply;

// [SECTION] Snapshots

domain::InternalEntity entity(std::string code, std::string name, domain::BusinessRole role, double carry = 0) {
  // The qualified call reaches the shared factory; the plain name would mean this function. The
  // amounts are chosen for easy reading in 万: revenue 200.00 of a capacity of 800.00 leaves 600.00
  // at 25.0% use, and the net position prints as -15.00. Only the carry-over differs between
  // entities, which is what gives the rankings an order.
  domain::InternalEntity e = testing_support::entity(std::move(code), std::move(name), role);
  e.restructure_role = "单一往来";
  e.region = "成都市";
  e.primary_vat_rate = 0.09;
  e.cit_rate = 0.25;
  e.net_position = -150000;
  e.current_recognized_revenue = 2000000;
  e.annual_capacity_limit = 8000000;
  e.vat_credit_carryover = carry;
  return e;
}

domain::ExistingProject project(std::string code, std::string name, std::string main, double contract,
                                std::optional<std::uint16_t> year = std::nullopt) {
  domain::ExistingProject p;
  // Must precede the move of code in the next line, or the id could lose its suffix.
  p.id = "PRJ-" + code;
  p.code = std::move(code);
  p.name = std::move(name);
  p.main_entity_code = std::move(main);
  p.main_entity_name = "主包";
  p.contract_total = contract;
  p.recognized_revenue = 500000;
  p.external_real_cost = 100000;
  p.tax_paid = 50000;
  p.status = "施工中";
  p.fiscal_year = year;
  return p;
}

db::AgentChatMessage message(std::string role, std::string content) {
  db::AgentChatMessage m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

AgentSystemSnapshot small_snapshot() {
  using R = domain::BusinessRole;
  AgentSystemSnapshot s;
  s.entities = {entity("A01", "岚序建设集团有限公司", R::A, 30000),
                entity("B01", "岚序钢材供应链有限公司", R::B, 90000), entity("C01", "岚序劳务服务有限公司", R::C),
                entity("D01", "成都岚序起重设备租赁有限公司", R::D, 10000), entity("X01", "岚序甲", R::B)};
  s.existing_projects = {project("QORV-2026-001", "天府新区综合管廊工程", "A01", 1000000),
                         project("P-OLD", "老城改造", "B01", 0, 2024)};
  return s;
}

// Cuts each section after its heading for use in failure messages. The closing bracket is three
// bytes in UTF-8, hence the + 3. A section without one yields its first two bytes, because npos +
// 3 wraps to 2.
std::string section_titles(const AgentSlices& s) {
  std::string out;
  for (const auto& section : s.sections) out += section.substr(0, section.find("】") + 3) + "|";
  return out;
}

// [SECTION] Routing and slices

TEST(AgentRouting, EntityLineAndCitation) {
  const AgentSystemSnapshot s = small_snapshot();
  // The padded, lower-case code must still find A01. The question also asks for a ranking, and the
  // named entity takes precedence.
  const AgentSlices slices = build_agent_slices(s, {}, "  a01 的留抵和排行 ");
  ASSERT_EQ(slices.sections.size(), 2u) << section_titles(slices);  // overview + entities, no ranking
  EXPECT_EQ(
      slices.sections[1],
      "【关联法人精准核验（共命中 1 家）】\n"
      "• A01 岚序建设集团有限公司（A类·独立法人·单一往来）：已确认收入 200.00 万 / 容量上限 800.00 万（剩余 600.00 "
      "万，使用率 25.0%），存量留抵 3.00 万，增值税 9% / 企税 25%，往来净头寸 -15.00 万（成都市）\n"
      "  └ 主包在建项目：QORV-2026-001《天府新区综合管廊工程》[施工中，合同 100.00 万，已确认产值 50.00 万]");
  // The card holds the focused section alone; the overview is left to the sections.
  EXPECT_EQ(slices.evidence_card, slices.sections[1]);
  EXPECT_THAT(slices.citations, ElementsAre(AgentCitation{"entity", "A01", "法人 · A01 岚序建设集团有限公司"}));
  EXPECT_EQ(
      slices.sections[0],
      "【全系统实时总览基线】系统内关联法人共 5 家（年度总容量上限 4000.00 万，已确认收入 1000.00 万，剩余可承接容量 "
      "3000.00 万，待消化进项留抵合计 13.00 万）；存量在建重点项目 2 个（合同总额 100.00 万，已确认产值 100.00 "
      "万）；历史已归档筹划方案 0 条。");
}

TEST(AgentRouting, NamesClassesFollowUpsAndRankings) {
  const AgentSystemSnapshot s = small_snapshot();
  struct Case {
    const char* what;
    std::vector<db::AgentChatMessage> history;
    std::string question;
    std::vector<std::string> cited;  // target ids in order
  };
  // Expected ids are in citation order. In the first follow-up the later assistant message names
  // B01, so a lookup that ignored roles would cite the wrong entity. In the ranking, carry-overs
  // of 9.00, 3.00 and 1.00 万 put B01 before A01 and D01, while C01 and X01 have none and drop out.
  const std::vector<Case> cases = {
      {"short name after prefixes", {}, "钢材供应情况", {"B01"}},
      {"prefixes repeat and stack", {}, "起重设备如何", {"D01"}},
      {"one-character short name only by full name", {}, "甲的情况", {}},
      {"full name", {}, "岚序甲的情况", {"X01"}},
      {"class by lower-case letter", {}, "c类主体", {"C01"}},
      {"class B words", {}, "商贸主体", {"B01", "X01"}},
      {"follow-up finds the previous question's entity",
       {message("user", "A01 怎么样"), message("assistant", "B01 的回答")},
       "这家的情况",
       {"A01"}},
      {"follow-up with no user history", {message("assistant", "B01")}, "它呢", {}},
      {"ranking cites carry-over entities only", {}, "哪家法人留抵最多", {"B01", "A01", "D01"}},
  };
  for (const Case& c : cases) {
    const AgentSlices slices = build_agent_slices(s, c.history, c.question);
    std::vector<std::string> cited;
    for (const auto& x : slices.citations) cited.push_back(x.target_id);
    EXPECT_EQ(cited, c.cited) << c.what << " " << section_titles(slices);
  }
  const AgentSlices ranking = build_agent_slices(s, {}, "容量排行");
  // All five entities have 600.00 万 of capacity left, so the second list also shows that ties keep
  // the snapshot's order.
  ASSERT_EQ(ranking.sections.size(), 2u);
  // clang-format off
  EXPECT_EQ(ranking.sections[1],
            "【26 家关联法人关键水位排行】\n• 待消化存量留抵 Top 6：B01 岚序钢材供应链有限公司（留抵 9.00 万，剩余容量 600.00 "
            "万）；A01 岚序建设集团有限公司（留抵 3.00 万，剩余容量 600.00 万）；D01 成都岚序起重设备租赁有限公司（留抵 1.00 "
            "万，剩余容量 600.00 万）\n• 剩余可承接容量 Top 6：A01 岚序建设集团有限公司（余量 600.00 万 / 上限 800.00 万）；B01 "
            "岚序钢材供应链有限公司（余量 600.00 万 / 上限 800.00 万）；C01 岚序劳务服务有限公司（余量 600.00 万 / 上限 800.00 "
            "万）；D01 成都岚序起重设备租赁有限公司（余量 600.00 万 / 上限 800.00 万）；X01 岚序甲（余量 600.00 万 / 上限 800.00 万）");
  // clang-format on

  AgentSystemSnapshot many;
  // Fifteen entities of class A, more than the section lists, and no projects that would add lines
  // under them.
  for (int i = 0; i < 15; ++i)
    many.entities.push_back(entity("A" + std::to_string(10 + i), "甲" + std::to_string(i), domain::BusinessRole::A));
  const AgentSlices fifteen = build_agent_slices(many, {}, "A类");
  EXPECT_THAT(fifteen.sections[1], testing::StartsWith("【关联法人精准核验（共命中 15 家）】\n"));
  // Twelve line breaks after the heading mean twelve entities listed, although the heading counts
  // all fifteen. Citations stop earlier, at eight.
  EXPECT_EQ(std::count(fifteen.sections[1].begin(), fifteen.sections[1].end(), '\n'), 12);
  EXPECT_EQ(fifteen.citations.size(), 8u);
}

TEST(AgentRouting, ProjectsAndYears) {
  AgentSystemSnapshot s = small_snapshot();
  db::SavedPlanRecord saved;
  saved.id = 7;
  // The archive's year can come from this code alone, since the payload "{}" holds no request. It
  // holds no split summaries either, so the listing ends with a general phrase in their place.
  saved.project_code = "QORV-2025-SAVE";
  saved.project_name = "已归档的一个很长的项目名称";
  saved.main_contractor_name = "主包甲";
  saved.contract_gross_amount = 3e6;
  saved.payload_json = "{}";
  s.saved_plans = {saved};

  const AgentSlices progress = build_agent_slices(s, {}, "在建进度");
  ASSERT_EQ(progress.sections.size(), 2u);
  EXPECT_THAT(progress.sections[1], HasSubstr("【存量在建项目台账核验（共 2 个项目）】\n• "
                                              "QORV-2026-001《天府新区综合管廊工程》[状态：施工中 | 年度：2026]"));
  // A zero contract total divides by 1.
  EXPECT_THAT(progress.sections[1],
              HasSubstr("• P-OLD《老城改造》[状态：施工中 | 年度：2024]：主包 B01 主包，合同总额 0.00 万，已确认产值 "
                        "50.00 万（进度 50000000.0%），L1 内部交易 0.00 万，L2 外部真实成本 10.00 万，累计已缴税款 "
                        "5.00 万，当前 L2 穿透余量 35.00 万"));
  EXPECT_EQ(progress.citations[1].label, "存量项目 · P-OLD 老城改造");
  // The word 管廊 by itself cites nothing, although the project's name contains it. The next
  // question adds 天府新区 and gets the citation.
  EXPECT_EQ(build_agent_slices(s, {}, "管廊那边").citations.size(), 0u);
  EXPECT_EQ(build_agent_slices(s, {}, "天府新区的管廊").citations[0].target_id, "QORV-2026-001");  // by tag
  EXPECT_EQ(build_agent_slices(s, {}, "prj-p-old").citations[0].target_id, "P-OLD");               // id, any case

  // Two years are asked for and just 2023 is answered: 2014 lies below the accepted range and gets
  // no line.
  const AgentSlices y2023 = build_agent_slices(s, {}, "2014年和2023年的情况");
  EXPECT_EQ(y2023.sections.back(),
            "【按年度与历史归档维度核验】\n• 2023 年度存量在建项目台账：当前库中无标定为 2023 "
            "年的存量在建项目记录（现有存量项目主要集中在 [2024, 2026] 年度）\n"
            "• 2023 年度历史筹划归档：共 0 份（全库共保存 1 份归档方案）");
  // 去年 must mean 2025 and 今年, further down, 2026. No clock is set here, so these texts hold as
  // long as the tested code takes 2026 for the current year.
  const AgentSlices last_year = build_agent_slices(s, {}, "去年的归档");
  EXPECT_EQ(last_year.sections.back(),
            "【按年度与历史归档维度核验】\n• 2025 年度存量在建项目台账：当前库中无标定为 2025 "
            "年的存量在建项目记录（现有存量项目主要集中在 [2024, 2026] 年度）\n"
            "• 2025 年度已归档筹划方案：共 1 份，总包合同合计 300.00 万，模拟 L2 税负合计 0.00 万\n"
            "  └ 归档 #7《已归档的一个很长的项目名称》（QORV-2025-SAVE，主包 主包甲）：合同 300.00 万，内分 0.00 "
            "万，L2 税负 0.00 万，含税拆分快照");
  // The label keeps the first eight characters of the project name, counted as characters and not
  // as bytes.
  EXPECT_THAT(last_year.citations, ElementsAre(AgentCitation{"saved_archive", "7", "历史归档 · #7 已归档的一个很长"}));
  // With no year named, each year gets a summary line: the ledger's years in rising order, then
  // the archives.
  const AgentSlices listing = build_agent_slices(s, {}, "年度汇总");
  EXPECT_EQ(listing.sections.back(),
            "【按年度与历史归档维度核验】\n• 2024 年度存量台账：1 个项目，合同合计 0.00 万，已确认产值 50.00 "
            "万，累计缴税 5.00 万\n"
            "• 2026 年度存量台账：1 个项目，合同合计 100.00 万，已确认产值 50.00 万，累计缴税 5.00 万\n"
            "• 2025 年度已归档筹划方案：1 份，规划合同合计 300.00 万");
  // With no data at all the list of known years prints as empty brackets, and the lookup of the
  // first and last year must cope with that.
  AgentSystemSnapshot empty;
  EXPECT_EQ(build_agent_slices(empty, {}, "今年").sections.back(),
            "【按年度与历史归档维度核验】\n• 2026 年度存量在建项目台账：当前库中无标定为 2026 "
            "年的存量在建项目记录（现有存量项目主要集中在 [] 年度）\n"
            "• 2026 年度历史筹划归档：共 0 份（全库共保存 0 份归档方案）");
  // Nothing routed: the card is the overview.
  const AgentSlices nothing = build_agent_slices(empty, {}, "你好");
  EXPECT_EQ(nothing.sections.size(), 1u);
  EXPECT_EQ(nothing.evidence_card, nothing.sections[0]);
}

// The archives of a year list their own split summaries (read only for the
// plans listed), grouped by the stored request's tax period first.
TEST(AgentRouting, YearArchivesShowTheirOwnSplits) {
  AgentSystemSnapshot s = small_snapshot();
  for (int k = 0; k < 8; ++k) {
    planner::NewProjectPlanRequest request;
    // This plan's code says 2027 and its tax period 2028. The period wins, so the plan leaves the
    // 2027 list and seven of the eight remain.
    if (k == 1) request.tax_evidence.tax_period = "2028-01";
    planner::NewProjectPlanResponse plan;
    plan.sub_project_summaries.resize(1);
    plan.sub_project_summaries[0].sub_project_name = "包" + std::to_string(k);
    // Plan k gets k + 1 万, so each split text belongs to one plan: k = 3 prints 包3(内分4.0万/1家).
    plan.sub_project_summaries[0].internal_gross_amount = 10000.0 * (k + 1);
    plan.sub_project_summaries[0].assigned_entity_count = 1;
    nlohmann::json payload = {{"plan", plan.serialize()}, {"request", request.serialize()}};
    db::SavedPlanRecord saved;
    saved.id = 100 - k;
    saved.project_code = "QORV-2027-" + std::to_string(k);
    saved.project_name = "归档" + std::to_string(k);
    // The amounts of the row itself stay unset and print as 0.00; just the split comes out of this
    // payload.
    saved.payload_json = payload.dump();
    s.saved_plans.push_back(saved);
  }
  const std::string section = build_agent_slices(s, {}, "2027年的归档").sections.back();
  EXPECT_THAT(section, HasSubstr("• 2027 年度已归档筹划方案：共 7 份"));
  // The first five plans of the year in list order. Plan 1 belongs to 2028, and plans 6 and 7 fall
  // beyond the five listed though the count of 7 includes them.
  for (int k : {0, 2, 3, 4, 5}) {
    EXPECT_THAT(section, HasSubstr("（QORV-2027-" + std::to_string(k) +
                                   "，主包 ）：合同 0.00 万，内分 0.00 万，L2 税负 0.00 万，包" + std::to_string(k) +
                                   "(内分" + std::to_string(k + 1) + ".0万/1家)"));
  }
  EXPECT_THAT(section, Not(HasSubstr("包1(")));
  EXPECT_THAT(section, Not(HasSubstr("QORV-2027-6")));
  EXPECT_THAT(build_agent_slices(s, {}, "2028年的归档").sections.back(), HasSubstr("包1(内分2.0万/1家)"));
}

// Payloads at the edges of what a stored plan can hold, each under a code
// whose year lies at or beyond the range edges.
std::vector<db::SavedPlanRecord> edge_archive() {
  const std::string plan = R"({"sub_project_summaries":[]})";
  // Joins text instead of building JSON objects, so that broken or out-of-range content reaches
  // the reader byte for byte.
  auto with_request = [&](const std::string& request) {
    return R"({"format":"qorv.saved-plan.v2","plan":)" + plan + R"(,"request":)" + request + "}";
  };
  // A request that reads, with its period and amount replaced as text.
  auto dated = [](const std::string& period, const std::string& amount) {
    // Serializes a real request with two markers, the period "@" and the amount 12345.0, then
    // overwrites them in the text. This allows values that no request object would write, such as
    // 1e400 or a bare NaN. The lengths 3 and 7 are those of the quoted marker and of the amount.
    // Should the serializer write either differently, find() returns npos and replace() throws. An
    // empty amount keeps 12345.0.
    planner::NewProjectPlanRequest r;
    r.project_name = "边界";
    r.contract_gross_amount = 12345.0;
    r.tax_evidence.tax_period = "@";
    r.tax_evidence.contract_signed_date = "2024-05-06";
    std::string text = r.serialize().dump();
    text.replace(text.find("\"@\""), 3, "\"" + period + "\"");
    if (!amount.empty()) text.replace(text.find("12345.0"), 7, amount);
    return text;
  };
  const std::string payloads[] = {
      with_request(dated("2019-03", "")),
      with_request(dated("2014-12", "")),
      with_request(dated("2015-01", "")),
      with_request(dated("2099-12", "")),
      with_request(dated("2100-01", "")),
      with_request(dated("20x9", "")),
      with_request(dated("2019-03", "1e400")),
      with_request(dated("2019-03", "-1e308")),
      with_request(dated("2019-03", "4.9e-324")),
      with_request(dated("2019-03", "1e-400")),
      with_request(dated("2019-03", "-0")),
      with_request(dated("2019-03", "18446744073709551616")),
      with_request(dated("2019-03", "-9223372036854775809")),
      with_request(dated("2019-03", "NaN")),
      with_request(dated("2019-03", "\"很多\"")),
      with_request(dated("2019-03", "1.7976931348623157e308")),
      with_request(dated("2019-03", "1.7976931348623159e308")),
      with_request(R"({"tax_evidence":{}})"),
      with_request("{}"),
      with_request("null"),
      R"({"request":)" + dated("2022-02", "") + "}",
      R"({"plan":)" + plan + "}",
      "{broken",
      "",
      "   ",
      "\xEF\xBB\xBF" + with_request(dated("2023-04", "")),
      with_request(dated("2023-04", "")) + std::string(1, '\0') + "尾巴",
      with_request(dated("2019-\xC0\xAF", "")),
      with_request(dated("2019-\\ud800", "")),
      with_request(dated("\\u0032019-03", "")),
      "[" + with_request(dated("2019-03", "")) + "]",
      with_request(dated("2019-03", ""))
          .replace(1, 0, R"("deep":)" + std::string(5000, '[') + std::string(5000, ']') + ","),
  };
  // Years just outside and just inside the accepted range of 2015 to 2099, and a code with no
  // year. They rotate over the rows, so payloads whose own period cannot be read meet different
  // fallbacks.
  const char* const codes[] = {"QORV-2014-", "QORV-2015-", "QORV-2099-", "QORV-2100-", "QORV-"};
  std::vector<db::SavedPlanRecord> rows;
  std::int64_t id = 1000;
  for (const std::string& p : payloads) {
    db::SavedPlanRecord r;
    // Ids fall from 1000, and the code's suffix below uses the row's own id: the fifth row becomes
    // QORV-996, which holds no year.
    r.id = id--;
    r.project_code = codes[rows.size() % 5] + std::to_string(r.id);
    r.project_name = "边界归档" + std::to_string(rows.size());
    // Creation dates alternate between a year within the range and one outside it, so an answer
    // that leaned on them would show.
    r.created_at = rows.size() % 2 ? "2026-01-01 00:00:00" : "1999-12-31 23:59:59";
    // Every third row has a negative zero and the smallest positive double, the others have
    // amounts of 1e300 with opposite signs. Sums and formatted texts thus meet both extremes.
    r.contract_gross_amount = rows.size() % 3 ? 1e300 : -0.0;
    r.l2_total_group_tax_cash = rows.size() % 3 ? -1e300 : 5e-324;
    r.payload_json = p;
    rows.push_back(std::move(r));
  }
  return rows;
}

// The index of a listing is read once and then stands for every question;
// each answer must be the one a reading of every payload per question gives,
// also where the index holds other texts or another order than the list.
TEST(AgentRouting, SlicesFromTheIndexEqualThoseReadPerQuestion) {
  // Has no index, so it gives the answers that every index below must reproduce.
  AgentSystemSnapshot plain = small_snapshot();
  plain.saved_plans = edge_archive();
  std::vector<db::SavedPlanRecord> copied;  // the same bytes in storage of their own
  for (const db::SavedPlanRecord& r : plain.saved_plans) {
    copied.push_back(r);
    // Builds a new string from the payload, so that the bytes are equal and their storage is not.
    copied.back().payload_json = std::string(r.payload());
  }
  std::vector<db::SavedPlanRecord> reversed(plain.saved_plans.rbegin(), plain.saved_plans.rend());
  // One index made from the very listing asked about, and three that fit it in part: equal texts
  // stored elsewhere, the rows in reverse, and the first ten rows.
  const std::pair<const char*, std::shared_ptr<const ArchiveIndex>> indexes[] = {
      {"this listing", ArchiveIndex::build(plain.saved_plans)},
      {"copied texts", ArchiveIndex::build(copied)},
      {"another order", ArchiveIndex::build(reversed)},
      {"half of it", ArchiveIndex::build({plain.saved_plans.begin(), plain.saved_plans.begin() + 10})},
  };
  EXPECT_TRUE(indexes[0].second->covers(plain.saved_plans));
  // Equal bytes are not enough for covers(), as the copied texts show. The three indexes must
  // still lead to correct answers below, which makes a mismatch a matter of speed and not of
  // content.
  for (std::size_t k = 1; k < 4; ++k) EXPECT_FALSE(indexes[k].second->covers(plain.saved_plans)) << indexes[k].first;

  // Years at and beyond both edges, relative years, listings without a year, and two questions
  // that do not ask for the archive.
  const char* const questions[] = {"2019年的归档", "2014 年的方案", "2015年",   "2099 年归档", "2100年",
                                   "2023年归档",   "2026年",        "今年归档", "去年的",      "历史归档",
                                   "按年度",       "A01 的留抵",    "你好"};
  for (const auto& [what, index] : indexes) {
    AgentSystemSnapshot cached = plain;
    cached.archive_index = index;
    for (const char* q : questions) {
      const AgentSlices expected = build_agent_slices(plain, {}, q);
      const AgentSlices got = build_agent_slices(cached, {}, q);
      EXPECT_EQ(got.sections, expected.sections) << what << " / " << q;
      EXPECT_EQ(got.evidence_card, expected.evidence_card) << what << " / " << q;
      EXPECT_EQ(got.citations, expected.citations) << what << " / " << q;
      // No endpoints are set, so both turns answer locally and the replies can be compared whole.
      EXPECT_EQ(run_data_agent_turn(cached, {}, q), run_data_agent_turn(plain, {}, q)) << what << " / " << q;
    }
  }
  // The edges are really there: some plans read their dates, some do not.
  const std::string listing = build_agent_slices(plain, {}, "历史归档").sections.back();
  EXPECT_THAT(listing, HasSubstr("• 2019 年度已归档筹划方案"));
  EXPECT_THAT(listing, HasSubstr("• 2099 年度已归档筹划方案"));
  EXPECT_THAT(listing, HasSubstr("• 2015 年度已归档筹划方案"));
}

// Adds an active plan and one optimization candidate. Their main contractors differ, A01 and A11,
// so a text that mixed up the two would be noticed. Amounts stay at zero, which also sends the
// percentages through a contract total of zero.
AgentSystemSnapshot with_sandbox() {
  AgentSystemSnapshot s = small_snapshot();
  planner::NewProjectPlanResponse plan;
  plan.project_name = "沙盘工程";
  plan.project_code = "QORV-NEW";
  plan.main_contractor_code = "A01";
  plan.main_contractor_name = "甲";
  plan.is_feasible = true;
  s.active_plan = plan;
  ai::AlgorithmicOptimizationReport report;
  ai::ParetoCandidateSolution c;
  c.main_contractor_code = "A11";
  c.main_contractor_name = "钢构";
  c.objective_label = "综合平衡";
  report.candidates = {c};
  s.optimization_report = report;
  return s;
}

TEST(AgentRouting, SandboxEntersTheCardOnlyWhenAsked) {
  const AgentSystemSnapshot s = with_sandbox();
  const std::string text =
      "【当前活动新项目沙盘】《沙盘工程》（QORV-NEW），主包 A01 甲，合同含税 0.00 万，内部拆分 0.00 "
      "万（0.0%），动用留抵 "
      "0.00 万，L2 模拟总税负 0.00 万（税负率 0.00%），L2 模型净余量 0.00 万，可行性=全局可行。";
  // Kept apart from the plan's text because the two have different readers: the sections end with
  // the plan alone, while the card may carry both.
  const std::string pareto =
      "\n• 帕累托 #1 候选：主包 A11 钢构 + 综合平衡（L2 税负 0.00 万，净余量 0.00 万，消化留抵 0.00 万）";

  // The sandbox is a section even when the question is about an entity alone, so the model knows
  // of it. The card the user sees stays with the entity.
  const AgentSlices entity_only = build_agent_slices(s, {}, "A01 情况");
  EXPECT_EQ(entity_only.sections.back(), text);
  EXPECT_THAT(entity_only.evidence_card, Not(HasSubstr("沙盘")));
  const AgentSlices asked = build_agent_slices(s, {}, "A01 与当前方案");
  EXPECT_THAT(asked.evidence_card, testing::EndsWith("\n\n" + text + pareto));
  EXPECT_EQ(asked.citations.back(), (AgentCitation{"active_sandbox", "sandbox", "当前沙盘 · QORV-NEW"}));
  EXPECT_EQ(asked.sections.back(), text);                                     // the model never sees the Pareto line
  EXPECT_EQ(build_agent_slices(s, {}, "你好").evidence_card, text + pareto);  // empty focus takes it
}

// [SECTION] The turn

TEST(AgentTurn, LocalAnswerWithoutCallableEndpoints) {
  AgentSystemSnapshot s = small_snapshot();
  auto https_loopback = domain::AiModelEndpoint{};
  https_loopback.enabled = true;
  https_loopback.endpoint_url = "https://127.0.0.1:9";
  auto disabled = https_loopback;
  disabled.endpoint_url = "http://127.0.0.1:9";
  disabled.enabled = false;
  auto lookalike = disabled;
  // Each endpoint is a copy of the one before, so the flag switched off for disabled has to be set
  // again.
  lookalike.enabled = true;
  lookalike.endpoint_url = "http://127.0.0.1.example.com/v1";
  auto plain = lookalike;
  plain.endpoint_url = "http://localhost:3425";
  s.endpoints = {https_loopback, disabled, lookalike, plain};
  ASSERT_EQ(callable_agent_endpoints(s).size(), 1u);
  EXPECT_EQ(callable_agent_endpoints(s)[0].endpoint_url, "http://localhost:3425");
  s.endpoints = {https_loopback, disabled};
  EXPECT_TRUE(callable_agent_endpoints(s).empty());
  s.allow_external = true;
  // Permission for external calls admits the https endpoint; the disabled one stays out.
  EXPECT_EQ(callable_agent_endpoints(s).size(), 1u);
  // Withdrawn again so that the turn below finds no callable endpoint and makes no network call.
  s.allow_external = false;

  const AgentTurnReply reply = run_data_agent_turn(s, {}, "A01");
  const AgentSlices slices = build_agent_slices(s, {}, "A01");
  EXPECT_EQ(reply.source_model, "本地确定性全域台账检索引擎 (0ms 离线精确核验)");
  EXPECT_EQ(reply.data_card, slices.evidence_card);
  EXPECT_EQ(reply.citations, slices.citations);
  EXPECT_EQ(reply.content, "已为你检索全系统实时台账（26 家关联法人、2 个存量项目、0 份历史归档）：\n\n" +
                               slices.evidence_card +
                               "\n\n提示：当前本机模型网关（127.0.0.1:"
                               "3425）未响应或未开启外部云端授权，以上全部指标均由内置确定性检索算子直接从本地 "
                               "SQLite 台账精确核验得出；启动本地网关后可进一步叠加多轮自然语言深度推演。");
}

// An enabled endpoint for the test's own server. The name and "m-" plus the name return in the
// reply's source label, as "Gate · m-Gate".
domain::AiModelEndpoint loopback(const std::string& url, const std::string& name) {
  domain::AiModelEndpoint e;
  e.id = 1;
  e.name = name;
  e.provider_tag = "local_tarnel";
  e.endpoint_url = url;
  e.model_name = "m-" + name;
  e.priority = 10;
  e.enabled = true;
  e.timeout_ms = 4000;
  e.max_tokens = 256;
  return e;
}

TEST(AgentTurn, ModelPathSendsTheMessagesAndFallsBackLocally) {
  AgentSystemSnapshot s = with_sandbox();
  FakeChatServer server;
  // Just one answer is queued; the second turn further down depends on it being used up by the
  // first.
  server.push(ScriptedReply::of(200, chat_reply_body("模型回答")));
  s.endpoints = {loopback(server.base_url(), "Gate")};
  // Ten messages, of which the last six, h4 to h9, are to be sent. With the system prompt in front
  // and the question behind, that makes the eight messages expected below.
  std::vector<db::AgentChatMessage> history;
  for (int i = 0; i < 10; ++i)
    history.push_back(message(i == 5 ? "system" : (i % 2 ? "assistant" : "user"), "h" + std::to_string(i)));
  // Longer than the 600 characters kept of a history message, and placed last so that it is among
  // those sent.
  history[9].content = std::string(700, 'z');

  const AgentTurnReply reply = run_data_agent_turn(s, history, " A01 当前方案 ");
  const AgentSlices slices = build_agent_slices(s, history, " A01 当前方案 ");
  EXPECT_EQ(reply.content, "模型回答");
  EXPECT_THAT(reply.source_model, testing::MatchesRegex("Gate · m-Gate \\([0-9]+ms\\)"));
  EXPECT_EQ(reply.data_card, slices.evidence_card);
  EXPECT_EQ(reply.citations, slices.citations);

  ASSERT_EQ(server.request_count(), 1u);
  // Inspects what went over the wire, since the reply alone would not reveal a wrong prompt.
  const auto body = nlohmann::json::parse(server.requests()[0].body);
  const auto& m = body["messages"];
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[0]["role"], "system");
  EXPECT_THAT(m[0]["content"].get<std::string>(),
              testing::StartsWith("你是Zorvik集团『全域财税数据智能体（Data Agent）』"));
  EXPECT_THAT(m[0]["content"].get<std::string>(), testing::EndsWith("对规划模拟金额注明“模拟测算、非正式申报数据”。"));
  std::vector<std::string> roles, contents;
  for (std::size_t k = 1; k < 7; ++k) {
    roles.push_back(m[k]["role"]);
    contents.push_back(m[k]["content"]);
  }
  EXPECT_THAT(roles, ElementsAre("user", "user", "user", "assistant", "user", "assistant"));  // "system" sent as user
  EXPECT_EQ(contents[0], "h4");
  EXPECT_EQ(contents[5], std::string(600, 'z'));
  // The model gets the sections joined by blank lines, not the evidence card, and the question
  // without its padding.
  std::string joined;
  for (std::size_t k = 0; k < slices.sections.size(); ++k) joined += (k ? "\n\n" : "") + slices.sections[k];
  EXPECT_EQ(m[7]["content"], "【本轮本地确定性台账核验切片】：\n" + joined + "\n\n【用户问题】：A01 当前方案");

  // With the queue empty every further request gets this error, so a retry cannot succeed by
  // chance.
  server.set_default(ScriptedReply::of(500, "{}"));
  const AgentTurnReply fallback = run_data_agent_turn(s, history, " A01 当前方案 ");
  EXPECT_EQ(fallback.source_model, kLocalAgentLabel);
  EXPECT_EQ(fallback.data_card, reply.data_card);
  EXPECT_EQ(fallback.citations, reply.citations);
}

// The evidence card and the citations are the turn's whatever the endpoint
// does; only an answer replaces the local text and label.
TEST(AgentTurn, ReplyPerEndpointOutcome) {
  AgentSystemSnapshot s = small_snapshot();
  // Taken before any endpoint is set; it is the exact reply that each failing outcome must give.
  const AgentTurnReply local = run_data_agent_turn(s, {}, "A01 的留抵");
  ASSERT_EQ(local.source_model, kLocalAgentLabel);
  for (const auto& o : testing_support::model_outcomes("A01 留抵 3.00 万")) {
    SCOPED_TRACE(o.what);
    const testing_support::ScriptedModel model(o);
    s.endpoints = model.endpoints;
    // Passing the scripted context makes the whole label predictable, 37ms included, where the
    // test against a server has to match the time by pattern.
    const AgentTurnReply reply = run_data_agent_turn(model.ctx, s, {}, "A01 的留抵");
    if (o.answers) {
      EXPECT_EQ(reply, (AgentTurnReply{"A01 留抵 3.00 万", local.data_card, "E · auto/m-E (37ms)", local.citations}));
    } else {
      // Compares the whole reply, so a failed call may not leave a trace in the text, the label or
      // the citations.
      EXPECT_EQ(reply, local);
    }
  }
}

TEST(AgentTurn, SeedDataAnswersLocally) {
  AgentSystemSnapshot s;
  s.entities = domain::seed_26_entities();
  s.existing_projects = domain::seed_existing_projects();
  const AgentTurnReply reply = run_data_agent_turn(s, {}, "A11 的留抵与钢结构产业园项目");
  // At least two, because the seed data may match more. The assertion also guards the two indexed
  // reads, which expect the entity ahead of the project.
  ASSERT_GE(reply.citations.size(), 2u);
  EXPECT_EQ(reply.citations[0], (AgentCitation{"entity", "A11", "法人 · A11 岚序钢构科技有限公司"}));
  EXPECT_EQ(reply.citations[1].kind, "existing_project");
  EXPECT_EQ(reply.citations[1].target_id, "QORV-2026-002");
}

}  // namespace
}  // namespace data_agent
