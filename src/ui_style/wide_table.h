// The frame of every wide table (analysis views, the candidate table): the
// analysis card, the sideways-scrolling wrapper, one set of table settings,
// the header cell and the column declarations with their minimum widths,
// which the toolkit's 1.86 tables do not enforce per column by themselves.
// UI thread, inside a frame.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"

namespace ui_style {

// Accent colours of the business classes A–D (dark values; pass through shade).
inline constexpr Color ROLE_COLOURS[4] = {rgb(0x44B5AA), rgb(0x43B38B), rgb(0xE5B15E), rgb(0x96A7D3)};

// The card of every top-level section of the analysis views: card fill,
// 1.0 stroke, rounding 10, margins 16 × 14, as wide as the available width.
ext::FrameStyle analysis_card_style();
void begin_analysis_card();
ImRect end_analysis_card();

// The hint shown above a table narrower than its content.
inline constexpr const char* kScrollTableHint =
    "表格可水平滚动查看完整字段、长文本和右侧操作；鼠标悬停字段可查看完整内容。";

// The table width of a view: max(available − margin, 650).
float table_width(float available, float margin);

// The hint when `min_width` exceeds the available width, then a scroll area
// (sideways only, as wide as the available width, as high as its content)
// whose inner region is at least `min_width` wide, holding `content`.
void scroll_table(const char* id, const std::function<void()>& content, float min_width);

// A header title in bold 13 (secondary colour), cut with an ellipsis to the
// column and shown whole on hover.
void table_header_cell(std::string_view title);

struct TableColumn {
  std::string title;
  // A fraction of the table width; ignored for the last column, which takes
  // the remainder.
  float fraction = 0.1f;
  float min_width = 60.0f;
};

// The columns' starting widths for table width `w`: fraction × w, the last
// the remainder, each at least its minimum. Pure.
std::vector<float> initial_column_widths(const std::vector<TableColumn>& columns, float w);

// Opens a table with the shared settings (striped rows, resizable columns,
// no row selection, header row 32 high drawn with table_header_cell) and
// the declared columns; a column dragged below its minimum stops there.
// False when the table is not drawn (then no end_wide_table).
bool begin_wide_table(const char* id, const std::vector<TableColumn>& columns, float w);
// The next body row, `row_height` high; then draw each cell after
// ImGui::TableNextColumn() (cells form a left-to-right region).
void wide_table_row(float row_height);
// One cell: moves to the next column and lays `draw` out in it.
void wide_table_cell(const std::function<void()>& draw);
void end_wide_table();

}  // namespace ui_style
