#include "ui_style/clipped_list.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui_style/imgui_ext.h"

namespace ui_style {

namespace {

// What drawing one frame of the rows found out.
struct Pass {
  bool changed = false;
  // How much the rows above the view's top grew: the scroll follows.
  double above = 0.0;
};

// Draws row `n` at its top, then the gap before the next one, and stores
// how far down the next row starts.
void draw_row(RowHeights& heights, std::size_t n, float origin_y, float x, float gap, float view_top,
              const std::function<void(std::size_t)>& row, Pass& pass) {
  const double top_before = heights.top(n);
  const float top = origin_y + static_cast<float>(top_before);
  ImGui::SetCursorScreenPos(ImVec2(x, top));
  ImGui::PushID(static_cast<int>(n));
  row(n);
  ImGui::PopID();
  if (gap > 0.0f && n + 1 < heights.size()) ext::space(gap);
  const float drawn = ImGui::GetCursorScreenPos().y - top;
  if (!heights.any_measured() && std::fabs(drawn - heights.estimate()) > 0.5f) {
    // The first row drawn sets the height of those not drawn yet.
    heights.reset(heights.size(), heights.width(), drawn);
    pass.changed = true;
    if (top < view_top) pass.above += heights.top(n) - top_before;
  }
  const float grew = heights.measure(n, drawn);
  if (std::fabs(grew) > 0.5f) {
    pass.changed = true;
    if (top < view_top) pass.above += grew;
  }
}

}  // namespace

void clipped_rows(RowHeights& heights, std::size_t count, float gap, float estimate,
                  const std::function<void(std::size_t)>& row, std::optional<std::size_t> keep) {
  if (count == 0) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ext::available_width(), 1.0f);
  if (window->SkipItems) return;
  // The same rows at another width: the place at the view's top last time
  // stays there, though every row above it changes height (and whatever
  // stands above the list may have changed its height too).
  std::optional<RowHeights::Anchor> anchor;
  if (!heights.fits(count, width)) {
    if (heights.size() == count) anchor = heights.view_anchor();
    heights.reset(count, width, heights.any_measured() ? heights.estimate() : estimate);
  }
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const std::size_t last = count - 1;
  Pass pass;
  const float view_top = window->ClipRect.Min.y;
  const float view_bottom = window->ClipRect.Max.y;
  std::size_t latest = 0;
  const auto draw = [&](std::size_t n) {
    draw_row(heights, n, origin.y, origin.x, gap, view_top, row, pass);
    latest = n;
  };
  // How far the view is to move down: with an anchor, to it once its row
  // has been measured at this width; the rows drawn are those in sight
  // after the move, so the frame costs one view of rows however far the
  // estimates were off.
  float shift = 0.0f;
  if (anchor) {
    draw(anchor->row);
    shift = origin.y + static_cast<float>(heights.offset_of(*anchor)) - view_top;
  }
  const auto drawn_already = [&](std::size_t n) { return anchor && anchor->row == n; };
  const std::size_t first = heights.row_at(static_cast<double>(view_top + shift - origin.y));
  const bool keep_above = keep && *keep < first && !drawn_already(*keep);
  if (keep_above) draw(*keep);
  std::size_t end = first;
  while (end < count && (end == first || origin.y + static_cast<float>(heights.top(end)) < view_bottom + shift)) {
    if (!drawn_already(end)) draw(end);
    ++end;
  }
  if (keep && !keep_above && *keep >= end && *keep < count && !drawn_already(*keep)) draw(*keep);
  // The last row too, so that the cursor and the list's extent end as
  // after drawing every row.
  if (end < count && keep != last && !drawn_already(last)) draw(last);
  // The anchor's row drawn first may have been the last one.
  if (latest != last) ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + static_cast<float>(heights.total())));
  if (anchor) {
    shift = origin.y + static_cast<float>(heights.offset_of(*anchor)) - view_top;
    pass.changed = true;
  } else {
    shift = static_cast<float>(pass.above);
  }
  heights.set_view_anchor(heights.anchor_at(static_cast<double>(view_top + shift - origin.y)));
  if (pass.changed) ext::request_relayout();
  if (std::fabs(shift) > 0.5f) ImGui::SetScrollY(window, window->Scroll.y + shift);
}

}  // namespace ui_style
