// The entity directory drawn headless: the class filter with its fixed
// counts, the search, the empty state over a header row, the sideways
// scrolling hint, the row button and the reset behind its confirmation.
#include "main/views/entity_directory.h"

#include <gtest/gtest.h>

#include "domain/seeds.h"
#include "main/views/master_data_gui.h"
#include "support/shell_fakes.h"

namespace app::testing {
namespace {

// Draws the directory page over the 26 seeded entities and operates it through recorded widgets.
// `draw` stores the body it renders, and `click` replays that same body, so a draw has to come
// before the first click. Filter, search text, edit draft and reset confirmation live in the
// application object, where tests both set and check them. The store in the harness shows whether
// a backup was made.
class EntityDirectoryTest : public ::testing::Test {
 protected:
  // The store is filled before signing in, so the application starts with the seeded entities and
  // the tests can rely on their order.
  void SetUp() override {
    gui.set_display(ImVec2(1600, 2400));
    h.store->entities = domain::seed_26_entities();
    app = &h.signed_in_app();
  }
  // Runs three frames because ImGui sizes some things from the frame before; the checks read what
  // the last one recorded. The width is captured by value since the body outlives this call.
  void draw(float width = 1400.0f) {
    body = [this, width] {
      GuiHarness::window(
          width, [&] { views::render_page_entity_directory(*app); }, 2400.0f);
    };
    for (int i = 0; i < 3; ++i) gui.frame(body);
  }
  // `n` counts from 0 among widgets of the same text, which the row buttons need because they
  // share one label.
  bool click(WidgetKind kind, std::string_view text, std::size_t n = 0) { return click_nth(gui, kind, text, n, body); }
  // Each row has one such button, so their number is the number of rows drawn.
  std::size_t rows() const { return count_of(gui, WidgetKind::Button, "调整水位"); }

