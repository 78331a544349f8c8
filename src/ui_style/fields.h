// Input widgets the toolkit's version 1.86 lacks or draws without our
// rules: a multi-line editor with a hint text, a slider with a step and a
// suffix, a check box whose label wraps, and a selectable whose label wraps.
// Each is recorded like the widgets of imgui_ext.h. UI thread, in a frame.
#pragma once

#include <string>
#include <string_view>

#include "ui_style/imgui_ext.h"

namespace ui_style::ext {

struct MultilineStyle {
  int rows = 3;                // text rows of the visible area
  float width = -1.0f;         // < 0: the available width
  const char* hint = nullptr;  // shown while the text is empty
};
// A multi-line field bound to `value` (grows with the text); true when it
// changed this frame. Recorded with the hint, else with `id`.
bool multiline_input(const char* id, std::string& value, const MultilineStyle& style = {});

// A slider over whole numbers min…max that moves in `step`s; the value is
// followed by `suffix`. An out-of-range value is shown as it is and kept
// until the slider is moved. True when it changed. Recorded with `id`.
bool slider_int(const char* id, long long& value, long long min, long long max, long long step, std::string_view suffix,
                float width);

// A check box whose label wraps in `width` (0: the available width); the
// box and the label toggle it. True when toggled.
bool checkbox_wrapped(std::string_view label, bool& value, float width = 0.0f);

// A selectable as wide as the available width whose label wraps; `colour`
// is the text colour (drawn as given). True when clicked.
bool selectable_wrapped(std::string_view label, bool selected, Color colour, Family family, float size);

}  // namespace ui_style::ext
