// The L1/L2 tax penetration view: the evidence ledger, the L1 and L2
// figures, the effect of the plan on every entity and the comparison of the
// four objectives beside the compliance points. Read-only apart from a
// click in the comparison, which switches the objective and recalculates
// once the view is drawn. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace views {

// The page of its own (and the empty state without a plan), drawn from a
// copy of the current plan taken here.
void render_page_tax_penetration(app::QorvTaxPlannerApp& app, float page_width);

// The view of `plan`, a copy the caller holds for the whole frame.
void draw_tax_penetration(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);

// Side by side from this width, stacked below.
inline constexpr float kPenetrationColumnsWidth = 900.0f;

}  // namespace views
