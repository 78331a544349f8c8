// The entity edit window drawn headless: fixed at the centre, the sliders
// on their ranges and step grids, the save that closes it only on success
// and the cancel; and its place in the frame loop.
#include "main/views/entity_edit_window.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "domain/seeds.h"
#include "main/gui/frame_draw.h"
#include "main/views/master_data_gui.h"
#include "support/shell_fakes.h"

namespace app::testing {
namespace {

// Draws the edit window alone, without the page behind it. app->entity_edit_draft is both the
// window's open state and the copy the sliders change: setting it opens the window, and a
// successful save or a cancel empties it. A save carries the draft into the store and into
// app->entities, so tests compare these three places to see how far a change got.
class EntityEditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.store->entities = domain::seed_26_entities();
    app = &h.signed_in_app();
    body = [this] { views::render_entity_edit_modal(*app); };
  }
  // Returns the live entity, not the draft. A save changes what it refers to, so a test that needs
  // the earlier values must copy them first.
  InternalEntity& a06() { return app->entities[5]; }
  // Sets the draft directly instead of clicking a row, replacing one that is already open. The
  // frames that follow may already move its values onto the slider grids.
  void open(const InternalEntity& e) {
    app->entity_edit_draft = e;
    for (int i = 0; i < 3; ++i) gui.frame(body);
  }
  bool click(std::string_view text) { return click_nth(gui, WidgetKind::Button, text, 0, body); }
  // Presses the slider `id` at its left or right end.
  bool drag_to_end(const char* id, bool right) {
    // The press lands one point inside the edge, at half height, so it still hits the slider; the
    // tests expect the exact end of the range from it. If the slider was not drawn, the result is
    // false.
    const RecordedWidget* w = nth(gui, WidgetKind::Input, id, 0);
    if (!w) return false;
    click_at(gui, ImVec2(right ? w->max.x - 1.0f : w->min.x + 1.0f, (w->min.y + w->max.y) * 0.5f), body);
    return true;
  }

  Harness h;
  GuiHarness gui;
  QorvTaxPlannerApp* app = nullptr;
  std::function<void()> body;
};

TEST_F(EntityEditWindowTest, FixedAtTheCentreWithoutCollapseResizeOrCloseButton) {
  open(a06());
  EXPECT_NE(gui.find(WidgetKind::Label, "调整公司税务与容量水位 · A06 岚序建工集团有限公司"), nullptr);
  for (const char* label : {"当前年度已确认收入 (万元)：", "年度最大承载容量上限 (万元)：",
                            "存量待消化进项留抵税额 (万元)：", "系统外真实成本穿透率 (0.40 ~ 0.98)："}) {
    EXPECT_NE(gui.find(WidgetKind::Label, label), nullptr) << label;
  }
  EXPECT_NE(gui.find(WidgetKind::Label, "涉税合规要求：" + a06().tax_compliance_notes), nullptr);
  // ImGui takes the identity of a window from the part after ###, so the lookup works whichever
  // entity the visible title names.
  ImGuiWindow* w = ImGui::FindWindowByName("###entity_edit_window");
  ASSERT_NE(w, nullptr);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, display.x * 0.5f, 1.0f);
  EXPECT_NEAR(w->Pos.y + w->Size.y * 0.5f, display.y * 0.5f, 1.0f);
  EXPECT_GE(w->ContentSize.x, 460.0f);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoCollapse);
  EXPECT_FALSE(w->HasCloseButton);
}

TEST_F(EntityEditWindowTest, FirstFrameMovesValuesOntoTheGridButNotOntoTheRangeEnds) {
  // The expected ratios are written as 0.4 + n * 0.01 because EXPECT_EQ compares doubles exactly,
  // and a literal such as 0.74 need not be the same double as 0.4 + 34 * 0.01.
  struct Case {
    double revenue, capacity, credit, ratio;
    double revenue_after, capacity_after, credit_after, ratio_after;
  } cases[] = {
      // 1234 万 → 1250 万; the others already on their grids.
      {12340000.0, 65000000.0, 2700000.0, 0.4 + 34 * 0.01, 12500000.0, 65000000.0, 2700000.0, 0.4 + 34 * 0.01},
      // Above the range: the slider stands at the end, the draft keeps it.
      {200000000.0, 300000000.0, 20000000.0, 0.4 + 31 * 0.01, 200000000.0, 300000000.0, 20000000.0, 0.4 + 31 * 0.01},
      // Below: the same, except the ratio, bound directly, takes 0.40.
      {-10.0, 1000000.0, -1.0, 0.35, -10.0, 1000000.0, -1.0, 0.40},
      // Between grid points: the nearest one, the ratio's computed in doubles.
      {0.0, 5060000.0, 30000.0, 0.4149, 0.0, 5000000.0, 50000.0, 0.4 + 1 * 0.01},
  };
  for (const Case& c : cases) {
    InternalEntity e = a06();
    e.current_recognized_revenue = c.revenue;
    e.annual_capacity_limit = c.capacity;
    e.vat_credit_carryover = c.credit;
    e.external_cost_penetration_ratio = c.ratio;
    open(e);
    ASSERT_TRUE(app->entity_edit_draft.has_value());
    // No slider was touched, so any difference from the input comes from drawing alone.
    EXPECT_EQ(app->entity_edit_draft->current_recognized_revenue, c.revenue_after) << c.revenue;
    EXPECT_EQ(app->entity_edit_draft->annual_capacity_limit, c.capacity_after) << c.capacity;
    EXPECT_EQ(app->entity_edit_draft->vat_credit_carryover, c.credit_after) << c.credit;
    EXPECT_EQ(app->entity_edit_draft->external_cost_penetration_ratio, c.ratio_after) << c.ratio;
  }
}

