// Areas the toolkit's version 1.86 lacks: collapsible sections whose open
// state is kept under a key of their own (whatever window or row draws
// them), vertical scroll areas bounded by a maximum height that fit their
// content and may stay scrolled to the bottom, and long lists of rows that
// draw only what is seen. UI thread, in a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui_style/imgui_ext.h"
#include "ui_style/row_heights.h"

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

// Long lists that cost what is in sight, in two forms over one store of
// row heights and one loop: heights kept by the caller by row position and
// counted as an estimate until drawn (the rows in sight drawn from the
// first frame on, the view held in place across a change of width), or
// heights kept here under an id by row key and measured by drawing every
// row not yet known.

// `count` rows top-down from the cursor in the current column, each drawn
// by `row(n)` under PushID(n) and followed by `gap` points of space
// (ext::space; 0: the toolkit's item spacing) but the last, laid out as if
// every row were drawn; only those in sight are, the last one (so that the
// cursor and the list's extent end as after drawing all) and `keep`, the
// selected row, wherever it is (its widgets stay alive, as the toolkit's
// clipper keeps the focused one). `heights`, an estimated store, is the
// list's memory between frames: cleared by the caller when the rows'
// content changes, reset here when their number or the width changes; `estimate` is a row's height (with its gap)
// before the first one is drawn. A row drawn at a new height asks for
// another frame, and one above the top of the view moves the window's
// scroll by its change, so what is in sight stays where it is; after a
// change of width the row that was at the view's top is put back there.
void clipped_rows(RowHeights& heights, std::size_t count, float gap, float estimate,
                  const std::function<void(std::size_t)>& row, std::optional<std::size_t> keep = std::nullopt);

// A fingerprint of what a row's height depends on, from a few numbers (ids,
// counts, lengths of texts). It is taken for every row in every frame, so
// it should read no text.
template <typename... Parts>
std::uint64_t row_key(Parts... parts) {
  // Independent products (no chain from part to part), so that a long list
  // is keyed in little time.
  constexpr std::uint64_t odd[] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                   0xD6E8FEB86659FD93ull, 0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull,
                                   0x2545F4914F6CDD1Dull, 0x9FB21C651E98DF25ull, 0xA0761D6478BD642Full,
                                   0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull};
  static_assert(sizeof...(Parts) <= std::size(odd), "more parts than multipliers");
  std::size_t n = 0;
  std::uint64_t h = 0;
  ((h += (static_cast<std::uint64_t>(parts) + 1) * odd[n++]), ...);
  return h ^ (h >> 29);
}

// Rows one under the other in the current column, drawn only where the
// window shows them. Each row's height, with the space after it, is
// measured whenever it is drawn and kept under `id` with the row's key; a
// row out of sight whose height is known for this width, these fonts and
// its key is passed over. The others are drawn: all of them in the first
// frame and after the width or the fonts change, and the new rows when rows
// come or go. While the width changes in frame after frame (an edge being
// dragged) only the rows in sight are drawn, the others standing by their
// older heights, and all are drawn again in the first frame it holds still.
// Rows are drawn under PushID by position; `draw(i)` draws row i and the
// space after it.
void clipped_rows(const char* id, std::span<const std::uint64_t> keys, const std::function<void(std::size_t)>& draw);

// The same with the key of row i from `key_of(i)`.
template <typename KeyOf>
void clipped_rows(const char* id, std::size_t count, KeyOf key_of, const std::function<void(std::size_t)>& draw) {
  // Kept from frame to frame: a fresh buffer of a long list each frame costs
  // more than keying it. The rows take their keys before drawing.
  static std::vector<std::uint64_t> keys;
  keys.resize(count);
  for (std::size_t i = 0; i < count; ++i) keys[i] = key_of(i);
  clipped_rows(id, std::span<const std::uint64_t>(keys), draw);
}

}  // namespace ui_style::ext
