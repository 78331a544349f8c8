// [SECTION] Colours and frames
// [SECTION] Header, tabs and metrics
// [SECTION] Optional values
// [SECTION] Equal heights and layout rules
#include "ui_v2/kit.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"

namespace ui_v2 {

using ui_style::shade;
namespace ext = ui_style::ext;
using ext::Family;
namespace role = ui_style::role;

// [SECTION] Colours and frames

ext::FrameStyle v2_card_style() {
  // The last two arguments are stroke width and content width. A content width of -1 makes the
  // frame fill the available width, as v2_tab_row does by setting the field by name.
  return ext::frame_style(shade(kCardFill), shade(kFrameStroke), 10.0f, 18.0f, 16.0f, 1.0f, -1.0f);
}

ext::FrameStyle v2_inset_style() {
  return ext::frame_style(shade(kInsetFill), shade(kFrameStroke), 8.0f, 14.0f, 12.0f, 0.8f, -1.0f);
}

void begin_v2_card() { ext::begin_frame(v2_card_style()); }
ext::Rect end_v2_card() {
  // The rectangle is known only once the frame has ended, so the card is recorded here and not in
  // begin_v2_card. Every begin needs its matching end.
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "v2_card", r.Min, r.Max);
  return r;
}
void begin_v2_inset() { ext::begin_frame(v2_inset_style()); }
// Unlike a card, an inset leaves no widget record; callers get only its rectangle.
ext::Rect end_v2_inset() { return ext::end_frame(); }

// [SECTION] Header, tabs and metrics

namespace {

void filled_bar(float w, float h, float rounding, Color colour) {
  const ImVec2 pos = ext::place(ImVec2(w, h));
  // The space is taken up even when the bar is out of sight and only the painting is skipped, so
  // scrolling never changes the height of the content.
  ImGui::Dummy(ImVec2(w, h));
  if (!ext::in_sight(pos, ImVec2(pos.x + w, pos.y + h))) return;
  ImGui::GetWindowDrawList()->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), ext::to_u32(colour), rounding);
}

}  // namespace

namespace {

// Extends content that started at `top` to `min_height`. Moving the cursor
// extends the frame; an empty item short of one item spacing would instead
// add a whole spacing.
void pad_content_to(float top, float min_height) {
  // For content that ends 80 below `top` and a minimum of 100, the cursor moves to `top` + 100.
  // Content already that tall is left as it is.
  if (ImGui::GetCurrentWindow()->DC.CursorMaxPos.y < top + min_height) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + min_height));
  }
}

}  // namespace

void v2_section(std::string_view title, std::optional<std::string_view> badge) {
  // The 4 points are the chip's upper and lower margins of 2 set below; change them together, or
  // the row height no longer fits the chip.
  const float chip_h = ext::line_height(role::caption) + 4.0f;
  const float title_h = ext::line_height(role::heading);
  // The row height is fixed before anything is drawn, as the tallest of the bar, the title and, if
  // there is one, the chip.
  const float row_h = std::max({17.0f, title_h, badge ? chip_h : 0.0f});
  ext::begin_region(ext::Flow::Row, 0.0f, row_h);
  filled_bar(3.5f, 17.0f, 1.75f, shade(kAccent));
  ext::space(5.0f);
  ext::text(title, shade(kHeading), role::heading);
  if (badge) {
    ext::space(8.0f);
    ext::FrameStyle chip = ext::frame_style(shade(kInsetFill), shade(kFrameStroke), 4.0f, 6.0f, 2.0f);
    chip.stroke_width = 0.8f;
    // The chip is as wide as its text plus one point of slack; without a width of its own it would
    // not follow the length of the badge.
    chip.content_width = ext::text_width(*badge, role::caption) + 1.0f;
    ext::begin_frame(chip);
    ext::text(*badge, shade(kMuted), role::caption);
    const ext::Rect r = ext::end_frame();
    ext::record(ext::WidgetKind::Badge, *badge, r.Min, r.Max);
  }
  ext::end_region();
  ext::space(8.0f);
}

