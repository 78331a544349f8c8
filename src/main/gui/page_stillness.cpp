#include "main/gui/page_stillness.h"

#include <cmath>

#include "main/gui/input_queue.h"

namespace app {

namespace ext = ui_style::ext;

float HeldHeight::follow(float measured, std::optional<float> floor) {
  measured_ = measured;
  const float before = held_;
  if (held_ < 0.0f || measured >= held_) {
    held_ = measured;
  } else if (floor) {
    held_ = std::max(measured, std::min(held_, *floor));
  }
  let_go_ = before >= 0.0f && held_ < before - 0.5f;
  return held_;
}

// [SECTION] Where the controls stand

std::optional<ImVec2> ControlMoves::drawn_at(ImGuiID id) const {
  for (const ext::ControlPlace& p : drawn_) {
    if (p.id == id) return p.min;
  }
  return std::nullopt;
}

std::optional<ImVec2> ControlMoves::shown_at(ImGuiID id) const {
  const auto it = shown_.find(id);
  return it == shown_.end() ? std::nullopt : std::optional<ImVec2>(it->second.min);
}

void ControlMoves::end_frame(double now, bool settled, bool by_user) {
  if (!settled) return;
  std::unordered_map<ImGuiID, Place> next;
  next.reserve(drawn_.size());
  for (const ext::ControlPlace& p : drawn_) {
    const auto [at, added] = next.try_emplace(p.id, Place{p.min, std::nullopt});
    if (!added) continue;
    const auto before = shown_.find(p.id);
    if (before == shown_.end()) continue;
    const bool moved =
        std::fabs(before->second.min.x - p.min.x) > 0.5f || std::fabs(before->second.min.y - p.min.y) > 0.5f;
    if (!moved) {
      at->second.moved_at = before->second.moved_at;
    } else if (!by_user) {
      at->second.moved_at = now;
    }
  }
  shown_.swap(next);
}

bool ControlMoves::moved_within(ImGuiID id, double now, double seconds) const {
  const auto it = shown_.find(id);
  if (it == shown_.end() || !it->second.moved_at) return false;
  const double since = now - *it->second.moved_at;
  return since >= 0.0 && since < seconds;
}

void ControlMoves::forget() {
  drawn_.clear();
  shown_.clear();
}

// [SECTION] The frame's view

ViewInput view_input_now(std::string view) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  ViewInput in;
  in.pointer = io.MousePos;
  in.window = io.DisplaySize;
  const ImGuiWindow* active = g.ActiveId != 0 ? g.ActiveIdWindow : nullptr;
  const bool scroll_bar =
      active && (g.ActiveId == ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(active), ImGuiAxis_Y) ||
                 g.ActiveId == ImGui::GetWindowScrollbarID(const_cast<ImGuiWindow*>(active), ImGuiAxis_X));
  in.user_scrolls = io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f || scroll_bar || g.MovingWindow != nullptr;
  in.view = std::move(view);
  return in;
}

// [SECTION] The rules over a frame

void PageStillness::begin_frame(const ViewInput& input, double now) {
  now_ = now;
  const ImVec2 p = input.pointer;
  const bool outside = !(p.x >= 0.0f && p.y >= 0.0f && p.x < input.window.x && p.y < input.window.y);
  const bool resized = seen_ && (input.window.x != last_.window.x || input.window.y != last_.window.y);
  const bool new_view = seen_ && input.view != last_.view;
  release_all_ = outside || resized || new_view;
  view_changed_ = resized || new_view || input.user_scrolls;
  if (release_all_ || input.user_scrolls) anchor_.reset();
  last_ = input;
  seen_ = true;
  moves_.drawn().clear();
  ext::set_control_places(&moves_.drawn());
}

float PageStillness::banner_room(float measured) {
  const bool release = release_all_ || last_.user_scrolls;
  return banner_.follow(measured, release ? std::optional<float>(measured) : std::nullopt);
}

PageStillness::PageLayout PageStillness::page(const std::string& view, float measured, float scroll,
                                              bool scroll_pending, float height) {
  // Another view takes the scroll its content allows in the next frame.
  switched_ = view != content_view_ && !content_view_.empty();
  if (view != content_view_) {
    content_view_ = view;
    content_.reset();
    anchor_.reset();
  }
  // A scroll lets the hold go only as far as the new scroll allows.
  std::optional<float> floor;
  if (release_all_) {
    floor = measured;
  } else if (last_.user_scrolls) {
    floor = std::max(measured, scroll + height);
  }
  PageLayout out;
  // Never more than the scroll needs.
  out.content = std::min(content_.follow(measured, floor), std::max(measured, scroll + height));
  // A scroll set already (a list keeping its rows in sight, a section
  // brought into view) is left as it is this frame.
  if (!anchor_ || scroll_pending) return out;
  const std::optional<ImVec2> at = moves_.drawn_at(anchor_->id);
  if (!at) {
    anchor_.reset();
    return out;
  }
  const float moved = at->y - anchor_->y;
  if (std::fabs(moved) <= 0.5f) return out;
  const float to = std::max(scroll + moved, 0.0f);
  out.scroll = to;
  // The room that scroll needs is kept as content that got shorter is.
  content_.keep_at_least(to + height);
  out.content = std::max(out.content, to + height);
  return out;
}

void PageStillness::end_frame(bool settled) {
  ext::set_control_places(nullptr);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // A press on a control of the page marks it at the place it was seen:
  // what comes or goes above it later leaves it there.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g.ActiveId != 0 && g.ActiveIdWindow && page_panel_ &&
      g.ActiveIdWindow->RootWindow == page_panel_) {
    std::optional<ImVec2> at = moves_.shown_at(g.ActiveId);
    if (!at) at = moves_.drawn_at(g.ActiveId);
    anchor_.reset();
    if (at) anchor_ = Anchor{g.ActiveId, at->y};
  }
  moves_.end_frame(now_, settled, view_changed_);
}

void PageStillness::forget() {
  ext::set_control_places(nullptr);
  moves_.forget();
  banner_.reset();
  content_.reset();
  content_view_.clear();
  anchor_.reset();
  seen_ = false;
}

bool PageStillness::drops_press(double now) const {
  const ImGuiID under = ImGui::GetCurrentContext()->HoveredId;
  return under != 0 && moves_.moved_within(under, now, kGuard);
}

bool apply_queued_input(InputQueue& queue, const PageStillness& still) {
  ImGuiIO& io = ImGui::GetIO();
  // A press is judged at the time of the frame NewFrame is about to begin.
  const double now = ImGui::GetTime() + static_cast<double>(io.DeltaTime);
  return queue.apply_frame(io, [&](ImVec2) { return still.drops_press(now); });
}

}  // namespace app
