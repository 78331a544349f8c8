// [SECTION] Cards and widths
// [SECTION] Scroll areas
// [SECTION] Column widths
// [SECTION] Tables and grids
#include "ui_style/wide_table.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>

#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"

namespace ui_style {

using ext::Family;

// [SECTION] Cards and widths

ext::FrameStyle analysis_card_style() {
  return ext::frame_style(shade(CARD_FILL), shade(FRAME_STROKE), 10.0f, 16.0f, 14.0f, 1.0f, -1.0f);
}

void begin_analysis_card() { ext::begin_frame(analysis_card_style()); }

ext::Rect end_analysis_card() {
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "analysis_card", r.Min, r.Max);
  return r;
}

float table_width(float available, float margin) { return std::max(available - margin, 650.0f); }

// [SECTION] Scroll areas

namespace {

// The open tables: the position of the current body row, which the row's
// widgets are identified by.
std::vector<int> g_open_rows;

// The open sideways areas, the first `g_sideways_open` of these (kept for
// their storage): how many tables were open around each (its own table is
// the next one) and where that table's columns started.
struct SidewaysArea {
  std::size_t tables_around = 0;
  std::vector<float> column_starts;
};
std::vector<SidewaysArea> g_sideways;
std::size_t g_sideways_open = 0;

void open_sideways_area() {
  if (g_sideways.size() <= g_sideways_open) g_sideways.emplace_back();
  SidewaysArea& a = g_sideways[g_sideways_open++];
  a.tables_around = g_open_rows.size();
  a.column_starts.clear();
}

// A scroll that the area's new width (or narrower content) had to shrink
// stops at the start of a column: with the toolkit's clamp alone it stood
// inside the first column in sight, whose text was scrolled away while the
// column showed empty. Where the shrink was larger than that column's start,
// the scroll goes back to 0. `origin` is the content's left edge this frame.
void keep_columns_whole(ImGuiID last_scroll_key, float origin, const std::vector<float>& column_starts) {
  ImGuiWindow* area = ImGui::GetCurrentWindow();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const float last = storage->GetFloat(last_scroll_key, 0.0f);
  float scroll = area->Scroll.x;
  const float room = area->ScrollMax.x;
  if (last > room + 0.5f) {
    float to = 0.0f;
    for (float x : column_starts) {
      const float start = x - origin;
      if (start <= room + 0.5f) to = std::max(to, start);
    }
    to = std::floor(std::min(to, room));
    // Where the new room already moved the content further than that
    // column's start, the scroll goes on to the table's start: the first
    // column shows again, at little more movement than the change caused.
    if (to <= last - room + 0.5f) to = 0.0f;
    if (to < scroll - 0.5f) {
      ImGui::SetScrollX(area, to);
      ext::request_relayout();
      scroll = to;
    }
  }
  if (std::fabs(scroll - last) > 0.5f) storage->SetFloat(last_scroll_key, scroll);
}

// A child area whose size follows its content as measured the frame before
// (the toolkit's child areas cannot fit themselves); a change asks for a
// repaint, so a stable page does not repaint itself.
struct MeasuredArea {
  ImGuiID height_key = 0;
  ImGuiID width_key = 0;
  // Whether an earlier frame measured the content; until then the heights
  // below are placeholders.
  bool measured = false;
  float last_height = 1.0f;
  float last_width = 0.0f;
};

MeasuredArea recall_area(float default_width) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  MeasuredArea a;
  a.height_key = ImGui::GetID("content_height");
  a.width_key = ImGui::GetID("content_width");
  const float height = storage->GetFloat(a.height_key, -1.0f);
  a.measured = height >= 0.0f;
  a.last_height = a.measured ? height : 1.0f;
  a.last_width = storage->GetFloat(a.width_key, default_width);
  return a;
}

void remember_area(const MeasuredArea& a, float height, float width) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  if (!a.measured || std::fabs(height - a.last_height) > 0.5f || std::fabs(width - a.last_width) > 0.5f) {
    storage->SetFloat(a.height_key, height);
    storage->SetFloat(a.width_key, width);
    ext::request_relayout();
  }
}

// The size of a child area: `height` high once its content was measured.
// Before that, in the first frame it is shown, it reaches down to the end
// of what is in sight (at most `max_height`), so that its content is drawn
// and measured whole at once, and the page around it keeps the content's
// height for it: with a placeholder instead, a page scrolled down to it
// would be cut short for that frame and its scroll pulled up.
struct ChildSize {
  float width = 1.0f;
  float height = 1.0f;
  bool measured = true;
  float max_height = FLT_MAX;
};

