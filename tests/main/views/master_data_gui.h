// Helpers of the master-data drawing tests: the n-th of several widgets
// with one text (rows repeat their buttons) and clicks on it.
#pragma once

#include <imgui.h>

#include <functional>
#include <string_view>

#include "support/gui_harness.h"
#include "support/page_fixture.h"

namespace app::testing {

// The n-th (from 0) recorded widget of `kind` with exactly `text`, or null.
inline const RecordedWidget* nth(const GuiHarness& gui, WidgetKind kind, std::string_view text, std::size_t n) {
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == kind && w.text == text && n-- == 0) return &w;
  }
  return nullptr;
}

inline std::size_t count_of(const GuiHarness& gui, WidgetKind kind, std::string_view text) {
  std::size_t n = 0;
  for (const RecordedWidget& w : gui.widgets) n += w.kind == kind && w.text == text;
  return n;
}

// Presses and releases the mouse at `at` over three frames of `body`.
inline void click_at(GuiHarness& gui, ImVec2 at, const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  io.MouseDown[0] = false;
  gui.frame(body);
  io.MouseDown[0] = true;
  gui.frame(body);
  io.MouseDown[0] = false;
  gui.frame(body);
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

// Clicks the centre of the n-th widget; false when it is not on screen.
inline bool click_nth(GuiHarness& gui, WidgetKind kind, std::string_view text, std::size_t n,
                      const std::function<void()>& body) {
  const RecordedWidget* w = nth(gui, kind, text, n);
  if (!w) return false;
  click_at(gui, ImVec2((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f), body);
  return true;
}

// Signed in to a real database holding one saved plan of the feasible
// sandbox, then edited away from it: the name changed, the wizard at
// `step`, the archive page shown.
inline QorvTaxPlannerApp& edited_after_one_saved_plan(PageFixture& f, std::size_t step) {
  QorvTaxPlannerApp& app = f.signed_in();
  use_feasible_plan(app);
  app.save_current_plan();
  EXPECT_EQ(app.saved_plans.size(), 1u);
  app.project_name = "编辑中";
  app.wizard_step = step;
  app.page = NavPage::SavedArchives;
  return app;
}

}  // namespace app::testing
