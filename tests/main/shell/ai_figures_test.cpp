// The figures and labels the AI pages compute before drawing.
#include "main/shell/ai_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "domain/endpoint.h"
#include "support/shell_fakes.h"
#include "ui_style/palette.h"

namespace app {
namespace {

using testing::Harness;

// Puts the process-wide palette flag back to dark after each test of the fixture, even when the
// body ends early on a fatal assertion. Without it a test that switches to light would change the
// colours seen by tests that run later in the same process.
class PaletteGuard : public ::testing::Test {
 protected:
  void TearDown() override { ui_style::ACTIVE_LIGHT = false; }
};

// Fills only the identity fields. Rank, saving, tax and the Pareto flag keep their defaults, so a
// test that depends on one of them sets it itself.
ai::ParetoCandidateSolution candidate(std::string code, PlanningObjective objective, bool mode) {
  ai::ParetoCandidateSolution c;
  c.main_contractor_code = std::move(code);
  c.main_contractor_name = "某建工";
  c.objective = objective;
  c.prefer_high_deduction_mode = mode;
  return c;
}

TEST(HubKpiTest, CardsFromPlanReportAndReview) {
  NewProjectPlanResponse plan;
  plan.main_contractor_name = "岚序建工集团有限公司";
  plan.total_carryover_digested = 611700.0;
  plan.effective_group_tax_burden_rate = 0.02049;
  AlgorithmicOptimizationReport report;
  report.enumerated_count = 8;
  report.pareto_count = 4;

  // Without candidates: the plan's main contractor and a difference of 0.
  auto specs = hub_kpi_specs(plan, report, std::nullopt);
  // The four cards are addressed by position, so changing their order breaks these checks even
  // when every text is still right.
  EXPECT_EQ(specs[0].value, "8 组");
  EXPECT_EQ(specs[0].hint, "枚举非支配筛出 4 组前沿");
  EXPECT_EQ(specs[1].value, "岚序建工集团有限公司");
  EXPECT_EQ(specs[1].hint, "相对当前主包潜在模拟差额 +0.00 万");
  // Amounts are held in yuan and shown in units of 10,000 with two decimals: 611700 / 10000 =
  // 61.17.
  EXPECT_EQ(specs[2].value, "61.17 万");
  // The rate is a fraction shown as a percentage with one decimal: 0.02049 is 2.049 %, which
  // rounds to 2.0 %.
  EXPECT_EQ(specs[2].hint, "L2 集团模型税负率 2.0%");
  EXPECT_EQ(specs[3].value, "确定性枚举求解（未调用模型）");
  EXPECT_EQ(specs[3].hint, "确定性计算 + 参数扰动方案筛选");

  // A saving of 60200 shows as +6.02. A negative saving and a NaN both come out as +0.00, so the
  // card does not present a loss as a gain; infinity keeps the plus sign but gets the
  // invalid-amount text instead of a number.
  struct Case {
    double saving;
    const char* hint;
  } cases[] = {{60200.0, "相对当前主包潜在模拟差额 +6.02 万"},
               {-5000.0, "相对当前主包潜在模拟差额 +0.00 万"},
               {std::nan(""), "相对当前主包潜在模拟差额 +0.00 万"},
               {std::numeric_limits<double>::infinity(), "相对当前主包潜在模拟差额 +— 金额无效"}};
  for (const Case& c : cases) {
    // Once the report holds a candidate, its code and name take the place of the plan's contractor
    // name, and its saving feeds the hint.
    report.candidates = {candidate("A11", PlanningObjective::TaxMin, true)};
    report.candidates[0].tax_saving_vs_current = c.saving;
    specs = hub_kpi_specs(plan, report, std::nullopt);
    EXPECT_EQ(specs[1].value, "A11 · 某建工");
    EXPECT_EQ(specs[1].hint, c.hint) << c.saving;
  }

  AiPlanningReviewResult review;
  review.status = "ALGO_FALLBACK";
  // A review that fell back to the algorithm gets the same label as no review at all. The model
  // name appears once the status is OK.
  EXPECT_EQ(hub_kpi_specs(plan, report, review)[3].value, "确定性枚举求解（未调用模型）");
  review.status = "OK";
  review.model_name = "deepseek-chat";
  EXPECT_EQ(hub_kpi_specs(plan, report, review)[3].value, "deepseek-chat");
}

// The same calls give other colours as soon as the flag changes, because the palette is read when
// the figures are computed. Specs kept from before a theme switch would therefore hold the old
// accents and have to be computed again.
TEST_F(PaletteGuard, KpiAccentsAndFindingColoursFollowThePalette) {
  struct Case {
    bool light;
    ui_style::Color teal, green, amber, blue_grey, red, cyan;
  } cases[] = {
      {false, ui_style::rgb(0x44B5AA), ui_style::rgb(0x43B38B), ui_style::rgb(0xE5B15E), ui_style::rgb(0x96A7D3),
       ui_style::rgb(0xE7898B), ui_style::rgb(0x6AB2BF)},
      {true, ui_style::rgb(0x146F6B), ui_style::rgb(0x117D62), ui_style::rgb(0x9F641E), ui_style::rgb(0x5E609C),
       ui_style::rgb(0xAC404F), ui_style::rgb(0x206D88)},
  };
  for (const Case& c : cases) {
    ui_style::ACTIVE_LIGHT = c.light;
    const auto specs = hub_kpi_specs(NewProjectPlanResponse{}, AlgorithmicOptimizationReport{}, std::nullopt);
    EXPECT_EQ(specs[0].accent, c.teal);
    EXPECT_EQ(specs[1].accent, c.green);
    EXPECT_EQ(specs[2].accent, c.amber);
    EXPECT_EQ(specs[3].accent, c.blue_grey);
    EXPECT_EQ(finding_colour("WARN"), c.amber);
    EXPECT_EQ(finding_colour("CRITICAL"), c.red);
    // Severity is matched exactly: another case or a trailing blank is enough to miss WARN and
    // CRITICAL and land on the default cyan, as an empty string does.
    for (const char* other : {"INFO", "warn", "Critical", "", "WARN "})
      EXPECT_EQ(finding_colour(other), c.cyan) << other;
  }
}

// The limit is inclusive: 900 already gives two columns, 899 still one.
TEST(HubLayoutTest, TwoColumnsFrom900) {
  EXPECT_EQ(hub_column_count(899.0f), 1);
  EXPECT_EQ(hub_column_count(900.0f), 2);
}

TEST(ReviewHeadlineTest, ModelOrLocalEngine) {
  AiPlanningReviewResult review;
  review.status = "OK";
  // With both names empty the endpoint falls back to "AI", while the model has no substitute and
  // leaves empty parentheses.
  EXPECT_EQ(review_headline(review), "● 在线大模型协同推理：AI ()");
  review.endpoint_name = "Tarnel 极速推理";
  review.model_name = "auto/deepseek-v4.1-flash";
  EXPECT_EQ(review_headline(review), "● 在线大模型协同推理：Tarnel 极速推理 (auto/deepseek-v4.1-flash)");
  // The status comparison is case-sensitive. Lower-case "ok" counts as offline, and the headline
  // then ignores the endpoint and model names that are still set.
  review.status = "ok";
  EXPECT_FALSE(review_is_online(review));
  EXPECT_EQ(review_headline(review), "● 内置帕累托运筹 + 参数差分灵敏度引擎直出（可随时接入本地/DeepSeek）");
}

TEST(CandidateLabelsTest, RankTaxAndCurrentRow) {
  ai::ParetoCandidateSolution c = candidate("A06", PlanningObjective::TaxMin, true);
  c.rank = 3;
  EXPECT_EQ(candidate_rank_text(c), "候选 #3");
  c.is_pareto_optimal = true;
  // The Pareto flag changes only the prefix; the rank number stays 3.
  EXPECT_EQ(candidate_rank_text(c), "★ 前沿 #3");
  c.l2_total_group_tax_cash = 1112700.0;
  c.effective_group_tax_burden_rate = 0.01987;
  // 1112700 / 10000 = 111.27, and 0.01987 is 1.987 %, rounded to 2.0 %.
  EXPECT_EQ(candidate_group_tax_text(c), "111.27 万 (2.0%)");
  EXPECT_EQ(percent_text(0.474), "47.4%");

  // The deduction mode is not compared; code and objective are, exactly.
  EXPECT_TRUE(candidate_is_current(c, "A06", PlanningObjective::TaxMin));
  EXPECT_TRUE(
      candidate_is_current(candidate("A06", PlanningObjective::TaxMin, false), "A06", PlanningObjective::TaxMin));
  EXPECT_FALSE(candidate_is_current(c, "a06", PlanningObjective::TaxMin));
  EXPECT_FALSE(candidate_is_current(c, "A06 ", PlanningObjective::TaxMin));
  EXPECT_FALSE(candidate_is_current(c, "A06", PlanningObjective::Balanced));
}

// From a width of 900 the list takes a quarter of the page, capped at 290, and the chat gets the
// rest less a gap of 16: 1000 gives 250 and 1000 - 250 - 16 = 734, while 2000 would give 500 but
// is capped, leaving 1694. Below 900 the list width is 0 and the chat has the full width.
TEST(AgentLayoutTest, ListAndChatWidths) {
  struct Case {
    float width;
    bool two;
    float list;
    float chat;
  } cases[] = {
      {899.0f, false, 0.0f, 899.0f},    {900.0f, true, 225.0f, 659.0f}, {1000.0f, true, 250.0f, 734.0f},
      {2000.0f, true, 290.0f, 1694.0f}, {600.0f, false, 0.0f, 600.0f},
  };
  for (const Case& c : cases) {
    const AgentPageLayout l = agent_page_layout(c.width);
    EXPECT_EQ(l.two_columns, c.two) << c.width;
    EXPECT_FLOAT_EQ(l.list_width, c.list) << c.width;
    EXPECT_FLOAT_EQ(l.chat_width, c.chat) << c.width;
  }
}

TEST(AgentMessagesTest, RolesCardsAndSessionLines) {
  AgentChatMessage m;
  m.role = "user";
  EXPECT_TRUE(is_user_message(m));
  m.role = "User";
  EXPECT_FALSE(is_user_message(m));
  EXPECT_FALSE(shows_evidence_card(m));
  // Blanks, line breaks and the ideographic space U+3000 count as no content, so a card made up of
  // them is not shown.
  m.data_card = " \n\u3000";
  EXPECT_FALSE(shows_evidence_card(m));
  m.data_card = "【核验】";
  EXPECT_TRUE(shows_evidence_card(m));

  AgentChatSession s;
  s.message_count = 12;
  s.updated_at = "2026-03-18 09:41:55";
  EXPECT_EQ(agent_session_line(s), "12 条消息 · 2026-03-18 09:41:55");
  EXPECT_EQ(kAgentQuickTemplates[0].title, std::string("留抵税额 Top5"));
  EXPECT_EQ(kAgentQuickTemplates[7].title, std::string("高风险合规关注点"));
}

TEST(EndpointCheckTest, CountsOnlyTheEnabledEndpoints) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.ai_endpoints = domain::seed_default_ai_endpoints();
  EndpointCheckFigures f = endpoint_check_figures(app);
  EXPECT_EQ(f.enabled, 3u);
  EXPECT_EQ(f.disabled, 1u);
  EXPECT_EQ(f.online + f.failed, 0u);
  EXPECT_TRUE(f.can_check);
  EXPECT_FALSE(f.has_last_probe);