  Harness h;
  GuiHarness gui;
  QorvTaxPlannerApp* app = nullptr;
  std::function<void()> body;
};

TEST_F(EntityDirectoryTest, ClassChipsKeepTheirFixedCountsAndFilter) {
  // `filter` is the value a chip writes to sector_filter: 0 to 3 for the four classes and 255 for
  // all. The class rows add up to the whole list, 11 + 10 + 2 + 3 = 26.
  struct Case {
    const char* chip;
    std::uint8_t filter;
    std::size_t rows;
  } cases[] = {
      {"A类·施工(11)", 0, 11}, {"B类·建材(10)", 1, 10}, {"C类·劳务(2)", 2, 2},
      {"D类·设备(3)", 3, 3},   {"全部 26 家", 255, 26},
  };
  // Fewer entities than the labels say: the counts are fixed text.
  app->entities.resize(20);
  draw();
  for (const Case& c : cases) {
    ASSERT_TRUE(click(WidgetKind::Selectable, c.chip)) << c.chip;
    EXPECT_EQ(app->sector_filter, c.filter);
    draw();
    const RecordedWidget* chip = gui.find(WidgetKind::Selectable, c.chip);
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->selected) << c.chip;
    EXPECT_EQ(count_of(gui, WidgetKind::Selectable, c.chip), 1u);
  }
  // The row counts need the full list again after the cut to 20.
  app->entities = domain::seed_26_entities();
  for (const Case& c : cases) {
    app->sector_filter = c.filter;
    draw();
    EXPECT_EQ(rows(), c.rows) << c.chip;
  }
}

TEST_F(EntityDirectoryTest, SearchMatchesLegalRepresentativeAndBusinessLineWithinTheClass) {
  draw();
  EXPECT_NE(gui.find(WidgetKind::Input, "编码/公司名称..."), nullptr);
  // The first search has spaces around it and a lower-case letter, yet must find A01, so the text
  // is trimmed and compared without regard to case. The cases with filter 2 show that the search
  // narrows the chosen class instead of replacing it.
  struct Case {
    std::uint8_t filter;
    const char* search;
    std::size_t rows;
    const char* first_code;
  } cases[] = {
      {255, " a01 ", 1, "A01"}, {255, "宋立诚", 1, "A06"}, {255, "装配式建筑", 1, "A11"},
      {2, "岚序", 2, "C01"},    {2, "德阳", 1, "C02"},
  };
  for (const Case& c : cases) {
    app->sector_filter = c.filter;
    app->entity_search_text = c.search;
    draw();
    EXPECT_EQ(rows(), c.rows) << c.search;
    EXPECT_NE(gui.find(WidgetKind::Label, c.first_code), nullptr) << c.search;
    EXPECT_EQ(gui.find(WidgetKind::EmptyState, "没有匹配的法人记录"), nullptr);
  }
}

TEST_F(EntityDirectoryTest, NoMatchShowsTheEmptyStateOverTheHeaderRowAlone) {
  app->sector_filter = 2;
  app->entity_search_text = "钢构";
  draw();
  const RecordedWidget* empty = gui.find(WidgetKind::EmptyState, "没有匹配的法人记录");
  ASSERT_NE(empty, nullptr);
  const RecordedWidget* header = gui.find(WidgetKind::Label, "编码");
  ASSERT_NE(header, nullptr);
  // The empty state ends above the point where the header row begins.
  EXPECT_GT(header->min.y, empty->max.y);
  EXPECT_NE(gui.find(WidgetKind::Label, "操作 / 细分领域"), nullptr);
  EXPECT_EQ(rows(), 0u);
}

TEST_F(EntityDirectoryTest, NarrowCardShowsTheSidewaysScrollHint) {
  draw(1400.0f);
  EXPECT_EQ(gui.find(WidgetKind::Label, ui_style::kScrollTableHint), nullptr);
  draw(800.0f);
  EXPECT_NE(gui.find(WidgetKind::Label, ui_style::kScrollTableHint), nullptr);
  // The table keeps its columns: the last one is still drawn.
  EXPECT_NE(gui.find(WidgetKind::Label, "操作 / 细分领域"), nullptr);
  // Sideways scrolling must not cost rows: all 26 are still drawn at 800.
  EXPECT_EQ(rows(), 26u);
}

TEST_F(EntityDirectoryTest, ColumnsStartAtTheirFractionsAndNeverBelowTheirMinimums) {
  const std::vector<ui_style::TableColumn> columns = views::entity_directory_columns();
  ASSERT_EQ(columns.size(), 10u);
  // Available 700: w = 650, the code column's 32.5 is widened to 42.
  const float w = ui_style::table_width(700.0f, 80.0f);
  EXPECT_EQ(w, 650.0f);
  const std::vector<float> widths = ui_style::initial_column_widths(columns, w);
  EXPECT_EQ(widths[0], 42.0f);
  // A fifth of the width: 130 of 650 here and 240 of 1200 below.
  EXPECT_EQ(widths[1], 130.0f);
  // The last column takes what the others leave, 144 of 1200 or 12 percent. At 650 that share
  // would be 78, so it is held at its minimum of 100.
  EXPECT_EQ(widths[9], 100.0f);
  const std::vector<float> wide = ui_style::initial_column_widths(columns, 1200.0f);
  EXPECT_FLOAT_EQ(wide[1], 240.0f);
  EXPECT_FLOAT_EQ(wide[9], 1200.0f - 60.0f - 240.0f - 60.0f - 108.0f - 108.0f - 4 * 120.0f);
}

TEST_F(EntityDirectoryTest, RowButtonOpensTheWindowReplacingAnOpenDraft) {
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "调整水位", 0));
  ASSERT_TRUE(app->entity_edit_draft.has_value());
  EXPECT_EQ(app->entity_edit_draft->code, "A01");
  app->entity_edit_draft->annual_capacity_limit = 5000000.0;  // an unsaved change
  // The body draws the page without the edit window, so the row buttons can still be clicked while
  // a draft is open. Comparing the whole entity afterwards shows that nothing of the unsaved
  // change is carried over.
  ASSERT_TRUE(click(WidgetKind::Button, "调整水位", 5));
  EXPECT_EQ(*app->entity_edit_draft, app->entities[5]);
}

