// [SECTION] State kept per toolkit context
// [SECTION] Collapsible sections
// [SECTION] Scroll areas
// [SECTION] Rows drawn where they are seen
#include "ui_style/areas.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "ui_style/text_layout.h"

namespace ui_style::ext {

// [SECTION] State kept per toolkit context

namespace {

// One `T` per toolkit context, dropped when the context shuts down, so test
// contexts never see each other's state.
template <typename T>
std::map<ImGuiContext*, T>& all_contexts() {
  static auto* each = new std::map<ImGuiContext*, T>();
  return *each;
}

template <typename T>
T& per_context() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  auto& each = all_contexts<T>();
  auto it = each.find(ctx);
  if (it == each.end()) {
    // Built in place: copying an empty ImVector hands memcpy a null pointer.
    it = each.try_emplace(ctx).first;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext* gone, ImGuiContextHook*) { all_contexts<T>().erase(gone); };
    ImGui::AddContextHook(ctx, &hook);
  }
  return it->second;
}

}  // namespace

// [SECTION] Collapsible sections

namespace {

ImGuiStorage& section_storage() { return per_context<ImGuiStorage>(); }

ImGuiID section_key(std::string_view key) { return ImHashStr(key.data(), key.size()); }
ImGuiID offset_key(std::string_view key) { return ImHashStr(key.data(), key.size(), 0x5EC7u); }

}  // namespace

bool section_open(std::string_view key) { return section_storage().GetBool(section_key(key), false); }

void set_section_open(std::string_view key, bool open) { section_storage().SetBool(section_key(key), open); }

float section_offset(std::string_view key) { return section_storage().GetFloat(offset_key(key), 0.0f); }

bool collapsing_section(std::string_view key, std::string_view title, Color colour, Family family, float size) {
  FontScope font(family, size);
  note_text(title);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float width = std::max(available_width(), 40.0f);
  const float arrow = ImGui::GetFontSize();
  const float text_w = width - arrow - st.FramePadding.x * 2.0f - 6.0f;
  const std::vector<LineRange>& lines =
      cached_text_layout(title, ImGui::GetFont(), ImGui::GetFontSize(), std::max(text_w, 20.0f)).lines;
  const float line_h = ImGui::GetTextLineHeight();
  const float text_h = line_h * static_cast<float>(lines.size());
  const ImVec2 item(std::floor(width), std::ceil(std::max(text_h + st.FramePadding.y * 2.0f, 28.0f)));
  const ImVec2 pos = place(item);
  ImGui::PushID(key.data(), key.data() + key.size());
  const bool clicked = ImGui::InvisibleButton("##section", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  section_storage().SetFloat(offset_key(key), pos.y - window->Pos.y + window->Scroll.y);
  bool open = section_open(key);
  if (clicked && !disabled()) {
    open = !open;
    set_section_open(key, open);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + item.x, pos.y + item.y);
  dl->AddRectFilled(pos, max, to_u32(shade(hovered ? HOVER_FILL : INSET_FILL)), st.FrameRounding);
  dl->AddRect(pos, max, to_u32(shade(FRAME_STROKE)), st.FrameRounding, 0, 1.0f);
  const float top = pos.y + std::floor((item.y - text_h) * 0.5f);
  ImGui::RenderArrow(dl, ImVec2(pos.x + st.FramePadding.x, top + (line_h - arrow) * 0.5f + arrow * 0.1f),
                     to_u32(colour), open ? ImGuiDir_Down : ImGuiDir_Right, 0.8f);
  const float x = pos.x + st.FramePadding.x + arrow + 6.0f;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(x, top + line_h * static_cast<float>(n)), to_u32(colour),
                title.data() + lines[n].begin, title.data() + lines[n].end);
  }
  record(WidgetKind::Button, title, pos, max, true, open);
  return open;
}

// [SECTION] Scroll areas

namespace {

struct OpenArea {
  ImGuiID height_key = 0;
  float last_height = 0.0f;
  ImVec2 inner{};
  // Out of sight the child skips its items, so its content cannot be measured.
  bool measurable = false;
};
std::vector<OpenArea> g_areas;

}  // namespace

void begin_scroll_area(const char* id, float max_height, bool fixed_height) {
  ImGui::PushID(id);
  OpenArea area;
  area.height_key = ImGui::GetID("##content_height");
  area.last_height = ImGui::GetStateStorage()->GetFloat(area.height_key, max_height);
  const float width = std::max(available_width(), 1.0f);
  const float height = fixed_height ? max_height : std::clamp(area.last_height, 1.0f, max_height);
  const ImVec2 pos = place(ImVec2(width, height));
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool visible = ImGui::BeginChild("##scroll_area", ImVec2(width, height), false, ImGuiWindowFlags_NoBackground);
  area.measurable = visible && !ImGui::GetCurrentWindow()->SkipItems;
  area.inner = ImGui::GetCursorScreenPos();
  // Leaves room for the scroll bar once the content is taller than the area.
  const bool scrolls = area.last_height > height + 0.5f;
  const float inner_w = std::max(width - (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f), 1.0f);
  g_areas.push_back(area);
  begin_region(Flow::Column, inner_w);
}

