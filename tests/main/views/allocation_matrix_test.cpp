// The allocation matrix drawn headless: no plan, infeasible plans, a plan
// without packages, the switcher (same-frame effect, positions not
// identifiers, a position past the end) and the allocation table.
#include "main/views/allocation_matrix.h"

#include <gtest/gtest.h>

#include "main/shell/plan_figures.h"
#include "support/page_drawing.h"
#include "ui_style/wide_table.h"

namespace app::testing {
namespace {

namespace fig = app::figures;

// Runs the matrix through two kinds of body. `page` draws from app().current_plan as the
// application does, while `of` draws a plan handed to it, so a test can alter its own copy and
// leave the application's plan alone. The chosen package is kept in app().selected_package_index
// either way, as a position in sub_project_summaries. A test prepares the plan, settles the body
// at a width and then reads the widgets recorded in gui.
class AllocationMatrixTest : public PageTest {
 protected:
  static void page(QorvTaxPlannerApp& a, float w) { views::render_page_allocation_matrix(a, w); }
  // The plan is captured by value, so the body keeps the state it had at this call. After a change
  // to the local plan, `of` must be called again for the drawing to show it.
  Body of(const NewProjectPlanResponse& plan) {
    return [plan](QorvTaxPlannerApp& a, float) { views::draw_allocation_matrix(a, plan); };
  }
  // Dereferences the optional unchecked, so a plan must have been set first, as use_feasible_plan
  // does.
  const NewProjectPlanResponse& app_plan() { return *app().current_plan; }
  // Builds the label with the same function for position and summary that the tests use on altered
  // copies, so no label text is written out here.
  std::string button(std::size_t k) { return fig::package_button_label(k, app_plan().sub_project_summaries[k]); }
};

TEST_F(AllocationMatrixTest, WithoutAPlanOnlyTheEmptyState) {
  app().current_plan.reset();
  settle(page, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无拆分执行表"));
  EXPECT_EQ(gui.count(WidgetKind::Banner), 0u);
  EXPECT_EQ(gui.count(WidgetKind::Card), 0u);
}

TEST_F(AllocationMatrixTest, InfeasiblePlanBannerNamesItsValidationErrorOrTheReminder) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = *app().current_plan;
  plan.is_feasible = false;
  // With no error text the banner falls back to the fixed reminder; the text set further down
  // replaces it.
  plan.validation_error.reset();
  settle(of(plan), 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "当前拆分方案待核对：容量或候选主体不足，禁止将模拟明细当作已执行结果。"));
  plan.validation_error = "主包 A06 容量不足";
  settle(of(plan), 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "主包 A06 容量不足"));
  // validation_error is still set here, so this shows that the flag decides whether the banner
  // appears, not the presence of a text.
  plan.is_feasible = true;
  settle(of(plan), 1100.0f);
  EXPECT_FALSE(shows(WidgetKind::Banner, "主包 A06 容量不足"));
}

TEST_F(AllocationMatrixTest, PlanWithoutPackagesShowsTheLabelAloneUnderItsCard) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = *app().current_plan;
  plan.sub_project_summaries.clear();
  settle(of(plan), 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "尚无子项目"));
  EXPECT_TRUE(shows_label("共 0 个内部子项目工作包"));
  EXPECT_TRUE(shows_label("各专业子项目工作包拆分明细表"));
  EXPECT_TRUE(shows_label("切换工作包："));
  // The trailing space keeps the search from matching a longer number such as #10.
  EXPECT_EQ(gui.find_containing(WidgetKind::Button, "#1 "), nullptr);
  EXPECT_FALSE(shows_label("承接系统内法人"));
}

TEST_F(AllocationMatrixTest, SwitcherTakesEffectInTheSameFrame) {
  use_feasible_plan(app());
  const NewProjectPlanResponse plan = app_plan();
  // The test clicks position 2, which needs three packages.
  ASSERT_GE(plan.sub_project_summaries.size(), 3u);
  settle(page, 1100.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Button, button(0))->selected);
  const RecordedWidget* third = gui.find(WidgetKind::Button, button(2));
  ASSERT_NE(third, nullptr);
  const std::string third_title = fig::package_card_text(plan.sub_project_summaries[2]).title;
  ASSERT_TRUE(click(WidgetKind::Button, button(2), page, 1100.0f));
  EXPECT_EQ(app().selected_package_index, 2u);
  // The frame of the click: the button was drawn before the click was known,
  // the card below already shows the third package.
  EXPECT_FALSE(gui.find(WidgetKind::Button, button(2))->selected);
  EXPECT_TRUE(shows_label(third_title));
  // One more frame lets the switcher read the new position, so the selection moves from the first
  // button to the third.
  draw(page, 1100.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Button, button(2))->selected);
  EXPECT_FALSE(gui.find(WidgetKind::Button, button(0))->selected);
  for (const planner::EntityAllocationItem& item : plan.sub_project_summaries[2].allocations) {
    EXPECT_TRUE(shows_label(item.entity_code)) << item.entity_code;
  }
}

