// The signed-in shell drawn frame by frame with the pointer on the page:
// when the strip above the page goes (its jobs end, or its banner), the
// page stays where it was until the pointer rests or leaves, and a press
// aimed just before the page moved does not act.
#include <gtest/gtest.h>

#include <atomic>

#include "domain/seeds.h"
#include "main/gui/frame_draw.h"
#include "main/gui/input_queue.h"
#include "main/views/view_widgets.h"
#include "support/gui_harness.h"
#include "support/shell_fakes.h"
#include "ui_v2/entity_pages_v2.h"

namespace app::testing {
namespace {

constexpr const char* kDashboardTitle = "首页总览 · 集团与当前项目";

class StillPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell.signed_in_app();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    settle();
  }

  // One frame as the window's loop draws it: the queued clicks through the
  // page's press rule, then the shell.
  FrameDecision draw() {
    ImGuiIO& io = ImGui::GetIO();
    const double now = ImGui::GetTime() + static_cast<double>(io.DeltaTime);
    queue.apply_frame(io, [&](ImVec2 pos) { return context.stillness.drops_press(pos, now); });
    FrameDecision decision;
    gui.frame([&] { decision = draw_app_frame(app(), context, {}); });
    return decision;
  }
  void settle() {
    for (int i = 0; i < 8; ++i) draw();
  }
  QorvTaxPlannerApp& app() { return shell.app(); }

  float y_of(WidgetKind kind, const char* text) const {
    const RecordedWidget* w = gui.find(kind, text);
    return w ? w->min.y : -1.0f;
  }
  float header_y() const { return y_of(WidgetKind::Label, kDashboardTitle); }
  ImVec2 centre_of(WidgetKind kind, const char* text) const {
    const RecordedWidget* w = gui.find(kind, text);
    EXPECT_NE(w, nullptr) << text;
    return w ? ImVec2((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f) : ImVec2();
  }
  // A point of the page area clear of any control, a little off each time.
  void move_on_page(int step) { ImGui::GetIO().MousePos = ImVec2(900.0f + static_cast<float>(step % 7), 600.0f); }
  // A click as the window system delivers a quick one: press and release
  // queued together where the pointer has just been moved.
  void quick_click(ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    queue.push_mouse_button(0, true, at);
    queue.push_mouse_button(0, false, at);
  }
  void drain() {
    for (int i = 0; i < 10 && !queue.empty(); ++i) draw();
    ASSERT_TRUE(queue.empty());
    draw();
  }

  Harness shell;
  GuiHarness gui;
  GuiContext context;
  InputQueue queue;
};

void start_a_job(QorvTaxPlannerApp& app) {
  app.enqueue_job(JobKind::Review, [](const std::atomic<bool>&) { return JobResult(JobFailed{"x"}); });
}

struct StripCase {
  const char* name;
  void (*show)(QorvTaxPlannerApp&);
  void (*remove)(QorvTaxPlannerApp&);
};

const StripCase kStripCases[] = {
    {"the jobs end", start_a_job, [](QorvTaxPlannerApp& a) { a.cancel_all_from_strip(); }},
    {"the banner goes", [](QorvTaxPlannerApp& a) { a.status_message = "归档写入失败（未声称成功）：磁盘已满"; },
     [](QorvTaxPlannerApp& a) { a.status_message = "已保存【项目】至 SQLite，记录 #3"; }},
};

TEST_F(StillPageTest, ThePageStaysUnderAMovingPointerUntilItRests) {
  for (const StripCase& c : kStripCases) {
    SCOPED_TRACE(c.name);
    const float bare = header_y();
    c.show(app());
    settle();
    const float with_strip = header_y();
    ASSERT_GT(with_strip, bare + 20.0f);
    move_on_page(0);
    draw();
    c.remove(app());
    // Moving over the page for two seconds, the header stays put.
    for (int i = 1; i <= 120; ++i) {
      move_on_page(i);
      const FrameDecision d = draw();
      ASSERT_EQ(header_y(), with_strip) << "frame " << i;
      // A resting pointer sends no event: the frame that lets go is asked for.
      if (i < 3) continue;  // the strip's last measure is taken first
      ASSERT_TRUE(d.repaint_after.has_value()) << "frame " << i;
      EXPECT_LE(d.repaint_after->count(), 1001) << "frame " << i;
    }
    // Resting, it lets go after a second.
    for (int i = 0; i < 55; ++i) draw();
    EXPECT_EQ(header_y(), with_strip);
    for (int i = 0; i < 10; ++i) draw();
    EXPECT_EQ(header_y(), bare);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    settle();
  }
}

TEST_F(StillPageTest, ThePageMovesOnceThePointerLeavesIt) {
  for (const StripCase& c : kStripCases) {
    SCOPED_TRACE(c.name);
    const float bare = header_y();
    c.show(app());
    settle();
    const float with_strip = header_y();
    move_on_page(0);
    draw();
    c.remove(app());
    for (int i = 1; i <= 10; ++i) {
      move_on_page(i);
      draw();
    }
    EXPECT_EQ(header_y(), with_strip);
    // Onto the strip's row, above the page.
    ImGui::GetIO().MousePos = ImVec2(900.0f, 4.0f);
    settle();
    EXPECT_EQ(header_y(), bare);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    settle();
  }
}

// A navigation entry clicked just as the page moved would open the one
// that has moved under the pointer.
TEST_F(StillPageTest, AClickJustAfterThePageMovedIsDroppedWhole) {
  const struct {
    const char* name;
    bool page_moved;
    int frames_after;  // 1/60 s each
    bool acts;
  } cases[] = {
      {"right after the strip went", true, 2, false},
      {"0.4 s after the strip went", true, 25, true},
      {"with nothing moved", false, 2, true},
  };
  for (const auto& co : cases) {
    SCOPED_TRACE(co.name);
    app().page = NavPage::Dashboard;
    start_a_job(app());
    // The strip that came moved the page too: long enough ago.
    for (int i = 0; i < 30; ++i) draw();
    if (co.page_moved) {
      // Cancelled with the pointer off the page: the page moves up at once.
      app().cancel_all_from_strip();
      settle();
    }
    for (int i = co.page_moved ? 8 : 0; i < co.frames_after; ++i) draw();
    quick_click(centre_of(WidgetKind::Button, "02  方案结果"));
    drain();
    EXPECT_EQ(app().page == NavPage::Results, co.acts);
    // Nothing is left pressed, and the next click acts.
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 30; ++i) draw();
    quick_click(centre_of(WidgetKind::Button, "01  新建方案"));
    drain();
    EXPECT_EQ(app().page, NavPage::ProjectBuilder);
    app().cancel_all_from_strip();
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    settle();
  }
}