void end_scroll_area(bool stick_to_bottom) {
  const ImRect r = end_region();
  const OpenArea area = g_areas.back();
  g_areas.pop_back();
  const float h = std::max(r.Max.y - area.inner.y, 1.0f);
  if (area.measurable && stick_to_bottom && ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) {
    ImGui::SetScrollHereY(1.0f);
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (area.measurable && std::fabs(h - area.last_height) > 0.5f) {
    ImGui::GetStateStorage()->SetFloat(area.height_key, h);
    request_relayout();
  }
  ImGui::PopID();
}

// [SECTION] Rows drawn where they are seen

namespace {

// What a list does with the rows it has not measured: counts them as the
// store's estimate (rows kept by position: only those in sight are drawn,
// and the view is held in place where an estimate was off), or draws them
// wherever they stand (rows kept by key: measured through in one frame,
// every row stands where drawing them all would put it).
enum class Unmeasured { Estimated, Drawn };

struct Policy {
  Unmeasured unmeasured = Unmeasured::Estimated;
  // Space after each row but the last (0: none).
  float gap = 0.0f;
  // Estimated: a row drawn wherever it is.
  std::optional<std::size_t> keep;
  // Estimated: the place that was at the view's top, put back there.
  std::optional<RowHeights::Anchor> anchor;
};

// One frame of the rows of `heights` from the cursor down.
void draw_rows(RowHeights& heights, const Policy& policy, const std::function<void(std::size_t)>& row) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const std::size_t count = heights.size();
  const bool estimated = policy.unmeasured == Unmeasured::Estimated;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The top of the window's own view: of an area whose top a scroll of the
  // window around it took out of sight, the rows down to that window's view
  // are drawn too, so that those in sight stand where drawing every row
  // puts them (estimated, they would move by the estimates' error).
  const float view_top = std::min(window->ClipRect.Min.y, window->InnerRect.Min.y);
  const float view_bottom = window->ClipRect.Max.y;
  bool changed = false;
  // How much the rows above the view's top grew: the scroll follows.
  double above = 0.0;
  std::size_t latest = count;
  // Estimated, a row's top is its offset in the store; drawn, the walk's
  // top follows the cursor in float steps, as drawing every row moves it,
  // and the cursor is only placed where it is not there already.
  float y = origin.y;
  bool cursor_at_y = true;
  const auto top_of = [&](std::size_t n) { return origin.y + static_cast<float>(heights.top(n)); };
  const auto draw = [&](std::size_t n, float top) {
    if (estimated || !cursor_at_y) ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
    const double top_before = estimated ? heights.top(n) : 0.0;
    ImGui::PushID(static_cast<int>(n));
    row(n);
    ImGui::PopID();
    if (policy.gap > 0.0f && n + 1 < count) ext::space(policy.gap);
    const float after = ImGui::GetCursorScreenPos().y;
    const float drawn = after - top;
    latest = n;
    if (!estimated) {
      heights.measure(n, drawn);
      return after;
    }
    if (!heights.any_measured() && std::fabs(drawn - heights.estimate()) > 0.5f) {
      // The first row drawn sets the height of those not drawn yet.
      heights.reset(count, heights.width(), drawn);
      changed = true;
      if (top < view_top) above += heights.top(n) - top_before;
    }
    const float grew = heights.measure(n, drawn);
    if (std::fabs(grew) > 0.5f) {
      changed = true;
      if (top < view_top) above += grew;
    }
    return after;
  };
  // How far the view is to move down: with an anchor, to it once its row
  // has been measured at this width; the rows drawn are those in sight
  // after the move, so the frame costs one view of rows however far the
  // estimates were off.
  float shift = 0.0f;
  const std::optional<RowHeights::Anchor>& anchor = policy.anchor;
  if (anchor) {
    draw(anchor->row, top_of(anchor->row));
    shift = origin.y + static_cast<float>(heights.offset_of(*anchor)) - view_top;
  }
  const auto drawn_already = [&](std::size_t n) { return anchor && anchor->row == n; };
  // With every height known or estimated the rows above the view are passed
  // over at once; otherwise each row is looked at, and those not measured
  // drawn.
  const bool skips = estimated || heights.unmeasured() == 0;
  const double view_offset = static_cast<double>(view_top + shift - origin.y);
  std::size_t first = 0;
  if (skips) first = estimated ? heights.row_at(view_offset) : heights.rows_before(view_offset);
  const std::optional<std::size_t>& keep = policy.keep;
  const bool keep_above = keep && *keep < first && !drawn_already(*keep);
  if (keep_above) draw(*keep, top_of(*keep));
  if (first > 0) {
    y = top_of(first);
    cursor_at_y = false;
  }
  std::size_t end = first;
  for (; end < count; ++end) {
    if (estimated) y = top_of(end);
    if (drawn_already(end)) continue;
    const float h = heights.height(end);
    const bool in_sight = y + h > view_top + shift && y < view_bottom + shift;
    // Estimated, the row at the view's top is drawn, wherever the list is.
    if (!in_sight && !(estimated && end == first) && (estimated || heights.measured(end))) {
      if (skips && y >= view_bottom + shift) break;
      y += h;
      cursor_at_y = false;
      continue;
    }
    const float after = draw(end, y);
    if (!estimated) {
      y += heights.height(end);
      cursor_at_y = after == y;
    }
  }
  if (!estimated) {
    // The sums still hold for the rows below: none of them was drawn.
    if (end < count) {
      y += static_cast<float>(heights.total()) - static_cast<float>(heights.top(end));
      cursor_at_y = false;
    }
    // Moving the cursor extends the region over the rows passed over.
    if (!cursor_at_y) ImGui::SetCursorScreenPos(ImVec2(origin.x, y));
    return;
  }
  const std::size_t last = count - 1;
  if (keep && !keep_above && *keep >= end && *keep < count && !drawn_already(*keep)) draw(*keep, top_of(*keep));
  // The last row too, so that the cursor and the list's extent end as
  // after drawing every row.
  if (end < count && keep != last && !drawn_already(last)) draw(last, top_of(last));
  // The anchor's row drawn first may have been the last one.
  if (latest != last) ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(heights.total())));
  if (anchor) {
    shift = origin.y + static_cast<float>(heights.offset_of(*anchor)) - view_top;
    changed = true;
  } else {
    shift = static_cast<float>(above);
  }
  heights.set_view_anchor(heights.anchor_at(static_cast<double>(view_top + shift - origin.y)));
  if (changed) ext::request_relayout();
  if (std::fabs(shift) > 0.5f) ImGui::SetScrollY(window, window->Scroll.y + shift);
}

}  // namespace

