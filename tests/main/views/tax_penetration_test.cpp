// The tax penetration view drawn headless: no plan, a feasible plan, a plan
// that fails validation, the column switch at 900 points, the savings row
// and the objective switch of the comparison.
#include "main/views/tax_penetration.h"

#include <gtest/gtest.h>

#include "support/page_drawing.h"
#include "ui_style/wide_table.h"

namespace app::testing {
namespace {

// Offers two ways to draw: `page` takes the plan from the app, while `of` passes one directly and
// leaves the app's own plan as it is.
class TaxPenetrationTest : public PageTest {
 protected:
  static void page(QorvTaxPlannerApp& a, float w) { views::render_page_tax_penetration(a, w); }
  // The view of a changed copy of the current plan.
  Body of(const NewProjectPlanResponse& plan) {
    // The plan is captured by value, so the body keeps the state it had at this call. A test that
    // changes its plan afterwards has to call `of` again. The width is unused because this drawing
    // function takes none.
    return [plan](QorvTaxPlannerApp& a, float) { views::draw_tax_penetration(a, plan); };
  }
};

TEST_F(TaxPenetrationTest, WithoutAPlanOnlyTheEmptyState) {
  app().current_plan.reset();
  settle(page, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无税务穿透数据"));
  // No cards and no badges means that no section leaves an empty frame behind.
  EXPECT_EQ(gui.count(WidgetKind::Card), 0u);
  EXPECT_EQ(gui.count(WidgetKind::Badge), 0u);
}

TEST_F(TaxPenetrationTest, FeasiblePlanShowsEverySection) {
  use_feasible_plan(app());
  const NewProjectPlanResponse& plan = *app().current_plan;
  // Without this the loop over the ledger lines could pass without checking anything.
  ASSERT_FALSE(plan.tax_ledger.lines.empty());
  settle(page, 1100.0f);
  for (const char* title : {"2026 税务资格与证据勾稽（监管依据 / 模拟值分栏）", "L1 全生态合同与主包增值税抵扣链条",
                            "L2 集团合并穿透视角（内部关联交易全额抵销后）", "四大筹划优化目标横向对比（点击切换策略）",
                            "四流合一与税务合规执行要点"}) {
    EXPECT_TRUE(shows_label(title)) << title;
  }
  // The count includes the main contractor.
  EXPECT_TRUE(shows_label("本项目法人模拟影响总表（候选 " + std::to_string(plan.entity_impacts.size()) + " 家）"));
  EXPECT_TRUE(shows_label("总包主承接方"));
  for (const planner::TaxLedgerLine& line : plan.tax_ledger.lines) EXPECT_TRUE(shows_label(line.label)) << line.label;
  for (const planner::ScenarioComparisonRow& row : plan.alternative_scenarios) {
    const RecordedWidget* s = gui.find(WidgetKind::Selectable, row.objective_label);
    ASSERT_NE(s, nullptr) << row.objective_label;
    // Checked in both directions: the row of the current objective is selected and the others are
    // not.
    EXPECT_EQ(s->selected, row.objective == app().objective) << row.objective_label;
  }
  for (const std::string& w : plan.compliance_warnings) EXPECT_TRUE(shows_label(w));
  // At 1100 the ledger and the impact table have their 1050 points; the
  // comparison in its half column (850 wanted) scrolls behind the hint.
  EXPECT_EQ(count(WidgetKind::Label, ui_style::kScrollTableHint), 1u);
}

// The demo data gives a plan with a validation error and empty results. The sections then show
// labels with blank values, a count of 0 and an empty ledger state instead of disappearing.
TEST_F(TaxPenetrationTest, PlanFailingValidationStillDrawsEverySection) {
  use_demo_data(app());
  const NewProjectPlanResponse& plan = *app().current_plan;
  ASSERT_TRUE(plan.validation_error);
  settle(page, 1100.0f);
  EXPECT_TRUE(shows_label("计税资格： | 数据版本： | 规则："));
  EXPECT_TRUE(shows(WidgetKind::Badge, "数据"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "无证据台账行"));
  // The zero comes with its reason, so it does not read as a calculated prepayment of nothing.
  EXPECT_TRUE(shows_label("0.00 万 (当期预缴测算：缺当期实付证据、未计算)"));
  EXPECT_TRUE(shows_label("本项目法人模拟影响总表（候选 0 家）"));
  EXPECT_TRUE(shows_label("筹划目标策略"));
  ASSERT_EQ(plan.compliance_warnings.size(), 1u);
  EXPECT_TRUE(shows_label(plan.compliance_warnings[0]));
}

TEST_F(TaxPenetrationTest, CardsSideBySideFrom900) {
  use_feasible_plan(app());
  struct Case {
    // 899 and 900 are the two sides of the switch, so moving the limit by one point fails a case.
    float width;
    bool side_by_side;
  } cases[] = {{899.0f, false}, {900.0f, true}};
  for (const Case& c : cases) {
    settle(page, c.width);
    const RecordedWidget* l1 = gui.find(WidgetKind::Label, "L1 全生态合同与主包增值税抵扣链条");
    const RecordedWidget* l2 = gui.find(WidgetKind::Label, "L2 集团合并穿透视角（内部关联交易全额抵销后）");
    const RecordedWidget* cmp = gui.find(WidgetKind::Label, "四大筹划优化目标横向对比（点击切换策略）");
    const RecordedWidget* comp = gui.find(WidgetKind::Label, "四流合一与税务合规执行要点");
    ASSERT_TRUE(l1 && l2 && cmp && comp);
    // Each comparison is matched against the expected flag, so the stacked case is tested too: at
    // 899 the headings must differ in height and must not stand more than 100 points apart
    // sideways.
    EXPECT_EQ(std::abs(l1->min.y - l2->min.y) < 1.0f, c.side_by_side) << c.width;
    EXPECT_EQ(l2->min.x > l1->min.x + 100.0f, c.side_by_side) << c.width;
    EXPECT_EQ(std::abs(cmp->min.y - comp->min.y) < 1.0f, c.side_by_side) << c.width;
    // Below 1050 points the wide tables scroll sideways behind their hint.
    EXPECT_GE(count(WidgetKind::Label, ui_style::kScrollTableHint), 2u) << c.width;
  }
}

TEST_F(TaxPenetrationTest, SavingsRowNeverShowsPlusMinus) {
  use_feasible_plan(app());
  // A copy, so that the savings can be set to either sign without touching the app's plan.
  NewProjectPlanResponse plan = *app().current_plan;
  plan.estimated_group_net_savings = -25000.0;
  settle(of(plan), 1100.0f);
  EXPECT_TRUE(shows_label("-2.50 万"));
  // A plus sign put before every amount would turn -25000 into "+-2.50 万".
  EXPECT_EQ(gui.find_containing(WidgetKind::Label, "+-"), nullptr);
  plan.estimated_group_net_savings = 25000.0;
  // Wrapped again, because the earlier body still holds the negative amount.
  settle(of(plan), 1100.0f);
  EXPECT_TRUE(shows_label("+2.50 万"));
}

TEST_F(TaxPenetrationTest, ClickingAnObjectiveSwitchesAndRecalculatesAfterTheFrame) {
  use_feasible_plan(app());
  const NewProjectPlanResponse& plan = *app().current_plan;
  ASSERT_GE(plan.alternative_scenarios.size(), 2u);
  // Copied rather than referenced, because the recalculation after the click may replace the plan
  // that owns the row.
  const planner::ScenarioComparisonRow other = plan.alternative_scenarios[1];
  // The click must aim at a different objective, or the switch would prove nothing.
  ASSERT_NE(other.objective, app().objective);
  settle(page, 1100.0f);
  std::uint64_t epoch = app().jobs.epoch();
  ASSERT_TRUE(click(WidgetKind::Selectable, other.objective_label, page, 1100.0f));
  EXPECT_EQ(app().objective, other.objective);
  EXPECT_EQ(app().current_plan->objective, other.objective);
  // The epoch counts recalculations here: exactly one more means the click started one and no
  // later frame of it started another.
  EXPECT_EQ(app().jobs.epoch(), epoch + 1);
  // The click's own frames may still show the old selection, so the mark is read from a new frame.
  draw(page, 1100.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, other.objective_label)->selected);

  // The objective already selected still recalculates, once.
  epoch = app().jobs.epoch();
  ASSERT_TRUE(click(WidgetKind::Selectable, other.objective_label, page, 1100.0f));
  EXPECT_EQ(app().jobs.epoch(), epoch + 1);
  EXPECT_EQ(app().objective, other.objective);
}

}  // namespace
}  // namespace app::testing
