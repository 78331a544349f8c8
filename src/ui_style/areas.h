// Areas the toolkit's version 1.86 lacks: collapsible sections whose open
// state is kept under a key of their own (whatever window or row draws
// them), and vertical scroll areas bounded by a maximum height that fit
// their content and may stay scrolled to the bottom. UI thread, in a frame.
#pragma once

#include <string_view>

#include "ui_style/imgui_ext.h"

namespace ui_style::ext {

// A header row with an arrow and the title; a click opens or closes it.
// Closed at first; the state lives under `key` for the life of the toolkit
// context. True while open (draw the body then). Recorded as a button with
// the title, selected while open.
bool collapsing_section(std::string_view key, std::string_view title, Color colour, Family family, float size);
inline bool collapsing_section(std::string_view key, std::string_view title, Color colour, TextRole role) {
  return collapsing_section(key, title, colour, role.family, role.size);
}
// Opens or closes the section of `key` from outside a frame (the tour).
void set_section_open(std::string_view key, bool open);
bool section_open(std::string_view key);
// Where the section's header stood in its window's scrolled content when it
// was last drawn (0 before): a scroll offset that shows it at the top.
float section_offset(std::string_view key);

// A scroll area as wide as the available width: `max_height` high when
// `fixed_height`, else as high as its content (measured the frame before)
// but at most `max_height`. The content forms a column region.
void begin_scroll_area(const char* id, float max_height, bool fixed_height);
// `stick_to_bottom`: while scrolled to the end, new content keeps it there.
void end_scroll_area(bool stick_to_bottom);

}  // namespace ui_style::ext
