// The actions behind the buttons of the dashboard, the results page and
// the analysis views, on a real provisioned database with the real engine
// and Pareto search.
#include "main/shell/plan_view_actions.h"

#include <gtest/gtest.h>

#include "support/page_fixture.h"

namespace app {
namespace {

using testing::PageFixture;

TEST(OpenPageTest, ProjectBuilderAlwaysAtItsFirstStep) {
  PageFixture f;
  QorvTaxPlannerApp& app = f.signed_in();
  struct Case {
    NavPage page;
    std::size_t step_after;
  } cases[] = {
      {NavPage::ProjectBuilder, 0},
      {NavPage::Results, 2},
      {NavPage::EntityDirectory, 2},
      {NavPage::AiAdvisorHub, 2},
  };
  for (const Case& c : cases) {
    app.wizard_step = 2;
    open_page(app, c.page);
    EXPECT_EQ(app.page, c.page);
    EXPECT_EQ(app.wizard_step, c.step_after) << nav_page_name(c.page);
  }
}

TEST(ApplyObjectiveTest, SwitchesTheObjectiveAndRecalculates) {
  PageFixture f;
  QorvTaxPlannerApp& app = f.signed_in();
  testing::use_feasible_plan(app);
  ASSERT_TRUE(app.current_plan);
  ASSERT_EQ(app.objective, PlanningObjective::Balanced);
  app.ai_answer = "上一方案的回答";
  const std::uint64_t epoch = app.jobs.epoch();

  apply_objective(app, PlanningObjective::TaxMin);
  EXPECT_EQ(app.objective, PlanningObjective::TaxMin);
  ASSERT_TRUE(app.current_plan);
  EXPECT_EQ(app.current_plan->objective, PlanningObjective::TaxMin);
  EXPECT_TRUE(app.ai_answer.empty());
  EXPECT_GT(app.jobs.epoch(), epoch);

  // The current objective again still recalculates once.
  const std::uint64_t again = app.jobs.epoch();
  apply_objective(app, PlanningObjective::TaxMin);
  EXPECT_EQ(app.jobs.epoch(), again + 1);
  EXPECT_EQ(app.current_plan->objective, PlanningObjective::TaxMin);
}

TEST(SelectPackageTest, WritesThePositionAndRecalculatesNothing) {
  PageFixture f;
  QorvTaxPlannerApp& app = f.signed_in();
  testing::use_feasible_plan(app);
  const NewProjectPlanResponse before = *app.current_plan;
  const std::uint64_t epoch = app.jobs.epoch();
  select_package(app, 2);
  EXPECT_EQ(app.selected_package_index, 2u);
  EXPECT_EQ(app.jobs.epoch(), epoch);
  EXPECT_EQ(*app.current_plan, before);
  // A position past the summaries is kept as it is; the view shows nothing for it.
  select_package(app, 9);
  EXPECT_EQ(app.selected_package_index, 9u);
}

}  // namespace
}  // namespace app
