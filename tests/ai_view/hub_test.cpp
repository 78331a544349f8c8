// The AI hub drawn headless over the real database, engine and search: its
// states, the two-column rule, sections A, C and D and their clicks.
#include "ai_view/hub.h"

#include <gtest/gtest.h>

#include "support/ai_page_harness.h"

namespace app::testing {
namespace {

// Unlike the endpoint pool's callback, this one passes the width on, because the hub picks its one
// or two columns from it.
const AiPageTest::Page kHub = [](QorvTaxPlannerApp& app, float width) {
  ai_view::render_page_ai_advisor_hub(app, width);
};

// The section titles serve twice: to tell whether a section is drawn and, through the label's
// position, where it stands. They must match the drawn text exactly.
constexpr const char kSectionA[] = "A. 组合枚举策略 自然语言一键智能立项与全域寻优";
constexpr const char kSectionC[] = "C. Velqua 双引擎筹划审查与一键调优";
constexpr const char kSectionD[] = "D. 新项目税务筹划 AI 顾问交互问答";
constexpr const char kSectionE[] = "E. 本地 Tarnel 网关 (3425) 与端点池";

class HubTest : public AiPageTest {};

// A review with two adjustments and three findings. Their order matters to the tests: the second
// adjustment is reached as button 1, and the last finding marks the lower end of section C.
AiPlanningReviewResult online_review() {
  AiPlanningReviewResult review;
  review.status = "OK";
  review.executive_summary = "建议切换主包。";
  ai::AiActionableAdjustment ratio;
  ratio.title = "内部承接比例 +5%";
  ratio.detail = "各子项目内部承接比例上调 5%";
  // A share, not a percentage: 0.05 is the +5% of the title.
  ratio.internal_ratio_delta = 0.05;
  ai::AiActionableAdjustment mode;
  mode.title = "切换简易抵扣链";
  mode.detail = "非材料包改为简易计税";
  mode.prefer_high_deduction_mode = false;
  review.actionable_adjustments = {ratio, mode};
  // The first three texts of a finding form its label: WARN, 容量 and 容量接近饱和 become "[WARN · 容量]
  // 容量接近饱和".
  review.findings = {{"INFO", "留抵", "消化存量留抵", "说明"},
                     {"WARN", "容量", "容量接近饱和", "注意"},
                     {"CRITICAL", "四流合一", "合同流缺失", "必须补齐"}};
  return review;
}

TEST_F(HubTest, WithoutAPlanOnlyTheEmptyStateAndTheJobBanner) {
  QorvTaxPlannerApp& a = app();
  a.current_plan.reset();
  // The job does nothing and may return at once. The banner is still expected, because
  // finish_jobs() is not called before the draw and the result has not been taken up.
  a.enqueue_job(JobKind::Qa, [](const std::atomic<bool>&) { return JobResult{QaAnswerDone{}}; });
  draw(kHub, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "AI 后台任务正在进行；可以从全局状态横幅取消，继续编辑会自动令旧结果失效。"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无 AI 协同分析底稿"));
  EXPECT_FALSE(shows(WidgetKind::Card, "内部运筹遍历候选方案数"));
  EXPECT_FALSE(shows(WidgetKind::Label, kSectionA));
}

TEST_F(HubTest, APlanWithoutAReportShowsNoCards) {
  QorvTaxPlannerApp& a = app();
  // The plan stays and only the report goes, which leads to a different empty state from the one
  // without a plan. No job is queued, so the banner must be absent as well.
  a.optimization_report.reset();
  draw(kHub, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无组合枚举候选"));
  EXPECT_FALSE(shows(WidgetKind::Card, "内部运筹遍历候选方案数"));
  EXPECT_FALSE(shows(WidgetKind::Banner, "AI 后台任务正在进行；可以从全局状态横幅取消，继续编辑会自动令旧结果失效。"));
}

TEST_F(HubTest, AReportWithoutCandidatesStillDrawsEverySection) {
  QorvTaxPlannerApp& a = app();
  // The report itself stays, only its list is emptied: the page must not stop early as it does
  // without a report, nor rely on a first candidate.
  a.optimization_report->candidates.clear();
  draw(kHub, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "当前无可行帕累托候选，请核对法人资格、容量和子项目分配比例。"));
  EXPECT_TRUE(shows(WidgetKind::Label, a.current_plan->main_contractor_name))
      << "KPI card 2 names the plan's contractor";
  // Without a candidate there is nothing to compare with the current contractor, so the difference
  // reads zero.
  EXPECT_TRUE(shows(WidgetKind::Label, "相对当前主包潜在模拟差额 +0.00 万"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "没有可应用的候选方案"));
  EXPECT_EQ(count(WidgetKind::Button, "应用方案"), 0u);
  EXPECT_TRUE(shows(WidgetKind::Label, "帕累托秩")) << "the header row stays";
  for (const char* title : {kSectionA, kSectionC, kSectionD, kSectionE}) EXPECT_TRUE(shows(WidgetKind::Label, title));
}

TEST_F(HubTest, FullReportShowsTheCardsTheCandidatesAndTheReview) {
  QorvTaxPlannerApp& a = app();
  a.planning_review = online_review();
  draw(kHub, 1200.0f);
  for (const char* caption :
       {"内部运筹遍历候选方案数", "帕累托 #1 模拟推荐主包法人", "模拟动用存量留抵额", "当前协同推理模式"}) {
    EXPECT_TRUE(shows(WidgetKind::Card, caption)) << caption;
  }
  // A candidate row starts with one of two prefixes. Neither is the beginning of the other, so no
  // row is counted twice and the sum must equal the number of candidates.
  const std::size_t rows = count_starting(WidgetKind::Label, "★ 前沿 #") + count_starting(WidgetKind::Label, "候选 #");
  EXPECT_EQ(rows, a.optimization_report->candidates.size());
  EXPECT_TRUE(shows(WidgetKind::Label, "● 在线大模型协同推理：AI ()"));
  // One button for each of the two adjustments in online_review().
  EXPECT_EQ(count(WidgetKind::Button, "一键调优"), 2u);
  EXPECT_TRUE(shows(WidgetKind::Label, "[WARN · 容量] 容量接近饱和"));
  EXPECT_TRUE(shows(WidgetKind::Label, "[CRITICAL · 四流合一] 合同流缺失"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "尚无问答回复"));
}

TEST_F(HubTest, CAndDStandSideBySideFrom900) {
  QorvTaxPlannerApp& a = app();
  a.planning_review = online_review();
  // The two sides of the limit: 899 must still give one column, 900 already two.
  for (float width : {899.0f, 900.0f}) {
    // The widgets are looked up again after each draw, since positions from the other width would
    // say nothing about this one.
    draw(kHub, width);
    const RecordedWidget& c = get(WidgetKind::Label, kSectionC);
    const RecordedWidget& d = get(WidgetKind::Label, kSectionD);
    const RecordedWidget& e = get(WidgetKind::Label, kSectionE);
    if (width < 900.0f) {
      EXPECT_FLOAT_EQ(d.min.x, c.min.x);
      // In one column D has to clear all of C, so it is measured against the bottom of C's last
      // finding rather than against C's title.
      EXPECT_GT(d.min.y, get(WidgetKind::Label, "[CRITICAL · 四流合一] 合同流缺失").max.y);
    } else {
      EXPECT_GT(d.min.x, c.min.x + 400.0f);
      // The columns start at the same height, with one pixel allowed for rounding.
      EXPECT_NEAR(d.min.y, c.min.y, 1.0f);
    }
    EXPECT_FLOAT_EQ(e.min.x, d.min.x) << "E stays below D";
    EXPECT_GT(e.min.y, d.max.y);
  }
}

TEST_F(HubTest, AnAdjustmentAppliesAndEmptiesTheReview) {
  QorvTaxPlannerApp& a = app();
  a.planning_review = online_review();
  draw(kHub, 1200.0f);
  // Button 1 is the second adjustment, the one that sets prefer_high_deduction_mode to false.
  ASSERT_TRUE(click_nth(WidgetKind::Button, "一键调优", 1, kHub, 1200.0f));
  EXPECT_EQ(a.status_message, "已一键应用筹划调优动作：切换简易抵扣链");
  for (const SubProjectInput& p : a.sub_projects) {
    // The adjustment is meant for packages other than material, so material ones are left out of
    // the check.
    if (p.category != domain::SubProjectCategory::Material) {
      EXPECT_FALSE(p.prefer_high_deduction_mode) << p.id;
    }
  }
  // Applying an adjustment changes the input the review was based on, so a new review is started
  // without a further click.
  EXPECT_TRUE(a.jobs.is_running(JobKind::Review));
  // The new review is not finished before this draw, so the page shows the state in between: the
  // old result gone, section C still there with no buttons to apply.
  draw(kHub, 1200.0f);
  EXPECT_FALSE(shows(WidgetKind::Label, "● 在线大模型协同推理：AI ()"));
  EXPECT_EQ(count(WidgetKind::Button, "一键调优"), 0u);
  EXPECT_TRUE(shows(WidgetKind::Label, kSectionC));
  EXPECT_TRUE(shows(WidgetKind::Label, "确定性枚举求解（未调用模型）")) << "card 4 without a review";
}

TEST_F(HubTest, DraftingButtonsAndExamples) {
  QorvTaxPlannerApp& a = app();
  draw(kHub, 1200.0f);
  EXPECT_TRUE(
      shows(WidgetKind::Input,
            "例如：新接天府新区一宗 1.2 "
            "亿元重型装配式钢构厂房总包项目，钢材采购占比高，希望最大化消化集团内部存量留抵税额并收敛集中往来风险..."));
  // An example does two things in one click: it fills the text field with a longer description
  // than its caption and submits the job.
  ASSERT_TRUE(click(WidgetKind::Button, "7500万跨省市政管廊 (异地2%预缴+集中往来)", kHub, 1200.0f));
  EXPECT_EQ(a.nl_project_text,
            "重庆双城经济圈跨省市政道路及地下综合管廊工程，合同总额7500万元，异地施工需优先控制集中往来风险");
  EXPECT_TRUE(a.jobs.is_running(JobKind::Project));
  EXPECT_EQ(a.status_message, "自然语言立项已提交后台；未批准外发时仅使用确定性解析");

  // Cancelled first, so the last check of this test speaks about the blank text and not about the
  // job the example started.
  a.cancel_job(JobKind::Project);
  // Only spaces: the text is not empty as a string, yet it must be refused like an empty one.
  a.nl_project_text = "   ";
  ASSERT_TRUE(click(WidgetKind::Button, "✦ AI 一键拆解并应用最优方案", kHub, 1200.0f));
  EXPECT_EQ(a.status_message, "请输入工程描述");
  EXPECT_FALSE(a.jobs.is_running(JobKind::Project));
}

TEST_F(HubTest, QuestionsPresetsAndTheAnswer) {
  QorvTaxPlannerApp& a = app();
  draw(kHub, 1200.0f);
  // A preset fills the question field and sends it at once, without the send button.
  ASSERT_TRUE(click(WidgetKind::Button, "13%干租与9%湿租哪个划算？", kHub, 1200.0f));
  EXPECT_EQ(a.ai_question, "13%干租与9%湿租哪个划算？");
  EXPECT_TRUE(a.jobs.is_running(JobKind::Qa));
  EXPECT_EQ(a.status_message, "问答已提交后台");
  // The answer reaches the page only once the job is finished, and a new draw is needed to see it.
  finish_jobs();
  draw(kHub, 1200.0f);
  EXPECT_FALSE(shows(WidgetKind::EmptyState, "尚无问答回复"));
  EXPECT_TRUE(shows(WidgetKind::Label, "响应来源：本地"));
  EXPECT_TRUE(shows(WidgetKind::Label, "答"));

  ASSERT_TRUE(click(WidgetKind::Button, "↻ 重新审查", kHub, 1200.0f));
  EXPECT_TRUE(a.jobs.is_running(JobKind::Review));
  // The review started just above has not been finished, so this shows that a running review does
  // not keep a question from starting.
  ASSERT_TRUE(click(WidgetKind::Button, "发送提问 ->", kHub, 1200.0f));
  EXPECT_TRUE(a.jobs.is_running(JobKind::Qa));
}

}  // namespace
}  // namespace app::testing
