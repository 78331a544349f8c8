// The page's own content drawn frame by frame through the window's own
// input wiring: content a click takes away or adds leaves the clicked
// control where it was, whether the pointer rested before the click or
// not, until the user changes the view; a new tab starts at its own place
// at once; and a list scrolled off the top of the view is drawn again
// after a lock and a sign-in.
#include <gtest/gtest.h>

#include "domain/seeds.h"
#include "main/views/view_widgets.h"
#include "support/page_window.h"
#include "support/still_shell.h"
#include "support/update_states.h"
#include "ui_v2/entity_pages_v2.h"
#include "ui_v2/results_v2.h"

namespace app::testing {
namespace {

// [SECTION] A filter chip that shortens the list

// The entity page with its directory open, wheeled to its end and back
// until the filter chips are in view.
class ChipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.app().page = NavPage::EntityDirectory;
    views::request_section_open(ui_v2::kEntityAdvancedView, true);
    shell.frames(8);
    shell.point_at(ImVec2(1100, 500));
    for (int i = 0; i < 60; ++i) shell.wheel(-1.0f);
    for (int i = 0; i < 30 && chip_y() < 100.0f; ++i) shell.wheel(1.0f);
    shell.frames(10);
    ASSERT_GT(chip_y(), 100.0f);
  }
  float chip_y() const {
    const RecordedWidget* chip = shell.gui.find_containing(WidgetKind::Selectable, "C类");
    return chip ? chip->min.y : -1.0f;
  }
  ImVec2 chip_centre() const {
    const RecordedWidget* chip = shell.gui.find_containing(WidgetKind::Selectable, "C类");
    return chip ? ImVec2((chip->min.x + chip->max.x) * 0.5f, (chip->min.y + chip->max.y) * 0.5f) : ImVec2();
  }
  float page_scroll() const { return page_scroll_window(NavPage::EntityDirectory)->Scroll.y; }

  Harness h;
  StillShell shell{with_master_data(h)};
};

// Clicked with the page scrolled to its end, the chip shortened the list:
// the scroll was pulled up to the new end. After a rest of the pointer
// there was no hold at all, and after a moving one the hold went once
// the pointer had rested a second.
TEST_F(ChipTest, AChipThatShortensTheListStaysUnderThePointerWhetherOrNotThePointerRestedFirst) {
  const float before = chip_y();
  const ImVec2 at = chip_centre();
  shell.point_at(at);
  shell.for_seconds(1.5, [](int) {});
  shell.quick_click(at);
  shell.drain();
  ASSERT_NE(shell.find(WidgetKind::Button, "调整水位"), nullptr) << "the chip did not filter";
  // Three seconds resting on it, then moving around it.
  shell.for_seconds(3.0, [&](int frame) { ASSERT_EQ(chip_y(), before) << "frame " << frame; });
  for (int i = 0; i < 40; ++i) {
    shell.point_at(ImVec2(at.x + static_cast<float>(i % 5), at.y));
    shell.frame();
    ASSERT_EQ(chip_y(), before) << "moving, frame " << i;
  }
  // Once the pointer is outside the window, the page takes its height.
  shell.point_outside();
  shell.frames(6);
  EXPECT_GT(chip_y(), before);
}

// Wheeled up, the page moves by the wheel's scroll and no more: the held
// content goes only as far as the new scroll allows.
TEST_F(ChipTest, AScrollEndsTheHoldWithoutAJump) {
  const ImVec2 at = chip_centre();
  shell.quick_click(at);
  shell.drain();
  shell.frames(30);
  const float before = chip_y();
  const float scroll = page_scroll();
  shell.wheel(1.0f);
  shell.frames(2);
  const float scrolled = scroll - page_scroll();
  ASSERT_GT(scrolled, 10.0f);
  EXPECT_EQ(chip_y(), before + scrolled);
  // The hold is gone: wheeled back down, the page stops at the content's end.
  for (int i = 0; i < 5; ++i) shell.wheel(-1.0f);
  shell.frames(2);
  EXPECT_GT(chip_y(), before);
  const float end = chip_y();
  shell.for_seconds(1.0, [&](int frame) { ASSERT_EQ(chip_y(), end) << "frame " << frame; });
}

// [SECTION] A tab switch

