/*
 * Applies view button presses to the application state, replanning only for an objective.
 */
#include "main/shell/plan_view_actions.h"

namespace app {

void open_page(QorvTaxPlannerApp& app, NavPage page) {
  if (page == NavPage::ProjectBuilder) app.wizard_step = 0;
  app.page = page;
}

void apply_objective(QorvTaxPlannerApp& app, PlanningObjective objective) {
  // Set first, because recalculate_plan builds its request from this field.
  app.objective = objective;
  app.recalculate_plan();
}

void select_package(QorvTaxPlannerApp& app, std::size_t position) { app.selected_package_index = position; }

}  // namespace app