// Opens the child at the cursor, runs `content` in a column `inner_width`
// wide and returns the content's size; none while the area is out of sight
// (the toolkit skips its items, so there is nothing to measure and nothing
// to draw).
std::optional<ImVec2> child_area(const char* child_id, const ChildSize& size, ImGuiWindowFlags flags, float inner_width,
                                 const std::function<void()>& content) {
  const float sight = ImGui::GetCurrentWindow()->ClipRect.Max.y - ImGui::GetCursorScreenPos().y;
  const float height = size.measured ? size.height : std::min(sight, size.max_height);
  const ImVec2 opened(size.width, std::max(height, 1.0f));
  ImGui::SetCursorScreenPos(ext::place(opened));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool visible = ImGui::BeginChild(child_id, opened, false, flags | ImGuiWindowFlags_NoBackground);
  ImGuiWindow* child = ImGui::GetCurrentWindow();
  if (!visible || child->SkipItems) {
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    return std::nullopt;
  }
  const ImVec2 inner = ImGui::GetCursorScreenPos();
  ext::begin_region(ext::Flow::Column, inner_width);
  content();
  const ext::Rect r = ext::end_region();
  // Claims the inner width even when the content is narrower.
  ImGui::SetCursorScreenPos(ImVec2(inner.x, r.Max.y));
  ImGui::Dummy(ImVec2(inner_width, 0.0f));
  const ImVec2 extent(std::max(r.Max.x - inner.x, inner_width), std::max(r.Max.y - inner.y, 1.0f));
  if (!size.measured) {
    // The page takes the child's size at its end. A sideways bar shows from
    // the next frame on (the toolkit decides it by the content it saw
    // before); its room below the content is kept from this one.
    const bool bar = (flags & ImGuiWindowFlags_HorizontalScrollbar) && extent.x > size.width + 0.5f;
    const float kept =
        std::max(std::min(extent.y, size.max_height) + (bar ? ImGui::GetStyle().ScrollbarSize : 0.0f), 1.0f);
    child->Size.y = kept;
    // The toolkit decides the next frame's bars by this frame's inner size,
    // and the pointer finds the page below the area again from then on.
    child->InnerRect.Max.y = child->Pos.y + kept;
    child->OuterRectClipped.Max.y = std::min(child->OuterRectClipped.Max.y, child->Pos.y + kept);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  return extent;
}

}  // namespace

void scroll_table(const char* id, const std::function<void()>& content, float min_width) {
  const float avail = std::max(ext::available_width(), 1.0f);
  if (min_width > avail) {
    ext::text_wrapped(kScrollTableHint, shade(TEXT_MUTED), role::small, avail);
  }
  ImGui::PushID(id);
  const float inner_w = std::max(min_width, avail);
  const MeasuredArea area = recall_area(inner_w);
  // The bar takes its height below the content, so the area never scrolls
  // vertically and the wheel goes on to the page.
  const bool bar = area.last_width > avail + 0.5f;
  ChildSize size;
  size.width = avail;
  size.height = area.last_height + (bar ? ImGui::GetStyle().ScrollbarSize : 0.0f);
  size.measured = area.measured;
  const ImGuiID last_scroll_key = ImGui::GetID("last_scroll_x");
  const std::optional<ImVec2> extent =
      child_area("##scroll_table", size, ImGuiWindowFlags_HorizontalScrollbar, inner_w, [&] {
        ImGui::SetScrollY(0.0f);
        // A vertical bar the toolkit shows for a height it saw before (the
        // content grew) is gone in the next frame; ask for it.
        if (ImGui::GetCurrentWindow()->ScrollbarY) ext::request_relayout();
        const float origin = ImGui::GetCursorScreenPos().x;
        const std::size_t open = g_sideways_open;
        open_sideways_area();
        content();
        keep_columns_whole(last_scroll_key, origin, g_sideways[open].column_starts);
        g_sideways_open = open;
      });
  if (extent) remember_area(area, extent->y, extent->x);
  ImGui::PopID();
}

void fitted_scroll_area(const char* id, float max_height, const std::function<void()>& content) {
  const float avail = std::max(ext::available_width(), 1.0f);
  ImGui::PushID(id);
  const MeasuredArea area = recall_area(avail);
  const bool scrolls = area.last_height > max_height + 0.5f;
  const float inner_w = std::max(avail - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f), 1.0f);
  ChildSize size;
  size.width = avail;
  size.height = std::clamp(area.last_height, 1.0f, std::max(max_height, 1.0f));
  size.measured = area.measured;
  size.max_height = max_height;
  const std::optional<ImVec2> extent = child_area("##fitted_scroll", size, 0, inner_w, content);
  if (extent) remember_area(area, extent->y, avail);
  ImGui::PopID();
}

