// The dashboard: four figures over the entity list, the sandbox card with
// its coverage, the shortcut card, the gate card and the disclaimer card.
// Its only actions are navigation. UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

void dashboard_v2(app::QorvTaxPlannerApp& app, float page_width);

// The insides of the four cards, given the pair's height (0 when the cards
// are stacked); each returns the height of its own content, for the
// equal-height rule, which pads the card at its bottom. The sandbox card
// puts its padding above its button instead, so the button sits at the
// bottom of the pair.
float dashboard_blueprint_card(app::QorvTaxPlannerApp& app, float min_height);
float dashboard_quick_actions_card(app::QorvTaxPlannerApp& app, float min_height);
float dashboard_gateways_card(app::QorvTaxPlannerApp& app, float min_height);
float dashboard_disclaimer_card(app::QorvTaxPlannerApp& app, float min_height);

}  // namespace ui_v2