float v2_tab_width(float available, std::size_t count) {
  // Avoids dividing by zero when there are no tabs.
  if (count == 0) return 80.0f;
  const float n = static_cast<float>(count);
  // The gaps of 4 are taken off first. Four tabs in 500 points get (500 - 12) / 4 = 122 each; in
  // 300 points they would get 72 and are held at 80.
  return std::max((available - (n - 1.0f) * 4.0f) / n, 80.0f);
}

void v2_tab_row(std::size_t& selected, const std::vector<std::string>& labels) {
  ext::FrameStyle frame = ext::frame_style(shade(kInsetFill), shade(kFrameStroke), 8.0f, 5.0f, 5.0f);
  frame.stroke_width = 1.0f;
  frame.content_width = -1.0f;
  ext::begin_frame(frame);
  // Rounded down so the tabs together never exceed the space by a fraction: three tabs in 400
  // points get 130, not 130.67.
  const float tab_w = std::floor(v2_tab_width(ext::available_width(), labels.size()));
  // Must equal the gap of 4 that v2_tab_width and the row width count on, whatever spacing the
  // current style has.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  // A row wider than the frame overflows to the right instead of shrinking.
  const float row_w =
      std::max(ext::available_width(), tab_w * static_cast<float>(labels.size()) +
                                           4.0f * static_cast<float>(labels.empty() ? 0 : labels.size() - 1));
  // Five tabs in 300 points need 5 * 80 + 4 * 4 = 416, so the row becomes 416 wide. The test for
  // empty labels above keeps size() - 1 from wrapping around to a huge number.
  ext::begin_region(ext::Flow::Row, row_w, 32.0f);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The position serves as ID, so two tabs with the same label remain separate buttons.
    ImGui::PushID(static_cast<int>(i));
    // Taken before the click is handled, so a clicked tab gets its selected look in the next
    // frame. If `selected` is beyond the last label, no tab is highlighted.
    const bool is_selected = i == selected;
    ext::ButtonStyle style;
    style.family = Family::Bold;
    style.size = 13.5f;
    style.rounding = 6.0f;
    style.width = tab_w;
    style.height = 32.0f;
    style.selected = is_selected;
    if (is_selected) {
      style.fill = shade(kSelectedTab);
      // Same as the normal fill, so the selected tab does not react to the pointer.
      style.hover_fill = shade(kSelectedTab);
      style.stroke = shade(kAccent);
      style.stroke_width = 1.0f;
      style.text = ui_style::WHITE;
    } else {
      style.fill = Color{0, 0, 0, 0};
      style.hover_fill = shade(ui_style::HOVER_FILL);
      style.stroke = Color{0, 0, 0, 0};
      style.stroke_width = 0.0f;
      style.text = shade(kHeading);
    }
    if (ext::button(labels[i], style)) selected = i;
    ImGui::PopID();
  }
  ext::end_region();
  ImGui::PopStyleVar();
  ext::end_frame();
}

float v2_metric_value_size(std::string_view value) {
  // Counts characters, not bytes: a Chinese character takes three bytes in UTF-8, and a byte count
  // would shrink short Chinese values. "1234567.89 万元" has 13 code points and gets 13.5.
  const std::size_t n = common::code_point_count(value);
  if (n <= 10) return 15.0f;
  if (n <= 14) return 13.5f;
  return 12.0f;
}

void v2_metric_cell_contents(std::string_view label, std::string_view value, std::string_view sub, Color accent) {
  const float width = ext::available_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ext::begin_region(ext::Flow::Column, width);
  const float label_h = ext::line_height(role::caption);
  ext::begin_region(ext::Flow::Row, width, std::max(label_h, 11.0f));
  filled_bar(3.0f, 11.0f, 1.5f, accent);
  ext::space(4.0f);
  // The label stays on one line and is cut with an ellipsis. The lower bound of 1 keeps the width
  // positive when the cell is narrower than the bar and its gap.
  ext::text_ellipsis(label, shade(kMuted), role::caption, std::max(ext::available_width(), 1.0f));
  ext::end_region();
  ext::space(4.0f);
  const ui_style::BoldText v = ui_style::bold_text(value, shade(kHeading), v2_metric_value_size(value));
  ext::text_wrapped(v.text, v.colour, Family::Bold, v.size, width);
  // Refers to the item drawn last, so nothing may be drawn between the text and this call.
  ext::tooltip_for_last_item(value);
  if (!sub.empty()) {
    ext::space(2.0f);
    ext::text_wrapped(sub, shade(kSecondary), role::fine, width);
    ext::tooltip_for_last_item(sub);
  }
  // At least 92 high.
  // The cursor already stands one item spacing below the last item.
  const float used = ImGui::GetCursorScreenPos().y - start.y;
  // With 70 points used, the filler is 22 high and ends exactly 92 below the start.
  if (used < 92.0f) ImGui::Dummy(ImVec2(0.0f, 92.0f - used));
  ext::end_region();
}

