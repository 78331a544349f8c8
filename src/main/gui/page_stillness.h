// Keeping the page where the user is looking: nothing on screen moves
// unless the user moves it. The room of the banner under the jobs row and
// the page's own content keep their heights when they get shorter, and
// content that comes or goes above a control just clicked scrolls the page
// so that the control stays where it was. These holds end only when the
// user changes the view: another page or tab, a scroll, a resize of the
// window, or the pointer outside the window; never by the pointer resting
// or moving. Where a control still moved, a press on it within kGuard of
// the move is dropped, since it was aimed at what stood there before.
// Times are seconds of the toolkit's clock (ImGui::GetTime()).
// UI thread.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui_style/imgui_ext.h"

namespace app {

class InputQueue;

// A height to lay out with: it follows a taller measure at once and a
// shorter one only as far as allowed.
class HeldHeight {
 public:
  // `floor`: how far the held height may shrink this frame (none: not at all).
  float follow(float measured, std::optional<float> floor);
  // A height is being kept above what was measured last.
  bool holding() const { return held_ > measured_ + 0.5f; }
  // The last follow() shrank a held height.
  bool let_go() const { return let_go_; }
  // Keeps at least `height` from now on.
  void keep_at_least(float height) { held_ = std::max(held_, height); }
  void reset() {
    held_ = measured_ = -1.0f;
    let_go_ = false;
  }

 private:
  float held_ = -1.0f;  // none yet
  float measured_ = -1.0f;
  bool let_go_ = false;
};

// Where each control stood in the last frame laid out settled (the one on
// screen), and when it last moved there by other means than the user's own
// scroll, resize or change of view.
class ControlMoves {
 public:
  // Filled by the widgets during a frame (ui_style::ext::set_control_places).
  std::vector<ui_style::ext::ControlPlace>& drawn() { return drawn_; }
  // Where `id` was drawn in the frame in progress.
  std::optional<ImVec2> drawn_at(ImGuiID id) const;
  // Where `id` stood in the last settled frame.
  std::optional<ImVec2> shown_at(ImGuiID id) const;
  // The frame is done. An unsettled one is drawn again at once and never
  // seen, so it counts for nothing; in a frame `by_user`, whatever moved,
  // the user moved.
  void end_frame(double now, bool settled, bool by_user);
  bool moved_within(ImGuiID id, double now, double seconds) const;
  void forget();

 private:
  struct Place {
    ImVec2 min;
    std::optional<double> moved_at;
  };
  std::vector<ui_style::ext::ControlPlace> drawn_;
  std::unordered_map<ImGuiID, Place> shown_;
};

// What the frame's input says of the view.
struct ViewInput {
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  ImVec2 window{0, 0};  // the window's size
  // The wheel turned, or a scroll bar or a window is dragged.
  bool user_scrolls = false;
  // The page and tab shown.
  std::string view;
};
// The view input of the frame in progress, from the toolkit's state.
ViewInput view_input_now(std::string view);

class PageStillness {
 public:
  static constexpr double kGuard = 0.4;

  // Before the panels are drawn; the controls drawn from here on are noted.
  void begin_frame(const ViewInput& input, double now);
  // The room to give the banner under the jobs row, from its measure (0
  // without one).
  float banner_room(float measured);

  // How to lay out the page body drawn under `view` (a new one starts
  // afresh): the content height to give it, and a scroll to set when a
  // control clicked on it is to be put back at its place.
  struct PageLayout {
    float content = 0.0f;
    std::optional<float> scroll;
  };
  // `measured`: its content height; `scroll`: the page's scroll now, and
  // whether a scroll is set for the next frame already; `height`: the
  // height of the view onto it.
  PageLayout page(const std::string& view, float measured, float scroll, bool scroll_pending, float height);
  // Once the shell is laid out: the panel the page is drawn in, so that a
  // press on one of its controls marks that control.
  void laid_out(const ImGuiWindow* page_panel) { page_panel_ = page_panel; }
  // After the frame's last window. `settled`: the frame is not drawn again
  // at once.
  void end_frame(bool settled);
  // No shell this frame (the sign-in screen): everything starts afresh.
  void forget();

  // Whether a press about to reach the toolkit is dropped: the control the
  // pointer was on (the toolkit's last hovered item) moved within kGuard.
  bool drops_press(double now) const;
  // A held height went or another view came this frame: the scroll
  // follows in the next.
  bool let_go() const { return switched_ || content_.let_go() || banner_.let_go(); }

 private:
  struct Anchor {
    ImGuiID id;
    float y;
  };

  double now_ = 0.0;
  ViewInput last_;
  bool seen_ = false;
  // The user changes the view in this frame.
  bool view_changed_ = false;
  // The holds go at once (resize, another view, pointer outside).
  bool release_all_ = false;
  HeldHeight banner_;
  std::string content_view_;
  bool switched_ = false;
  HeldHeight content_;
  std::optional<Anchor> anchor_;
  const ImGuiWindow* page_panel_ = nullptr;
  ControlMoves moves_;
};

// This frame's share of the queued input (InputQueue::apply_frame), each
// press judged by `still` at the time of the frame about to begin: the
// window loop's own wiring. True while events remain queued.
bool apply_queued_input(InputQueue& queue, const PageStillness& still);

}  // namespace app
