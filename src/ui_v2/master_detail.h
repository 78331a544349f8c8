// The master-detail pattern of the entity, project and archive pages: a
// card with a selectable list and a card with the selected item's details,
// side by side from 860 points (list 0.36 of the width, 300…520) and stacked
// below, plus the framed list row of the wide layout. UI thread, inside a
// frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"

namespace ui_v2 {

// One row of a wide list: the title as a selectable label, then the
// secondary text at the left and the amount right-aligned.
// The texts are the caller's, alive while the row is drawn.
struct ListRow {
  std::string_view title;
  std::string_view secondary;
  ui_style::Color secondary_colour;  // drawn as given
  float secondary_size = 11.5f;
  std::string_view amount;
  ui_style::Color amount_colour;  // drawn as given
  float amount_size = 11.5f;
};
// Draws the framed row (selected: the selected-tab fill and an accent
// stroke); true when a click landed anywhere in its frame.
bool list_row(const ListRow& row, bool selected);

// The whole frame of a framed row as its one click target, for rows whose
// content holds nothing interactive. Before the frame: whether the pointer
// rested on the target last frame, which the frame's fill shows, so the
// fill covers all that reacts. After it: the target over the frame's
// rectangle; true when clicked (never while disabled).
bool framed_row_hovered();
bool framed_row_target(const ui_style::ext::Rect& frame);

// The wide list card's scroll area: at most `max_height` high, shrinking to
// its `count` rows, scrolled on its own under `id`; the rows are drawn by
// `rows`. Recorded as a card named `id` with the area's rectangle.
void list_scroll_area(const char* id, float max_height, std::size_t count, const std::function<void()>& rows);

struct MasterDetailCards {
  // The content of the list card; `wide` tells the layout.
  std::function<void(bool wide)> list;
  // Asked after the list is drawn (a click there may select): whether a
  // selected item exists, so the detail card is drawn.
  std::function<bool()> has_detail;
  std::function<void(bool wide)> detail;
  // The content height both wide cards keep at least.
  float min_height = 532.0f;
};
// Lays the two cards out for a page `page_width` wide.
void master_detail(float page_width, const MasterDetailCards& cards);

}  // namespace ui_v2
