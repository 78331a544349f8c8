// The settings page: the appearance, account and data-environment cards
// (stacked below 960 points, three equal columns from there), the update
// panel under them, and then the panel's requests in their fixed order.
// The page keeps nothing between frames but the cards' equal-height record.
// UI thread, inside a frame.
#pragma once

#include <functional>

#include "main/shell/app_state.h"
#include "main/shell/settings_actions.h"
#include "ui_v2/update_panel_v2.h"

namespace ui_v2 {

// What the page borrows from the window layer: the theme row of the
// sign-in screen and the program's emblem.
struct SettingsChrome {
  std::function<void()> theme_picker;
  EmblemDrawer emblem;
};

// Draws the page `page_width` wide and carries out the requests raised.
void settings_v2(app::QorvTaxPlannerApp& app, float page_width, const SettingsChrome& chrome,
                 const app::SettingsSeams& seams);
// The same with the system's seams: the toolkit's clipboard, the Secret
// Service and the start of the installed program.
void settings_v2(app::QorvTaxPlannerApp& app, float page_width, const SettingsChrome& chrome);

}  // namespace ui_v2
