// The signed-in shell drawn frame by frame through the window's own input
// wiring: the panels above the page move nothing. The jobs panel keeps one
// height as jobs start and end, the status banner stands in the row's room
// or, while jobs run, under it, a room held stays until the user changes
// the view, and a press is dropped only on a control that moved just
// before it, never on a window over the page for a move behind it.
#include <gtest/gtest.h>

#include "domain/seeds.h"
#include "main/shell/master_data_actions.h"
#include "support/still_shell.h"
#include "ui_style/widgets.h"

namespace app::testing {
namespace {

constexpr const char* kDashboardTitle = "首页总览 · 集团与当前项目";
constexpr const char* kCancelAll = "取消所有后台任务";
constexpr const char* kResultsEntry = "02  方案结果";
constexpr const char* kFailure = "归档写入失败（未声称成功）：磁盘已满";
constexpr const char* kSaved = "已保存【项目】至 SQLite，记录 #3";

class StillPageTest : public ::testing::Test {
 protected:
  QorvTaxPlannerApp& app() { return shell.app(); }
  float header_y() const { return shell.y_of(WidgetKind::Label, kDashboardTitle); }
  float nav_y() const { return shell.y_of(WidgetKind::Button, kResultsEntry); }
  // What a still pointer would see move: the navigation, the header and
  // the page's first card.
  std::vector<float> places() const { return {nav_y(), header_y(), shell.y_of(WidgetKind::Card, "集团剩余承接容量")}; }
  // A banner under the jobs row, come and gone while a job runs: its room
  // is held.
  void hold_a_banner_room() {
    start_a_job(app());
    shell.frames(4);
    app().status_message = kFailure;
    shell.frames(4);
    app().status_message = kSaved;
    shell.frames(4);
  }

