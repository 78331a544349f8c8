// The GUI-free half of the shared widgets: status levels with their badge
// texts and colours, the money formatter, bold-text size snapping and the
// arithmetic of the KPI grid, money cells and progress bars. The drawing
// layer calls these and only draws. Everything here is pure and may be called
// from any thread unless it says it reads ACTIVE_LIGHT.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui_style/palette.h"

namespace ui_style {

// The level of a status text.
enum class StatusKind : std::uint8_t {
  Info = 0,
  Simulated = 1,
  ToCheck = 2,
  NeedsConfirmation = 3,
  Completed = 4,
  Failure = 5,
  InProgress = 6,
};

// The badge text, e.g. "待核对".
const char* status_badge_text(StatusKind kind);
// The dark palette colour of the kind (pass it through shade() to draw).
Color status_colour(StatusKind kind);

// The level of any status text by keyword groups tried in a fixed order
// (failure words first, so "未通过" is a failure although it holds "通过").
StatusKind status_kind(std::string_view text);

// Money in 万 as every page shows it: common::format_wan's Display text with
// two decimals, e.g. 123456789 → "12,345.68 万"; "— 金额无效" for NaN or an
// infinity.
std::string fmt_wan(double yuan);

// The size a bold label is drawn at: 22.5, 22, 17, 15, 13.5 or 12.
float snap_bold_size(float size);

// Whether a KPI caption names a simulated figure (never one that begins with
// "待消化").
bool is_kpi_simulated(std::string_view caption);

// One headline figure of a page.
struct KpiSpec {
  std::string caption;
  std::string value;
  std::string hint;
  Color accent;
};

// Widths of a text laid out on one line in the bold family at a size, as
// the toolkit measures it.
using TextMeasure = std::function<float(std::string_view text, float size)>;

// Columns of the KPI grid at an available width: 2 below 900, else 4.
int kpi_columns(float available_width);
// Content width of one card: max((W − spacing × (c − 1)) / c − 30, 80).
float kpi_content_width(float available_width, float item_spacing_x, int columns);
// The one value size of all four cards: from 22.5 down by 0.5 while the
// widest value does not fit in `content_width` and the size is above 13;
// 13 is taken without measuring.
float fit_kpi_value_size(const std::array<KpiSpec, 4>& specs, float content_width, const TextMeasure& measure);
// Whether any of the four captions names a simulated figure.
bool kpi_grid_simulated(const std::array<KpiSpec, 4>& specs);

// Colour of a money cell of a kind (dark value; shade it to draw).
Color money_colour(StatusKind kind);
// Hover text of a money cell: "模拟测算，非税务申报凭证" or "当前数据".
const char* money_hover_text(StatusKind kind);

// Fill width of a progress bar: width × fraction clamped to 0…1, at least 2.
float progress_fill_width(float width, double fraction);

// Layout breakpoints shared by the widgets.
inline constexpr float kRowSideBySideWidth = 760.0f;
inline constexpr float kBannerRowWidth = 360.0f;

}  // namespace ui_style
