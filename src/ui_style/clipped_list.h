// Long lists that cost what is in sight: the rows of a scrolled list are
// drawn only while they are within the current window's view; the others
// are passed over as blank space of their measured (or typical) height, so
// the list keeps its full height, its scroll bar and its layout below it.
// UI thread, inside a frame.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "ui_style/row_heights.h"

namespace ui_style {

// `count` rows top-down from the cursor in the current column, each drawn
// by `row(n)` under PushID(n) and followed by `gap` points of space
// (ext::space; 0: the toolkit's item spacing) but the last, laid out as if
// every row were drawn; only those in sight are, the last one (so that the
// cursor and the list's extent end as after drawing all) and `keep`, the
// selected row, wherever it is (its widgets stay alive, as the toolkit's
// clipper keeps the focused one). `heights` is the list's memory between frames: cleared
// by the caller when the rows' content changes, reset here when their
// number or the width changes; `estimate` is a row's height (with its gap)
// before the first one is drawn. A row drawn at a new height asks for
// another frame, and one above the top of the view moves the window's
// scroll by its change, so what is in sight stays where it is; after a
// change of width the row that was at the view's top is put back there.
void clipped_rows(RowHeights& heights, std::size_t count, float gap, float estimate,
                  const std::function<void(std::size_t)>& row, std::optional<std::size_t> keep = std::nullopt);

}  // namespace ui_style