  Harness h;
  StillShell shell{with_master_data(h)};
};

TEST_F(StillPageTest, NothingMovesUnderAStillPointerForThreeSecondsAcrossAJobsStartAndEnd) {
  // Resting on a navigation entry, as a user about to click it.
  shell.point_at(shell.centre_of(WidgetKind::Button, kResultsEntry));
  shell.frames(2);
  const std::vector<float> still = places();
  ASSERT_GT(still[0], 0.0f);
  ASSERT_GT(still[2], 0.0f);
  const auto unmoved = [&](int frame) { ASSERT_EQ(places(), still) << "frame " << frame; };
  shell.for_seconds(1.0, unmoved);
  start_a_job(app(), JobKind::DataAgent, "智能问数失败：模型端点不可用");
  shell.frame();
  // The cancel button stands in its row from the job's first frame.
  EXPECT_NE(shell.find(WidgetKind::Button, kCancelAll), nullptr);
  unmoved(0);
  shell.for_seconds(1.0, unmoved);
  // The job ends with a failure: its banner takes the row's room.
  h.spawner->run_all();
  shell.for_seconds(1.0, unmoved);
  EXPECT_EQ(shell.find(WidgetKind::Button, kCancelAll), nullptr);
  EXPECT_EQ(ui_style::status_kind(app().status_message), ui_style::StatusKind::Failure);
  EXPECT_NE(shell.find(WidgetKind::Banner, app().status_message), nullptr);
}

TEST_F(StillPageTest, TheStatusBannerAloneStandsInTheRowsRoomOnOneLine) {
  const float bare = header_y();
  const RecordedWidget* strip = nullptr;
  const std::string long_failure = std::string(kFailure) + std::string(40, 'x') + "；" + kFailure + kFailure + kFailure;
  app().status_message = long_failure;
  shell.frames(4);
  EXPECT_EQ(header_y(), bare);
  strip = shell.find(WidgetKind::Banner, long_failure);
  ASSERT_NE(strip, nullptr);
  // In the row's room above the header, on one line.
  EXPECT_LE(strip->max.y - strip->min.y, 32.0f);
  EXPECT_GE(strip->min.y, 4.0f);
  EXPECT_LE(strip->max.y, bare);
  // Cut with "…", the whole text on hover; the status bar shows it too.
  const ImVec2 on_text((strip->min.x + strip->max.x) * 0.5f, (strip->min.y + strip->max.y) * 0.5f);
  shell.point_at(on_text);
  shell.frames(2);
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active);
  const RecordedWidget* status = nullptr;
  for (const RecordedWidget& w : shell.gui.widgets) {
    if (w.kind == WidgetKind::Label && w.text == long_failure && w.min.y > 700.0f) status = &w;
  }
  EXPECT_NE(status, nullptr);
}

TEST(StillPanelsTest, ABannerUnderTheJobsRowKeepsItsRoomUntilTheUserChangesTheView) {
  const struct {
    const char* name;
    void (*change)(StillShell&);
    bool let_go;  // the navigation goes back where it stood without the room
  } cases[] = {
      {"a still pointer", [](StillShell&) {}, false},
      {"a moving pointer",
       [](StillShell& s) {
         for (int i = 0; i < 20; ++i) {
           s.point_at(ImVec2(900.0f + static_cast<float>(i % 7), 600.0f));
           s.frame();
         }
       },
       false},
      {"the pointer onto the row above the page", [](StillShell& s) { s.point_at(ImVec2(700, 20)); }, false},
      {"the pointer outside the window", [](StillShell& s) { s.point_outside(); }, true},
      {"a scroll", [](StillShell& s) { s.wheel(-1.0f); }, true},
      {"a resize", [](StillShell& s) { s.gui.set_display(ImVec2(1300, 840)); }, true},
      {"another page", [](StillShell& s) { s.app().page = NavPage::Settings; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    StillShell s(h);
    const auto nav = [&] { return s.y_of(WidgetKind::Button, kResultsEntry); };
    const float bare = nav();
    s.point_at(ImVec2(900, 600));
    start_a_job(s.app());
    s.frames(4);
    EXPECT_EQ(nav(), bare);
    s.app().status_message = kFailure;
    s.frames(4);
    const float with_banner = nav();
    ASSERT_GT(with_banner, bare + 20.0f);
    s.app().status_message = kSaved;
    s.for_seconds(3.0, [&](int frame) { ASSERT_EQ(nav(), with_banner) << "frame " << frame; });
    c.change(s);
    s.frames(6);
    EXPECT_EQ(nav(), c.let_go ? bare : with_banner);
  }
}

// A navigation entry clicked just as it moved would open the one that has
// moved under the pointer; a control that stayed takes the click.
TEST(StillPressTest, APressIsDroppedWholeOnlyOnAControlThatMovedJustBefore) {
  const struct {
    const char* name;
    bool move;         // a banner comes under the jobs row, moving the page and the navigation
    int frames_after;  // 1/60 s each
    const char* target;
    bool acts;
  } cases[] = {
      {"a navigation entry right after it moved", true, 2, kResultsEntry, false},
      {"a navigation entry 0.4 s after", true, 25, kResultsEntry, true},
      {"the cancel button, which stayed", true, 2, kCancelAll, true},
      {"a navigation entry with nothing moved", false, 2, kResultsEntry, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    StillShell s(h);
    start_a_job(s.app());
    s.frames(30);
    if (c.move) {
      // With the pointer off the page: nothing holds the place.
      s.app().status_message = kFailure;
      s.frames(6);
    }
    for (int i = c.move ? 6 : 0; i < c.frames_after; ++i) s.frame();
    s.quick_click(s.centre_of(WidgetKind::Button, c.target));
    s.drain();
    const bool acted = c.target == kCancelAll ? !s.app().jobs.any_running() : s.app().page == NavPage::Results;
    EXPECT_EQ(acted, c.acts);
    // Nothing is left pressed, and the next click acts.
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    s.point_outside();
    s.frames(30);
    s.quick_click(s.centre_of(WidgetKind::Button, "01  新建方案"));
    s.drain();
    EXPECT_EQ(s.app().page, NavPage::ProjectBuilder);
  }
}

// Opening a page moves nothing above it: the next click acts at once.
TEST_F(StillPageTest, OpeningAPageDoesNotDropTheNextClick) {
  start_a_job(app());
  shell.frames(30);
  shell.quick_click(shell.centre_of(WidgetKind::Button, kResultsEntry));
  shell.drain();
  ASSERT_EQ(app().page, NavPage::Results);
  shell.quick_click(shell.centre_of(WidgetKind::Button, "01  新建方案"));
  shell.drain();
  EXPECT_EQ(app().page, NavPage::ProjectBuilder);
}

// The cancel button stands at its place from the job's first frame: a
// quick click there in any of the first frames stops the jobs.
TEST_F(StillPageTest, AQuickClickOnTheCancelButtonInTheFirstFramesActs) {
  const ImVec2 at = [&] {
    start_a_job(app());
    shell.frames(2);
    const ImVec2 centre = shell.centre_of(WidgetKind::Button, kCancelAll);
    app().cancel_all_from_strip();
    shell.frames(2);
    return centre;
  }();
  for (int frames_after = 0; frames_after < 10; ++frames_after) {
    SCOPED_TRACE(frames_after);
    start_a_job(app(), JobKind::DataAgent);
    shell.frames(frames_after);
    shell.quick_click(at);
    shell.drain();
    EXPECT_FALSE(app().jobs.any_running());
    EXPECT_EQ(app().status_message, "已取消后台任务，迟到结果不会应用");
  }
}

// The entity edit window floats over the page at the window's centre; a
// press on it is judged by its own controls, which did not move when the
// page behind it did.
TEST(StillPressTest, APressOnAWindowOverThePageActsJustAfterThePageBehindMoved) {
  Harness h;
  StillShell s(with_master_data(h));
  s.app().page = NavPage::EntityDirectory;
  s.frames(6);
  open_entity_editor(s.app(), s.app().entities.front());
  start_a_job(s.app());
  s.frames(10);
  const float page_before = s.y_of(WidgetKind::Button, "编辑该法人经营数据与容量基线");
  const float window_before = s.y_of(WidgetKind::Button, "保存并同步重算沙盘");
  ASSERT_GT(window_before, 0.0f);
  // A banner under the jobs row moves the page behind the window.
  s.app().status_message = kFailure;
  s.frames(2);
  ASSERT_GT(s.y_of(WidgetKind::Button, "编辑该法人经营数据与容量基线"), page_before + 20.0f);
  ASSERT_EQ(s.y_of(WidgetKind::Button, "保存并同步重算沙盘"), window_before);
  s.quick_click(s.centre_of(WidgetKind::Button, "保存并同步重算沙盘"));
  s.drain();
  EXPECT_EQ(h.store->update_entity_calls, 1);
  EXPECT_FALSE(s.app().entity_edit_draft.has_value());
}

}  // namespace
}  // namespace app::testing
