// Keeping the page where the user is looking. The panels above the page
// (the running-jobs strip with its status banner) and the page's own
// content may grow at once, but shrink only once the pointer has left the
// page area or rested on it; a press on the page just after the panels did
// move it is dropped, since it was aimed at what stood there before.
// Times are seconds of the toolkit's clock (ImGui::GetTime()).
// UI thread.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>

namespace app {

// Whether the pointer has left the page area or rested on it for kRest.
class PointerRest {
 public:
  static constexpr double kRest = 1.0;

  // Each frame: where the pointer is and whether that is over the page area.
  void observe(ImVec2 pointer, bool over_page, double now);
  bool settled(double now) const { return !over_ || now - moved_at_ >= kRest; }
  // Seconds until resting settles it; 0 when settled.
  double settles_in(double now) const;

 private:
  ImVec2 last_{-FLT_MAX, -FLT_MAX};
  double moved_at_ = 0.0;
  bool over_ = false;
};

// A height to lay out with: it follows a taller measure at once and a
// shorter one only when allowed.
class HeldHeight {
 public:
  float follow(float measured, bool may_shrink);
  // A height is being kept above what was measured last.
  bool holding() const { return held_ > measured_ + 0.5f; }
  // The last follow() let a held height go.
  bool let_go() const { return let_go_; }
  void reset() {
    held_ = measured_ = -1.0f;
    let_go_ = false;
  }

 private:
  float held_ = -1.0f;  // none yet
  float measured_ = -1.0f;
  bool let_go_ = false;
};

// Drops a press on the page within kWindow of the panels above moving it.
class ClickGuard {
 public:
  static constexpr double kWindow = 0.4;

  void page_moved(double now) { moved_at_ = now; }
  bool drops(bool on_page, double now) const {
    return on_page && moved_at_ && now >= *moved_at_ && now - *moved_at_ < kWindow;
  }

 private:
  std::optional<double> moved_at_;
};

// The three rules over a frame of the shell.
class PageStillness {
 public:
  // Before the panels are drawn.
  void begin_frame(ImVec2 pointer, double now);
  // The height to lay out the top panel `id` with, from its measured one
  // (0 while it is not drawn).
  float top_panel(const std::string& id, float measured);
  // Once the shell is laid out: the page area (the navigation, and the
  // header with the page below it) and the top of the page. A top that
  // differs from the last frame's moved the page.
  void laid_out(const ImRect& nav, const ImRect& page, float page_top);
  // The content height to give the page body drawn under `page_key` (a
  // new key starts afresh).
  float content(const std::string& page_key, float measured);
  // Whether a press at `pos` is to be dropped.
  bool drops_press(ImVec2 pos, double now) const;
  // While a height is held with the pointer on the page: the seconds until
  // resting lets it go (the frame to draw then).
  std::optional<double> release_in(double now) const;
  // A held height went this frame: the scroll it kept follows in the next.
  bool let_go() const;

 private:
  bool over_page(ImVec2 pos) const { return nav_.Contains(pos) || page_.Contains(pos); }

  double now_ = 0.0;
  PointerRest rest_;
  ClickGuard guard_;
  std::map<std::string, HeldHeight> panels_;
  std::string content_key_;
  HeldHeight content_;
  ImRect nav_{ImVec2(0, 0), ImVec2(0, 0)};
  ImRect page_{ImVec2(0, 0), ImVec2(0, 0)};
  std::optional<float> page_top_;
};

}  // namespace app
