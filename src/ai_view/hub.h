// The AI hub page: summary cards, drafting, the Pareto candidates, the plan
// review with its one-click adjustments, questions and the endpoint pool.
// Also drawn inside the results page's strategy tab and the advisor page.
// UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ai_view {

// The whole hub `page_width` wide in the current column.
void render_page_ai_advisor_hub(app::QorvTaxPlannerApp& app, float page_width);

}  // namespace ai_view
