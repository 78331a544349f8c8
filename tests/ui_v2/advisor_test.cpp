// The advisor page drawn headless over the real database: the banner, each
// tab at the widths where it changes, the connectivity check and its
// figures, and the hub inside its sections.
#include "ui_v2/advisor_v2.h"

#include <gtest/gtest.h>

#include "support/ai_page_harness.h"
#include "ui_style/areas.h"

namespace app::testing {
namespace {

// Shared by draw() and click(), so a click acts on the same page, at the width given, as the one
// the test looked at.
const AiPageTest::Page kPage = [](QorvTaxPlannerApp& app, float width) { ui_v2::advisor_v2(app, width); };

constexpr const char kReviewHub[] = "打开原版高级 AI 协同中心（包含提示词配置）";
constexpr const char kEndpointHub[] = "打开完整端点配置与 API Key 凭证管理（高级视图）";
constexpr const char kNoRisk[] = "• 未检出异常合规风险，主要税负与主体拆分比率均在预设健康区间内。";

class AdvisorPageTest : public AiPageTest {};

TEST_F(AdvisorPageTest, TheBannerLeadsToTheDataAgentPage) {
  QorvTaxPlannerApp& a = app();
  draw(kPage, 1100.0f);
  for (const char* tab : {"AI 方案审查", "筹划智能问答", "模型网关与端点池"})
    EXPECT_TRUE(shows(WidgetKind::Button, tab));
  ASSERT_TRUE(click(WidgetKind::Button, "✦ 前往全域智能问数工作台 →", kPage, 1100.0f));
  EXPECT_EQ(a.page, NavPage::DataAgent);
}

// The two widths sit on either side of the limit. The review is filled in beforehand, so a summary
// missing at 839 is due to the width and not to a missing result. The click at 839 then shows that
// the narrow layout can still start a review.
TEST_F(AdvisorPageTest, ReviewTabBelow840OnlyHasItsHeaderAndAPlainButton) {
  QorvTaxPlannerApp& a = app();
  a.planning_review = ai::local_planning_review(*a.current_plan, *a.optimization_report);
  for (float width : {839.0f, 840.0f}) {
    draw(kPage, width);
    const bool wide = width >= 840.0f;
    EXPECT_TRUE(shows(WidgetKind::Label, "AI 审查控制台"));
    EXPECT_TRUE(shows(WidgetKind::Button, "发起当前方案 AI 审查"));
    EXPECT_EQ(shows(WidgetKind::Label, "审查执行摘要"), wide) << width;
    EXPECT_EQ(shows(WidgetKind::Label, "深度推理链与依据"), wide) << width;
    EXPECT_EQ(shows(WidgetKind::Button, kReviewHub), wide) << width;
  }
  ASSERT_TRUE(click(WidgetKind::Button, "发起当前方案 AI 审查", kPage, 839.0f));
  EXPECT_EQ(a.status_message, "AI 审查已提交后台；可点击取消");
}

// Goes through three states of the same tab: no review with its two hints, a review with six
// reasons of which the first four appear, and a review whose reasons were cleared. The no-risk
// line belongs to the last state and must not stand beside reasons.
TEST_F(AdvisorPageTest, ReviewTabShowsAtMostFourReasonsOrTheNoRiskLine) {
  QorvTaxPlannerApp& a = app();
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "提示: 尚未运行审查。点击上方按钮后将调用已配置的模型端点。"));
  EXPECT_TRUE(shows(WidgetKind::Label, "完成审查后，此处将呈现大模型给出的深度推理依据与税务政策引文。"));

  AiPlanningReviewResult review;
  review.status = "ALGO_FALLBACK";
  review.executive_summary = "摘要";
  review.reasoning_text = "推理过程";
  for (int i = 1; i <= 6; ++i) review.why_recommended.push_back("理由" + std::to_string(i));
  a.planning_review = review;
  draw(kPage, 1100.0f);
  EXPECT_EQ(count_starting(WidgetKind::Label, "• 理由"), 4u);
  EXPECT_TRUE(shows(WidgetKind::Label, "• 理由4"));
  EXPECT_FALSE(shows(WidgetKind::Label, "• 理由5"));
  EXPECT_TRUE(shows(WidgetKind::Label, "推理过程"));
  EXPECT_FALSE(shows(WidgetKind::Label, kNoRisk));

  a.planning_review->why_recommended.clear();
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, kNoRisk));

  // Both cards stretch to the taller one.
  const auto cards = all_of(WidgetKind::Card, "v2_card");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_NEAR(cards[0].max.y - cards[0].min.y, cards[1].max.y - cards[1].min.y, 1.0f);
}

// The two hub sections keep separate open states. Opening the one in the review tab leaves the
// endpoint section closed, so switching to tab 2 must not show the hub's content there.
TEST_F(AdvisorPageTest, TheHubOpensInsideTheReviewTab) {
  QorvTaxPlannerApp& a = app();
  draw(kPage, 1100.0f);
  EXPECT_FALSE(shows(WidgetKind::Label, "A. 组合枚举策略 自然语言一键智能立项与全域寻优"));
  ASSERT_TRUE(click(WidgetKind::Button, kReviewHub, kPage, 1100.0f));
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "A. 组合枚举策略 自然语言一键智能立项与全域寻优"));
  EXPECT_TRUE(ui_style::ext::section_open(ui_v2::kReviewHubSection));
  EXPECT_FALSE(ui_style::ext::section_open(ui_v2::kEndpointHubSection));
  a.advisor_tab = 2;
  draw(kPage, 1100.0f);
  EXPECT_FALSE(shows(WidgetKind::Label, "A. 组合枚举策略 自然语言一键智能立项与全域寻优")) << "its own section";
}

