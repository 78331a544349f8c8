// The widget kit of the workbench pages: section header, framed tab row,
// metric cells, the wizard's editors of optional amounts and texts, the two
// standard frames and the equal-height rule for cards side by side.
// Stateless apart from the measured card heights, which live in the
// toolkit's temporary storage. Colours follow ACTIVE_LIGHT at draw time.
// UI thread, inside a frame.
//
// [SECTION] Colours and frames
// [SECTION] Header, tabs and metrics
// [SECTION] Optional values
// [SECTION] Equal heights and layout rules
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"

namespace ui_v2 {

using ui_style::Color;

// [SECTION] Colours and frames

// The kit's roles, each the dark value (pass through ui_style::shade).
inline constexpr Color kAccent = ui_style::ACCENT;
inline constexpr Color kHeading = ui_style::TEXT_MAIN;
inline constexpr Color kMuted = ui_style::TEXT_MUTED;
inline constexpr Color kSecondary = ui_style::TEXT_SECONDARY;
inline constexpr Color kCardFill = ui_style::CARD_FILL;
inline constexpr Color kInsetFill = ui_style::INSET_FILL;
inline constexpr Color kFrameStroke = ui_style::FRAME_STROKE;
inline constexpr Color kSelectedTab = ui_style::SELECTED_TAB;

// The standard card: card fill, 1.0 stroke, rounding 10, margins 18 × 16.
ui_style::ext::FrameStyle v2_card_style();
// The nested frame: inset fill, 0.8 stroke, rounding 8, margins 14 × 12.
ui_style::ext::FrameStyle v2_inset_style();
// A card as wide as the available width (content laid out in between).
void begin_v2_card();
ui_style::ext::Rect end_v2_card();
void begin_v2_inset();
ui_style::ext::Rect end_v2_inset();

// [SECTION] Header, tabs and metrics

// Accent bar, the title at 16 strong and an optional badge chip; 8 points
// of space below.
void v2_section(std::string_view title, std::optional<std::string_view> badge = std::nullopt);

// Equal tabs (at least 80 wide, 32 high) in an inset frame; a click stores
// the tab's position in `selected`.
void v2_tab_row(std::size_t& selected, const std::vector<std::string>& labels);
// The width of each tab for `available` points and `count` labels.
float v2_tab_width(float available, std::size_t count);

// The size of a metric value by its length in code points: ≤ 10 → 15,
// 11–14 → 13.5, more → 12.
float v2_metric_value_size(std::string_view value);

// The inside of a metric cell (at least 92 high) and the cell in an inset
// frame. `accent` is drawn as given.
void v2_metric_cell_contents(std::string_view label, std::string_view value, std::string_view sub, Color accent);
void v2_metric_cell(std::string_view label, std::string_view value, std::string_view sub, Color accent);

struct Metric {
  std::string label;
  std::string value;
  std::string sub;
  Color accent;
};
// Two metric cells in equal columns, stretched to the taller one.
void v2_metric_row(const Metric& left, const Metric& right);

// [SECTION] Optional values

// One grid row: label, check box "有凭证" and, while ticked, a drag value in
// yuan (0 to 10^12, " 元"). True when the value changed.
bool optional_amount(std::string_view label, std::optional<double>& value);
// One grid row: label and a text field; spaces only make the value absent.
// True when the field was edited.
bool optional_text(std::string_view label, std::optional<std::string>& value);
// The value an optional text takes after an edit leaves `buffer`.
std::optional<std::string> optional_text_value(const std::string& buffer);

// The two-column grid the optional editors are rows of: label column width.
void begin_v2_grid(const char* id, float label_width);
void end_v2_grid();
// Starts a grid row: the label at 13 in the secondary colour, centred on an
// editor `editor_height` high, then the cursor in the editor column.
void v2_grid_row(std::string_view label, float editor_height = 32.0f);

// [SECTION] Equal heights and layout rules

inline constexpr float kCardPairWidth = 840.0f;
inline constexpr float kSettingsColumnsWidth = 960.0f;
inline constexpr float kMasterDetailWidth = 860.0f;
inline constexpr float kStackGap = 14.0f;

// The key of one equal-height record: the calling region's id, the sync name
// and round(W − 6) (halves away from zero).
ImGuiID height_sync_key(ImGuiID region, std::string_view sync_name, float column_width);
// The stored height of a record (0 when absent).
float read_height_sync(ImGuiID key);
// The store step: when |h − h0| > 0.5, store h and ask for a repaint. True
// when it stored.
bool update_height_sync(ImGuiID key, float h0, float h);

// One card of an equal-height row: draws its content, pads it to
// `min_height` and returns its own content height.
using CardBody = std::function<void()>;
// A card body that lays out part of the padding itself (a button kept at the
// bottom): it gets the row's height and returns its natural content height,
// which the record follows, so a pair shrinks when its content does.
using SizedCardBody = std::function<float(float min_height)>;
// One V2 card as wide as the available width whose content is padded to
// `min_height`; returns the natural content height.
float v2_card_at_least(const CardBody& body, float min_height);
// The height of the content begun at `top` in the current window, as the
// equal-height rule measures it.
float v2_content_height(float top);

// Two cards (or three) side by side in equal columns with equal heights when
// the column is at least `threshold` wide (as ext::layout_width() measures
// it), else stacked 14 points apart at their natural heights. The cards are
// drawn as V2 cards.
void v2_card_columns(std::string_view sync_name, const std::vector<CardBody>& cards, float threshold = kCardPairWidth);
// The same for bodies that report their natural heights (stacked, each gets 0).
void v2_card_columns(std::string_view sync_name, const std::vector<SizedCardBody>& cards,
                     float threshold = kCardPairWidth);
// The same rule for cards drawn in another frame.
void equal_height_columns(std::string_view sync_name, const std::vector<CardBody>& cards, float threshold,
                          const ui_style::ext::FrameStyle& frame);

// Master-detail widths: w = max(W − 6, 100); side by side from 860. The
// choice is made at `chosen_at` when given (the width with the page's
// scroll bar's room taken, so the bar cannot flip it), else at `available`.
struct MasterDetail {
  bool side_by_side = false;
  float list_width = 0.0f;
  float detail_width = 0.0f;
};
MasterDetail master_detail_layout(float available, float item_spacing, std::optional<float> chosen_at = std::nullopt);

}  // namespace ui_v2
