/*
 * Draws four input widgets on one pattern: push the font, report the text through note_text, take
 * a position from place(), submit a toolkit item of that size, draw, then record. place() advances
 * the current layout region, so each widget calls it once and submits its item right after.
 * record() reads the toolkit's last item, so no other item may come between. Drawing by hand is
 * skipped out of sight, while the item and the record are still made.
 */
#include "ui_style/fields.h"
#include "ui_style/text_roles.h"

#include <imgui_stdlib.h>

#include "ui_style/text_layout.h"

#include <algorithm>
#include <cmath>

namespace ui_style::ext {

namespace {

// The ranges are byte offsets, so `s` must be the very text the layout was made from. Line n
// starts n line heights below `pos`, in the font now pushed.
void draw_lines(std::string_view s, const std::vector<LineRange>& lines, ImVec2 pos, ImU32 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float line_h = ImGui::GetTextLineHeight();
  for (std::size_t n = 0; n < lines.size(); ++n) {
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x, pos.y + line_h * static_cast<float>(n)), colour,
                s.data() + lines[n].begin, s.data() + lines[n].end);
  }
}

}  // namespace

bool multiline_input(const char* id, std::string& value, const MultilineStyle& style) {
  FontScope font(role::body);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float w = std::max(style.width < 0 ? available_width() : style.width, 42.0f);
  // Rows plus the padding above and below: 3 rows of 13.5 with a padding of 6 give 40.5 + 12 =
  // 52.5, cut to 52. Fewer than one row counts as one.
  const float h =
      std::floor(ImGui::GetTextLineHeight() * static_cast<float>(std::max(style.rows, 1)) + st.FramePadding.y * 2.0f);
  const ImVec2 pos = place(ImVec2(w, h));
  const ImVec2 max(pos.x + w, pos.y + h);
  // The editor is a child area drawn above this window's list: its fill is
  // drawn here instead, under the hint, and the child is made transparent.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool seen = in_sight(pos, max);
  if (seen) dl->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_FrameBg), st.FrameRounding);
  if (style.hint && value.empty()) note_text(style.hint);
  if (seen && style.hint && value.empty()) {
    const float inner = std::max(w - st.FramePadding.x * 2.0f, 10.0f);
    const std::vector<LineRange>& lines =
        cached_text_layout(style.hint, ImGui::GetFont(), ImGui::GetFontSize(), inner).lines;
    // A hint that wraps to more lines than the field has rows is cut at the field's edge.
    dl->PushClipRect(pos, max, true);
    draw_lines(style.hint, lines, ImVec2(pos.x + st.FramePadding.x, pos.y + st.FramePadding.y),
               ImGui::GetColorU32(ImGuiCol_TextDisabled));
    dl->PopClipRect();
  }
  // Pushed only after the fill above was drawn, since that fill reads the same colour slot.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  // The inner label is the same for every field, so `id` alone tells two fields in one window
  // apart.
  ImGui::PushID(id);
  const bool changed = ImGui::InputTextMultiline("##multiline", &value, ImVec2(w, h));
  ImGui::PopID();
  ImGui::PopStyleColor();
  note_text(value);
  record(WidgetKind::Input, style.hint ? style.hint : id, pos, max);
  return changed;
}

// The toolkit moves a copy of the value; the result is snapped to a step counted from `min`,
// clamped and only then compared with the old value.
bool slider_int(const char* id, long long& value, long long min, long long max, long long step, std::string_view suffix,
                float width) {
  FontScope font(role::body);
  // The suffix is our own text, but a '%' in it would still be read as a directive.
  std::string format = "%lld";
  // A suffix of "%" makes the format "%lld%%", which prints 50 as 50%.
  for (char c : suffix) {
    format += c;
    if (c == '%') format += '%';
  }
  note_text(suffix);
  const float h = 32.0f;
  const float w = std::max(width < 0 ? available_width() : width, 60.0f);
  const ImVec2 pos = place(ImVec2(w, h));
  // Padding is what sets a slider's height: with a font of 13.5 it is 9.25 above and below, 32 in
  // all.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max((h - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  ImGui::SetNextItemWidth(w);
  ImGui::PushID(id);
  long long v = value;
  bool changed = ImGui::SliderScalar("##slider", ImGuiDataType_S64, &v, &min, &max, format.c_str());
  ImGui::PopID();
  ImGui::PopStyleVar();
  if (changed) {
    // With min 0, max 10 and step 4, 9 snaps to 8, while 10 rounds up to 12 and is clamped back to
    // 10, so the maximum stays reachable.
    if (step > 1) v = min + std::llround(static_cast<double>(v - min) / static_cast<double>(step)) * step;
    v = std::clamp(v, min, max);
    // A drag that snaps back to the old value is no change: at 8 with step 4, moving to 9 returns
    // false.
    changed = v != value;
    value = v;
  }
  record(WidgetKind::Input, id, pos, ImVec2(pos.x + w, pos.y + h));
  return changed;
}

