// [SECTION] Advisor
// [SECTION] Review adjustments
// [SECTION] Review by the local engine
// [SECTION] Review by a model

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/advisor.h"
#include "ai/planning_review.h"
#include "service_fixtures.h"
#include "support/fake_chat_server.h"
#include "support/model_outcomes.h"

namespace ai {
namespace {

using domain::AiModelEndpoint;
using service_fixtures::candidate;
using service_fixtures::local_endpoint;
using service_fixtures::plan_figures;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::chat_reply_body;
using testing_support::FakeChatServer;
using testing_support::ScriptedReply;

// A plan (tax 100 万, margin 300 万, carry-over 50 万) and a report with two
// candidates and one sensitivity of each kind that matters.
struct Fixture {
  planner::NewProjectPlanResponse plan = plan_figures(1000000, 3000000, 500000);
  AlgorithmicOptimizationReport report;
  Fixture() {
    ParetoCandidateSolution first = candidate("A11", 980000, 3100000, 520000, 0.48);
    first.main_contractor_name = "岚序钢构科技有限公司";
    first.rank = 1;
    first.objective = planner::PlanningObjective::TaxMin;
    first.objective_label = "税负现金最低";
    first.effective_group_tax_burden_rate = 0.0175;
    // Savings must agree with the plan by hand: 1000000 - 980000 = 20000 in tax, and 3100000 -
    // 3000000 = 100000 in margin.
    first.tax_saving_vs_current = 20000;
    first.margin_gain_vs_current = 100000;
    ParetoCandidateSolution second = candidate("A01", 950000, 2900000, 400000, 0.5);
    second.main_contractor_name = "岚序建设集团（武汉）有限公司";
    second.rank = 2;
    second.prefer_high_deduction_mode = false;
    second.effective_group_tax_burden_rate = 0.017;
    // This candidate has the lowest tax (1000000 - 950000 = 50000 saved) but loses 100000 of
    // margin. Rank 1 and lowest tax therefore fall on different candidates, and each yields an
    // adjustment of its own.
    second.tax_saving_vs_current = 50000;
    second.margin_gain_vs_current = -100000;
    report.candidates = {first, second};
    // These counts are only quoted in texts, so they need not match the two candidates held above.
    report.enumerated_count = 12;
    report.pareto_count = 3;
    // The parameter text matters: the +5% adjustment appears only for a sensitivity of this kind.
    // The tax effect is negative, which means a saving.
    report.shadow_prices = {ShadowPriceSensitivity{"子项目系统内承接比例 +5% 参数差分边际效应", "全部内部子项目工作包",
                                                   "比例说明", -1.5, 2.25}};
    // A09 stands before B02 here and X99 is an entity the review leaves out, so the local finding
    // can show both its own order and its filter.
    plan.entity_carryover_snapshot = {{"A09", "岩土", 123456.0}, {"B02", "简阳", 10000.0}, {"X99", "其他", 5.0}};
    // The two warnings differ in their bracketed tag, and the local review is expected to rate the
    // first WARN and the second INFO.
    plan.compliance_warnings = {"【四流合一预警】示例", "【说明】示例"};
  }
};

// [SECTION] Advisor

TEST(Advisor, RuleEngineAnswerWithoutEndpoints) {
  const Fixture f;
  const auto [answer, label] = ask_ai_tax_advisor_with_failover({}, f.plan, f.report, "怎么节税？");
  EXPECT_EQ(label, "内置帕累托运筹与税务专家引擎 (0ms)");
  // The whole answer is pinned, including blank lines. Amounts are shown in 万 with two decimals,
  // so a tax of 1000000 reads 100.00.
  EXPECT_EQ(
      answer,
      "【内置运筹与税务专家规则引擎解答（当前本地/云端 LLM 未连接，基于确定性数据实时推演）】\n"
      "\n"
      "针对您的问题「怎么节税？」：\n"
      "1. **当前沙盘基准表现**：项目【测试工程】由 岚序建工集团有限公司 承接主包（合同额 5600.00 万），拆分 2000.00 "
      "万至系统内分子公司，主包取得内部专票进项抵扣 123.00 万，全集团消化存量留抵 50.00 万，L2 合并税负现金流 100.00 "
      "万（综合税负率 3.21%），L2 穿透净余量 300.00 万。\n"
      "2. **帕累托全局寻优结论**：帕累托 #1 推荐由【A11 岚序钢构科技有限公司】担任主包、采用【税负现金最低】策略（L2 "
      "集团总税负 98.00 万、消化留抵 52.00 万、L2 穿透净余量 310.00 万）。\n"
      "3. **边际灵敏度（Shadow Price）量化指引**：\n"
      "• 子项目系统内承接比例 +5% 参数差分边际效应：比例说明\n"
      "\n"
      "💡 *如需启用大模型自由对话，请启动本地 Tarnel 网关 (`http://127.0.0.1:3425`) 或在下方端点池填入 `DeepSeek` "
      "凭证。*");

  // An empty report keeps the headings of sections 2 and 3 with nothing under them.
  const auto [empty_answer, _] = ask_ai_tax_advisor_with_failover({}, f.plan, AlgorithmicOptimizationReport{}, "q");
  EXPECT_THAT(empty_answer,
              HasSubstr("\n2. **帕累托全局寻优结论**：。\n3. **边际灵敏度（Shadow Price）量化指引**：\n\n\n💡"));
}

TEST(Advisor, FirstAnsweringEndpointWithExactUserText) {
  const Fixture f;
  FakeChatServer server;
  // Replies are handed out in order of arrival, so the first endpoint tried gets the 500 and the
  // next one the answer.
  server.push(ScriptedReply::of(500, "{}"));
  server.push(ScriptedReply::of(200, chat_reply_body("模型解答")));
  // Number 1 would put this endpoint ahead of the others, so the test fails if disabled endpoints
  // are not skipped.
  auto disabled = local_endpoint(server.base_url(), "Off", 1);
  disabled.enabled = false;
  // Listed out of order on purpose: the numbers 10 and 20 decide, so "First" is tried before
  // "Second".
  const std::vector<AiModelEndpoint> endpoints{local_endpoint(server.base_url(), "Second", 20), disabled,
                                               local_endpoint(server.base_url(), "First", 10)};
  const auto [answer, label] = ask_ai_tax_advisor_with_failover(endpoints, f.plan, f.report, "问题X");
  EXPECT_EQ(answer, "模型解答");
  // The elapsed time is real here, so only its shape is checked.
  EXPECT_THAT(label, testing::MatchesRegex("Second · auto/m-Second \\([0-9]+ms\\)"));
  ASSERT_EQ(server.request_count(), 2u);
  // The second request is the one that was answered; its user text must match character for
  // character, with both candidates in rank order.
  const auto body = nlohmann::json::parse(server.requests()[1].body);
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>(),
            "作为Zorvik集团（26家系统内关联法人）税务筹划顾问，请基于以下新项目拆分底稿、帕累托最优前沿候选及参数差分灵"
            "敏度回答问题：\n\n"
            "项目：测试工程 | 主包：A06 岚序建工集团有限公司 | 合同含税：5600.00万元\n"
            "内部拆分总额：2000.00万元 (50.0%) | 消化存量留抵：50.00万元\n"
            "L2 集团总税负：100.00万元 (综合税负率 3.21%) | L2 集团穿透净余量：300.00万元\n"
            "帕累托最优前3名：#1 主包A11(岚序钢构科技有限公司)+税负现金最低 -> L2税负98.00万, L2净余量310.00万, "
            "消化留抵52.00万；#2 主包A01(岚序建设集团（武汉）有限公司)+综合平衡 -> L2税负95.00万, L2净余量290.00万, "
            "消化留抵40.00万\n"
            "\n"
            "问题：问题X");
}

TEST(Advisor, AnswerAndLabelPerEndpointOutcome) {
  const Fixture f;
  // Computed once with the same question, so each failing outcome below can be compared with the
  // complete rule engine text.
  const std::string rule_engine = advisor_rule_engine_answer(f.plan, f.report, "问题X");
  for (const auto& o : testing_support::model_outcomes("模型解答")) {
    SCOPED_TRACE(o.what);
    const testing_support::ScriptedModel model(o);
    const auto [answer, label] =
        ask_ai_tax_advisor_with_failover(model.ctx, model.endpoints, f.plan, f.report, "问题X");
    if (o.answers) {
      EXPECT_EQ(answer, "模型解答");
      // The scripted model reports a fixed 37 ms, so unlike the server test the label can be
      // compared exactly.
      EXPECT_EQ(label, "E · auto/m-E (37ms)");
    } else {
      // The endpoint's failure is not shown: the rule engine answers.
      EXPECT_EQ(answer, rule_engine);
      EXPECT_EQ(label, "内置帕累托运筹与税务专家引擎 (0ms)");
    }
  }
}

// [SECTION] Review adjustments

TEST(ReviewAdjustments, ConditionsAndValues) {
  // Not const, because the fixture is changed further down to suppress the first adjustment.
  Fixture f;
  auto adjustments = planning_review_adjustments(f.plan, f.report);
  ASSERT_EQ(adjustments.size(), 3u);
  EXPECT_EQ(adjustments[0].title, "一键应用帕累托 #1 方案：主包切换为 A11 岚序钢构科技有限公司 + 【税负现金最低】");
  EXPECT_EQ(adjustments[0].detail,
            "经内部运筹引擎遍历 12 组候选方案，该组合位列帕累托前沿第 1 名：可消化存量留抵 52.00 "
            "万，9家集中往来主体承接占比 48%。");
  EXPECT_EQ(adjustments[0].main_contractor_code, "A11");
  EXPECT_EQ(adjustments[0].objective, planner::PlanningObjective::TaxMin);
  EXPECT_EQ(adjustments[0].prefer_high_deduction_mode, true);
  // The fixture holds yuan and adjustments hold 万: 20000 / 10000 = 2.0, and the margin gain 100000
  // / 10000 = 10.0.
  EXPECT_DOUBLE_EQ(adjustments[0].expected_tax_delta_wan, 2.0);
  EXPECT_DOUBLE_EQ(adjustments[0].expected_margin_delta_wan, 10.0);
  EXPECT_FALSE(adjustments[0].internal_ratio_delta);
  // Built from the second candidate, the one with the lowest tax, although it ranks second.
  EXPECT_EQ(adjustments[1].title, "一键切换极限节税方案：A01 主包 + 税负现金最低策略");
  EXPECT_EQ(adjustments[1].detail,
            "优先调用高留抵分子公司冲抵销项税，集团 L2 合并税负现金流可降至 95.00 万（综合税负率 1.70%）。");
  EXPECT_EQ(adjustments[1].objective, planner::PlanningObjective::TaxMin);
  // Taken from the candidate rather than fixed: the fixture sets it to false here, while the first
  // adjustment carries true.
  EXPECT_EQ(adjustments[1].prefer_high_deduction_mode, false);
  EXPECT_DOUBLE_EQ(adjustments[1].expected_tax_delta_wan, 5.0);
  EXPECT_EQ(adjustments[2].detail, "比例说明");
  EXPECT_EQ(adjustments[2].internal_ratio_delta, 0.05);
  // The sign is turned: a sensitivity of -1.5 in tax is reported as a saving of 1.5. The margin
  // effect of 2.25 keeps its sign.
  EXPECT_DOUBLE_EQ(adjustments[2].expected_tax_delta_wan, 1.5);
  EXPECT_DOUBLE_EQ(adjustments[2].expected_margin_delta_wan, 2.25);
  // This adjustment changes only the internal ratio and must leave the main contractor open.
  EXPECT_FALSE(adjustments[2].main_contractor_code);

  struct Case {
    const char* what;
    double lowest_tax;  // the plan's tax cash is 1 000 000
    bool lowest_adjustment;
  };
  // The limit is a distance of more than 1000 in either direction: 1000000 - 999000 = 1000 is not
  // enough, 1000.5 is, and so is 1500 above the plan.
  for (const Case& c : {Case{"exactly 1000 below", 999000, false}, Case{"1000.5 below", 998999.5, true},
                        Case{"above by more than 1000", 1001500, true}, Case{"equal", 1000000, false}}) {
    Fixture g;
    // With one candidate left, it is also the one with the lowest tax, so the case value alone
    // decides.
    g.report.candidates = {g.report.candidates[0]};
    g.report.candidates[0].l2_total_group_tax_cash = c.lowest_tax;
    const auto a = planning_review_adjustments(g.plan, g.report);
    // Searched by title, since other adjustments are in the list too and the position may shift.
    const bool has =
        std::any_of(a.begin(), a.end(), [](const auto& x) { return x.title.find("极限节税") != std::string::npos; });
    EXPECT_EQ(has, c.lowest_adjustment) << c.what;
  }

  // First candidate equal to the plan in main contractor and objective.
  f.report.candidates[0].main_contractor_code = "A06";
  f.report.candidates[0].objective = f.plan.objective;
  f.report.candidates[0].prefer_high_deduction_mode = false;
  adjustments = planning_review_adjustments(f.plan, f.report);
  // Index 0 exists because the second candidate is still 50000 below the plan's tax and keeps its
  // own adjustment.
  EXPECT_EQ(adjustments[0].title.find("一键应用帕累托"), std::string::npos);

  // Ratio at 0.92, no sensitivity, or a first sensitivity of another rerun: no +5 %.
  Fixture h;
  // The limit itself is already excluded; the two adjustments that remain come from the
  // candidates.
  h.plan.overall_internal_ratio = 0.92;
  EXPECT_EQ(planning_review_adjustments(h.plan, h.report).size(), 2u);
  // Put back to a ratio that allows the adjustment, so that the next check fails or passes on the
  // parameter text alone.
  h.plan.overall_internal_ratio = 0.5;
  h.report.shadow_prices[0].parameter = "分包/劳务/租赁专票税率模式切换 (9%/13% vs 3%/9%)";
  EXPECT_EQ(planning_review_adjustments(h.plan, h.report).size(), 2u);
  h.report.shadow_prices.clear();
  EXPECT_EQ(planning_review_adjustments(h.plan, h.report).size(), 2u);
  EXPECT_TRUE(planning_review_adjustments(h.plan, AlgorithmicOptimizationReport{}).empty());
}

// [SECTION] Review by the local engine

TEST(ReviewLocal, TextsOfTheLocalEngine) {
  const Fixture f;
  // Without endpoints no attempt is made, so the log is empty and no endpoint or model is named.
  const AiPlanningReviewResult r = run_ai_planning_review_with_failover({}, f.plan, f.report);
  EXPECT_EQ(r.status, "ALGO_FALLBACK");
  EXPECT_FALSE(r.endpoint_name);
  EXPECT_FALSE(r.model_name);
  EXPECT_TRUE(r.attempts.empty());
  // The recommendation follows the candidate of rank 1, not the plan's own contractor A06.
  EXPECT_EQ(r.recommended_objective_code, "TAX_MIN");
  EXPECT_EQ(r.recommended_main_contractor_code, "A11");
  // The differences are taken against the plan: 310.00 - 300.00 = +10.00 for the margin and 100.00
  // - 98.00 = +2.00 for the tax saving.
  EXPECT_EQ(r.executive_summary,
            "【内部帕累托运筹求解器诊断（已遍历 12 组主包×目标×税率矩阵，筛出 3 组帕累托最优解）】\n"
            "当前主包【A06 岚序建工集团有限公司】方案下，集团 L2 合并总税负现金流为 100.00 万（综合税负率 "
            "3.21%），激活存量留抵 "
            "50.00 万，L2 穿透净余量 300.00 万。\n"
            "运筹参数差分寻优显示：若采用帕累托 #1 方案【A11 岚序钢构科技有限公司 主包 + 税负现金最低 + 高抵扣专票链 "
            "(建材13%/设备13%/分包9%)】，可将集团 L2 穿透净余量优化至 310.00 万（差额 +10.00 万），L2 "
            "综合税负现金流调整至 98.00 "
            "万（节税 +2.00 万），且 9 家集中往来主体承接占比达 48%。");
  EXPECT_THAT(r.why_recommended, ElementsAre("【子项目系统内承接比例 +5% 参数差分边际效应】比例说明"));
  ASSERT_EQ(r.findings.size(), 3u);
  // B02 comes before A09 and X99 is missing, unlike in the snapshot; 123456 is rounded to 12.35 万.
  EXPECT_EQ(
      r.findings[0],
      (AiFinding{"INFO", "进项留抵税盾", "系统内本方案模拟消化存量留抵 50.00 万元（非正式税额）",
                 "实时主体留抵基线：B02 简阳 1.00万元；A09 岩土 12.35万元；数据来源="
                 "InternalEntitySnapshot/fnv1a64:0000000000000001/n=26（本次传入 InternalEntity/本机数据库读取快照）。"
                 "本次主包内部进项测算 123.00 万元；仅为规划模拟，不代表已认证发票或可以直接申报。"}));
  EXPECT_EQ(r.findings[1], (AiFinding{"WARN", "四流合一与稽查风控", "税务合规门禁自动校验", "【四流合一预警】示例"}));
  EXPECT_EQ(r.findings[2].severity, "INFO");
  EXPECT_EQ(r.actionable_adjustments.size(), 3u);
  // Only the start is pinned, so the rest of the reasoning text may change without breaking this
  // test.
  EXPECT_THAT(r.reasoning_text, testing::StartsWith("本地 Tarnel 网关(3425) 未启动或模型不可达"));

  // With no candidates the recommendation falls back to the plan's contractor A06 and a balanced
  // objective, and the summary shrinks to one fixed sentence.
  const auto none = run_ai_planning_review_with_failover({}, f.plan, AlgorithmicOptimizationReport{});
  EXPECT_EQ(none.recommended_objective_code, "BALANCED");
  EXPECT_EQ(none.recommended_main_contractor_code, "A06");
  EXPECT_EQ(none.executive_summary, "已完成内部运筹计算。");

  planner::NewProjectPlanResponse bare = f.plan;
  // Replaces the whole snapshot, so neither of the two requested codes is present and the fixed
  // text for no data is returned.
  bare.entity_carryover_snapshot = {{"Z1", "无关", 1.0}};
  EXPECT_EQ(describe_entity_carryover_snapshot(bare, {"B01", "A09"}), "本轮无可用主体留抵快照");
}

// [SECTION] Review by a model

TEST(ReviewModel, FailoverLogAndReplyParsing) {
  const Fixture f;
  struct Case {
    const char* what;
    std::string reply;
    std::string objective, main_contractor, summary;
    std::vector<std::string> why;
    std::vector<AiFinding> findings;
  };
  // Longer than the 360 characters kept in the summary, so the free text case shows the cut.
  const std::string long_text(400, 'x');
  // The first reply shows that codes and severities are upper-cased, a present but empty summary
  // stays empty, the number 3 is dropped from the reasons, and a bare string finding gets default
  // fields. The second shows that a wrongly typed key is treated as absent instead of failing the
  // reply.
  const std::vector<Case> cases = {
      {"JSON with text around it",
       "前言 {\"recommended_objective_code\":\"tax_min\",\"recommended_main_contractor_code\":\"A01\","
       "\"executive_summary\":\"\",\"why_recommended\":[\"r1\",3,\"r2\"],"
       "\"findings\":[\"s\",{\"severity\":\"warn\",\"title\":\"T\",\"detail\":\"D\"}]} 后记",
       "TAX_MIN",
       "A01",
       "",
       {"r1", "r2"},
       {{"INFO", "税务筹划", "筹划建议", ""}, {"WARN", "税务筹划", "T", "D"}}},
      // clang-format off
      {"mistyped keys fall back", "{\"recommended_objective_code\":7,\"findings\":{}}", "BALANCED", "A06",
       "已完成新项目子项拆分与帕累托前沿税务审查。", {}, {}},
      {"free text", long_text, "BALANCED", "A06", std::string(360, 'x'),
       {"大模型返回了自由文本格式筹划建议，已结合内部帕累托运筹引擎结果联合展示"}, {}},
      // clang-format on
  };
  for (const Case& c : cases) {
    // A fresh server for each case keeps the reply queue and the request count from carrying over.
    FakeChatServer server;
    server.push(ScriptedReply::of(503, "busy"));
    server.push(ScriptedReply::of(200, chat_reply_body(c.reply)));
    const std::vector<AiModelEndpoint> endpoints{local_endpoint(server.base_url(), "One", 10),
                                                 local_endpoint(server.base_url(), "Two", 20),
                                                 local_endpoint(server.base_url(), "Three", 30)};
    const AiPlanningReviewResult r = run_ai_planning_review_with_failover(endpoints, f.plan, f.report);
    EXPECT_EQ(server.request_count(), 2u) << c.what;  // the third is never tried
    EXPECT_EQ(r.status, "OK") << c.what;
    EXPECT_EQ(r.endpoint_name, "Two");
    EXPECT_EQ(r.model_name, "auto/m-Two");
    // The raw reply is kept in full, even when it was parsed as JSON or cut for the summary.
    EXPECT_EQ(r.reasoning_text, c.reply);
    EXPECT_EQ(r.recommended_objective_code, c.objective) << c.what;
    EXPECT_EQ(r.recommended_main_contractor_code, c.main_contractor) << c.what;
    EXPECT_EQ(r.executive_summary, c.summary) << c.what;
    EXPECT_EQ(r.why_recommended, c.why) << c.what;
    EXPECT_EQ(r.findings, c.findings) << c.what;
    // Adjustments are computed locally from plan and report; the model's reply has no influence on
    // them.
    EXPECT_EQ(r.actionable_adjustments, planning_review_adjustments(f.plan, f.report));
    // The failure of "One" stays in the log although the review as a whole is OK.
    ASSERT_EQ(r.attempts.size(), 2u);
    EXPECT_EQ(r.attempts[0].status, "ERROR");
    EXPECT_EQ(r.attempts[0].endpoint_name, "One");
    EXPECT_EQ(r.attempts[0].endpoint_url, server.base_url());
    EXPECT_FALSE(r.attempts[0].message.empty());
    EXPECT_EQ(r.attempts[1].status, "SUCCESS");
    EXPECT_EQ(r.attempts[1].message, "推理成功 (" + std::to_string(r.attempts[1].elapsed_ms) + "ms)");
  }
}

TEST(ReviewModel, AttemptLogPerEndpointOutcome) {
  const Fixture f;
  for (const auto& o : testing_support::model_outcomes("自由文本建议")) {
    SCOPED_TRACE(o.what);
    const testing_support::ScriptedModel model(o);
    const AiPlanningReviewResult r = run_ai_planning_review_with_failover(model.ctx, model.endpoints, f.plan, f.report);
    const std::string url = "http://127.0.0.1:3425";
    if (o.answers) {
      EXPECT_EQ(r.status, "OK");
      EXPECT_EQ(r.reasoning_text, "自由文本建议");
      EXPECT_EQ(r.attempts, (std::vector<AiAttemptLog>{{"E", url, "auto/m-E", "SUCCESS", "推理成功 (37ms)", 37}}));
      continue;
    }
    AiPlanningReviewResult local = local_planning_review(f.plan, f.report);
    // An outcome without an endpoint makes no attempt, so its log must stay empty. A failed
    // attempt is logged with its reason and 0 ms.
    if (o.has_endpoint) local.attempts = {{"E", url, "auto/m-E", "ERROR", o.reason, 0}};
    // Compares the entire result, so a failing model may change nothing in the local review except
    // the log.
    EXPECT_EQ(r, local);
  }
}

TEST(ReviewModel, EveryEndpointFailingKeepsTheLogAndAnswersLocally) {
  const Fixture f;
  FakeChatServer server;
  // A default reply answers each request alike, so the test does not depend on how many are sent.
  server.set_default(ScriptedReply::of(500, "{}"));
  const AiPlanningReviewResult r =
      run_ai_planning_review_with_failover({local_endpoint(server.base_url(), "One", 10)}, f.plan, f.report);
  EXPECT_EQ(r.status, "ALGO_FALLBACK");
  ASSERT_EQ(r.attempts.size(), 1u);
  EXPECT_EQ(r.attempts[0].status, "ERROR");
  AiPlanningReviewResult local = local_planning_review(f.plan, f.report);
  // Copied from the result because message and elapsed time can vary between runs; all other
  // fields must equal the local review.
  local.attempts = r.attempts;
  EXPECT_EQ(r, local);
}

}  // namespace
}  // namespace ai