void table_header_cell(std::string_view title) {
  const BoldText label = bold_text(title, shade(TEXT_SECONDARY), 13.0f);
  const float w = std::max(ext::available_width(), 1.0f);
  ext::text_ellipsis(label.text, label.colour, Family::Bold, label.size, w);
}

// [SECTION] Column widths

std::vector<float> initial_column_widths(const std::vector<TableColumn>& columns, float w) {
  std::vector<float> out;
  out.reserve(columns.size());
  float used = 0.0f;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TableColumn& c = columns[i];
    const float width =
        i + 1 == columns.size() ? std::max(w - used, c.min_width) : std::max(c.fraction * w, c.min_width);
    used += width;
    out.push_back(width);
  }
  return out;
}

std::vector<float> clamp_column_widths(std::vector<float> requested, const std::vector<TableColumn>& columns,
                                       float columns_total, int resized) {
  if (columns.empty()) return {};
  const std::size_t fixed = columns.size() - 1;
  requested.resize(fixed, 0.0f);
  float sum = 0.0f;
  for (std::size_t i = 0; i < fixed; ++i) {
    requested[i] = std::max(requested[i], columns[i].min_width);
    sum += requested[i];
  }
  float excess = sum - (columns_total - columns.back().min_width);
  auto take = [&](std::size_t i) {
    if (excess <= 0.0f) return;
    const float cut = std::min(excess, requested[i] - columns[i].min_width);
    requested[i] -= cut;
    excess -= cut;
  };
  if (resized >= 0 && static_cast<std::size_t>(resized) < fixed) take(static_cast<std::size_t>(resized));
  for (std::size_t i = fixed; i-- > 0;) take(i);
  return requested;
}

// [SECTION] Tables and grids

namespace {

// Horizontal space the toolkit keeps between the columns of a table
// without borders, for the outer width before the table exists.
float spacing_between(std::size_t n) {
  return 2.0f * ImGui::GetStyle().CellPadding.x * static_cast<float>(n > 0 ? n - 1 : 0);
}

float columns_total(const ImGuiTable& t, float outer) {
  const float n = static_cast<float>(t.ColumnsCount);
  return outer - 2.0f * t.OuterPaddingX - (t.CellSpacingX1 + t.CellSpacingX2) * (n - 1.0f) - 2.0f * t.CellPaddingX * n;
}

void next_row(ImGuiTableRowFlags flags, float height) {
  if (g_open_rows.empty()) return;
  if (g_open_rows.back() >= 0) ImGui::PopID();
  ImGui::TableNextRow(flags, height);
  ImGui::PushID(++g_open_rows.back());
}

void close_table() {
  if (!g_open_rows.empty()) {
    // The columns of an area's own table, as laid out this frame.
    const ImGuiTable* table = ImGui::GetCurrentTable();
    if (table && g_sideways_open > 0) {
      SidewaysArea& area = g_sideways[g_sideways_open - 1];
      if (area.tables_around + 1 == g_open_rows.size()) {
        for (int n = 0; n < table->ColumnsCount; ++n) area.column_starts.push_back(table->Columns[n].MinX);
      }
    }
    if (g_open_rows.back() >= 0) ImGui::PopID();
    g_open_rows.pop_back();
  }
  ImGui::EndTable();
}

}  // namespace

bool begin_wide_table(const char* id, const std::vector<TableColumn>& columns, float w) {
  if (columns.empty()) return false;
  const std::vector<float> widths = initial_column_widths(columns, w);
  float minimums = 0.0f;
  for (const TableColumn& c : columns) minimums += c.min_width;
  const float outer = std::max(ext::available_width(), minimums + spacing_between(columns.size()));
  ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, ext::to_vec4(shade(FAINT_BG)));
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit |
                                ImGuiTableFlags_NoSavedSettings;
  ImGui::SetCursorScreenPos(ext::place(ImVec2(outer, 0.0f)));
  if (!ImGui::BeginTable(id, static_cast<int>(columns.size()), flags, ImVec2(outer, 0.0f))) {
    ImGui::PopStyleColor(2);
    return false;
  }
  const std::size_t last = columns.size() - 1;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i == last) {
      ImGui::TableSetupColumn(columns[i].title.c_str(), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    } else {
      ImGui::TableSetupColumn(columns[i].title.c_str(), ImGuiTableColumnFlags_WidthFixed, widths[i]);
    }
  }
  // Per-column minimums, before this frame's layout: a width dragged below
  // its minimum, or so wide that the last column would fall below its own,
  // is put back.
  if (ImGuiTable* table = ImGui::GetCurrentTable()) {
    std::vector<float> requested(last);
    for (std::size_t i = 0; i < last; ++i) {
      const float r = table->Columns[static_cast<int>(i)].WidthRequest;
      requested[i] = r > 0.0f ? r : widths[i];
    }
    const std::vector<float> kept =
        clamp_column_widths(requested, columns, columns_total(*table, outer), table->LastResizedColumn);
    for (std::size_t i = 0; i < last; ++i) table->Columns[static_cast<int>(i)].WidthRequest = kept[i];
  }
  g_open_rows.push_back(-1);
  next_row(ImGuiTableRowFlags_Headers, 32.0f);
  const float header_h = 32.0f - 2.0f * ImGui::GetStyle().CellPadding.y;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    ImGui::TableSetColumnIndex(static_cast<int>(i));
    ImGui::PushID(static_cast<int>(i));
    ext::begin_region(ext::Flow::Row, std::max(ImGui::GetContentRegionAvail().x, 1.0f), header_h);
    table_header_cell(columns[i].title);
    ext::end_region();
    ImGui::PopID();
  }
  return true;
}

