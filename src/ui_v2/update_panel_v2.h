// The update settings panel at the bottom of the settings page: version
// header, panel message, restart box and the two channel cards (or, when
// narrow, one row of three buttons). It edits the update settings in place
// and only records which buttons were pressed; the settings page carries the
// requests out after it. UI thread, inside a frame.
#pragma once

#include <functional>

#include "main/shell/app_state.h"
#include "main/shell/settings_actions.h"

namespace ui_v2 {

// Draws the program's emblem `size` square with `rounding` in the current
// flow (the window layer owns its texture).
using EmblemDrawer = std::function<void(float size, float rounding)>;

// The channel cards stand side by side from this content width; below it
// only the three-button row is offered.
inline constexpr float kUpdateCardsWidth = 860.0f;

// Draws the panel as wide as the available width and raises the requests of
// the buttons pressed this frame. `running` disables what an installation
// in progress forbids.
void render_updater_settings_panel(app::QorvTaxPlannerApp& app, const app::UpdateJobsRunning& running,
                                   app::SettingsRequests& requests, const EmblemDrawer& emblem);

}  // namespace ui_v2
