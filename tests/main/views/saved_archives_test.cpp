// The saved archives view drawn headless: one card per plan with its
// figures in two or four columns, the confirmation row that moves between
// cards, the deletion it guards and the restore that keeps the wizard step.
#include "main/views/saved_archives.h"

#include <gtest/gtest.h>

#include "main/views/master_data_gui.h"
#include "support/shell_fakes.h"

namespace app::testing {
namespace {

// Leaves every field not set here at its default, and the restore test needs that: such a record
// cannot be restored. The figures are chosen for their rounding on the card: 56000000 reads
// 5,600.00 万 after division by 10000, and the score 91.96 reads 92.0.
SavedPlanRecord plan(std::int64_t id) {
  SavedPlanRecord r;
  r.id = id;
  r.project_code = "QORV-" + std::to_string(id);
  r.project_name = "项目" + std::to_string(id);
  r.main_contractor_name = "岚序建工集团有限公司";
  r.contract_gross_amount = 56000000.0;
  r.total_internal_allocated_gross = 42015000.0;
  r.l2_total_group_tax_cash = 1172900.0;
  r.l2_projected_group_margin = 14441800.0;
  r.overall_score = 91.96;
  r.created_at = "2026-05-28 20:26:40";
  return r;
}

class SavedArchivesTest : public ::testing::Test {
 protected:
  // The store is filled before signing in, because the test works on the list the app holds after
  // sign-in. The order 3, 2, 1 is the card order, so button n = 0 belongs to plan 3 and n = 1 to
  // plan 2.
  void SetUp() override {
    gui.set_display(ImVec2(1600, 2400));
    for (std::int64_t id : {3, 2, 1}) h.store->saved_plans.push_back(plan(id));
    app = &h.signed_in_app();
    ASSERT_EQ(app->saved_plans.size(), 3u);
  }
  // Keeps the drawing in `body`, so later clicks and single frames replay the view at the width
  // drawn last. `width` is captured by value because `body` outlives this call.
  void draw(float width = 1100.0f) {
    body = [this, width] {
      GuiHarness::window(
          width, [&] { views::render_page_saved_archives(*app); }, 2400.0f);
    };
    // Dear ImGui lays out partly from sizes measured in earlier frames, so positions are read only
    // after a few of them.
    for (int i = 0; i < 3; ++i) gui.frame(body);
  }
  // Needs a draw first, since it aims at a widget already recorded. The button acts in the last of
  // the click's frames, so a test draws again before it looks for what the click changed.
  bool click(std::string_view text, std::size_t n = 0) { return click_nth(gui, WidgetKind::Button, text, n, body); }
  const RecordedWidget* label(const std::string& text) const { return gui.find(WidgetKind::Label, text); }

