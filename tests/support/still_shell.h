// The signed-in shell drawn headless frame by frame (1/60 s of the
// toolkit's clock each) as the window's loop draws it: the queued clicks
// go through the window's own input wiring, presses judged by the page's
// stillness rules, then the whole frame is drawn. For tests that watch
// what moves on screen while the pointer rests, moves or clicks.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <string>
#include <string_view>

#include "domain/seeds.h"
#include "main/gui/frame_draw.h"
#include "main/gui/input_queue.h"
#include "main/gui/page_stillness.h"
#include "support/gui_harness.h"
#include "support/shell_fakes.h"

namespace app::testing {

class StillShell {
 public:
  static constexpr int kFramesPerSecond = 60;

  // `h` must outlive the shell; signs in when it is not yet.
  explicit StillShell(Harness& h, ImVec2 display = ImVec2(1360, 840)) : h_(h), gui(display) {
    if (!h_.app().signed_in()) h_.signed_in_app();
    point_outside();
    frames(8);
  }

  QorvTaxPlannerApp& app() { return h_.app(); }

  // One frame as the window's loop draws it.
  FrameDecision frame() {
    apply_queued_input(queue, context.stillness);
    FrameDecision decision;
    gui.frame([&] { decision = draw_app_frame(app(), context, {}); });
    return decision;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames for `seconds` of the toolkit's clock, with `each` after every one.
  template <class Each>
  void for_seconds(double seconds, const Each& each) {
    const int n = static_cast<int>(std::lround(seconds * kFramesPerSecond));
    for (int i = 0; i < n; ++i) {
      frame();
      each(i);
    }
  }

  const RecordedWidget* find(WidgetKind kind, std::string_view text) const { return gui.find(kind, text); }
  // The top of the widget in the last frame; -1 when it was not drawn.
  float y_of(WidgetKind kind, std::string_view text) const {
    const RecordedWidget* w = gui.find(kind, text);
    return w ? w->min.y : -1.0f;
  }
  ImVec2 centre_of(WidgetKind kind, std::string_view text) const {
    const RecordedWidget* w = gui.find(kind, text);
    EXPECT_NE(w, nullptr) << text;
    return w ? ImVec2((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f) : ImVec2();
  }

  // The pointer where the window system last saw it (it sends nothing
  // while the pointer rests).
  void point_at(ImVec2 at) { ImGui::GetIO().MousePos = at; }
  void point_outside() { point_at(ImVec2(-FLT_MAX, -FLT_MAX)); }
  // A quick click as the window system delivers one: press and release
  // queued together where the pointer has just been moved.
  void quick_click(ImVec2 at) {
    point_at(at);
    queue.push_mouse_button(0, true, at);
    queue.push_mouse_button(0, false, at);
  }
  // Draws until the queued clicks are taken, and one frame more.
  void drain() {
    for (int i = 0; i < 10 && !queue.empty(); ++i) frame();
    ASSERT_TRUE(queue.empty());
    frame();
  }
  // A wheel notch over the page (negative: down).
  void wheel(float notches) {
    ImGui::GetIO().MouseWheel = notches;
    frame();
    ImGui::GetIO().MouseWheel = 0.0f;
  }

 private:
  Harness& h_;

 public:
  GuiHarness gui;
  GuiContext context;
  InputQueue queue;
};

// `h` with the built-in master data in its store, for a shell signed in
// after.
inline Harness& with_master_data(Harness& h) {
  h.store->entities = domain::seed_26_entities();
  h.store->projects = domain::seed_existing_projects();
  return h;
}

// A job that runs until the test runs its body (the harness's recording
// spawner keeps it), ending with `failure`.
inline void start_a_job(QorvTaxPlannerApp& app, JobKind kind = JobKind::Review, const std::string& failure = "x") {
  app.enqueue_job(kind, [failure](const std::atomic<bool>&) { return JobResult(JobFailed{failure}); });
}

}  // namespace app::testing
