// The existing projects view: four headline sums over every existing
// project, then one card per project with its contract, revenue, internal
// trade, external cost and tax figures. Read-only; drawn inside the project
// page's detail card; only the cards in sight are drawn. UI thread, inside
// a frame.
#pragma once

#include "main/shell/app_state.h"

namespace views {

// Mutable for the sums and card texts it keeps between frames.
void render_page_existing_projects(app::QorvTaxPlannerApp& app);

}  // namespace views
