// The system's own widgets on top of the toolkit extensions: status badge
// and banner, empty state, right-aligned money cell, KPI grid and card,
// section title, progress bar, bold, plain and note labels and the
// two-part row. Stateless;
// colours follow ACTIVE_LIGHT at draw time. UI thread, inside a frame.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ui_style/imgui_ext.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets_logic.h"

namespace ui_style {

// A label in the bold family at a snapped size, in the colour given (not
// shaded again).
struct BoldText {
  std::string text;
  Color colour;
  float size = 13.5f;
};
BoldText bold_text(std::string_view text, Color colour, float size);
// Draws it in the current flow; `wrap` wraps it in the available width.
void draw(const BoldText& label, bool wrap = false);
// Bold text at its snapped size: one line, or wrapped in the available width.
void bold(std::string_view text, Color colour, float size);
void bold_wrapped(std::string_view text, Color colour, float size);
// One line at `size` in a colour given by its dark value (shaded here).
void label(std::string_view text, float size, Color dark);
// A wrapping note at `size` in the secondary text colour.
void note(std::string_view text, float size = role::small.size);
// A wrapping small text in the muted colour.
void small_text(std::string_view text);

// A small pill with the badge text of `kind`.
void badge(StatusKind kind);
// The same pill as wide as the widest badge of `sized_for` (its text
// centred): a badge whose kind changes between them keeps one width, so
// what follows it on the line does not move.
void badge(StatusKind kind, std::initializer_list<StatusKind> sized_for);
// A framed full-width row with the badge and the wrapping message.
void banner(StatusKind kind, std::string_view message);
// The same frame `height` high (at least the badge's) on one line: the
// message cut with "…", the whole of it on hover. Recorded as a banner.
void banner_line(StatusKind kind, std::string_view message, float height);
// A full-width framed placeholder: bold title over a centred explanation.
void empty_state(std::string_view title, std::string_view explanation);
// The amount in 万 right-aligned in the available width, coloured by kind,
// with its provenance as hover text.
void money_right(StatusKind kind, double yuan);
// The same with the amount already formatted by fmt_wan.
void money_right(StatusKind kind, std::string_view wan_text);

// Four headline cards in two rows of two below 900 points of
// ext::layout_width(), else one row of four; returns each card's outer
// rectangle.
std::array<ext::Rect, 4> draw_kpi_grid(std::array<KpiSpec, 4> specs);
// One card of the grid `column_width` wide with values at `value_size`.
ext::Rect draw_kpi_card_sized(const KpiSpec& spec, float column_width, float value_size, bool shared_simulated);

// An accent bar and a bold heading in a row of the interact height.
void draw_section_title(std::string_view title, Color colour);
// A rounded bar filled to `fraction` (clamped, at least 2 points).
void draw_progress_bar(Color colour, double fraction, float height);

// The two-part row: side by side from 760 points of ext::layout_width() (the
// right part against the right edge, drawn first, right to left), stacked
// and wrapping below.
void row_left_right(const std::function<void()>& left, const std::function<void()>& right);

}  // namespace ui_style
