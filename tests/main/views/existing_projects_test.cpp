// The existing projects view drawn headless: the four sums without a
// simulated badge, one card per project with its five columns and the L2
// remainder, and the header that stacks below 760 points.
#include "main/views/existing_projects.h"

#include <gtest/gtest.h>

#include "domain/seeds.h"
#include "main/views/master_data_gui.h"
#include "support/shell_fakes.h"

namespace app::testing {
namespace {

// Fills the texts and the three figures that make up the remainder. The other amounts keep their
// defaults, which the case with all zeros expects to read as 0.00.
ExistingProject project(double revenue, double external, double tax) {
  ExistingProject p;
  p.code = "PRJ-X";
  p.name = "测试工程";
  p.main_entity_code = "A06";
  p.main_entity_name = "岚序建工集团有限公司";
  p.status = "施工中";
  p.recognized_revenue = revenue;
  p.external_real_cost = external;
  p.tax_paid = tax;
  return p;
}

class ExistingProjectsTest : public ::testing::Test {
 protected:
  // Renders into a window of the given width for three frames, so that sizes taken from an earlier
  // frame have settled; the checks read the last one.
  void draw(float width = 1100.0f) {
    gui.set_display(ImVec2(1600, 2400));
    for (int i = 0; i < 3; ++i) {
      gui.in_window(
          width, [&] { views::render_page_existing_projects(app()); }, 2400.0f);
    }
  }
  // No sign-in is needed, since the tests put projects straight into the application object.
  QorvTaxPlannerApp& app() { return h.app(); }
  Harness h;
  GuiHarness gui;
};

TEST_F(ExistingProjectsTest, SumsOverEveryProjectWithoutASimulatedBadge) {
  app().existing_projects = domain::seed_existing_projects();
  draw();
  for (const char* caption :
       {"存量在建重点项目合同总额", "存量项目已确认产值收入", "L1 内部关联交易流转规模", "L2 穿透后的台账外部成本"}) {
    EXPECT_NE(gui.find(WidgetKind::Card, caption), nullptr) << caption;
  }
  EXPECT_NE(gui.find(WidgetKind::Label, "42,400.00 万"), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Label, "共 5 个重点在建工程项目"), nullptr);
  EXPECT_EQ(gui.find(WidgetKind::Badge, "模拟 · 非申报"), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Label, "[施工高峰期] · 主承包单位：A06 岚序建工集团有限公司"), nullptr);
  // The caption appears once per card, so this counts the cards.
  EXPECT_EQ(count_of(gui, WidgetKind::Label, "业主合同总额"), 5u);
}

// The remainder is revenue less external cost less tax paid and may be negative: 1000000 - 915000
// - 120000 = -35000, shown as -3.50 in units of 10000 yuan.
TEST_F(ExistingProjectsTest, LastColumnJoinsTaxPaidAndTheRemainder) {
  struct Case {
    ExistingProject p;
    const char* last;
  } cases[] = {
      {project(1000000.0, 915000.0, 120000.0), "12.00 万 / -3.50 万"},
      {project(0.0, 0.0, 0.0), "0.00 万 / 0.00 万"},
  };
  for (const Case& c : cases) {
    app().existing_projects = {c.p};
    draw();
    EXPECT_NE(gui.find(WidgetKind::Label, c.last), nullptr) << c.last;
    EXPECT_NE(gui.find(WidgetKind::Label, "共 1 个重点在建工程项目"), nullptr);
  }
  // All figures 0: the first four columns read 0.00 万 (and so do the sums).
  EXPECT_EQ(count_of(gui, WidgetKind::Label, "0.00 万"), 4u + 4u);
}

TEST_F(ExistingProjectsTest, NarrowCardStacksItsHeaderButKeepsFiveColumns) {
  app().existing_projects = {project(1.0, 0.0, 0.0)};
  // Card content 1052 and 652 points wide.
  for (const auto& [width, stacked] : {std::pair(1100.0f, false), std::pair(700.0f, true)}) {
    draw(width);
    const RecordedWidget* code = gui.find(WidgetKind::Label, "PRJ-X");
    const RecordedWidget* status = gui.find(WidgetKind::Label, "[施工中] · 主承包单位：A06 岚序建工集团有限公司");
    ASSERT_TRUE(code && status);
    // Stacked means the status starts below the bottom of the code. The content widths lie on
    // either side of 760: 1052 keeps one line, 652 stacks.
    EXPECT_EQ(status->min.y > code->max.y, stacked) << width;
    const RecordedWidget* first = gui.find(WidgetKind::Label, "业主合同总额");
    const RecordedWidget* last = gui.find(WidgetKind::Label, "已缴税款 / L2穿透余量");
    ASSERT_TRUE(first && last);
    // Equal tops for the first and last captions show that the columns stay in one row at both
    // widths.
    EXPECT_EQ(first->min.y, last->min.y) << width;
  }
}

}  // namespace
}  // namespace app::testing
