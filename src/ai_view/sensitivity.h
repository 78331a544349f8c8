// One parameter-perturbation sensitivity of the Pareto report as a card,
// and the row of cards in equal columns. UI thread, inside a frame.
#pragma once

#include <vector>

#include "ai/pareto.h"

namespace ai_view {

// Parameter, scope and explanation in an amber-bordered soft card at least
// 104 points high inside, as wide as the available width.
void draw_sensitivity_card(const ai::ShadowPriceSensitivity& sensitivity);

// As many equal columns as there are sensitivities, at least one (left
// empty without any).
void draw_sensitivity_cards(const std::vector<ai::ShadowPriceSensitivity>& sensitivities);

}  // namespace ai_view
