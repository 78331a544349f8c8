// The entity edit window: sliders for an entity's recognised revenue,
// capacity limit, VAT credit carry-over and external-cost ratio, its tax
// compliance notes, and the save that stores the entity and recalculates the
// plan. A floating window fixed at the centre of the screen, drawn by the
// frame loop while the draft is set; pages stay usable behind it.
// UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace views {

// A slider of range [lo, hi] on the grid lo + k × step bound to `value`:
// the value is held to the range and moved onto the grid before drawing,
// and dragging or typing lands on grid points. True when the value moved
// off its clamped value before drawing, or the user moved or typed it.
// `value_text` is shown beside the slider (printf format of the value).
bool grid_slider(const char* id, double& value, double lo, double hi, double step, const char* value_text, float width);

// Does nothing while no draft is set. Otherwise draws the window over a
// copy of the draft; then saves (the window closes only when the save
// succeeds), cancels (the draft is dropped) or keeps this frame's edits.
void render_entity_edit_modal(app::QorvTaxPlannerApp& app);

}  // namespace views