void v2_metric_cell(std::string_view label, std::string_view value, std::string_view sub, Color accent) {
  begin_v2_inset();
  v2_metric_cell_contents(label, value, sub, accent);
  end_v2_inset();
}

namespace {

// An inset frame whose content is padded to `min_height`; returns the
// natural content height.
float inset_cell_at_least(const Metric& m, float min_height) {
  ext::begin_frame(v2_inset_style());
  // Measured inside the frame, so the heights compared and stored for the row leave out the
  // margins.
  const float top = ImGui::GetCursorScreenPos().y;
  v2_metric_cell_contents(m.label, m.value, m.sub, m.accent);
  // Taken before the padding. Measured after it, the height would never fall below the stored one,
  // and a row could grow but not shrink again.
  const float c = ImGui::GetItemRectMax().y - top;
  pad_content_to(top, min_height);
  ext::end_frame();
  return c;
}

}  // namespace

// Equal heights take two passes. Cells with natural heights of 92 and 110 are first drawn as they
// are; 110 is stored and a new layout requested, and the next pass pads both to 110.
void v2_metric_row(const Metric& left, const Metric& right) {
  const float width = ext::available_width();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float col = std::floor((width - spacing) * 0.5f);
  // The stored height is keyed by the left label alone, so two rows in the same ID scope need
  // different left labels or they would overwrite each other's height.
  ImGui::PushID(left.label.c_str());
  const ImGuiID key = ImGui::GetID("v2_metric_row_height");
  ImGui::PopID();
  const float h0 = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float c_left = 0, c_right = 0, bottom = origin.y;
  ImGui::SetCursorScreenPos(origin);
  ext::begin_region(ext::Flow::Column, col);
  c_left = inset_cell_at_least(left, h0);
  bottom = std::max(bottom, ext::end_region().Max.y);
  // The first column has moved the cursor below itself, so the second one is placed from the saved
  // origin.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + col + spacing, origin.y));
  ext::begin_region(ext::Flow::Column, col);
  c_right = inset_cell_at_least(right, h0);
  bottom = std::max(bottom, ext::end_region().Max.y);
  ImGui::SetCursorScreenPos(origin);
  // One item covering both columns moves the surrounding layout on by the taller one, a single
  // time.
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
  const float h = std::max(c_left, c_right);
  // The same rule as update_height_sync: once the height has settled, nothing is stored or
  // requested.
  if (std::fabs(h - h0) > 0.5f) {
    ImGui::GetStateStorage()->SetFloat(key, h);
    ext::request_relayout();
  }
}

// [SECTION] Optional values

void begin_v2_grid(const char* id, float label_width) {
  ImGui::PushID(id);
  ImGui::BeginTable("##v2_grid", 2, ImGuiTableFlags_SizingFixedFit);
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_width);
  ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
}

void end_v2_grid() {
  ImGui::EndTable();
  ImGui::PopID();
}

void v2_grid_row(std::string_view label, float editor_height) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // Centred on the editor beside it and wrapped within its own column.
  const float line_h = ext::line_height(role::field);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // For an editor 32 high and a line of 18 the label moves down by 7. A line taller than the
  // editor starts at the top of the cell instead of above it.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max(std::floor((editor_height - line_h) * 0.5f), 0.0f)));
  ext::text_wrapped(label, shade(kSecondary), role::field, ImGui::GetContentRegionAvail().x);
  ImGui::TableSetColumnIndex(1);
}

