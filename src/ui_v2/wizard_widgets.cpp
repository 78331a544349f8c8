// [SECTION] Texts and grids
// [SECTION] Buttons and rows
// [SECTION] Toolkit widgets in our layout
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using ext::Family;
namespace role = ui_style::role;
using ui_style::shade;

// [SECTION] Texts and grids

float grid_label_width(std::initializer_list<std::string_view> labels) {
  // CalcTextSize measures in the current font, so the field role must be active here for the
  // result to fit labels drawn in that role. The width never drops below 130, and a widest label
  // of 141.2 gives 142.
  ext::FontScope font(role::field);
  float widest = 130.0f;
  for (std::string_view l : labels) widest = std::max(widest, ImGui::CalcTextSize(l.data(), l.data() + l.size()).x);
  return std::ceil(widest);
}

// Pair each call with end_form_grid, which ends the grid first and then pops the padding pushed
// here. A row_gap of 10 puts 5 above and 5 below the cell content, which makes 10 between two
// rows.
void begin_form_grid(const char* id, float label_width, float row_gap) {
  // Cell padding on both sides of a column: the gaps are twice these.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, row_gap * 0.5f));
  begin_v2_grid(id, label_width);
}

void end_form_grid() {
  end_v2_grid();
  ImGui::PopStyleVar();
}

// [SECTION] Buttons and rows

bool look_button(std::string_view text, const ButtonLook& look) {
  // From here on size and colour come from this result rather than from look, so the measurement
  // below and the drawn button use the same size.
  const ui_style::BoldText bold = ui_style::bold_text(text, shade(look.text_dark), look.bold_size);
  ext::ButtonStyle style;
  style.family = Family::Bold;
  style.size = bold.size;
  style.text = bold.colour;
  style.height = look.height;
  style.rounding = look.rounding;
  if (look.filled) {
    style.fill = shade(kSelectedTab);
    style.hover_fill = shade(kSelectedTab);
  }
  if (look.min_width < 0.0f) {
    style.width = -1.0f;
  } else {
    ext::FontScope font(Family::Bold, bold.size);
    // The text width plus the frame padding on both sides, with min_width as the floor. Text 100
    // wide with a padding of 8 needs 116, so a min_width of 120 wins and one of 90 does not.
    const float fit =
        ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    style.width = std::ceil(std::max(fit, look.min_width));
  }
  return ext::button(text, style);
}

// Lays two regions of the same size over each other, the left one flowing from the left edge and
// the right one from the right edge. Neither knows how much the other used, so the caller has to
// choose texts that fit side by side.
void left_right_row(float height, const std::function<void()>& left, const std::function<void()>& right) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ext::available_width();
  ext::begin_region(ext::Flow::Row, width, height);
  left();
  ext::end_region();
  // The first region moved the cursor; without this reset the right side would not start on the
  // same row.
  ImGui::SetCursorScreenPos(origin);
  ext::begin_region(ext::Flow::RowRtl, width, height);
  right();
  ext::end_region();
}

// [SECTION] Toolkit widgets in our layout

