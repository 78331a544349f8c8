// Drawing tests of the AI pages: the headless harness with a display and a
// window tall enough for a whole page, over the signed-in page fixture
// (real database, engine and Pareto search), with helpers to draw a page
// until its measured heights settle, count what it drew and click the n-th
// of several widgets with the same text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/gui_harness.h"
#include "support/page_fixture.h"
#include "ui_style/design_system.h"
#include "ui_style/palette.h"

namespace app::testing {

class AiPageTest : public ::testing::Test {
 public:
  using Page = std::function<void(QorvTaxPlannerApp&, float)>;

 protected:
  static constexpr float kWindowHeight = 9000.0f;

  void SetUp() override {
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
    gui.set_display(ImVec2(2400.0f, kWindowHeight + 100.0f));
  }
  void TearDown() override { ui_style::ACTIVE_LIGHT = false; }

  // Signed in with the feasible plan.
  QorvTaxPlannerApp& app() {
    if (!app_) {
      app_ = &fixture.signed_in();
      use_feasible_plan(*app_);
    }
    return *app_;
  }

  // Runs every started job and applies the results.
  void finish_jobs() {
    fixture.h.spawner->run_all();
    app().pump_background_jobs();
  }

  // The frame body: `page` drawn `width` wide (the window adds its padding).
  std::function<void()> body(const Page& page, float width) {
    return [this, page, width] {
      const float padding = ImGui::GetStyle().WindowPadding.x;
      GuiHarness::window(
          width + 2.0f * padding, [&] { page(app(), width); }, kWindowHeight);
    };
  }
  // Draws until the measured heights settle.
  void draw(const Page& page, float width) {
    const auto b = body(page, width);
    for (int i = 0; i < 4; ++i) gui.frame(b);
  }
  // Settles the page first, so the widget is found where it now stands.
  bool click(WidgetKind kind, std::string_view text, const Page& page, float width) {
    draw(page, width);
    return gui.click(kind, text, body(page, width));
  }
  // Clicks the n-th (0-based) widget of that kind and text.
  bool click_nth(WidgetKind kind, std::string_view text, std::size_t n, const Page& page, float width) {
    draw(page, width);
    const auto all = all_of(kind, text);
    if (n >= all.size()) return false;
    const RecordedWidget& w = all[n];
    const auto b = body(page, width);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((w.min.x + w.max.x) * 0.5f, (w.min.y + w.max.y) * 0.5f);
    io.MouseDown[0] = false;
    gui.frame(b);
    io.MouseDown[0] = true;
    gui.frame(b);
    io.MouseDown[0] = false;
    gui.frame(b);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
  }

  std::vector<RecordedWidget> all_of(WidgetKind kind, std::string_view text) const {
    std::vector<RecordedWidget> out;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind == kind && w.text == text) out.push_back(w);
    }
    return out;
  }
  std::size_t count(WidgetKind kind, std::string_view text) const { return all_of(kind, text).size(); }
  std::size_t count_starting(WidgetKind kind, std::string_view prefix) const {
    std::size_t n = 0;
    for (const RecordedWidget& w : gui.widgets) n += w.kind == kind && w.text.starts_with(prefix);
    return n;
  }
  bool shows(WidgetKind kind, std::string_view text) const { return gui.find(kind, text) != nullptr; }
  const RecordedWidget& get(WidgetKind kind, std::string_view text) const {
    const RecordedWidget* w = gui.find(kind, text);
    EXPECT_NE(w, nullptr) << "not drawn: " << text;
    static const RecordedWidget none;
    return w ? *w : none;
  }

  GuiHarness gui;
  PageFixture fixture;

 private:
  QorvTaxPlannerApp* app_ = nullptr;
};

}  // namespace app::testing