bool optional_amount(std::string_view label, std::optional<double>& value) {
  // The label is passed with its end because a string_view need not be null-terminated. The check
  // box and the amount field have the same names in every row, so labels within one grid must
  // differ.
  ImGui::PushID(label.data(), label.data() + label.size());
  v2_grid_row(label);
  bool changed = false;
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  bool present = value.has_value();
  if (ext::checkbox("有凭证", present)) {
    changed = true;
    if (present) {
      // Ticking the box turns absent into a present amount of zero; the two are different values
      // for the caller.
      value = 0.0;
    } else {
      value.reset();
    }
  }
  // Tested after the check box, so the field appears or vanishes in the very frame of the click.
  if (value) {
    const float w = std::max(ext::available_width(), 60.0f);
    const ImVec2 pos = ext::place(ImVec2(w, 32.0f));
    ext::FontScope font(role::body);
    ImGui::SetCursorScreenPos(pos);
    ImGui::SetNextItemWidth(w);
    // The drag edits a copy, and the stored amount changes only after the checks below.
    double v = *value;
    const double lo = 0.0, hi = 1e12;
    // Dragging changes the amount by 100 yuan per pixel. The clamp flag applies the bounds to
    // typed numbers as well.
    if (ImGui::DragScalar("##amount", ImGuiDataType_Double, &v, 100.0f, &lo, &hi, "%.2f 元",
                          ImGuiSliderFlags_AlwaysClamp)) {
      // NaN compares false with both bounds, so clamping alone would let it through.
      if (std::isfinite(v)) {
        value = std::clamp(v, lo, hi);
        changed = true;
      }
    }
    ext::record(ext::WidgetKind::Input, label, pos, ImVec2(pos.x + w, pos.y + 32.0f));
  }
  ext::end_region();
  ImGui::PopID();
  return changed;
}

std::optional<std::string> optional_text_value(const std::string& buffer) {
  // Trimming serves the test only. Three spaces give an absent value, while " A " is kept with its
  // spaces.
  if (common::trim(buffer).empty()) return std::nullopt;
  return buffer;
}

bool optional_text(std::string_view label, std::optional<std::string>& value) {
  ImGui::PushID(label.data(), label.data() + label.size());
  v2_grid_row(label);
  std::string buffer = value.value_or(std::string());
  ext::begin_region(ext::Flow::Column);
  ext::InputStyle style;
  style.width = -1.0f;
  const bool edited = ext::input_text("##text", buffer, style);
  ext::end_region();
  // Only an edit writes back; merely drawing the row never changes the stored value.
  if (edited) value = optional_text_value(buffer);
  ImGui::PopID();
  return edited;
}

// [SECTION] Equal heights and layout rules

ImGuiID height_sync_key(ImGuiID region, std::string_view sync_name, float column_width) {
  // The width is part of the key because text wraps to other heights at other widths. Rounding
  // lets tiny differences share a record: 845.8 and 846.2 both give 840.
  const long width_part = std::lround(column_width - 6.0f);  // halves away from zero
  ImGuiID key = ImHashStr(sync_name.data(), sync_name.size(), region);
  key = ImHashData(&width_part, sizeof width_part, key);
  return key;
}

float read_height_sync(ImGuiID key) { return ImGui::GetStateStorage()->GetFloat(key, 0.0f); }

bool update_height_sync(ImGuiID key, float h0, float h) {
  // The tolerance keeps rounding noise from asking for a new layout in every frame: with 110
  // stored, 110.3 is ignored and 111 is stored.
  if (std::fabs(h - h0) <= 0.5f) return false;
  ImGui::GetStateStorage()->SetFloat(key, h);
  ext::request_relayout();
  return true;
}

float v2_content_height(float top) {
  // The content's own extent (a frame's group starts it afresh), so trailing
  // space counts.
  return std::max(ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - top, 0.0f);
}

namespace {

// One card in `frame`: `body` draws the content for the row's height and
// reports its natural height; the card pads the content to `min_height`.
float card_at_least(const SizedCardBody& body, float min_height, const ext::FrameStyle& frame) {
  ext::begin_frame(frame);
  const float top = ImGui::GetCursorScreenPos().y;
  // The natural height is fixed before the padding that follows. A body that reports a negative
  // height counts as empty.
  const float c = std::max(body(min_height), 0.0f);
  pad_content_to(top, min_height);
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "v2_card", r.Min, r.Max);
  return c;
}

