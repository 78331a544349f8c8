// Section B drawn headless: the candidate table at narrow and wide widths,
// the current rows, the apply click and the sensitivity cards.
#include "ai_view/candidates.h"

#include <gtest/gtest.h>

#include "main/shell/ai_figures.h"
#include "support/ai_page_harness.h"
#include "support/sideways_areas.h"

namespace app::testing {
namespace {

// The report is dereferenced unchecked, so the app must already hold one when this is drawn. The
// width argument is ignored because the harness has applied it by then.
const AiPageTest::Page kSection = [](QorvTaxPlannerApp& app, float) {
  // The hub hands the section a copy of the report.
  const AlgorithmicOptimizationReport report = *app.optimization_report;
  // Drawing from the copy keeps the rows intact when a click on one of them changes the app's
  // report during the same frame.
  ai_view::draw_pareto_section(report, app);
};

constexpr const char kHint[] = "表格可水平滚动查看完整字段、长文本和右侧操作；鼠标悬停字段可查看完整内容。";

class CandidatesTest : public AiPageTest {};

ai::ParetoCandidateSolution candidate(std::uint64_t rank, std::string code, PlanningObjective objective, bool mode) {
  ai::ParetoCandidateSolution c;
  c.rank = rank;
  c.main_contractor_code = std::move(code);
  c.main_contractor_name = "某建工";
  c.objective = objective;
  c.objective_label = ai::pareto_objective_label(objective);
  c.prefer_high_deduction_mode = mode;
  c.deduction_chain_label = ai::deduction_chain_label(mode);
  // Only rank 1 is marked optimal, which gives a test both row labels: the front label for the
  // first row and the plain candidate label for the others.
  c.is_pareto_optimal = rank == 1;
  return c;
}

ai::ShadowPriceSensitivity sensitivity(std::string parameter) {
  // The scope text is the same for all cards, so counting it counts the cards; the parameter tells
  // them apart.
  return ai::ShadowPriceSensitivity{std::move(parameter), "全部子项", "税负变化 -1.20 万，净余量变化 +3.40 万。", 0.0,
                                    0.0};
}

TEST_F(CandidatesTest, NarrowerThan1050TheTableScrollsSideways) {
  struct Case {
    float width;
    bool hint;
  } cases[] = {{1049.0f, true}, {1050.0f, false}, {700.0f, true}, {1400.0f, false}};
  // 1050 itself no longer scrolls. The widths go up and down between draws, so the hint must also
  // disappear and return within one session.
  for (const Case& c : cases) {
    draw(kSection, c.width);
    EXPECT_EQ(shows(WidgetKind::Label, kHint), c.hint) << c.width;
    // Every column title is drawn, also the last one behind the scroll.
    for (const char* title : {"帕累托秩", "推荐主包法人(A类)", "子项专票抵扣链", "集中往来", "一键应用"}) {
      EXPECT_TRUE(shows(WidgetKind::Label, title)) << c.width << " " << title;
    }
  }
  // The table takes the given width less 72, but at least 650: 722 is the exact meeting point, and
  // 1000 gives 928.
  EXPECT_FLOAT_EQ(ai_view::candidate_table_width(300.0f), 650.0f);
  EXPECT_FLOAT_EQ(ai_view::candidate_table_width(722.0f), 650.0f);
  EXPECT_FLOAT_EQ(ai_view::candidate_table_width(1000.0f), 928.0f);
}

// Scrolled to its end at 980 and widened to 1360, the table kept a scroll of
// about 40 points: its first column showed empty, header and cells.
TEST_F(CandidatesTest, ScrolledToTheEndThenWidenedTheFirstColumnShowsWhole) {
  draw(kSection, 700.0f);
  ASSERT_EQ(scroll_areas_to_end(), 1u);
  draw(kSection, 700.0f);
  // 1010 is still below 1050, so the table keeps its scrolling form while the distance it can
  // scroll shrinks. The offset left from the end at 700 is then too large and has to be pulled
  // back.
  draw(kSection, 1010.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "帕累托秩"));
  EXPECT_EQ(labels_cut_at_left_edges(gui), std::vector<std::string>{});
}

TEST_F(CandidatesTest, RowsOfTheSandboxesContractorAndObjectiveAreCurrentWhateverTheirMode) {
  QorvTaxPlannerApp& a = app();
  a.main_contractor_code = "A06";
  a.objective = PlanningObjective::TaxMin;
  // The first two rows differ only in deduction mode, which the current-row check does not look
  // at, so both show as current and a single apply button remains for A11. The heading takes its
  // 12 from enumerated_count, not from the three rows.
  a.optimization_report->candidates = {candidate(1, "A06", PlanningObjective::TaxMin, true),
                                       candidate(2, "A06", PlanningObjective::TaxMin, false),
                                       candidate(3, "A11", PlanningObjective::TaxMin, true)};
  a.optimization_report->enumerated_count = 12;
  draw(kSection, 1200.0f);
  EXPECT_EQ(count(WidgetKind::Label, "✓ 当前使用"), 2u);
  EXPECT_EQ(count(WidgetKind::Button, "应用方案"), 1u);
  EXPECT_TRUE(shows(WidgetKind::Label, "B. 内部运筹引擎：枚举 12 组候选的非支配方案筛选"));
  EXPECT_TRUE(shows(WidgetKind::Label, "★ 前沿 #1"));
  EXPECT_TRUE(shows(WidgetKind::Label, "候选 #3"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "模拟 · 非申报"));
}

TEST_F(CandidatesTest, ApplyingARowMovesTheSandboxAndTheRowTurnsCurrent) {
  QorvTaxPlannerApp& a = app();
  const auto& candidates = a.optimization_report->candidates;
  std::size_t pick = candidates.size();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidate_is_current(candidates[i], a.main_contractor_code, a.objective)) {
      pick = i;
      break;
    }
  }
  ASSERT_LT(pick, candidates.size());
  // A copy, not a reference: applying the row starts a new review, and the report that holds the
  // candidates may be replaced before the checks below read the chosen one.
  const ai::ParetoCandidateSolution chosen = candidates[pick];
  // Current rows have no apply button, so the button's position is the number of non-current rows
  // before the pick. As the pick is the first such row, this comes to 0.
  std::size_t button = 0;
  for (std::size_t i = 0; i < pick; ++i)
    button += !candidate_is_current(candidates[i], a.main_contractor_code, a.objective);
  draw(kSection, 1200.0f);
  ASSERT_TRUE(click_nth(WidgetKind::Button, "应用方案", button, kSection, 1200.0f));
  EXPECT_EQ(a.main_contractor_code, chosen.main_contractor_code);
  EXPECT_EQ(a.objective, chosen.objective);
  EXPECT_EQ(a.status_message.rfind("已切换至帕累托优选方案：主包 " + chosen.main_contractor_code + " + ", 0), 0u);
  EXPECT_TRUE(a.jobs.is_running(JobKind::Review));
  // From the next frame the new report's row of that candidate is current.
  std::size_t current = 0;
  for (const auto& c : a.optimization_report->candidates)
    current += candidate_is_current(c, a.main_contractor_code, a.objective);
  // Makes sure the new report still contains the applied candidate; with a count of 0 the label
  // check below would pass without showing anything.
  ASSERT_GT(current, 0u);
  draw(kSection, 1200.0f);
  EXPECT_EQ(count(WidgetKind::Label, "✓ 当前使用"), current);
}