// Switching to a short tab kept the old scroll for 0.9 s, then the tab row
// jumped: the new tab stands at its own place from its first frame on.
TEST(StillContentTest, ANewTabStartsAtItsOwnPlaceAtOnce) {
  Harness h;
  StillShell shell(with_master_data(h), ImVec2(980, 680));
  QorvTaxPlannerApp& app = shell.app();
  app.page = NavPage::Results;
  shell.frames(8);
  const auto scroll = [] { return page_scroll_window(NavPage::Results)->Scroll.y; };
  const auto height = [&](std::size_t tab) {
    app.results_tab = tab;
    shell.point_outside();
    shell.frames(8);
    ImGuiWindow* page = page_scroll_window(NavPage::Results);
    return page->ContentSize.y;
  };
  // The longest tab and the shortest.
  std::size_t longest = 0, shortest = 0;
  float most = 0.0f, least = FLT_MAX;
  for (std::size_t tab = 0; tab < 4; ++tab) {
    const float h = height(tab);
    if (h > most) most = h, longest = tab;
    if (h < least) least = h, shortest = tab;
  }
  ASSERT_GT(most, least + 200.0f);
  app.results_tab = longest;
  shell.frames(4);
  // Wheeled down until the tab row is near the view's top.
  const char* label = ui_v2::kResultsTabs[shortest];
  shell.point_at(ImVec2(900, 500));
  for (int i = 0; i < 60 && shell.y_of(WidgetKind::Button, label) > 200.0f; ++i) shell.wheel(-0.5f);
  shell.frames(30);
  ImGuiWindow* page = page_scroll_window(NavPage::Results);
  const float view = page->InnerRect.GetHeight() - page->WindowPadding.y * 2.0f;
  // The short tab cannot keep this scroll.
  ASSERT_GT(scroll(), least - view + 40.0f);
  shell.quick_click(shell.centre_of(WidgetKind::Button, label));
  // Where the tab row stands in every frame shown from the switch on.
  std::vector<float> shown;
  for (int i = 0; i < 90; ++i) {
    const bool held = shell.frame().layout_unsettled;
    if (app.results_tab == shortest && !held) shown.push_back(shell.y_of(WidgetKind::Button, label));
  }
  ASSERT_FALSE(shown.empty()) << "the tab did not switch";
  EXPECT_EQ(shown, std::vector<float>(shown.size(), shown.back()));
  // Its own place: what its content allows.
  EXPECT_LE(scroll(), std::max(page->ContentSize.y - view, 0.0f) + 0.5f);
}

// [SECTION] The update panel's message and result

