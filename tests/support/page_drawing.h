// Drawing a page headless at an exact width over the page fixture: the
// real database, engine and Pareto search, and the toolkit harness.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "support/gui_harness.h"
#include "support/page_fixture.h"
#include "ui_style/palette.h"

namespace app::testing {

class PageTest : public ::testing::Test {
 protected:
  void TearDown() override { ui_style::ACTIVE_LIGHT = false; }

  using Body = std::function<void(QorvTaxPlannerApp&, float)>;

  // One frame of `body` drawn `width` wide; true when it asked for another.
  bool draw(const Body& body, float width) {
    gui.frame([&] { window(body, width); });
    return ui_style::ext::take_relayout_request();
  }
  // Frames until the measured heights stop moving (at most 12).
  void settle(const Body& body, float width) {
    for (int i = 0; i < 12; ++i) {
      if (!draw(body, width) && i > 0) return;
    }
    ADD_FAILURE() << "the page kept asking for another frame";
  }
  bool click(WidgetKind kind, std::string_view text, const Body& body, float width) {
    return gui.click(kind, text, [&] { window(body, width); });
  }
  // Clicks the `nth` (from 0) recorded widget of `kind` with `text`.
  bool click_nth(WidgetKind kind, std::string_view text, std::size_t nth, const Body& body, float width) {
    const RecordedWidget* w = nth_widget(kind, text, nth);
    if (!w) return false;
    press_at(ImVec2((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f), body, width);
    return true;
  }
  // Press and release at `at` over three frames (the click lands in the third).
  void press_at(ImVec2 at, const Body& body, float width) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = false;
    draw(body, width);
    io.MouseDown[0] = true;
    draw(body, width);
    io.MouseDown[0] = false;
    draw(body, width);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  const RecordedWidget* nth_widget(WidgetKind kind, std::string_view text, std::size_t nth) const {
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind == kind && w.text == text && nth-- == 0) return &w;
    }
    return nullptr;
  }
  std::size_t count(WidgetKind kind, std::string_view text) const {
    std::size_t n = 0;
    for (const RecordedWidget& w : gui.widgets) n += w.kind == kind && w.text == text;
    return n;
  }
  bool shows(WidgetKind kind, std::string_view text) const { return gui.find(kind, text) != nullptr; }
  bool shows_label(std::string_view text) const { return shows(WidgetKind::Label, text); }

  QorvTaxPlannerApp& app() {
    if (!app_) app_ = &fixture.signed_in();
    return *app_;
  }

  PageFixture fixture;
  GuiHarness gui{ImVec2(1800, 2400)};

 private:
  void window(const Body& body, float width) {
    GuiHarness::window(
        width + 64.0f,
        [&] {
          ui_style::ext::begin_region(ui_style::ext::Flow::Column, width);
          body(app(), width);
          ui_style::ext::end_region();
        },
        2400.0f);
  }
  QorvTaxPlannerApp* app_ = nullptr;
};

}  // namespace app::testing
