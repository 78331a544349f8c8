// The toolkit style every widget inherits: the five text styles, the
// spacing values and the widget visuals of the active palette. UI thread.
#pragma once

#include <imgui.h>

#include "ui_style/imgui_ext.h"

namespace ui_style {

enum class TextStyle { Heading, Body, Button, Small, Monospace };

using TextStyleSpec = ext::TextRole;
// Heading 22 bold, Body 13.5, Button 13.5 bold, Small 12, Monospace 13.
TextStyleSpec text_style(TextStyle style);

// Builds the style of the active palette (ACTIVE_LIGHT) on the toolkit's
// stock light or dark colours: spacing, rounding, fills, strokes, text and
// selection colours. Pure apart from reading the flag.
ImGuiStyle design_style();

// Installs design_style() in the current toolkit context. Called after the
// fonts are installed and after every palette change.
void configure_design_system();

// Colours of the toolkit style that have no slot of their own there.
Color warning_text_colour();
Color error_text_colour();
Color link_colour();

}  // namespace ui_style
