// The project builder: a four-step wizard over the plan sandbox (basic data
// and contract import, VAT method and evidence, work packages, review and
// generate) with its tab row and navigation bar. Every edit of a planning
// input recalculates the plan once on the same frame; changing the step,
// selecting a package or a tab never does. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

// The page body of NavPage::ProjectBuilder, `page_width` wide.
void builder_v2(app::QorvTaxPlannerApp& app, float page_width);

}  // namespace ui_v2
