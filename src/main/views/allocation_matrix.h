// The allocation matrix: four headline figures of the project, a switcher
// over the planned work packages, the card of the selected package and its
// ten-column allocation table. Its only write is the switcher's choice of
// `selected_package_index`. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace views {

// The page of its own (and the empty state without a plan).
void render_page_allocation_matrix(app::QorvTaxPlannerApp& app, float page_width);

// The view of `plan`, a copy the caller holds for the whole frame.
void draw_allocation_matrix(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);

}  // namespace views