// With an empty address the panel's banner and the strip's pushed the
// check button down, and a second click at the same point landed in the
// token field; a 2.3.0 result after a 2.4.0 one (no installation button
// any more) pulled the page down under the channel options.
TEST(StillContentTest, TheUpdatePanelsMessageAndResultMoveNeitherTheClickedButtonNorItsNeighbours) {
  const struct {
    const char* name;
    bool offered_first;  // a 2.4.0 result is shown before the check
    common::Result<AvailableUpdateInfo> (*check)(const UpdaterConfig&);
  } cases[] = {
      {"a check with no address", false,
       [](const UpdaterConfig&) -> common::Result<AvailableUpdateInfo> {
         return common::fail("更新检查失败：未配置主通道清单地址，也未配置 GitHub 备用仓库");
       }},
      {"2.3.0 after 2.4.0", true,
       [](const UpdaterConfig&) -> common::Result<AvailableUpdateInfo> {
         AvailableUpdateInfo info = offered_update();
         info.latest_version = "2.3.0";
         info.update_available = false;
         info.asset_url.reset();
         return info;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.services.check_for_updates = c.check;
    StillShell shell(h);
    QorvTaxPlannerApp& app = shell.app();
    if (c.offered_first) show_offered_update(app);
    app.page = NavPage::Settings;
    shell.frames(8);
    shell.point_at(ImVec2(900, 500));
    for (int i = 0; i < 60; ++i) shell.wheel(-1.0f);
    shell.frames(4);
    const auto check_button = [&]() -> const RecordedWidget* {
      const RecordedWidget* w = shell.find(WidgetKind::Button, "↻ 手动检查更新");
      return w ? w : shell.find(WidgetKind::Button, "正在检查更新...");
    };
    const auto places = [&] {
      const RecordedWidget* check = check_button();
      return std::vector<float>{check ? check->min.y : -1.0f, shell.y_of(WidgetKind::Button, "保存通道配置"),
                                shell.y_of(WidgetKind::Selectable, "GitHub Releases 备用通道")};
    };
    const std::vector<float> before = places();
    ASSERT_GT(before[0], 0.0f);
    ASSERT_GT(before[2], 0.0f);
    shell.quick_click(shell.centre_of(WidgetKind::Button, "↻ 手动检查更新"));
    shell.drain();
    ASSERT_TRUE(app.jobs.is_running(JobKind::UpdateCheck));
    shell.for_seconds(0.5, [&](int frame) { ASSERT_EQ(places(), before) << "checking, frame " << frame; });
    h.spawner->run_all();
    shell.for_seconds(2.0, [&](int frame) { ASSERT_EQ(places(), before) << "checked, frame " << frame; });
    ASSERT_FALSE(app.jobs.any_running());
    ASSERT_TRUE(app.updater_message.has_value());
  }
}

// [SECTION] The entity list after a sign-in

// The number of vertices the last frame drew inside `r`.
int vertices_in(const ImRect& r) {
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += r.Contains(v.pos) ? 1 : 0;
  }
  return n;
}

// The rows of the entity list drawn in the page's view: their titles.
std::vector<std::string> rows_in_view(const StillShell& shell) {
  const ImGuiWindow* page = page_scroll_window(NavPage::EntityDirectory);
  std::vector<std::string> rows;
  for (const RecordedWidget& w : shell.gui.widgets) {
    const bool in_view = w.min.y >= page->InnerClipRect.Min.y && w.max.y <= page->InnerClipRect.Max.y;
    if (w.kind == WidgetKind::Selectable && w.text.find(" · ") != std::string::npos && in_view &&
        vertices_in(ImRect(w.min, w.max)) > 0) {
      rows.push_back(w.text);
    }
  }
  return rows;
}

// The list's scroll area measured while the lists were empty (they load
// after the sign-in) stayed a point high above the view's top, where it was
// never drawn to be measured again: the list card came back empty.
TEST(StillContentTest, TheEntityListIsDrawnAtTheScrollItComesBackAtAfterALockAndASignIn) {
  Harness h;
  h.load_in_background = true;
  with_master_data(h);
  StillShell shell(h);
  h.spawner->run_all();
  QorvTaxPlannerApp& app = shell.app();
  app.page = NavPage::EntityDirectory;
  views::request_section_open(ui_v2::kEntityAdvancedView, true);
  shell.frames(8);
  // Scrolled until the list's title is above the page's view, and the top
  // of its rows too.
  shell.point_at(ImVec2(1100, 500));
  const auto title_bottom = [&] {
    const RecordedWidget* t = shell.find(WidgetKind::Label, "法人列表 (26)");
    return t ? t->max.y : -1.0f;
  };
  const ImGuiWindow* page = page_scroll_window(NavPage::EntityDirectory);
  for (int i = 0; i < 80 && title_bottom() > page->InnerClipRect.Min.y - 30.0f; ++i) shell.wheel(-0.1f);
  shell.frames(4);
  const float scroll = page_scroll_window(NavPage::EntityDirectory)->Scroll.y;
  const std::vector<std::string> before = rows_in_view(shell);
  ASSERT_GE(before.size(), 5u);

  // "锁定 / 退出登录", then the sign-in through the sign-in screen's state.
  shell.quick_click(shell.centre_of(WidgetKind::Button, "锁定 / 退出登录"));
  shell.drain();
  ASSERT_FALSE(app.signed_in());
  shell.frames(4);
  app.login_username = "admin";
  app.login_password = h.account->password;
  ASSERT_TRUE(app.submit_auth());
  shell.point_at(ImVec2(1100, 500));
  // The lists load in the background meanwhile.
  shell.frames(6);
  h.spawner->run_all();
  shell.frames(8);
  ASSERT_EQ(page_scroll_window(NavPage::EntityDirectory)->Scroll.y, scroll);
  EXPECT_EQ(rows_in_view(shell), before);
}

}  // namespace
}  // namespace app::testing
