// The entity directory as the entity page draws it in the whole window: in
// its advanced view below the list and details, inside the page's scroll
// area. Resizes and page scrolls reach the table only through the page.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/views/view_widgets.h"
#include "support/gui_harness.h"
#include "support/page_fixture.h"
#include "support/page_window.h"
#include "support/sideways_areas.h"
#include "ui_style/palette.h"
#include "ui_v2/entity_pages_v2.h"

namespace app::testing {
namespace {

constexpr float kHeaderHeight = 32.0f;
constexpr float kRowHeight = 36.0f;

class DirectoryInPageTest : public ::testing::Test {
 protected:
  DirectoryInPageTest() : app_(fixture_.signed_in()) {
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
    app_.page = NavPage::EntityDirectory;
    views::request_section_open(ui_v2::kEntityAdvancedView, true);
  }
  ~DirectoryInPageTest() override { ui_style::ACTIVE_LIGHT = false; }

  void frame(ImVec2 size) {
    gui_.set_display(size);
    gui_.frame([&] { draw_app_frame(app_, context_, {}); });
  }
  void settle(ImVec2 size) {
    for (int i = 0; i < 6; ++i) frame(size);
  }
  // The directory's sideways area: the only one on the page.
  ImGuiWindow* area() const {
    const std::vector<ImGuiWindow*> areas = sideways_areas();
    EXPECT_EQ(areas.size(), 1u);
    return areas.empty() ? nullptr : areas.front();
  }
  ImGuiWindow* page_window() const { return page_scroll_window(app_.page); }
  // The header labels inside the area, left to right.
  std::vector<RecordedWidget> headers_in_sight(const ImGuiWindow& a) const {
    std::vector<RecordedWidget> out;
    const float top = a.Pos.y;
    for (const RecordedWidget& w : gui_.widgets) {
      if (w.kind != WidgetKind::Label || w.min.y < top || w.max.y > top + kHeaderHeight) continue;
      if (w.max.x > a.InnerRect.Min.x && w.min.x < a.InnerRect.Max.x) out.push_back(w);
    }
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.min.x < r.min.x; });
    return out;
  }

  PageFixture fixture_;
  QorvTaxPlannerApp& app_;
  GuiHarness gui_;
  GuiContext context_;
};

// The scroll kept after the widening still had room for one column, and
// the code column stayed scrolled away with the track's thumb off its start.
TEST_F(DirectoryInPageTest, ScrolledToItsEndAt980AndWidenedTo1360ItShowsItsFirstColumn) {
  settle(ImVec2(980.0f, 1000.0f));
  ImGuiWindow* narrow = area();
  ASSERT_NE(narrow, nullptr);
  ASSERT_GT(narrow->ScrollMax.x, 0.0f) << "the directory scrolls sideways at 980";
  ImGui::SetScrollX(narrow, narrow->ScrollMax.x);
  settle(ImVec2(980.0f, 1000.0f));
  ASSERT_GT(narrow->Scroll.x, 0.0f);

  settle(ImVec2(1360.0f, 1000.0f));
  const ImGuiWindow* wide = area();
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->Scroll.x, 0.0f);
  const std::vector<RecordedWidget> headers = headers_in_sight(*wide);
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.front().text, "编码");
  EXPECT_GE(headers.front().min.x, wide->InnerRect.Min.x - 0.5f) << "the first header is cut";
}

// Rows whose frame shows in the page had to be drawn at any page scroll,
// the header row in view or just scrolled out of it.
TEST_F(DirectoryInPageTest, EveryRowInViewIsDrawnAtEveryScrollOffset) {
  for (float width : {980.0f, 1360.0f}) {
    SCOPED_TRACE(width);
    const ImVec2 size(width, 900.0f);
    settle(size);
    const std::size_t rows = app_.list_views.directory.shown.size();
    ImGuiWindow* page = page_window();
    const ImGuiWindow* table = area();
    ASSERT_TRUE(page && table);
    ASSERT_GT(rows, 10u);
    // The header's offset in the page, where the scroll sweeps around.
    const float header = table->Pos.y - page->InnerRect.Min.y + page->Scroll.y;
    for (float offset = -2.0f * kRowHeight; offset <= 3.0f * kRowHeight; offset += 0.5f) {
      ImGui::SetScrollY(page, std::max(header + offset, 0.0f));
      frame(size);
      const ImGuiWindow* a = area();
      ASSERT_NE(a, nullptr);
      const float body_top = a->Pos.y + kHeaderHeight;
      const float body_bottom = body_top + kRowHeight * static_cast<float>(rows);
      const float view_top = std::max(a->InnerClipRect.Min.y, body_top);
      const float view_bottom = std::min(a->InnerClipRect.Max.y, body_bottom);
      // Every row draws one button two points inside its frame.
      std::vector<std::pair<float, float>> drawn;
      for (const RecordedWidget& w : gui_.widgets) {
        if (w.kind == WidgetKind::Button && w.text == "调整水位") drawn.emplace_back(w.min.y - 2.0f, w.max.y + 2.0f);
      }
      std::sort(drawn.begin(), drawn.end());
      float covered = view_top;
      for (const auto& [top, bottom] : drawn) {
        if (top <= covered + 0.5f) covered = std::max(covered, bottom);
      }
      EXPECT_GE(covered, view_bottom - 0.5f)
          << "page scroll " << page->Scroll.y << " (header at " << offset << "): rows in view from " << covered
          << " to " << view_bottom << " not drawn; " << drawn.size() << " drawn";
      // Drawn where the whole list puts them.
      if (!drawn.empty()) {
        const float r = std::fmod(drawn.front().first - body_top, kRowHeight);
        EXPECT_LT(std::min(std::fabs(r), kRowHeight - std::fabs(r)), 0.5f) << "page scroll " << page->Scroll.y;
      }
    }
  }
}

}  // namespace
}  // namespace app::testing
