/*
 * Turns the AI pages' labels, buttons, cards and lines into ui_style::ext calls with fixed sizes
 * and colours, keeping no state between calls. A card is a pair: begin_inner_card opens the frame,
 * the caller draws the content, and end_inner_card closes it and returns its rectangle.
 */
#include "ai_view/ai_widgets.h"

#include <algorithm>
#include <cmath>

#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ext::Family;

void bold_ellipsis(std::string_view text, Color colour, float size) {
  // The floor of 1 keeps the width positive when the region has no room left.
  ext::text_ellipsis(text, colour, Family::Bold, ui_style::snap_bold_size(size),
                     std::max(ext::available_width(), 1.0f));
}

void plain_wrapped(std::string_view text, Color colour, float size) {
  ext::text_wrapped(text, colour, Family::Proportional, size);
}

void plain_ellipsis(std::string_view text, Color colour, float size) {
  ext::text_ellipsis(text, colour, Family::Proportional, size, std::max(ext::available_width(), 1.0f));
}

bool filled_button(std::string_view label, const FilledButton& style) {
  ext::ButtonStyle b;
  b.fill = style.fill;
  b.hover_fill = scaled(style.fill, 0.85f);
  b.text = ui_style::WHITE;
  b.family = Family::Bold;
  b.size = ui_style::snap_bold_size(style.size);
  b.rounding = style.rounding;
  b.height = style.min_height;
  if (style.full_width) {
    b.width = -1.0f;
  } else {
    // CalcTextSize measures with the current font, so the bold font at the snapped size must be
    // active here. A caption 50 wide with a frame padding of 8 needs 66; with a min_width of 76
    // the button becomes 76 wide.
    ext::FontScope font(Family::Bold, b.size);
    const float fit =
        ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    b.width = std::ceil(std::max(fit, style.min_width));
  }
  return ext::button(label, b);
}

Color scaled(Color colour, float factor) { return ext::straight(ui_style::scale_channels(colour, factor)); }

void begin_inner_card(Color accent, float factor) {
  ext::FrameStyle s;
  s.fill = ui_style::shade(ui_style::INSET_FILL);
  s.stroke = scaled(accent, factor);
  s.stroke_width = 1.0f;
  s.rounding = 8.0f;
  s.margin_left = s.margin_right = 13.0f;
  s.margin_top = s.margin_bottom = 11.0f;
  s.content_width = -1.0f;
  ext::begin_frame(s);
}

ext::Rect end_inner_card() {
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "inner_card", r.Min, r.Max);
  return r;
}

void separator_line(float above, float below) {
  ext::space(above);
  const float w = std::max(ext::available_width(), 1.0f);
  const ImVec2 pos = ext::place(ImVec2(w, 1.0f));
  // The dummy takes up the line's space even when the line is out of sight, so the content height
  // stays the same while scrolling.
  ImGui::Dummy(ImVec2(w, 1.0f));
  if (ext::in_sight(pos, ImVec2(pos.x + w, pos.y + 1.0f))) {
    ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + w, pos.y), ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
  }
  ext::space(below);
}

}  // namespace ai_view
