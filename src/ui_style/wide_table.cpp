#include "ui_style/wide_table.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui_style/widgets.h"

namespace ui_style {

using ext::Family;

ext::FrameStyle analysis_card_style() {
  ext::FrameStyle s;
  s.fill = shade(CARD_FILL);
  s.stroke = shade(FRAME_STROKE);
  s.stroke_width = 1.0f;
  s.rounding = 10.0f;
  s.margin_left = s.margin_right = 16.0f;
  s.margin_top = s.margin_bottom = 14.0f;
  s.content_width = -1.0f;
  return s;
}

void begin_analysis_card() { ext::begin_frame(analysis_card_style()); }

ImRect end_analysis_card() {
  const ImRect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "analysis_card", r.Min, r.Max);
  return r;
}

float table_width(float available, float margin) { return std::max(available - margin, 650.0f); }

void scroll_table(const char* id, const std::function<void()>& content, float min_width) {
  const float avail = ext::available_width();
  if (min_width > avail) {
    ext::text_wrapped(kScrollTableHint, shade(TEXT_MUTED), Family::Proportional, 12.0f, avail);
  }
  ImGui::PushID(id);
  // The toolkit's child areas cannot fit their height to their content:
  // the height measured last frame is used, and a change asks for a repaint.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID height_key = ImGui::GetID("content_height");
  const float last_h = storage->GetFloat(height_key, 40.0f);
  const bool scrolls = min_width > avail;
  const float bar = scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  const ImVec2 pos = ext::place(ImVec2(avail, last_h + bar));
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##scroll_table", ImVec2(avail, last_h + bar), false,
                    ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_NoBackground);
  const ImVec2 inner = ImGui::GetCursorScreenPos();
  const float inner_w = std::max(min_width, avail);
  ext::begin_region(ext::Flow::Column, inner_w);
  content();
  const ImRect r = ext::end_region();
  // Claims the minimum width even when the content is narrower.
  ImGui::SetCursorScreenPos(ImVec2(inner.x, r.Max.y));
  ImGui::Dummy(ImVec2(inner_w, 0.0f));
  const float h = std::max(r.Max.y - inner.y, 1.0f);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (std::fabs(h - last_h) > 0.5f) {
    storage->SetFloat(height_key, h);
    ext::request_relayout();
  }
  ImGui::PopID();
}

void table_header_cell(std::string_view title) {
  const BoldText label = bold_text(title, shade(TEXT_SECONDARY), 13.0f);
  const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ext::text_ellipsis(label.text, label.colour, Family::Bold, label.size, w);
}

std::vector<float> initial_column_widths(const std::vector<TableColumn>& columns, float w) {
  std::vector<float> out;
  out.reserve(columns.size());
  float used = 0.0f;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TableColumn& c = columns[i];
    float width;
    if (i + 1 == columns.size()) {
      width = std::max(w - used, c.min_width);
    } else {
      width = std::max(c.fraction * w, c.min_width);
    }
    used += width;
    out.push_back(width);
  }
  return out;
}

bool begin_wide_table(const char* id, const std::vector<TableColumn>& columns, float w) {
  if (columns.empty()) return false;
  const std::vector<float> widths = initial_column_widths(columns, w);
  const ImGuiStyle& st = ImGui::GetStyle();
  float outer = 0.0f;
  for (float x : widths) outer += x + st.CellPadding.x * 2.0f;
  ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, ext::to_vec4(shade(FAINT_BG)));
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_NoSavedSettings;
  const ImVec2 pos = ext::place(ImVec2(outer, 0.0f));
  ImGui::SetCursorScreenPos(pos);
  if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), flags, ImVec2(outer, 0.0f))) {
    ImGui::PopStyleColor(2);
    return false;
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ImGui::TableSetupColumn(columns[i].title.c_str(), ImGuiTableColumnFlags_WidthFixed, widths[i]);
  }
  // Per-column minimums: a width dragged below its minimum last frame is
  // put back before this frame's layout.
  if (ImGuiTable* table = ImGui::GetCurrentTable()) {
    for (std::size_t i = 0; i < columns.size() && static_cast<int>(i) < table->ColumnsCount; ++i) {
      ImGuiTableColumn& col = table->Columns[static_cast<int>(i)];
      if (col.WidthRequest > 0.0f && col.WidthRequest < columns[i].min_width) col.WidthRequest = columns[i].min_width;
    }
  }
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 32.0f);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ImGui::TableSetColumnIndex(static_cast<int>(i));
    ImGui::PushID(static_cast<int>(i));
    ext::begin_region(ext::Flow::Row, std::max(ImGui::GetContentRegionAvail().x, 1.0f), 32.0f);
    table_header_cell(columns[i].title);
    ext::end_region();
    ImGui::PopID();
  }
  return true;
}

void wide_table_row(float row_height) { ImGui::TableNextRow(0, row_height); }

void wide_table_cell(const std::function<void()>& draw) {
  ImGui::TableNextColumn();
  ImGui::PushID(ImGui::TableGetColumnIndex());
  const float h = ImGui::GetCurrentTable() ? ImGui::GetCurrentTable()->RowMinHeight : 32.0f;
  ext::begin_region(ext::Flow::Row, std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                    std::max(h - ImGui::GetStyle().CellPadding.y * 2.0f, 1.0f));
  draw();
  ext::end_region();
  ImGui::PopID();
}

void end_wide_table() {
  ImGui::EndTable();
  ImGui::PopStyleColor(2);
}

}  // namespace ui_style
