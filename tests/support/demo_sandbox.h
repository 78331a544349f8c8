// The two sandboxes that page tests, the screenshot tour and the page
// benchmarks draw: the demonstration project of a fresh start (10500 万,
// which fails validation with the seeds) and the same project scaled to a
// feasible plan (5600 万, every package at 60 %). Both recalculate.
#pragma once

#include "main/shell/app_state.h"

namespace app::testing {

inline void use_demo_data(QorvTaxPlannerApp& app) {
  app.contract_amount_wan = 10500.0;
  app.sub_projects = demonstration_sub_projects();
  app.selected_package_index = 0;
  app.recalculate_plan();
}

inline void use_feasible_plan(QorvTaxPlannerApp& app) {
  app.contract_amount_wan = 5600.0;
  app.sub_projects = demonstration_sub_projects();
  for (SubProjectInput& p : app.sub_projects) p.total_amount_gross *= 0.6;
  app.selected_package_index = 0;
  app.recalculate_plan();
}

}  // namespace app::testing