// The label wraps in what the box and a gap of 6 leave: a width of 200 with a box of 25.5 leaves
// 168.5. At least 40 points beside the box are kept for gap and text.
bool checkbox_wrapped(std::string_view label, bool& value, float width) {
  FontScope font(role::body);
  note_text(label);
  const float box = ImGui::GetFrameHeight();
  width = std::max(width > 0.0f ? width : available_width(), box + 40.0f);
  const float text_w = width - box - 6.0f;
  const TextLayout& layout = cached_text_layout(label, ImGui::GetFont(), ImGui::GetFontSize(), text_w);
  const std::vector<LineRange>& lines = layout.lines;
  const float text_h = ImGui::GetTextLineHeight() * static_cast<float>(lines.size());
  const float widest = layout.widest;
  // As wide as the widest line, not as `width`, so a click in the blank space to the right does
  // not toggle it.
  const ImVec2 item(std::ceil(box + 6.0f + widest), std::ceil(std::max(box, text_h)));
  const ImVec2 pos = place(item);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##checkbox_wrapped", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  // Flipped before drawing and recording, so both show the new state in the frame of the click.
  if (clicked && !disabled()) value = !value;
  if (in_sight(pos, ImVec2(pos.x + item.x, pos.y + item.y))) {
    // The box beside the first line, which is centred on it.
    draw_check_box(pos, box, hovered, value);
    const float text_top = pos.y + std::max((box - ImGui::GetTextLineHeight()) * 0.5f, 0.0f);
    draw_lines(label, lines, ImVec2(pos.x + box + 6.0f, text_top), ImGui::GetColorU32(ImGuiCol_Text));
  }
  record(WidgetKind::Checkbox, label, pos, ImVec2(pos.x + item.x, pos.y + item.y), true, value);
  return clicked && !disabled();
}

// The label is also the toolkit ID, so two equal labels in one ID scope need a PushID around them.
bool selectable_wrapped(std::string_view label, bool selected, Color colour, Family family, float size) {
  FontScope font(family, size);
  note_text(label);
  const float width = std::max(available_width(), 24.0f);
  const float pad_x = 6.0f, pad_y = 4.0f;
  const std::vector<LineRange>& lines =
      cached_text_layout(label, ImGui::GetFont(), ImGui::GetFontSize(), width - pad_x * 2.0f).lines;
  const float text_h = ImGui::GetTextLineHeight() * static_cast<float>(lines.size());
  // One line of 13.5 with its padding is 21.5, raised to the minimum of 24; the text then starts
  // floor(10.5 / 2) = 5 below the top.
  const ImVec2 item(std::floor(width), std::ceil(std::max(text_h + pad_y * 2.0f, 24.0f)));
  const ImVec2 pos = place(item);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##selectable_wrapped", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImVec2 max(pos.x + item.x, pos.y + item.y);
  if (in_sight(pos, max)) {
    if (hovered && !disabled()) {
      ImGui::GetWindowDrawList()->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered),
                                                ImGui::GetStyle().FrameRounding);
    }
    draw_lines(label, lines, ImVec2(pos.x + pad_x, pos.y + std::floor((item.y - text_h) * 0.5f)), to_u32(colour));
  }
  record(WidgetKind::Selectable, label, pos, max, true, selected);
  return clicked && !disabled();
}

}  // namespace ui_style::ext