namespace {

// The toolkit widget's frame `height` high at the body size.
struct FrameScope {
  // The font member is set before this body runs, so GetFontSize already gives the body size. With
  // a height of 32 and a font size of 14 the vertical padding is 9; a font taller than the height
  // gives 0 instead of a negative padding.
  explicit FrameScope(float height) : font(role::body) {
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(pad.x, std::max((height - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  }
  ~FrameScope() { ImGui::PopStyleVar(); }
  ext::FontScope font;
};

// Places the next toolkit item `width` (< 0: available) × `height` by our
// flow and returns its rectangle.
ImRect place_item(float width, float height) {
  // The floor of 42 applies to a requested width and to the available width alike, so the item can
  // be wider than a very narrow column.
  const float w = std::max(width < 0.0f ? ext::available_width() : width, 42.0f);
  const ImVec2 pos = ext::place(ImVec2(w, height));
  ImGui::SetCursorScreenPos(pos);
  // Holds for the next item only, so the toolkit widget has to follow place_item directly.
  ImGui::SetNextItemWidth(w);
  return ImRect(pos, ImVec2(pos.x + w, pos.y + height));
}

}  // namespace

void combo(std::string_view id, std::string_view name, std::string_view preview, float width,
           const std::function<void()>& entries) {
  // BeginCombo needs a terminated string, which a string_view does not promise.
  const std::string shown(preview);
  ext::note_text(shown);
  // The toolkit label is the fixed "##combo", so this scope is what tells two combos in one window
  // apart.
  ImGui::PushID(id.data(), id.data() + id.size());
  bool open;
  ImRect rect;
  {
    // The block ends the frame padding and font before the entries are drawn, so the popup does
    // not inherit the tall frame.
    FrameScope frame(32.0f);
    rect = place_item(width, 32.0f);
    open = ImGui::BeginCombo("##combo", shown.c_str());
  }
  ext::record(ext::WidgetKind::Input, name, rect.Min, rect.Max);
  ext::record(ext::WidgetKind::Label, shown, rect.Min, rect.Max);
  // EndCombo may only be called when BeginCombo returned true. The callback runs only then, so
  // entries must not hold work needed in every frame.
  if (open) {
    ext::FontScope font(role::body);
    entries();
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

bool combo_entry(std::string_view text, bool selected) {
  ext::note_text(text);
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  // The label is the same for each entry, so the caller has to give entries their own ID scope.
  // The visible text is drawn separately below, from a view that need not be terminated.
  const bool clicked = ImGui::Selectable("##entry", selected, 0, ImVec2(size.x, size.y));
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddText(min, ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
  if (selected) ImGui::SetItemDefaultFocus();
  ext::record(ext::WidgetKind::Selectable, text, min, max, true, selected);
  return clicked;
}

namespace {

// A toolkit edit of a copy of `value` placed by our flow and recorded as an
// input named `name`; a finite result is kept within [lo, hi].
bool edit_double(std::string_view name, double& value, double lo, double hi, float width, float height,
                 const std::function<bool(double&)>& edit) {
  ImGui::PushID(name.data(), name.data() + name.size());
  FrameScope frame(height);
  const ImRect rect = place_item(width, height);
  // The edit works on a copy, so a NaN or infinity leaves value as it was and reports no change.
  // With limits 0 and 1, a result of 1.4 is stored as 1. The limits must satisfy lo <= hi for
  // std::clamp.
  double v = value;
  bool changed = edit(v);
  if (changed && std::isfinite(v)) {
    value = std::clamp(v, lo, hi);
  } else {
    changed = false;
  }
  ext::record(ext::WidgetKind::Input, name, rect.Min, rect.Max);
  ImGui::PopID();
  return changed;
}

}  // namespace

bool drag_value(std::string_view name, double& value, float speed, double lo, double hi, const char* format,
                float width, float height) {
  return edit_double(name, value, lo, hi, width, height, [&](double& v) {
    // AlwaysClamp makes the toolkit also apply the limits to a number typed in with Ctrl+click.
    return ImGui::DragScalar("##drag", ImGuiDataType_Double, &v, speed, &lo, &hi, format, ImGuiSliderFlags_AlwaysClamp);
  });
}

bool slider_value(std::string_view name, double& value, double lo, double hi, float width) {
  return edit_double(name, value, lo, hi, width, 32.0f, [&](double& v) {
    return ImGui::SliderScalar("##slider", ImGuiDataType_Double, &v, &lo, &hi, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  });
}

bool collapsing(std::string_view text) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  // The open state is stored in the window under an ID made from the title, without the arrow.
  // Equal titles in one ID scope therefore share their state, and a changed title starts closed.
  const ImGuiID id = ImGui::GetID(text.data(), text.data() + text.size());
  bool open = storage->GetBool(id, false);
  ext::ButtonStyle style;
  style.family = Family::Proportional;
  style.size = 13.5f;
  style.width = -1.0f;
  style.align_left = true;
  style.fill = ui_style::Color{0, 0, 0, 0};
  style.hover_fill = shade(ui_style::HOVER_FILL);
  style.text = shade(kHeading);
  // The arrow shows the state before the click, while the return value is already the new one, so
  // the caller can draw the content in the same frame.
  if (ext::button(std::string(open ? "▾ " : "▸ ") + std::string(text), style)) {
    open = !open;
    storage->SetBool(id, open);
  }
  return open;
}

}  // namespace ui_v2