  // A probe of the whole pool: the disabled endpoint's failure is not counted.
  app.probe_results = {{1, {true, "在线"}}, {2, {false, "未就绪"}}, {4, {false, "未配置凭证"}}};
  app.last_probe_at = "2026-03-18 09:42:10";
  f = endpoint_check_figures(app);
  // Online and failed together can stay below enabled: three endpoints are enabled here, but one
  // of them has no probe result and is counted in neither figure.
  EXPECT_EQ(f.online, 1u);
  EXPECT_EQ(f.failed, 1u);
  EXPECT_TRUE(f.has_last_probe);

  // Nothing runs the job's body, so the probe is still under way when the figures are read. That
  // alone blocks a new check, since three endpoints are still enabled.
  app.enqueue_job(JobKind::Probe, [](const std::atomic<bool>&) { return JobResult{ProbeResultsDone{}}; });
  f = endpoint_check_figures(app);
  EXPECT_TRUE(f.probe_running);
  EXPECT_FALSE(f.can_check);

  for (AiModelEndpoint& e : app.ai_endpoints) e.enabled = false;
  // The probe is cancelled so that the refusal below can come only from having no enabled
  // endpoint, not from a running job.
  app.cancel_job(JobKind::Probe);
  f = endpoint_check_figures(app);
  EXPECT_EQ(f.enabled, 0u);
  EXPECT_EQ(f.disabled, 4u);
  EXPECT_FALSE(f.can_check);
}

TEST(EndpointCheckTest, TextsOfTheEndpointTab) {
  EndpointCheckFigures f;
  f.enabled = 3;
  f.disabled = 1;
  f.online = 2;
  f.failed = 0;
  const EndpointCheckTexts t = endpoint_check_texts(f);
  EXPECT_EQ(t.enabled_badge, "已启用 3 个");
  EXPECT_EQ(t.disabled_note, "另有 1 个已停用端点，本次测试已自动跳过。");
  EXPECT_EQ(t.probing, "正在探测 3 个端点响应延时，请稍候…");
  EXPECT_EQ(t.outcome, "探测完成: 2 个端点在线 · 0 个异常");
  EXPECT_EQ(last_probe_text("2026-03-18 09:42:10"), "最近探测时间: 2026-03-18 09:42:10");
}

TEST(EndpointCardTest, TitleAddressAndModel) {
  // Each row gives the endpoint's fields and then the three texts built from them. Separators and
  // brackets are fixed parts of the texts and stay when the fields are empty.
  struct Case {
    std::int32_t priority;
    const char* name;
    const char* model;
    const char* url;
    const char* notes;
    const char* title;
    const char* address;
    const char* model_text;
  } cases[] = {
      {1, "本机网关", "auto/hy4free", "http://127.0.0.1:3425/v1", "默认", "[优先级 1] 本机网关 · auto/hy4free",
       "地址：http://127.0.0.1:3425/v1  |  默认", "(auto/hy4free)"},
      // Negative priorities and empty fields are shown as they are.
      {-2, "", "", "", "", "[优先级 -2]  · ", "地址：  |  ", "()"},
  };
  for (const Case& c : cases) {
    AiModelEndpoint e;
    e.priority = c.priority;
    e.name = c.name;
    e.model_name = c.model;
    e.endpoint_url = c.url;
    e.notes = c.notes;
    EXPECT_EQ(endpoint_card_title(e), c.title);
    EXPECT_EQ(endpoint_address_text(e), c.address);
    EXPECT_EQ(endpoint_model_text(e), c.model_text);
  }
}

TEST(ReviewTextsTest, FindingTitleSourceAndScope) {
  ai::AiFinding finding;
  finding.severity = "WARN";
  finding.category = "留抵";
  finding.title = "留抵消化不足";
  EXPECT_EQ(finding_title(finding), "[WARN · 留抵] 留抵消化不足");
  EXPECT_EQ(answer_source_text("deepseek-chat"), "响应来源：deepseek-chat");
  ai::ShadowPriceSensitivity s;
  s.scope = "B 类法人";
  EXPECT_EQ(sensitivity_scope_text(s), "作用范围：B 类法人");
}

// Provider tags must match exactly, including case and blanks; an unknown tag gives an empty list,
// not a default. The order of the models is part of the result, because the vectors are compared
// element by element.
TEST(QuickModelsTest, ByExactProviderTag) {
  EXPECT_EQ(quick_models("local_tarnel"),
            (std::vector<std::string>{"auto/hy4free", "auto/deepseek-v4.1-flash", "auto/gpt-6.1-sol"}));
  EXPECT_EQ(quick_models("cloud_deepseek"), (std::vector<std::string>{"deepseek-chat", "deepseek-reasoner"}));
  EXPECT_TRUE(quick_models("Local_Tarnel").empty());
  EXPECT_TRUE(quick_models("local_tarnel ").empty());
  EXPECT_TRUE(quick_models("").empty());
}

}  // namespace
}  // namespace app
