// The saved archives view: one card per saved plan (newest first) with its
// key figures, the restore of its request into the plan sandbox and the
// deletion behind an inline confirmation row. Drawn by the archive page in
// its advanced view; the only place where a saved plan is deleted.
// UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace views {

// Every card of `saved_plans` in the current column; a restore or deletion
// clicked on a card is carried out after the last card (restore first).
void render_page_saved_archives(app::QorvTaxPlannerApp& app);

}  // namespace views
