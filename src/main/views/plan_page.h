// The page form of a view over the current plan: its empty state without a
// plan, else the view of a copy of the plan taken here, so a recalculation
// during the frame shows from the next one on. UI thread.
#pragma once

#include <string_view>

#include "main/shell/app_state.h"
#include "ui_style/widgets.h"

namespace views {

using PlanView = void (*)(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);

inline void plan_page(app::QorvTaxPlannerApp& app, std::string_view empty_title, std::string_view empty_text,
                      PlanView view) {
  if (!app.current_plan) {
    ui_style::empty_state(empty_title, empty_text);
    return;
  }
  const app::NewProjectPlanResponse plan = *app.current_plan;
  view(app, plan);
}

}  // namespace views
