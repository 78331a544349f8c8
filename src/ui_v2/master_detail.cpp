#include "ui_v2/master_detail.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ui_v2/kit.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using ext::Family;
using ui_style::shade;

bool framed_row_hovered() {
  return ImGui::GetCurrentContext()->HoveredIdPreviousFrame == ImGui::GetID("##row") && !ext::disabled();
}

bool framed_row_target(const ext::Rect& frame) {
  // Submitted after the content, once the frame's size is known.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(frame.Min);
  const ImVec2 size(std::max(frame.GetWidth(), 1.0f), std::max(frame.GetHeight(), 1.0f));
  const bool clicked = ImGui::InvisibleButton("##row", size);
  ext::note_control();
  ImGui::SetCursorScreenPos(after);
  return clicked && !ext::disabled();
}

bool list_row(const ListRow& row, bool selected) {
  const bool hovered = framed_row_hovered();
  const Color fill = selected ? kSelectedTab : hovered ? ui_style::HOVER_FILL : kInsetFill;
  ext::FrameStyle frame = ext::frame_style(shade(fill), shade(selected ? kAccent : kFrameStroke), 7.0f, 10.0f, 9.0f);
  frame.stroke_width = selected ? 1.0f : 0.6f;
  frame.content_width = -1.0f;
  ext::begin_frame(frame);
  ext::selectable_label(row.title, selected, false, -1.0f);
  ext::space(4.0f);
  float line_h;
  {
    ext::FontScope font(Family::Proportional, std::max(row.secondary_size, row.amount_size));
    line_h = ImGui::GetTextLineHeight();
  }
  ext::begin_region(ext::Flow::Row, 0.0f, line_h);
  ext::text(row.secondary, row.secondary_colour, Family::Proportional, row.secondary_size);
  ext::begin_region(ext::Flow::RowRtl, std::max(ext::available_width(), 1.0f), line_h);
  ext::text(row.amount, row.amount_colour, Family::Proportional, row.amount_size);
  ext::end_region();
  ext::end_region();
  return framed_row_target(ext::end_frame());
}

void list_scroll_area(const char* id, float max_height, std::size_t count, const std::function<void()>& rows) {
  ImGui::PushID(id);
  // A child area cannot fit its height to its content: the height measured
  // last frame is used, and a change asks for another frame. Measured for
  // another number of rows (none, while the lists load after a sign-in) it
  // may hold the area out of sight at the view's top edge, where it is
  // never drawn to be measured again: the full height then, until it is.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("content_height");
  const ImGuiID rows_key = ImGui::GetID("content_rows");
  const int shown_rows = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
  const float last_h = storage->GetInt(rows_key, -1) == shown_rows ? storage->GetFloat(key, max_height) : max_height;
  const float w = std::max(ext::available_width(), 1.0f);
  const float h = std::max(std::min(last_h, max_height), 1.0f);
  const ImVec2 pos = ext::place(ImVec2(w, h));
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // Scrolled out of sight the area skips its items; measuring them then
  // would shrink it to nothing for the frame it comes back.
  if (ImGui::BeginChild("##rows", ImVec2(w, h), false, ImGuiWindowFlags_NoBackground)) {
    const ImVec2 inner = ImGui::GetCursorScreenPos();
    ext::begin_region(ext::Flow::Column, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    rows();
    const ImRect r = ext::end_region();
    const float content_h = std::max(r.Max.y - inner.y, 1.0f);
    storage->SetInt(rows_key, shown_rows);
    if (std::fabs(content_h - last_h) > 0.5f) {
      storage->SetFloat(key, content_h);
      ext::request_relayout();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopID();
  ext::record(ext::WidgetKind::Card, id, pos, ImVec2(pos.x + w, pos.y + h));
}

namespace {

// A V2 card whose content is at least `min_height` high.
void tall_card(const std::function<void(bool)>& body, float min_height) {
  begin_v2_card();
  const float top = ImGui::GetCursorScreenPos().y;
  body(true);
  // Moving the cursor down extends the card's content to the height.
  if (ImGui::GetCurrentWindow()->DC.CursorMaxPos.y < top + min_height) {
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + min_height));
  }
  end_v2_card();
}

}  // namespace

void master_detail(float page_width, const MasterDetailCards& cards) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const MasterDetail md = master_detail_layout(page_width, spacing, page_width - ext::hidden_scrollbar_room());
  if (!md.side_by_side) {
    begin_v2_card();
    cards.list(false);
    end_v2_card();
    if (cards.has_detail()) {
      ext::space(kStackGap);
      begin_v2_card();
      cards.detail(false);
      end_v2_card();
    }
    return;
  }
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushID("list");
  ext::begin_region(ext::Flow::Column, md.list_width);
  tall_card(cards.list, cards.min_height);
  float bottom = ext::end_region().Max.y;
  ImGui::PopID();
  if (cards.has_detail()) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + md.list_width + spacing + 16.0f, origin.y));
    ImGui::PushID("detail");
    ext::begin_region(ext::Flow::Column, md.detail_width);
    tall_card(cards.detail, cards.min_height);
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(md.list_width, bottom - origin.y));
}

}  // namespace ui_v2
