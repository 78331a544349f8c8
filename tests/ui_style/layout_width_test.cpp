// The width layouts are chosen at: the available width with the room of
// every vertical scroll bar around it taken, whether the bar shows or not.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/gui_harness.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

TEST(LayoutWidth, TakesTheRoomOfEveryScrollBarThatCouldShow) {
  struct Case {
    const char* what;
    bool page_overflows;  // the page area's content is taller than the area
    bool nested;          // measured in an area inside the page area
    float room;           // in scroll bar widths
  } cases[] = {
      {"page without its bar", false, false, 1.0f},
      {"page with its bar", true, false, 0.0f},
      {"area in a page without its bar", false, true, 2.0f},
      {"area in a page with its bar", true, true, 1.0f},
  };
  GuiHarness gui;
  const float bar = ImGui::GetStyle().ScrollbarSize;
  for (const Case& c : cases) {
    float available = 0.0f, layout = 0.0f, outside = -1.0f;
    const auto body = [&] {
      // The harness window has no scroll bar of its own.
      outside = ext::available_width() - ext::layout_width();
      ImGui::BeginChild(c.what, ImVec2(600.0f, 500.0f), false);
      ImGui::Dummy(ImVec2(10.0f, c.page_overflows ? 900.0f : 100.0f));
      if (c.nested) ImGui::BeginChild("area", ImVec2(0.0f, 200.0f), false);
      available = ext::available_width();
      layout = ext::layout_width();
      if (c.nested) ImGui::EndChild();
      ImGui::EndChild();
    };
    // The toolkit shows a bar for the content it saw the frame before.
    for (int i = 0; i < 3; ++i) gui.in_window(800.0f, body);
    EXPECT_FLOAT_EQ(outside, 0.0f) << c.what;
    EXPECT_FLOAT_EQ(available - layout, c.room * bar) << c.what;
  }
}

}  // namespace
}  // namespace app::testing
