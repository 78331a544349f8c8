/*
 * Draws sensitivities as cards of a common minimum height, side by side in equal columns. The row
 * places a region for each column by hand, lets the single-card function fill it, and tracks the
 * lowest bottom edge. It then reserves the whole area as one item so that later content starts
 * below the tallest card.
 */
#include "ai_view/sensitivity.h"

#include <algorithm>
#include <cmath>

#include "ai_view/ai_widgets.h"
#include "main/shell/ai_figures.h"
#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ui_style::shade;

void draw_sensitivity_card(const ai::ShadowPriceSensitivity& sensitivity) {
  ext::begin_region(ext::Flow::Column, ext::available_width());
  begin_inner_card(shade(ui_style::WARNING), 0.45f);
  const float top = ImGui::GetCursorScreenPos().y;
  bold_ellipsis(sensitivity.parameter, shade(ui_style::WARNING), 14.0f);
  plain_ellipsis(app::sensitivity_scope_text(sensitivity), shade(ui_style::TEXT_MUTED), 12.0f);
  ext::space(4.0f);
  plain_wrapped(sensitivity.explanation, shade(ui_style::TEXT_MAIN), 12.5f);
  // The cursor stands one item spacing below the last line; a filler item
  // brings the content to 104.
  const float filler = 104.0f - (ImGui::GetCursorScreenPos().y - top);
  // If the text ends 70 below the top, 34 are added; if it ends at 130, the result is negative and
  // the card simply stays taller.
  if (filler > 0.0f) ImGui::Dummy(ImVec2(0.0f, filler));
  end_inner_card();
  ext::end_region();
}

void draw_sensitivity_cards(const std::vector<ai::ShadowPriceSensitivity>& sensitivities) {
  const float width = ext::available_width();
  // At least 1, so that an empty list neither divides by zero nor wraps the unsigned n - 1 below.
  const std::size_t n = std::max<std::size_t>(sensitivities.size(), 1);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // For example, width 900, spacing 8 and three cards give 884 / 3, rounded down to 294.
  const float column = std::floor((width - spacing * static_cast<float>(n - 1)) / static_cast<float>(n));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Starting at the top edge makes the reserved height 0 for an empty list.
  float bottom = origin.y;
  for (std::size_t i = 0; i < sensitivities.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (column + spacing), origin.y));
    ImGui::PushID(static_cast<int>(i));
    ext::begin_region(ext::Flow::Column, column);
    draw_sensitivity_card(sensitivities[i]);
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, std::max(bottom - origin.y, 0.0f)));
}

}  // namespace ai_view
