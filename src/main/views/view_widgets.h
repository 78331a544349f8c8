// Small drawing helpers of the master-data views and pages: the toolkit's
// own collapsing header spans the whole window instead of the card it sits
// in. UI thread, inside a frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace views {

// A horizontal rule across the available width in the middle of `spacing`
// points.
void separator_line(float spacing);

// A framed header row as wide as the available width with an arrow and
// `label`; a click opens or closes it. Closed at first; the open state is
// kept by the toolkit under the label and the current id stack. True while
// open. Recorded as a button (selected while open).
bool collapsing_section(std::string_view label);
// Opens (or closes) the section with `label` the next time it is drawn,
// wherever it stands, and scrolls its window to show it (to the header when
// opening, to the top when closing): the screenshot tour and benchmarks
// start with the advanced views open this way.
void request_section_open(std::string_view label, bool open);

// `body` in a column indented by the toolkit's indent spacing.
void indented(const std::function<void()>& body);

// `count` cells side by side in equal columns of the available width, each
// drawn by `cell(position)` in a column of its own; the cursor continues
// under the tallest.
void equal_columns(std::size_t count, const std::function<void(std::size_t)>& cell);

// A window title from outside text: "#" would start the toolkit's id part.
std::string window_title_text(std::string_view text);

}  // namespace views
