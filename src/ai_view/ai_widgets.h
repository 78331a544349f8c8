// Small drawing pieces shared by the AI pages (the hub and its sections
// here, the advisor and data-agent pages in ui_v2): bold and plain labels at
// the pages' sizes, the filled buttons with a minimum size, the inner card
// bordered in a scaled accent and a separator line. Colours are drawn as
// given (callers shade). UI thread, inside a frame.
#pragma once

#include <string_view>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"
#include "ui_style/widgets.h"

namespace ai_view {

using ui_style::Color;

// Bold text at its snapped size: one line, wrapped, or cut to the available
// width with an ellipsis (whole text on hover).
using ui_style::bold;
using ui_style::bold_wrapped;
void bold_ellipsis(std::string_view text, Color colour, float size);
// Plain text wrapped in the available width, or cut with an ellipsis.
void plain_wrapped(std::string_view text, Color colour, float size);
void plain_ellipsis(std::string_view text, Color colour, float size);

struct FilledButton {
  Color fill;
  float size = 13.5f;  // bold caption size before snapping
  float min_width = 0.0f;
  float min_height = 32.0f;
  float rounding = -1.0f;   // < 0: the style's
  bool full_width = false;  // as wide as the available width
};
// A button filled in `fill` with a bold white caption; true when clicked.
bool filled_button(std::string_view label, const FilledButton& style);

// A premultiplied colour × factor (alpha included), as the straight colour
// the toolkit draws.
Color scaled(Color colour, float factor);

// The inner card: soft fill, corner radius 8, margins 13 × 11, a 1-point
// border in `accent` × `factor`, as wide as the available width.
void begin_inner_card(Color accent, float factor);
ui_style::ext::Rect end_inner_card();

// A 1-point horizontal line across the available width in the separator
// colour, `above` points below the last item and `below` points above the next.
void separator_line(float above, float below);

}  // namespace ai_view