  Harness h;
  GuiHarness gui;
  QorvTaxPlannerApp* app = nullptr;
  std::function<void()> body;
};

TEST_F(SavedArchivesTest, CardsShowTheirFiguresInFourColumnsFrom900) {
  draw(1100.0f);
  EXPECT_NE(label("仅显示最近 50 条归档（按保存时间倒序）；历史旧格式缺原始请求参数时不可无损恢复。"), nullptr);
  const RecordedWidget* title = label("归档 #3  ·  项目3 (QORV-3)");
  const RecordedWidget* score = label("评分 92.0  |  保存时间：2026-05-28 20:26:40");
  ASSERT_TRUE(title && score);
  EXPECT_NEAR(title->min.y, score->min.y, 12.0f);  // side by side
  EXPECT_EQ(count_of(gui, WidgetKind::Button, "恢复此方案参数"), 3u);
  // Six badges for three cards, two to a card.
  EXPECT_EQ(count_of(gui, WidgetKind::Badge, "模拟 · 非申报"), 6u);
  const RecordedWidget* contractor = label("主承包单位：岚序建工集团有限公司");
  const RecordedWidget* internal = label("拟内部拆分：4,201.50 万");
  const RecordedWidget* l2 = label("L2 模拟税费 117.29 万 · 模型净余量 1,444.18 万");
  ASSERT_TRUE(contractor && internal && l2 && label("总包合同：5,600.00 万"));
  // Exact equality: in four columns the figures share one row.
  EXPECT_EQ(contractor->min.y, internal->min.y);
  EXPECT_EQ(contractor->min.y, l2->min.y);

  // Narrower than 900 inside the card: two rows of two; below 760 the
  // score line stands under the title.
  draw(850.0f);
  // Looked up again because each draw records its widgets anew.
  contractor = label("主承包单位：岚序建工集团有限公司");
  internal = label("拟内部拆分：4,201.50 万");
  ASSERT_TRUE(contractor && internal);
  EXPECT_GT(internal->min.y, contractor->max.y);
  // The same left edge shows that this figure wrapped to the first column of the second row.
  EXPECT_EQ(internal->min.x, contractor->min.x);
  draw(700.0f);
  title = label("归档 #3  ·  项目3 (QORV-3)");
  score = label("评分 92.0  |  保存时间：2026-05-28 20:26:40");
  ASSERT_TRUE(title && score);
  EXPECT_GT(score->min.y, title->max.y);
}

TEST_F(SavedArchivesTest, ConfirmationRowMovesBetweenCardsAndDeletesOnlyItsPlan) {
  draw();
  EXPECT_EQ(gui.find(WidgetKind::Button, "确认删除"), nullptr);
  ASSERT_TRUE(click("删除此归档…", 0));
  // The pending value is the plan's id, not its position: the first card gives 3.
  EXPECT_EQ(app->archive_delete_pending, 3);
  ASSERT_TRUE(click("删除此归档…", 1));
  // There is one pending id for the whole page, so asking on another card replaces the first
  // request instead of adding a second row.
  EXPECT_EQ(app->archive_delete_pending, 2);
  // The row appears only in a frame drawn after the pending id has changed.
  gui.frame(body);
  ASSERT_EQ(count_of(gui, WidgetKind::Button, "确认删除"), 1u);
  EXPECT_EQ(count_of(gui, WidgetKind::Label, "确认删除？操作前生成 SQLite 备份。"), 1u);
  // The row stands in the second card.
  const float row_y = gui.find(WidgetKind::Button, "确认删除")->min.y;
  EXPECT_GT(row_y, label("归档 #2  ·  项目2 (QORV-2)")->min.y);
  EXPECT_LT(row_y, label("归档 #1  ·  项目1 (QORV-1)")->min.y);

  ASSERT_TRUE(click("确认删除"));
  EXPECT_EQ(app->status_message, "已备份并删除归档 #2");
  EXPECT_FALSE(app->archive_delete_pending.has_value());
  ASSERT_EQ(app->saved_plans.size(), 2u);
  EXPECT_EQ(app->saved_plans[0].id, 3);
  EXPECT_EQ(app->saved_plans[1].id, 1);
  // Comparing the whole vector also proves that one deletion makes exactly one backup.
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_plan_delete"});
  gui.frame(body);
  EXPECT_EQ(label("归档 #2  ·  项目2 (QORV-2)"), nullptr);
}

TEST_F(SavedArchivesTest, CancelClosesTheRowAndTheProtectionStateRefusesTheDeletion) {
  // Setting the id directly opens the row without a click on the delete button.
  app->archive_delete_pending = 1;
  draw();
  ASSERT_TRUE(click("取消"));
  EXPECT_FALSE(app->archive_delete_pending.has_value());

  app->archive_delete_pending = 1;
  // A fault message that is not empty makes the app refuse the deletion, and its text ends the
  // status line. The refusal still closes the row, and it comes before any backup is made.
  app->db_fault_message = "端点/Keychain 读取失败";
  draw();
  ASSERT_TRUE(click("确认删除"));
  EXPECT_EQ(app->status_message, "数据库只读，禁止删除：端点/Keychain 读取失败");
  EXPECT_FALSE(app->archive_delete_pending.has_value());
  EXPECT_EQ(h.store->saved_plans.size(), 3u);
  EXPECT_TRUE(h.store->backups.empty());
}

TEST_F(SavedArchivesTest, RestoreOfAPlanWithoutARequestChangesOnlyTheStatusLine) {
  draw();
  // A successful restore switches to the project builder and replaces the name, so these two
  // values would reveal a partial one.
  app->page = NavPage::SavedArchives;
  app->project_name = "编辑中";
  ASSERT_TRUE(click("恢复此方案参数", 1));
  // Only the start is compared, because the parser's own error text follows it.
  EXPECT_TRUE(app->status_message.starts_with("恢复失败、现有参数未覆盖：归档 #2, JSON 损坏：")) << app->status_message;
  EXPECT_EQ(app->project_name, "编辑中");
  EXPECT_EQ(app->page, NavPage::SavedArchives);
}

// Uses a plan the app saved itself, which carries the request a restore needs. The name edited
// after saving must give way to the saved one, while step 2 must survive.
TEST(SavedArchivesOnDisk, RestoreKeepsTheWizardStep) {
  PageFixture f;
  QorvTaxPlannerApp& app = edited_after_one_saved_plan(f, 2);
  ASSERT_FALSE(app.saved_plans.empty());
  const std::int64_t id = app.saved_plans.front().id;
  GuiHarness gui;
  const auto body = [&] { GuiHarness::window(1100.0f, [&] { views::render_page_saved_archives(app); }); };
  for (int i = 0; i < 3; ++i) gui.frame(body);
  ASSERT_TRUE(click_nth(gui, WidgetKind::Button, "恢复此方案参数", 0, body));
  EXPECT_EQ(app.status_message, "已恢复归档 #" + std::to_string(id) + " 的全部立项参数并重算；请重新审核后使用");
  EXPECT_EQ(app.project_name, "智能制造产业园二期工程总承包项目");
  EXPECT_EQ(app.page, NavPage::ProjectBuilder);
  EXPECT_EQ(app.wizard_step, 2u);
}

// The window's way: the deletion waits for its snapshot copied off the frame.
class SavedArchivesWaiting : public SavedArchivesTest {
 protected:
  // Both switches are set before the base class signs in, so the app runs with them from its
  // start.
  void SetUp() override {
    h.snapshot_in_background = true;
    h.store->snapshot_waits = true;
    SavedArchivesTest::SetUp();
  }
  // One entry per delete button in card order, so a single comparison checks both the number of
  // cards and their state.
  std::vector<bool> delete_buttons_enabled() const {
    std::vector<bool> enabled;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind == WidgetKind::Button && w.text == "删除此归档…") enabled.push_back(w.enabled);
    }
    return enabled;
  }
};