TEST_F(AllocationMatrixTest, PackagesWithOneIdentifierStayTwo) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = app_plan();
  ASSERT_GE(plan.sub_project_summaries.size(), 2u);
  // With equal identifiers, a switcher that compared identifiers would mark both buttons or show
  // the first package's card.
  plan.sub_project_summaries[1].sub_project_id = plan.sub_project_summaries[0].sub_project_id;
  // A name of its own gives the second button a distinct label, so the click and the later lookups
  // cannot hit the first.
  plan.sub_project_summaries[1].sub_project_name = "同号第二包";
  const std::string second = fig::package_button_label(1, plan.sub_project_summaries[1]);
  settle(of(plan), 1100.0f);
  ASSERT_TRUE(click(WidgetKind::Button, second, of(plan), 1100.0f));
  EXPECT_EQ(app().selected_package_index, 1u);
  draw(of(plan), 1100.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Button, second)->selected);
  EXPECT_FALSE(gui.find(WidgetKind::Button, fig::package_button_label(0, plan.sub_project_summaries[0]))->selected);
  EXPECT_TRUE(shows_label(fig::package_card_text(plan.sub_project_summaries[1]).title));
}

TEST_F(AllocationMatrixTest, PositionPastTheEndLeavesTheAreaUnderTheSeparatorEmpty) {
  use_feasible_plan(app());
  // Positions run from 0 to size() - 1, so size() is the first one that fits no package.
  app().selected_package_index = app_plan().sub_project_summaries.size();
  settle(page, 1100.0f);
  for (std::size_t k = 0; k < app_plan().sub_project_summaries.size(); ++k) {
    EXPECT_FALSE(gui.find(WidgetKind::Button, button(k))->selected) << k;
  }
  EXPECT_FALSE(shows_label("承接系统内法人"));
  // The view never corrects the position itself.
  EXPECT_EQ(app().selected_package_index, app_plan().sub_project_summaries.size());
}

TEST_F(AllocationMatrixTest, AllocationTableCells) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = app_plan();
  planner::SubProjectPlanSummary& s = plan.sub_project_summaries[0];
  // The first row gets a carryover of 0 and the others 100, so both kinds of cell need a row.
  ASSERT_GE(s.allocations.size(), 2u);
  s.allocations[0].utilized_credit_carryover = 0.0;
  s.allocations[0].share_in_internal = 0.25;
  s.allocations[0].match_score = 87.5;
  // A carryover of 0 is drawn as a dash. Giving the other rows 100 makes the count of exactly one
  // dash below belong to the first row.
  for (std::size_t i = 1; i < s.allocations.size(); ++i) s.allocations[i].utilized_credit_carryover = 100.0;
  // The edits made through `s` must come before this call, because `of` copies the plan.
  settle(of(plan), 1100.0f);
  for (const char* header : {"承接系统内法人", "往来角色", "拆分含税额", "内部权重", "税率", "销项(进项)", "消化留抵",
                             "净缴增值税", "分配后余量", "匹配分与合规要点"}) {
    EXPECT_TRUE(shows_label(header)) << header;
  }
  EXPECT_TRUE(shows_label("25.0%"));
  EXPECT_TRUE(shows_label("87.5分"));
  EXPECT_EQ(count(WidgetKind::Label, "—"), 1u);
  EXPECT_TRUE(shows_label(ui_style::fmt_wan(100.0)));
  EXPECT_TRUE(shows_label(s.allocations[0].rationale));
  // At 1100 the card leaves 1068 points for the table, at 1000 only 968.
  EXPECT_EQ(count(WidgetKind::Label, ui_style::kScrollTableHint), 0u);
  // The hint appears between these two widths, so the columns need more than 968 points and fit in
  // 1068. A change to column widths that leaves this span breaks one of the two counts.
  settle(of(plan), 1000.0f);
  EXPECT_EQ(count(WidgetKind::Label, ui_style::kScrollTableHint), 1u);
}

}  // namespace
}  // namespace app::testing
