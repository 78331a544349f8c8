// Section E of the hub: the endpoint pool as cards with their probe results
// and the buttons to configure or test one, probe all or reset the pool
// (after an inline confirmation), and, while plaintext keys hold the
// database read-only, the migration button. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ai_view {

// Draws the section at the available width and acts on the clicks.
void draw_endpoint_pool(app::QorvTaxPlannerApp& app);

}  // namespace ai_view