SizedCardBody measured_body(const CardBody& body) {
  // Holds a reference to `body`, not a copy, so the body must outlive the returned function.
  return [&body](float) {
    const float top = ImGui::GetCursorScreenPos().y;
    body();
    return v2_content_height(top);
  };
}

std::vector<SizedCardBody> measured_bodies(const std::vector<CardBody>& cards) {
  std::vector<SizedCardBody> out;
  out.reserve(cards.size());
  // The loop variable has to be a reference: each wrapper keeps the address of its body, which
  // must be the element in the caller's vector and not a copy that ends with the iteration.
  for (const CardBody& body : cards) out.push_back(measured_body(body));
  return out;
}

void sized_columns(std::string_view sync_name, const std::vector<SizedCardBody>& cards, float threshold,
                   const ext::FrameStyle& frame) {
  const float W = ext::available_width();
  // The choice between columns and stack uses layout_width(), while W only sets the sizes. A
  // single card is always drawn through the stacked branch.
  if (ext::layout_width() < threshold || cards.size() < 2) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
      if (i > 0) ext::space(kStackGap);
      ImGui::PushID(static_cast<int>(i));
      // A minimum of 0 means no padding, so stacked cards keep their natural heights.
      card_at_least(cards[i], 0.0f, frame);
      ImGui::PopID();
    }
    return;
  }
  const ImGuiID key = height_sync_key(ImGui::GetID(""), sync_name, W);
  const float h0 = read_height_sync(key);
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float n = static_cast<float>(cards.size());
  // Three cards in 860 points with a spacing of 10 get (860 - 20) / 3 = 280 each.
  const float col = std::floor((W - spacing * (n - 1.0f)) / n);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y, h = 0.0f;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (col + spacing), origin.y));
    ImGui::PushID(static_cast<int>(i));
    ext::begin_region(ext::Flow::Column, col);
    // Every card is padded to the height stored by an earlier pass, while `h` gathers the tallest
    // natural height of this one.
    h = std::max(h, card_at_least(cards[i], h0, frame));
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(W, bottom - origin.y));
  update_height_sync(key, h0, h);
}

}  // namespace

float v2_card_at_least(const CardBody& body, float min_height) {
  return card_at_least(measured_body(body), min_height, v2_card_style());
}

void v2_card_columns(std::string_view sync_name, const std::vector<CardBody>& cards, float threshold) {
  // The temporary wrappers live until the call returns, and `cards` outlives them, so their
  // references hold.
  sized_columns(sync_name, measured_bodies(cards), threshold, v2_card_style());
}

void v2_card_columns(std::string_view sync_name, const std::vector<SizedCardBody>& cards, float threshold) {
  sized_columns(sync_name, cards, threshold, v2_card_style());
}

void equal_height_columns(std::string_view sync_name, const std::vector<CardBody>& cards, float threshold,
                          const ext::FrameStyle& frame) {
  sized_columns(sync_name, measured_bodies(cards), threshold, frame);
}

MasterDetail master_detail_layout(float available, float item_spacing, std::optional<float> chosen_at) {
  MasterDetail out;
  const float w = std::max(available - 6.0f, 100.0f);
  // The 6 points come off before the comparison, so 860 available points give 854 and stack, and
  // 866 is the first width that fits two columns. With `chosen_at` the decision no longer depends
  // on `available`.
  out.side_by_side = std::max(chosen_at.value_or(available) - 6.0f, 100.0f) >= kMasterDetailWidth;
  if (!out.side_by_side) {
    out.list_width = w;
    out.detail_width = w;
    return out;
  }
  // A width of 1000 gives a list of 360, and from about 1444 it stays at 520. The lower bound
  // matters only when `chosen_at` is wider than `available`, since 0.36 * 860 is already 309.6.
  out.list_width = std::clamp(0.36f * w, 300.0f, 520.0f);
  // With w = 1000 and a spacing of 8 the detail gets 1000 - 360 - 8 - 16 = 616.
  out.detail_width = std::max(w - out.list_width - item_spacing - 16.0f, 100.0f);
  return out;
}

}  // namespace ui_v2