TEST_F(EntityEditWindowTest, SavingUntouchedStoresTheSnappedValueAndCloses) {
  InternalEntity e = a06();
  e.current_recognized_revenue = 12340000.0;
  open(e);
  // Drawing has already put 12500000.0 into the draft, so saving stores that and not the
  // 12340000.0 the test supplied.
  ASSERT_TRUE(click("保存并同步重算沙盘"));
  EXPECT_FALSE(app->entity_edit_draft.has_value());
  EXPECT_EQ(app->status_message, "已保存 A06 岚序建工集团有限公司 并重算沙盘");
  EXPECT_EQ(h.store->entities[5].current_recognized_revenue, 12500000.0);
  EXPECT_EQ(a06().current_recognized_revenue, 12500000.0);
  // The frame of the click may still hold the button; the next one finds no draft and draws no
  // window.
  gui.frame(body);
  EXPECT_EQ(gui.find(WidgetKind::Button, "保存并同步重算沙盘"), nullptr);
}

TEST_F(EntityEditWindowTest, CapacitySliderEndsStoreTheirYuanValues) {
  // The second pass starts from the entity saved by the first, at 200000000.0, so the left end has
  // to move the value across the whole range.
  for (bool right : {true, false}) {
    open(a06());
    ASSERT_TRUE(drag_to_end("##capacity_limit", right));
    ASSERT_TRUE(app->entity_edit_draft.has_value());
    // The slider is labelled in units of 10000 yuan while the draft holds yuan: 20000 becomes
    // 200000000.0 and 500 becomes 5000000.0.
    EXPECT_EQ(app->entity_edit_draft->annual_capacity_limit, right ? 200000000.0 : 5000000.0);
    ASSERT_TRUE(click("保存并同步重算沙盘"));
    EXPECT_EQ(h.store->entities[5].annual_capacity_limit, right ? 200000000.0 : 5000000.0);
  }
}

TEST_F(EntityEditWindowTest, CancelAfterMovesChangesNothing) {
  const InternalEntity before = a06();
  open(before);
  ASSERT_TRUE(drag_to_end("##capacity_limit", true));
  ASSERT_TRUE(drag_to_end("##vat_credit", true));
  // A marker: a cancel that wrote any message would overwrite it.
  app->status_message = "之前";
  // Counted after the slider moves, so the comparison covers the cancel alone, which must not
  // recompute the plan.
  const int plans = h.plan_calls;
  ASSERT_TRUE(click("取消"));
  EXPECT_FALSE(app->entity_edit_draft.has_value());
  EXPECT_EQ(a06(), before);
  EXPECT_EQ(h.store->entities[5], before);
  EXPECT_EQ(h.store->update_entity_calls, 0);
  EXPECT_EQ(h.plan_calls, plans);
  EXPECT_EQ(app->status_message, "之前");
}

TEST_F(EntityEditWindowTest, RefusedSaveKeepsTheWindowAndTheDraftOfBeforeTheFrame) {
  app->db_fault_message = "只读保护";
  open(a06());
  ASSERT_TRUE(drag_to_end("##vat_credit", true));
  // Copied after the move, so the comparison covers the moved value as well as the fields that
  // were not touched.
  const InternalEntity moved = *app->entity_edit_draft;
  EXPECT_EQ(moved.vat_credit_carryover, 10000000.0);
  // The second attempt shows that a refusal leaves the window usable and the draft unchanged, so
  // the user can try again without entering the values anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_TRUE(click("保存并同步重算沙盘"));
    EXPECT_EQ(app->status_message, "数据库故障/只读；主数据未保存");
    ASSERT_TRUE(app->entity_edit_draft.has_value());
    EXPECT_EQ(*app->entity_edit_draft, moved);
  }
  // The refusal comes before the store is asked to update anything.
  EXPECT_EQ(h.store->update_entity_calls, 0);
}

// Uses the whole application frame instead of the window's own function, so the conditions under
// which the frame loop draws the window are tested too.
TEST(EntityEditWindowInFrame, DrawnAfterThePanelsWhileSignedInAndTheDraftIsSet) {
  Harness h;
  h.store->entities = domain::seed_26_entities();
  QorvTaxPlannerApp& app = h.signed_in_app();
  GuiHarness gui;
  GuiContext context;
  const auto frame = [&] { gui.frame([&] { draw_app_frame(app, context, {}); }); };
  const char* title = "调整公司税务与容量水位 · A01 岚序建设集团（武汉）有限公司";
  frame();
  EXPECT_EQ(gui.find(WidgetKind::Label, title), nullptr);
  app.entity_edit_draft = app.entities[0];
  frame();
  EXPECT_NE(gui.find(WidgetKind::Label, title), nullptr);
  // The pages stay usable behind it: the navigation is still drawn.
  EXPECT_NE(gui.find_containing(WidgetKind::Button, "首页总览"), nullptr);
  // Locking must empty the draft as well as hide the window; a draft left in place would bring the
  // window back after the next sign-in.
  app.lock_session();
  frame();
  EXPECT_EQ(gui.find(WidgetKind::Label, title), nullptr);
  EXPECT_FALSE(app.entity_edit_draft.has_value());
}

}  // namespace
}  // namespace app::testing