TEST_F(CandidatesTest, NoCandidatesLeaveTheHeaderRowAndTheEmptyState) {
  QorvTaxPlannerApp& a = app();
  a.optimization_report->candidates.clear();
  // The sensitivity cards do not depend on candidates, so they must still be drawn below the empty
  // table.
  a.optimization_report->shadow_prices = {sensitivity("内部承接比例 +5%")};
  draw(kSection, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "一键应用"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "没有可应用的候选方案"));
  EXPECT_TRUE(shows(WidgetKind::Label, "参数扰动敏感性分析 · 非对偶影子价格、非审定税额"));
  EXPECT_TRUE(shows(WidgetKind::Label, "内部承接比例 +5%"));
}

TEST_F(CandidatesTest, SensitivityCardsShareTheWidthEqually) {
  QorvTaxPlannerApp& a = app();
  struct Case {
    std::size_t n;
  } cases[] = {{0}, {1}, {3}};
  // With no entries the section heading must still appear, and the position checks have nothing to
  // loop over. With three, equal tops show one row of cards and equal title widths show equal
  // shares.
  for (const Case& c : cases) {
    a.optimization_report->shadow_prices.clear();
    for (std::size_t i = 0; i < c.n; ++i)
      a.optimization_report->shadow_prices.push_back(sensitivity("参数 " + std::to_string(i)));
    for (float width : {700.0f, 1300.0f}) {
      draw(kSection, width);
      EXPECT_TRUE(shows(WidgetKind::Label, "参数扰动敏感性分析 · 非对偶影子价格、非审定税额"));
      std::vector<RecordedWidget> titles;
      for (std::size_t i = 0; i < c.n; ++i) titles.push_back(get(WidgetKind::Label, "参数 " + std::to_string(i)));
      EXPECT_EQ(count(WidgetKind::Label, "作用范围：全部子项"), c.n);
      for (const RecordedWidget& t : titles) {
        EXPECT_NEAR(t.min.y, titles[0].min.y, 0.5f) << "side by side at " << width;
        EXPECT_NEAR(t.max.x - t.min.x, titles[0].max.x - titles[0].min.x, 1.0f) << "equal widths at " << width;
      }
      if (c.n == 1) {
        // A single card takes nearly the full width: at 700 its title must be wider than 640, the
        // 60 leaving space for margins and padding.
        EXPECT_GT(titles[0].max.x - titles[0].min.x, width - 60.0f) << "one card across the width";
      }
    }
  }
}

}  // namespace
}  // namespace app::testing