TEST_F(EntityDirectoryTest, ResetRunsOnlyAfterItsConfirmation) {
  // The changed name is the marker: it must outlive the cancel and vanish with the confirmed
  // reset.
  app->entities[0].name = "改过的名字";
  draw();
  EXPECT_EQ(gui.find(WidgetKind::Button, "确认备份并重置"), nullptr);
  ASSERT_TRUE(click(WidgetKind::Button, "恢复 26 家默认初始基线"));
  EXPECT_TRUE(app->entity_reset_confirm_open);
  EXPECT_NE(gui.find(WidgetKind::Label, "确认重置全部主数据？将先生成可恢复的 SQLite 备份。"), nullptr);
  // Opening the confirmation makes no backup yet.
  EXPECT_TRUE(h.store->backups.empty());

  ASSERT_TRUE(click(WidgetKind::Button, "取消重置"));
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(app->entities[0].name, "改过的名字");
  draw();
  EXPECT_EQ(gui.find(WidgetKind::Button, "取消重置"), nullptr);

  app->entity_reset_confirm_open = true;
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "确认备份并重置"));
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_EQ(app->status_message, "主数据已备份并重置，原件备份位于数据库同目录");
  // Exactly one entry, so the cancelled attempt earlier left no backup behind.
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_master_data_reset"});
  EXPECT_EQ(app->entities, domain::seed_26_entities());
  // Checked without another draw, so the frames run by the click already show the restored names.
  EXPECT_NE(gui.find(WidgetKind::Label, "岚序建设集团（武汉）有限公司"), nullptr);
}

TEST_F(EntityDirectoryTest, ResetRefusedInTheProtectionStateLeavesTheTable) {
  app->entities[0].name = "改过的名字";
  // A fault message is what puts the application into the protection state here; the reset is then
  // refused before any backup is made.
  app->db_fault_message = "只读保护";
  app->entity_reset_confirm_open = true;
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "确认备份并重置"));
  EXPECT_EQ(app->status_message, "数据库处于故障/只读状态，禁止重置");
  EXPECT_FALSE(app->entity_reset_confirm_open);
  EXPECT_TRUE(h.store->backups.empty());
  EXPECT_NE(gui.find(WidgetKind::Label, "改过的名字"), nullptr);
}

// The window's way: the reset waits for its snapshot copied off the frame.
class EntityDirectoryWaiting : public EntityDirectoryTest {
 protected:
  // Both switches are set before the base SetUp signs in, so the application starts with snapshots
  // taken in the background and held back.
  void SetUp() override {
    h.snapshot_in_background = true;
    h.store->snapshot_waits = true;
    EntityDirectoryTest::SetUp();
  }
};

TEST_F(EntityDirectoryWaiting, TheResetButtonWaitsWithALineUntilTheSnapshotIsTaken) {
  app->entities[0].name = "改过的名字";
  // The store is renamed too, so reading the entities again could not bring back the seeded name;
  // the final comparison needs a real reset.
  h.store->entities[0].name = "改过的名字";
  app->entity_reset_confirm_open = true;
  draw();
  ASSERT_TRUE(click(WidgetKind::Button, "确认备份并重置"));
  draw();
  const RecordedWidget* reset = gui.find(WidgetKind::Button, "恢复 26 家默认初始基线");
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->enabled);
  EXPECT_NE(gui.find(WidgetKind::Label, "正在生成重置前的数据库快照，完成后重置主数据…"), nullptr);
  EXPECT_NE(gui.find(WidgetKind::Label, "改过的名字"), nullptr);
  EXPECT_TRUE(h.store->backups.empty());

  // The finished snapshot is picked up by begin_frame. `draw` renders the page alone and never
  // calls it, so without the explicit call the reset would stay pending.
  h.store->snapshot_done = true;
  (void)app->begin_frame(FrameInput{});
  draw();
  EXPECT_EQ(app->status_message, "主数据已备份并重置，原件备份位于数据库同目录");
  EXPECT_TRUE(gui.find(WidgetKind::Button, "恢复 26 家默认初始基线")->enabled);
  EXPECT_EQ(gui.find(WidgetKind::Label, "正在生成重置前的数据库快照，完成后重置主数据…"), nullptr);
  EXPECT_EQ(app->entities, domain::seed_26_entities());
}

}  // namespace
}  // namespace app::testing
