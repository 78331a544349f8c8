/*
 * Provides layout helpers and a collapsing section header for the views. A request to open or
 * close a section is parked in a static map under its label and taken up when the section with
 * that label is next drawn, so the two calls need no shared object. The open state itself lives in
 * ImGui's per-window storage. The column and indent helpers move the cursor by hand and open a
 * region of fixed width there for the caller's content.
 */
#include "main/views/view_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"
#include "ui_style/text_roles.h"

namespace views {

namespace ext = ui_style::ext;
using ui_style::shade;

void separator_line(float spacing) {
  ext::space(spacing * 0.5f);
  ext::separator(shade(ui_style::FRAME_STROKE));
  ext::space(spacing * 0.5f);
}

namespace {

struct SectionRequest {
  bool open = false;
  // The scroll is repeated for a few frames: the first frame's window still
  // has the content size of the closed section.
  int scroll_frames = 3;
};

// The transparent comparator `std::less<>` lets a `string_view` be looked up without building a
// string.
std::map<std::string, SectionRequest, std::less<>>& pending_sections() {
  static std::map<std::string, SectionRequest, std::less<>> pending;
  return pending;
}

}  // namespace

// A second request for the same label replaces the first and starts the frame count again at 3.
void request_section_open(std::string_view label, bool open) {
  pending_sections()[std::string(label)] = SectionRequest{open};
}

bool collapsing_section(std::string_view label) {
  // Both ends are passed because a `string_view` need not end in a null byte. The pushed label
  // also makes the storage key below differ from section to section.
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("##open");
  auto& pending = pending_sections();
  std::optional<bool> requested;
  // A request overrides the stored state on three draws: the count goes 3, 2, 1, and the entry is
  // erased when it reaches 0. The wanted state is copied out first, as `it` is invalid after the
  // erase. A click during the first two draws is overwritten by the next one.
  if (auto it = pending.find(label); it != pending.end()) {
    requested = it->second.open;
    storage->SetInt(key, it->second.open ? 1 : 0);
    if (--it->second.scroll_frames <= 0) pending.erase(it);
  }
  bool open = storage->GetInt(key, 0) != 0;

  ext::FontScope font(ui_style::role::body_bold);
  ext::note_text(label);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float text_h = ImGui::GetFontSize();
  const ImVec2 size(std::floor(std::max(ext::available_width(), 40.0f)),
                    std::floor(std::max(32.0f, text_h + st.FramePadding.y * 2.0f)));
  const ImVec2 pos = ext::place(size);
  if (requested) {
    // The scroll takes effect in the next frame.
    ext::request_relayout();
    // Opening brings the header to the top of the view; closing returns the window to its very
    // top.
    if (*requested) {
      ImGui::SetScrollHereY(0.0f);
    } else {
      ImGui::SetScrollY(0.0f);
    }
  }
  const bool clicked = ImGui::InvisibleButton("##section", size);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  if (clicked && !ext::disabled()) {
    open = !open;
    storage->SetInt(key, open ? 1 : 0);
  }

  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  // Out of sight, only the painting is skipped. The button, the stored state and the record are
  // still handled, so layout and return value do not depend on the scroll position.
  if (!ext::in_sight(pos, max)) {
    ImGui::PopID();
    ext::record(ext::WidgetKind::Button, label, pos, max, true, open);
    return open;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Palette roles rather than the toolkit's header colours, which read
  // poorly with heading text in the light palette.
  const ui_style::Color fill = shade(hovered || active ? ui_style::HOVER_FILL : ui_style::INSET_FILL);
  dl->AddRectFilled(pos, max, ext::to_u32(fill), st.FrameRounding);
  dl->AddRect(pos, max, ext::to_u32(shade(open ? ui_style::ACCENT : ui_style::FRAME_STROKE)), st.FrameRounding, 0,
              1.0f);
  const ImU32 text_col = ext::to_u32(shade(ui_style::TEXT_MAIN));
  const float text_y = pos.y + std::floor((size.y - text_h) * 0.5f);
  ImGui::RenderArrow(dl, ImVec2(pos.x + st.FramePadding.x, text_y), ext::to_u32(shade(ui_style::ACCENT)),
                     open ? ImGuiDir_Down : ImGuiDir_Right, 1.0f);
  const ImVec2 text_pos(pos.x + st.FramePadding.x + text_h + st.ItemInnerSpacing.x, text_y);
  ext::add_boxed_text(dl, text_h, text_pos, ImGui::CalcTextSize(label.data(), label.data() + label.size()), pos, max,
                      text_col, label);
  ImGui::PopID();
  ext::record(ext::WidgetKind::Button, label, pos, max, true, open);
  return open;
}

void indented(const std::function<void()>& body) {
  const float indent = ImGui::GetStyle().IndentSpacing;
  const float w = std::max(ext::available_width() - indent, 1.0f);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + indent, at.y));
  ext::begin_region(ext::Flow::Column, w);
  body();
  ext::end_region();
}

void equal_columns(std::size_t count, const std::function<void(std::size_t)>& cell) {
  // Zero columns would divide by zero below.
  if (count == 0) return;
  const float width = ext::available_width();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float n = static_cast<float>(count);
  // For a width of 460, a spacing of 8 and four columns this gives floor((460 - 24) / 4) = 109,
  // with columns starting at 0, 117, 234 and 351.
  const float col = std::max(std::floor((width - spacing * (n - 1.0f)) / n), 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y;
  for (std::size_t i = 0; i < count; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (col + spacing), origin.y));
    ImGui::PushID(static_cast<int>(i));
    ext::begin_region(ext::Flow::Column, col);
    cell(i);
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(origin);
  // Claims the full block down to the tallest cell, so later items start below every column.
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
}

std::string window_title_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // ImGui reads "##" and "###" in a title as ID markers. Each '#' becomes one space, so "Plan #3"
  // keeps its length, and multi-byte UTF-8 characters are untouched because none of their bytes
  // equals '#'.
  for (char c : text) out += c == '#' ? ' ' : c;
  return out;
}

}  // namespace views
