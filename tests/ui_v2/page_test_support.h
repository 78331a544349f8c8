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
