// The frame of every wide table (analysis views, the candidate table): the
// analysis card, the sideways-scrolling wrapper, one set of table settings,
// the header cell and the column declarations with their minimum widths,
// which the toolkit's 1.86 tables do not enforce per column by themselves;
// plus the grids of the views (striped or plain, no header, no resizing)
// and a vertical scroll area fitted to its content.
// UI thread, inside a frame.
//
// A table view, once per frame:
//   const float w = ui_style::table_width(ui_style::ext::available_width(), margin);
//   ui_style::scroll_table("impact", [&] {
//     if (!ui_style::begin_wide_table("impact_table", columns, w)) return;
//     for (const Record& r : records) {
//       ui_style::wide_table_row(35.0f);
//       ui_style::wide_table_cell([&] { ... });   // one per column, in order
//     }
//     ui_style::end_wide_table();
//   }, 1050.0f);
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"

namespace ui_style {

// ROLE_COLOURS, the class accents A–D, is declared with the palette.

// The card of every top-level section of the analysis views: card fill,
// 1.0 stroke, rounding 10, margins 16 × 14, as wide as the available width.
ext::FrameStyle analysis_card_style();
void begin_analysis_card();
ext::Rect end_analysis_card();

// The hint shown above a table narrower than its content.
inline constexpr const char* kScrollTableHint =
    "表格可水平滚动查看完整字段、长文本和右侧操作；鼠标悬停字段可查看完整内容。";

// The table width of a view: max(available − margin, 650).
float table_width(float available, float margin);

// The hint when `min_width` exceeds the available width, then a scroll area
// (sideways only, as wide as the available width, as high as its content)
// whose inner region is at least `min_width` wide, holding `content`.
// The area's height follows its content from one frame to the next; in the
// first frame it is in sight it is measured and drawn whole at once. When
// more width (or narrower content) leaves less to scroll than the area was
// scrolled, the scroll goes back to the start of a column of the area's own
// table or grid, so the column at the left edge is shown whole; to the
// table's start when the scroll shrank by more than that column's start.
void scroll_table(const char* id, const std::function<void()>& content, float min_width);

// A vertical scroll area as wide as the available width and as high as its
// content, at most `max_height`; the content scrolls inside beyond that.
// Its height is right from the first frame, as with scroll_table.
void fitted_scroll_area(const char* id, float max_height, const std::function<void()>& content);

// A header title in bold 13 (secondary colour), cut with an ellipsis to the
// column and shown whole on hover.
void table_header_cell(std::string_view title);

struct TableColumn {
  std::string title;
  // A fraction of the table width; ignored for the last column, which takes
  // the remainder. In a grid, 0 fits the column to its content.
  float fraction = 0.1f;
  float min_width = 60.0f;
};

// The columns' starting widths for table width `w`: fraction × w, the last
// the remainder, each at least its minimum. Pure.
std::vector<float> initial_column_widths(const std::vector<TableColumn>& columns, float w);

// The widths of the columns before the last after the minimums: each at
// least its minimum, and together leaving the last column (the remainder of
// `columns_total`) at least its minimum; what is too much comes first from
// the column at `resized` (the one the user drags; −1 for none), then from
// the others right to left, never below a minimum. Pure.
std::vector<float> clamp_column_widths(std::vector<float> requested, const std::vector<TableColumn>& columns,
                                       float columns_total, int resized);

// Opens a table with the shared settings (striped rows, resizable columns,
// no row selection, header row 32 high drawn with table_header_cell) and
// the declared columns, as wide as the available width (wider only when the
// minimums need it); the last column takes the remainder. A column dragged
// below its minimum stops there. False when the table is not drawn (then no
// end_wide_table).
bool begin_wide_table(const char* id, const std::vector<TableColumn>& columns, float w);
// The next body row, `row_height` high.
void wide_table_row(float row_height);
// `count` body rows `row_height` high, each drawn by `row(i)` (one
// wide_table_cell per column) under the row's position as its id, as if
// all were there; only those in sight are drawn, the others are passed over
// at that height (so the rows must keep to it), striped by position.
void wide_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& row);
// One cell: moves to the next column and lays `draw` out left to right in
// it, centred vertically in the row.
void wide_table_cell(const std::function<void()>& draw);
void end_wide_table();

// A whole table view: the wrapper with `min_width`, the table `table_id`
// with `columns` for width `w`, and `rows` body rows of `row_height`, each
// drawn by `row(i)` (one wide_table_cell per column).
void wide_table_view(const char* area_id, const char* table_id, const std::vector<TableColumn>& columns, float w,
                     float min_width, float row_height, std::size_t rows, const std::function<void(std::size_t)>& row);

// A grid of the views: rows as high as their content, `column_spacing`
// between columns and `row_spacing` between rows, every second row on the
// faint background when striped; no header row of its own, no resizing.
struct GridStyle {
  bool striped = true;
  float column_spacing = 16.0f;
  float row_spacing = 8.0f;
};
// Columns as declared (fraction × w, or fitted to content for fraction 0;
// the last takes the remainder), as wide as the available width. False when
// not drawn (then no end_grid).
bool begin_grid(const char* id, const std::vector<TableColumn>& columns, float w, const GridStyle& style);
void grid_row();
// One cell: moves to the next column and lays `draw` out top-down in it.
void grid_cell(const std::function<void()>& draw);
void end_grid();

}  // namespace ui_style