// The click only queues the question, so the answer can appear after finish_jobs() and another
// draw. The disclaimer has to be there both before and after an answer.
TEST_F(AdvisorPageTest, QuestionTabAnswerAndNotice) {
  QorvTaxPlannerApp& a = app();
  a.advisor_tab = 1;
  draw(kPage, 1100.0f);
  EXPECT_FALSE(shows(WidgetKind::Label, "AI 专家回复:"));
  EXPECT_TRUE(shows(WidgetKind::Label, "声明: AI 答复仅作为政策与实务参考，不可代替集团法务及正式财税申报审计签章。"));
  ASSERT_TRUE(click(WidgetKind::Button, "提交向 AI 提问", kPage, 1100.0f));
  EXPECT_EQ(a.status_message, "问答已提交后台");
  finish_jobs();
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "AI 专家回复:"));
  EXPECT_TRUE(shows(WidgetKind::Label, "答"));
  EXPECT_TRUE(shows(WidgetKind::Label, "声明: AI 答复仅作为政策与实务参考，不可代替集团法务及正式财税申报审计签章。"));
}

// The default pool has four endpoints, three of them enabled. The test follows one check from the
// waiting rows over the running state to the figures.
TEST_F(AdvisorPageTest, EndpointTabWithTheDefaultPool) {
  QorvTaxPlannerApp& a = app();
  a.advisor_tab = 2;
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Badge, "已启用 3 个"));
  EXPECT_TRUE(shows(WidgetKind::Label, "另有 1 个已停用端点，本次测试已自动跳过。"));
  EXPECT_EQ(count(WidgetKind::Label, "待探测"), 3u);
  EXPECT_TRUE(get(WidgetKind::Button, "检查连接状态").enabled);
  EXPECT_TRUE(shows(WidgetKind::Button, kEndpointHub));

  // The probe is replaced before the click that starts the job. Only endpoint 1 answers, which
  // gives the one online and two failed endpoints expected at the end.
  a.mutable_services().probe_endpoint = [](const AiModelEndpoint& e) {
    return std::make_pair(e.id == 1, e.id == 1 ? std::string("在线可用 (9ms)") : std::string("未就绪: 拒绝连接"));
  };
  // An old result and an old time are planted so the checks after the click can tell that a new
  // run clears both at once, before any probe has answered.
  a.probe_results[4] = {false, "旧结果"};
  a.last_probe_at = "2026-03-18 09:00:00";
  ASSERT_TRUE(click(WidgetKind::Button, "重新检查连通性", kPage, 1100.0f));
  EXPECT_EQ(a.status_message, "正在检查 3 个模型端点的连接…");
  EXPECT_TRUE(a.probe_results.empty());
  EXPECT_FALSE(a.last_probe_at.has_value());
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "正在探测 3 个端点响应延时，请稍候…"));
  // Three enabled endpoints and the status row make four.
  EXPECT_EQ(gui.count(WidgetKind::Spinner), 4u) << "the status row and every endpoint row";
  EXPECT_FALSE(get(WidgetKind::Button, "检查连接状态").enabled);

  finish_jobs();
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "探测完成: 1 个端点在线 · 2 个异常"));
  EXPECT_TRUE(shows(WidgetKind::Label, "最近探测时间: " + *a.last_probe_at));
  EXPECT_EQ(count(WidgetKind::Label, "连接正常"), 1u);
  EXPECT_EQ(count(WidgetKind::Label, "连接失败"), 2u);
  EXPECT_TRUE(shows(WidgetKind::Label, "在线可用 (9ms)"));
  EXPECT_TRUE(shows(WidgetKind::Button, "重新检查连通性"));
}

// The failed result belongs to endpoint 4, which is disabled, so the banner counts three online
// and no failures. With a single result for endpoint 2 the banner counts just that one, and the
// remaining two enabled endpoints go back to waiting.
TEST_F(AdvisorPageTest, AProbeOfTheWholePoolCountsOnlyTheEnabledEndpoints) {
  QorvTaxPlannerApp& a = app();
  a.advisor_tab = 2;
  a.probe_results = {{1, {true, "在线"}}, {2, {true, "在线"}}, {3, {true, "在线"}}, {4, {false, "未配置凭证"}}};
  a.last_probe_at = "2026-03-18 09:00:00";
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "探测完成: 3 个端点在线 · 0 个异常"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "已完成"));

  // One tested endpoint: one result, the others waiting.
  a.probe_results = {{2, {false, "未就绪"}}};
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "探测完成: 0 个端点在线 · 1 个异常"));
  EXPECT_EQ(count(WidgetKind::Label, "待探测"), 2u);
}

// The check is refused in two places. The button is disabled, and calling the method directly also
// starts no job and says so in the status message.
TEST_F(AdvisorPageTest, WithoutEnabledEndpointsTheCheckIsOff) {
  QorvTaxPlannerApp& a = app();
  a.advisor_tab = 2;
  for (AiModelEndpoint& e : a.ai_endpoints) e.enabled = false;
  draw(kPage, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Badge, "已启用 0 个"));
  EXPECT_TRUE(shows(WidgetKind::Banner, "尚无已启用的模型端点，请在下方高级设置中启用。"));
  EXPECT_FALSE(get(WidgetKind::Button, "检查连接状态").enabled);
  a.check_enabled_endpoints_v2();
  EXPECT_EQ(a.status_message, "没有已启用的模型端点，无需检查");
  EXPECT_FALSE(a.jobs_running());
}

}  // namespace
}  // namespace app::testing