// The line stood above the cards and moved every one of them down at the
// confirmation, and back up when the deletion was done.
TEST_F(SavedArchivesWaiting, TheButtonsWaitWithALineInTheCardThatMovesNoCard) {
  // A missing card gives -1, which keeps the three positions aligned with plans 3, 2 and 1 after
  // the deletion.
  const auto headings = [&] {
    std::vector<float> ys;
    for (const char* heading :
         {"归档 #3  ·  项目3 (QORV-3)", "归档 #2  ·  项目2 (QORV-2)", "归档 #1  ·  项目1 (QORV-1)"}) {
      const RecordedWidget* w = label(heading);
      ys.push_back(w ? w->min.y : -1.0f);
    }
    return ys;
  };
  // The middle card has a neighbour above and one below, so a shift in either direction would
  // show.
  app->archive_delete_pending = 2;
  draw();
  const std::vector<float> before = headings();
  const RecordedWidget* confirm = gui.find(WidgetKind::Button, "确认删除");
  ASSERT_NE(confirm, nullptr);
  // Copied now, because the click's frames replace the recorded widgets.
  const float confirm_y = confirm->min.y;
  ASSERT_TRUE(click("确认删除"));
  draw();
  EXPECT_EQ(headings(), before);
  // Where the confirmation stood, in the card of the plan deleted.
  const RecordedWidget* line = gui.find_containing(WidgetKind::Label, "正在生成删除前的数据库快照");
  ASSERT_NE(line, nullptr);
  EXPECT_GT(line->min.y, before[1]);
  EXPECT_LT(line->max.y, before[2]);
  EXPECT_LE(line->min.y, confirm_y + 32.0f);
  EXPECT_EQ(delete_buttons_enabled(), std::vector<bool>(3, false));
  EXPECT_EQ(app->saved_plans.size(), 3u) << "the list waits with the deletion";
  // A disabled button opens no second confirmation.
  ASSERT_TRUE(click("删除此归档…", 0));
  EXPECT_FALSE(app->archive_delete_pending.has_value());

  // Lets the fake snapshot finish. Drawing runs only the view, so the test calls begin_frame
  // itself to let the app carry out the waiting deletion.
  h.store->snapshot_done = true;
  (void)app->begin_frame(FrameInput{});
  draw();
  EXPECT_EQ(app->status_message, "已备份并删除归档 #2");
  EXPECT_EQ(gui.find_containing(WidgetKind::Label, "正在生成删除前的数据库快照"), nullptr);
  EXPECT_EQ(delete_buttons_enabled(), std::vector<bool>(2, true));
  EXPECT_EQ(label("归档 #2  ·  项目2 (QORV-2)"), nullptr);
  // The card above stays; the one below takes the deleted card's place.
  EXPECT_EQ(headings()[0], before[0]);
  // Index 2 is plan 1, which now stands where plan 2 stood.
  EXPECT_EQ(headings()[2], before[1]);
}

}  // namespace
}  // namespace app::testing