void clipped_rows(RowHeights& heights, std::size_t count, float gap, float estimate,
                  const std::function<void(std::size_t)>& row, std::optional<std::size_t> keep) {
  if (count == 0) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ext::available_width(), 1.0f);
  if (window->SkipItems) return;
  Policy policy{Unmeasured::Estimated, gap, keep, std::nullopt};
  // The same rows at another width: the place at the view's top last time
  // stays there, though every row above it changes height (and whatever
  // stands above the list may have changed its height too).
  if (!heights.fits(count, width)) {
    if (heights.size() == count) policy.anchor = heights.view_anchor();
    heights.reset(count, width, heights.any_measured() ? heights.estimate() : estimate);
  }
  draw_rows(heights, policy, row);
}

namespace {

struct RowList {
  // Each row's height with the space after it, by the rows' keys.
  RowHeights heights{RowHeights::Store::Exact};
  float width = -1.0f;
  // Rows place their items on whole points, so a row's height may differ
  // by where in a point the list starts (a scroll to half a point).
  float phase = -1.0f;
  std::uint64_t fonts = 0;
  // The frame whose width or phase differed from the frame before, and
  // whether the heights kept since are those of an older width.
  int changed_in = -2;
  bool heights_of_old_width = false;

  void forget_heights() {
    heights_of_old_width = false;
    heights.reset(heights.size(), width, 0.0f);
  }
};

using RowLists = std::map<ImGuiID, RowList>;

}  // namespace

void clipped_rows(const char* id, std::span<const std::uint64_t> keys, const std::function<void(std::size_t)>& draw) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  RowList& list = per_context<RowLists>()[ImGui::GetID(id)];
  // A row keeps its height while its key stands at the same place or,
  // after rows came or went, anywhere in the last list.
  list.heights.carry_over(keys);
  // `keys` is not read past here: a row may draw rows of its own.
  // A window that skips its items shows nothing and measures nothing.
  if (window->SkipItems) return;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = available_width();
  const float phase = start.y - std::floor(start.y);
  const int frame = ImGui::GetFrameCount();
  if (list.fonts != text_layout_generation()) {
    list.fonts = text_layout_generation();
    list.forget_heights();
  }
  if (list.width != width || list.phase != phase) {
    list.width = width;
    list.phase = phase;
    // While a window's edge is dragged the width changes frame after frame:
    // the rows out of sight keep their old heights until it holds still.
    if (list.changed_in == frame - 1) {
      list.heights_of_old_width = true;
    } else {
      list.forget_heights();
    }
    list.changed_in = frame;
  } else if (list.heights_of_old_width) {
    list.forget_heights();
  }
  draw_rows(list.heights, Policy{Unmeasured::Drawn, 0.0f, std::nullopt, std::nullopt}, draw);
}

}  // namespace ui_style::ext