// Opening a page moves nothing above it: the next click acts at once.
TEST_F(StillPageTest, OpeningAPageDoesNotDropTheNextClick) {
  start_a_job(app());
  for (int i = 0; i < 30; ++i) draw();
  quick_click(centre_of(WidgetKind::Button, "02  方案结果"));
  drain();
  ASSERT_EQ(app().page, NavPage::Results);
  quick_click(centre_of(WidgetKind::Button, "01  新建方案"));
  drain();
  EXPECT_EQ(app().page, NavPage::ProjectBuilder);
}

// A filter chip of the entity directory, clicked with the page scrolled to
// its end, shortened the list: the scroll was pulled up to the new end and
// the next click, where the chip had been, selected a row.
TEST(StillPageContentTest, AFilterChipThatShortensTheListStaysUnderThePointer) {
  Harness h;
  h.store->entities = domain::seed_26_entities();
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.page = NavPage::EntityDirectory;
  GuiHarness gui;
  GuiContext context;
  ImGuiIO& io = ImGui::GetIO();
  const auto frame = [&] { gui.frame([&] { draw_app_frame(app, context, {}); }); };
  const auto chip_y = [&] {
    const RecordedWidget* chip = gui.find_containing(WidgetKind::Selectable, "C类");
    return chip ? chip->min.y : -1.0f;
  };
  views::request_section_open(ui_v2::kEntityAdvancedView, true);
  for (int i = 0; i < 8; ++i) frame();
  // Wheel the page to its end, then up until the chips are in view.
  io.MousePos = ImVec2(1100, 500);
  for (int i = 0; i < 60; ++i) {
    io.MouseWheel = -1.0f;
    frame();
  }
  for (int i = 0; i < 30 && chip_y() < 100.0f; ++i) {
    io.MouseWheel = 1.0f;
    frame();
  }
  io.MouseWheel = 0.0f;
  for (int i = 0; i < 70; ++i) frame();
  const RecordedWidget* chip = gui.find_containing(WidgetKind::Selectable, "C类");
  ASSERT_NE(chip, nullptr);
  const float before = chip->min.y;
  ASSERT_GT(before, 100.0f);
  const ImVec2 at((chip->min.x + chip->max.x) * 0.5f, (chip->min.y + chip->max.y) * 0.5f);
  io.MousePos = at;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  ASSERT_EQ(gui.find(WidgetKind::Button, "调整水位") != nullptr, true);
  // The pointer moves on around the chip: it stays where it was.
  for (int i = 0; i < 40; ++i) {
    io.MousePos = ImVec2(at.x + static_cast<float>(i % 5), at.y);
    frame();
    ASSERT_EQ(chip_y(), before) << "frame " << i;
  }
  // Once the pointer leaves, the page may take its new height.
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_GT(chip_y(), before);
}

}  // namespace
}  // namespace app::testing
