/*
 * Checks the ui_v2 layout kit in two ways. The KitRules tests call its pure sizing and text
 * functions with tables of boundary values and need no window. The KitTest tests draw kit widgets
 * through a GUI harness, then look up the recorded widgets by kind and text to compare rectangles,
 * selection and edited values. Several draw the same body for more than one frame, because card
 * heights measured in one frame are applied in a later one. State captured by reference in the
 * body carries clicks and edits from frame to frame.
 */
#include "ui_v2/kit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/gui_harness.h"
#include "ui_style/palette.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// GoogleTest builds a new fixture for each test, so every test starts with its own harness. The
// style settings are global and outlive the fixture.
class KitTest : public ::testing::Test {
 protected:
  // Sets the theme flag again before configuring, so a test does not depend on the theme an
  // earlier one left behind.
  void SetUp() override {
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
  }
  GuiHarness gui;
};

// Tabs share the width left after 4-point gaps: 400 with 4 tabs loses three gaps, and (400 - 12) /
// 4 = 97. For 300 with 5 tabs the share would be (300 - 16) / 5 = 56.8, so the floor of 80
// applies.
TEST(KitRules, TabWidthNeverBelowEighty) {
  struct Case {
    float available;
    std::size_t count;
    float width;
  } cases[] = {
      {1000.0f, 4, (1000.0f - 12.0f) / 4.0f},
      {400.0f, 4, 97.0f},
      // More labels than fit at 80 points: the row overflows instead.
      {300.0f, 5, 80.0f},
      {80.0f, 1, 80.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ui_v2::v2_tab_width(c.available, c.count), c.width) << c.available;
}

// The size steps down twice: up to 10 characters gives 15, 11 to 14 gives 13.5, and 15 gives 12.
// The Chinese rows would fall to 12 if UTF-8 bytes were counted.
TEST(KitRules, MetricValueSizeCountsCharactersNotBytes) {
  struct Case {
    std::string value;
    float size;
  } cases[] = {
      {"1234567890", 15.0f},
      {"12345678901", 13.5f},
      {"12345678901234", 13.5f},
      {"123456789012345", 12.0f},
      {"一二三四五六七八九十", 15.0f},  // 30 bytes, 10 characters
      {"一二三四五六七八九十一", 13.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ui_v2::v2_metric_value_size(c.value), c.size) << c.value;
}

// The full-width space U+3000 counts as blank like an ASCII space. Blankness only decides whether
// there is a value; a value with visible text keeps its outer spaces.
TEST(KitRules, OptionalTextOfSpacesOnlyIsAbsentOtherwiseKeptAsTyped) {
  EXPECT_EQ(ui_v2::optional_text_value(""), std::nullopt);
  EXPECT_EQ(ui_v2::optional_text_value("   "), std::nullopt);
  EXPECT_EQ(ui_v2::optional_text_value("\u3000 "), std::nullopt);
  EXPECT_EQ(ui_v2::optional_text_value("  发票 "), std::optional<std::string>("  发票 "));
}

// The usable width w is the available width less 6. From 860 up the list takes 36% of w, capped at
// 520: 866 gives 860 * 0.36 = 309.6, while 2000 would give 717.84 and is capped. The detail gets
// the rest after the spacing of 8 and a further 16. When stacked, both take the whole of w.
TEST(KitRules, MasterDetailWidths) {
  struct Case {
    float available;
    bool side;
    float list;
    float detail;
  } cases[] = {
      {865.0f, false, 859.0f, 859.0f},  // w = 859 < 860: stacked
      {866.0f, true, 309.6f, 860.0f - 309.6f - 8.0f - 16.0f},
      {700.0f, false, 694.0f, 694.0f},
      {2000.0f, true, 520.0f, 1994.0f - 520.0f - 8.0f - 16.0f},
  };
  for (const Case& c : cases) {
    const ui_v2::MasterDetail md = ui_v2::master_detail_layout(c.available, 8.0f);
    EXPECT_EQ(md.side_by_side, c.side) << c.available;
    EXPECT_NEAR(md.list_width, c.list, 0.01f) << c.available;
    EXPECT_NEAR(md.detail_width, c.detail, 0.01f) << c.available;
  }
}

TEST_F(KitTest, HeightRecordsDifferByColumnWidth) {
  gui.in_window(1200, [] {
    // ImGui hashes an ID with the current window's ID stack, so the keys have to be made inside a
    // frame.
    const ImGuiID region = ImGui::GetID("");
    const ImGuiID a = ui_v2::height_sync_key(region, "v2_wizard_basic_height", 1000.0f);
    const ImGuiID b = ui_v2::height_sync_key(region, "v2_wizard_basic_height", 1001.0f);
    // A fraction of a point must not start a new record: 1000.4 shares the key of 1000, while 1001
    // has its own.
    const ImGuiID a2 = ui_v2::height_sync_key(region, "v2_wizard_basic_height", 1000.4f);
    const ImGuiID c = ui_v2::height_sync_key(region, "v2_wizard_tax_height", 1000.0f);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, c);
    // A key that was never written reads as 0.
    EXPECT_FLOAT_EQ(ui_v2::read_height_sync(a), 0.0f);
    // Half a point is no change; more is stored and asks for a repaint.
    EXPECT_FALSE(ui_v2::update_height_sync(a, 0.0f, 0.5f));
    EXPECT_TRUE(ui_v2::update_height_sync(a, 0.0f, 120.0f));
    EXPECT_FLOAT_EQ(ui_v2::read_height_sync(a), 120.0f);
    // Storing 120 under one width leaves the record of the other width untouched.
    EXPECT_FLOAT_EQ(ui_v2::read_height_sync(b), 0.0f);
  });
}

TEST_F(KitTest, TabClickSelectsItsPosition) {
  std::size_t selected = 0;
  const std::vector<std::string> labels = {"分配", "税务", "策略", "风险"};
  auto body = [&] { ui_v2::v2_tab_row(selected, labels); };
  gui.in_window(900, body);
  const auto* tab = gui.find(WidgetKind::Button, "策略");
  ASSERT_NE(tab, nullptr);
  EXPECT_NEAR(tab->max.y - tab->min.y, 32.0f, 0.5f);
  // The click callback opens its window itself through the static helper, whereas in_window takes
  // only the contents. Both use the same width, so the tab stays where it was recorded.
  ASSERT_TRUE(gui.click(WidgetKind::Button, "策略", [&] { GuiHarness::window(900, body); }));
  EXPECT_EQ(selected, 2u);
  // Another frame is drawn so that the recorded tabs reflect the new selection, and the tab is
  // looked up again in that frame.
  gui.in_window(900, body);
  EXPECT_TRUE(gui.find(WidgetKind::Button, "策略")->selected);
}

TEST_F(KitTest, TabsOverflowInsteadOfShrinkingBelowEighty) {
  std::size_t selected = 0;
  const std::vector<std::string> labels = {"一", "二", "三", "四", "五", "六"};
  // Six tabs at the floor need 6 * 80 + 5 * 4 = 500 points, so the last one must end beyond the
  // 300-point window.
  gui.in_window(300, [&] { ui_v2::v2_tab_row(selected, labels); });
  const auto* last = gui.find(WidgetKind::Button, "六");
  ASSERT_NE(last, nullptr);
  EXPECT_GE(last->max.x - last->min.x, 80.0f - 0.5f);
  EXPECT_GT(last->max.x, 300.0f);
}

TEST_F(KitTest, EmptySubTextDrawsNothingBelowTheValue) {
  float with_sub = 0, without_sub = 0;
  std::string value = "1";
  // The value is captured by reference, so assigning a new one changes what the next call
  // measures.
  auto height = [&](std::string_view sub) {
    float h = 0;
    gui.in_window(400, [&] {
      ui_v2::v2_metric_cell_contents("合同总额", value, sub, ui_style::ACCENT);
      // Reads the size of the last item submitted, so nothing may be drawn between the cell and
      // this line.
      h = ImGui::GetItemRectSize().y;
    });
    return h;
  };
  // A short cell is padded to 92.
  EXPECT_NEAR(height(""), 92.0f, 0.5f);
  // A tall one: the sub-text adds its gap and lines only when present.
  value = std::string(1200, 'x');
  // The long value takes the cell past the 92-point minimum; under it, padding would hide the
  // height the sub-text adds.
  without_sub = height("");
  with_sub = height("含税口径");
  EXPECT_GT(without_sub, 92.0f);
  EXPECT_GT(with_sub, without_sub + 10.0f);
}

// Regression: the metric label was cut to the row's width without the
// spacing before it and ran 8 points past its cell, widening the card.
TEST_F(KitTest, MetricLabelStaysInsideItsCell) {
  float left = 0.0f;
  gui.in_window(600, [&] {
    ext::begin_region(ext::Flow::Column, 200.0f);
    // The region's left edge is known only while it is open, so it is taken before the cell moves
    // the cursor.
    left = ImGui::GetCursorScreenPos().x;
    ui_v2::v2_metric_cell_contents("一个很长很长很长很长很长很长很长的指标标签", "1", "", ui_style::ACCENT);
    ext::end_region();
  });
  const auto* label = gui.find(WidgetKind::Label, "一个很长很长很长很长很长很长很长的指标标签");
  ASSERT_NE(label, nullptr);
  EXPECT_LE(label->max.x, left + 200.0f + 0.5f);
}

TEST_F(KitTest, UntickingDiscardsTheAmountAndTickingStartsFromZero) {
  std::optional<double> amount = 12345.0;
  bool changed = false;
  auto body = [&] {
    ui_v2::begin_v2_grid("evidence", 160.0f);
    // The call stands left of the || so that it runs in every frame. With the operands swapped, a
    // true flag would skip drawing the row.
    changed = ui_v2::optional_amount("进项发票", amount) || changed;
    ui_v2::end_v2_grid();
  };
  gui.in_window(800, body);
  ASSERT_NE(gui.find(WidgetKind::Input, "进项发票"), nullptr);
  ASSERT_TRUE(gui.click(WidgetKind::Checkbox, "有凭证", [&] { GuiHarness::window(800, body); }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(amount, std::nullopt);
  gui.in_window(800, body);
  EXPECT_EQ(gui.find(WidgetKind::Input, "进项发票"), nullptr);
  // The body only ever sets the flag, so it is cleared here to make the second click prove its own
  // change.
  changed = false;
  ASSERT_TRUE(gui.click(WidgetKind::Checkbox, "有凭证", [&] { GuiHarness::window(800, body); }));
  EXPECT_TRUE(changed);
  EXPECT_EQ(amount, std::optional<double>(0.0));
}

TEST_F(KitTest, CardPairGrowsTheShorterCardOnTheNextFrame) {
  auto body = [] {
    ui_v2::v2_card_columns("v2_wizard_basic_height",
                           {[] { ext::text("短", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f); },
                            [] {
                              for (int i = 0; i < 6; ++i)
                                ext::text("长", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
                            }});
  };
  std::vector<ImRect> cards;
  // Rebuilds the list from the latest frame's widgets; call it after each frame whose cards are
  // compared.
  auto card_rects = [&] {
    cards.clear();
    for (const auto& w : gui.widgets)
      if (w.kind == WidgetKind::Card) cards.emplace_back(w.min, w.max);
  };
  gui.in_window(1000, body);
  card_rects();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_LT(cards[0].GetHeight(), cards[1].GetHeight() - 10.0f);
  // The first frame finds unequal heights and asks for another layout. The second frame applies
  // them and must ask for none, or the page would keep repainting.
  EXPECT_TRUE(ext::take_relayout_request());
  gui.in_window(1000, body);
  card_rects();
  EXPECT_NEAR(cards[0].GetHeight(), cards[1].GetHeight(), 0.5f);
  EXPECT_NEAR(cards[0].Min.y, cards[1].Min.y, 0.5f);
  EXPECT_FALSE(ext::take_relayout_request());
  // Below 840 the cards stack, the second 14 points below the first.
  gui.in_window(800, body);
  card_rects();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_FLOAT_EQ(cards[1].Min.y, cards[0].Max.y + 14.0f);
}

// Cards less than one item spacing apart in height never became equal: the
// shorter one's padding was an empty item of negative height, which grew it
// by a whole spacing instead.
TEST_F(KitTest, NearlyEqualCardsBecomeEqual) {
  auto body = [] {
    ui_v2::v2_card_columns("v2_dash_middle_height",
                           {[] { ext::text("短", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f); },
                            [] {
                              ext::text("长", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
                              // Makes the second card only slightly taller, which keeps the
                              // difference below one item spacing.
                              ext::space(3.0f);
                            }});
  };
  for (int i = 0; i < 3; ++i) gui.in_window(1000, body);
  std::vector<ImRect> cards;
  for (const auto& w : gui.widgets)
    if (w.kind == WidgetKind::Card) cards.emplace_back(w.min, w.max);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_FLOAT_EQ(cards[0].Max.y, cards[1].Max.y);
  EXPECT_FLOAT_EQ(cards[0].GetHeight(), cards[1].GetHeight());
}

TEST_F(KitTest, MetricRowCellsStandApartAndEndOnOneLine) {
  auto body = [] {
    ui_v2::v2_metric_row({"主包公司", "A06 公司", "A类独立法人接单", ui_style::ACCENT},
                         {"合同总金额", "10,500.00 万", "基准税率: 9%", ui_style::WARNING});
  };
  for (int i = 0; i < 3; ++i) gui.in_window(540, body);
  const auto* left = gui.find(WidgetKind::Label, "主包公司");
  const auto* right = gui.find(WidgetKind::Label, "合同总金额");
  ASSERT_TRUE(left && right);
  // Content 508 wide from x = 16: columns of 250 with 8 between, 14 inset margins.
  EXPECT_LE(left->max.x, 16.0f + 250.0f - 14.0f + 0.5f);
  // The right column starts at 16 + 250 + 8 = 274, so its text may not begin before 288. It must
  // end by 524 - 14 = 510.
  EXPECT_GE(right->min.x, 16.0f + 258.0f + 14.0f - 0.5f);
  EXPECT_LE(right->max.x, 524.0f - 14.0f + 0.5f);
}

TEST_F(KitTest, SectionTitleIsDrawnAtSixteen) {
  // The section title was snapped to the bold label sizes and drawn at 17.
  float expected = 0.0f;
  gui.in_window(600, [&] {
    ui_v2::v2_section("工程合同基本信息", std::string_view("主包立项"));
    // The reference height is measured in the same frame with the bold font at 16, so the test
    // does not fix a pixel value.
    ext::FontScope font(ext::Family::Bold, 16.0f);
    expected = ImGui::GetTextLineHeight();
  });
  const auto* title = gui.find(WidgetKind::Label, "工程合同基本信息");
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR(title->max.y - title->min.y, expected, 0.1f);
  EXPECT_NE(gui.find(WidgetKind::Badge, "主包立项"), nullptr);
}

TEST_F(KitTest, CardsThatDifferByLessThanOneSpacingEndEqual) {
  // A card shorter than its neighbour by less than one item spacing stayed shorter.
  auto body = [] {
    // Here the height difference comes from the font sizes, 13.5 against 17, and not from added
    // space.
    ui_v2::v2_card_columns("v2_wizard_tax_height",
                           {[] { ext::text("短", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f); },
                            [] { ext::text("长", ui_style::TEXT_MAIN, ext::Family::Proportional, 17.0f); }});
  };
  std::vector<ImRect> cards;
  for (int i = 0; i < 3; ++i) gui.in_window(1000, body);
  for (const auto& w : gui.widgets)
    if (w.kind == WidgetKind::Card) cards.emplace_back(w.min, w.max);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_NEAR(cards[0].GetHeight(), cards[1].GetHeight(), 0.5f);
}

TEST_F(KitTest, GridLabelsAreCentredOnTheirEditors) {
  std::optional<std::string> text;
  // The amount needs a value, since an absent one draws no input to compare with. The text field
  // draws its editor even while empty.
  std::optional<double> amount = 5.0;
  gui.in_window(700, [&] {
    ui_v2::begin_v2_grid("evidence", 130.0f);
    ui_v2::optional_text("完税凭证编号", text);
    ui_v2::optional_amount("当期含税价款", amount);
    ui_v2::end_v2_grid();
  });
  for (const char* name : {"完税凭证编号", "当期含税价款"}) {
    const auto* label = gui.find(WidgetKind::Label, name);
    // The text editor is recorded under "##text", the amount editor under its label.
    const auto* editor = gui.find(WidgetKind::Input, std::string(name) == "完税凭证编号" ? "##text" : name);
    ASSERT_TRUE(label && editor) << name;
    EXPECT_NEAR((label->min.y + label->max.y) * 0.5f, (editor->min.y + editor->max.y) * 0.5f, 1.5f) << name;
    EXPECT_LE(label->max.x, editor->min.x) << name;
  }
}

}  // namespace
}  // namespace app::testing