void wide_table_row(float row_height) { next_row(0, row_height); }

void wide_table_rows(std::size_t count, float row_height, const std::function<void(std::size_t)>& row) {
  if (g_open_rows.empty() || count == 0) return;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, INT_MAX)), row_height);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      if (g_open_rows.back() >= 0) ImGui::PopID();
      ImGui::TableNextRow(0, row_height);
      // The stripe of the row's position, not of the rows drawn before it.
      if (ImGuiTable* table = ImGui::GetCurrentTable()) table->RowBgColorCounter = i;
      g_open_rows.back() = i + 1;
      ImGui::PushID(g_open_rows.back());
      row(static_cast<std::size_t>(i));
    }
  }
}

void wide_table_cell(const std::function<void()>& draw) {
  ImGui::TableNextColumn();
  ImGui::PushID(ImGui::TableGetColumnIndex());
  const ImGuiTable* table = ImGui::GetCurrentTable();
  const float row_h = table ? table->RowMinHeight : 32.0f;
  ext::begin_region(ext::Flow::Row, std::max(ImGui::GetContentRegionAvail().x, 1.0f),
                    std::max(row_h - ImGui::GetStyle().CellPadding.y * 2.0f, 1.0f));
  draw();
  ext::end_region();
  ImGui::PopID();
}

void end_wide_table() {
  close_table();
  ImGui::PopStyleColor(2);
}

void wide_table_view(const char* area_id, const char* table_id, const std::vector<TableColumn>& columns, float w,
                     float min_width, float row_height, std::size_t rows, const std::function<void(std::size_t)>& row) {
  scroll_table(
      area_id,
      [&] {
        if (!begin_wide_table(table_id, columns, w)) return;
        for (std::size_t i = 0; i < rows; ++i) {
          wide_table_row(row_height);
          row(i);
        }
        end_wide_table();
      },
      min_width);
}

bool begin_grid(const char* id, const std::vector<TableColumn>& columns, float w, const GridStyle& style) {
  if (columns.empty()) return false;
  const float outer = std::max(ext::available_width(), 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(style.column_spacing * 0.5f, style.row_spacing * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_TableRowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, ext::to_vec4(shade(FAINT_BG)));
  ImGuiTableFlags flags =
      ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_NoPadOuterX;
  if (style.striped) flags |= ImGuiTableFlags_RowBg;
  ImGui::SetCursorScreenPos(ext::place(ImVec2(outer, 0.0f)));
  const bool open = ImGui::BeginTable(id, static_cast<int>(columns.size()), flags, ImVec2(outer, 0.0f));
  // The table keeps its padding from here on.
  ImGui::PopStyleVar();
  if (!open) {
    ImGui::PopStyleColor(2);
    return false;
  }
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const TableColumn& c = columns[i];
    if (i + 1 == columns.size()) {
      ImGui::TableSetupColumn(c.title.c_str(), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    } else if (c.fraction > 0.0f) {
      ImGui::TableSetupColumn(c.title.c_str(), ImGuiTableColumnFlags_WidthFixed, std::max(c.fraction * w, c.min_width));
    } else {
      ImGui::TableSetupColumn(c.title.c_str(), ImGuiTableColumnFlags_WidthFixed);
    }
  }
  g_open_rows.push_back(-1);
  return true;
}

void grid_row() { next_row(0, 0.0f); }

void grid_cell(const std::function<void()>& draw) {
  ImGui::TableNextColumn();
  ImGui::PushID(ImGui::TableGetColumnIndex());
  ext::begin_region(ext::Flow::Column, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  draw();
  ext::end_region();
  ImGui::PopID();
}

void end_grid() {
  close_table();
  ImGui::PopStyleColor(2);
}

}  // namespace ui_style
