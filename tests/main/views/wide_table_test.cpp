// The shared frame of the wide tables: starting widths and their minimums,
// the hint and the sideways scrolling of the wrapper, its height from the
// first frame on, the header and body rows, and a column that cannot be
// dragged below its minimum.
#include "ui_style/wide_table.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "support/gui_harness.h"
#include "ui_style/palette.h"
#include "ui_style/widgets.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;
using ui_style::TableColumn;

const std::vector<TableColumn> kColumns = {
    {"承接系统内法人", 0.19f, 130.0f},
    {"往来角色", 0.08f, 65.0f},
    {"拆分含税额", 0.10f, 80.0f},
    {"匹配分与合规要点", 0.0f, 100.0f},
};

TEST(ColumnWidths, StartFromFractionsAndNeverBelowTheirMinimums) {
  struct Case {
    float w;
    std::vector<float> widths;
  } cases[] = {
      {1000.0f, {190.0f, 80.0f, 100.0f, 630.0f}},
      // At the 650 floor the minimums win over the fractions.
      {650.0f, {130.0f, 65.0f, 80.0f, 375.0f}},
      // The remainder never falls below the last column's minimum.
      {300.0f, {130.0f, 65.0f, 80.0f, 100.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = ui_style::initial_column_widths(kColumns, c.w);
    ASSERT_EQ(got.size(), c.widths.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.widths[i]) << c.w << " column " << i;
  }
  EXPECT_FLOAT_EQ(ui_style::table_width(700.0f, 64.0f), 650.0f);
  EXPECT_FLOAT_EQ(ui_style::table_width(1200.0f, 80.0f), 1120.0f);
}

TEST(ColumnWidths, DraggedWidthsKeepEveryMinimum) {
  struct Case {
    const char* what;
    std::vector<float> requested;
    float total;
    int resized;
    std::vector<float> kept;
  } cases[] = {
      {"narrower than its minimum stops there", {40.0f, 80.0f, 100.0f}, 800.0f, 0, {130.0f, 80.0f, 100.0f}},
      {"within the room nothing moves", {200.0f, 80.0f, 100.0f}, 800.0f, 0, {200.0f, 80.0f, 100.0f}},
      {"wider takes from the last down to its minimum", {600.0f, 80.0f, 100.0f}, 800.0f, 0, {520.0f, 80.0f, 100.0f}},
      {"what the dragged column cannot give comes from the right",
       {130.0f, 300.0f, 400.0f},
       800.0f,
       0,
       {130.0f, 300.0f, 270.0f}},
      {"without a dragged column from the right to the left",
       {300.0f, 300.0f, 300.0f},
       700.0f,
       -1,
       {300.0f, 220.0f, 80.0f}},
      {"minimums that do not fit stay minimums", {10.0f, 10.0f, 10.0f}, 100.0f, 1, {130.0f, 65.0f, 80.0f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> got = ui_style::clamp_column_widths(c.requested, kColumns, c.total, c.resized);
    ASSERT_EQ(got.size(), c.kept.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.kept[i]) << c.what << " column " << i;
  }
}

class WideTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_style::ACTIVE_LIGHT = false; }

  // The table of `rows` records in the wrapper `area`, `width` available,
  // `above` points below the top of a window `height` high.
  void table(float width, int rows, const char* area = "detail", float above = 0.0f, float height = 1200.0f) {
    gui.in_window(
        width + 64.0f,
        [&] {
          ext::begin_region(ext::Flow::Column, width);
          if (above > 0.0f) ext::space(above);
          origin_x = ImGui::GetCursorScreenPos().x;
          const float w = ui_style::table_width(ext::available_width(), 80.0f);
          ui_style::scroll_table(
              area,
              [&] {
                scroll_window = ImGui::GetCurrentWindow();
                if (!ui_style::begin_wide_table("detail_table", kColumns, w)) return;
                table_id = ImGui::GetCurrentTable()->ID;
                for (int r = 0; r < rows; ++r) {
                  ui_style::wide_table_row(36.0f);
                  for (std::size_t c = 0; c < kColumns.size(); ++c) {
                    ui_style::wide_table_cell([&] {
                      // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
                      ext::text(std::string("r").append(std::to_string(r)) + "c" + std::to_string(c),
                                ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
                    });
                  }
                }
                ui_style::end_wide_table();
              },
              1050.0f);
          ext::text("below", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
          ext::end_region();
        },
        height);
  }
  void settle(float width, int rows) {
    for (int i = 0; i < 4; ++i) table(width, rows);
  }
  ImGuiTable* current_table() const { return ImGui::TableFindByID(table_id); }

  GuiHarness gui{ImVec2(1800, 1400)};
  ImGuiWindow* scroll_window = nullptr;
  ImGuiID table_id = 0;
  float origin_x = 0.0f;
};

TEST_F(WideTableTest, HintAndSidewaysScrollingOnlyBelowTheMinimumWidth) {
  struct Case {
    float width;
    bool hint;
  } cases[] = {{1049.0f, true}, {1050.0f, false}, {1300.0f, false}, {700.0f, true}};
  for (const Case& c : cases) {
    settle(c.width, 3);
    EXPECT_EQ(gui.find(WidgetKind::Label, ui_style::kScrollTableHint) != nullptr, c.hint) << c.width;
    ASSERT_NE(scroll_window, nullptr);
    // Sideways only, and only when the content is wider than the area.
    EXPECT_EQ(scroll_window->ScrollMax.x > 0.0f, c.hint) << c.width;
    EXPECT_FLOAT_EQ(scroll_window->ScrollMax.y, 0.0f) << c.width;
    // The content is at least the minimum wide and the table fills the area.
    const RecordedWidget* last_header = gui.find(WidgetKind::Label, "匹配分与合规要点");
    ASSERT_NE(last_header, nullptr);
    EXPECT_NEAR(last_header->max.x - origin_x, std::max(c.width, 1050.0f),
                2.0f * ImGui::GetStyle().CellPadding.x + 1.0f)
        << c.width;
  }
}

TEST_F(WideTableTest, AreaFitsItsContentsHeightAndRowsKeepTheirHeights) {
  settle(1100.0f, 5);
  // A settled area asks for no further frame.
  ext::take_relayout_request();
  table(1100.0f, 5);
  EXPECT_FALSE(ext::take_relayout_request());
  const RecordedWidget* first = gui.find(WidgetKind::Label, "r0c0");
  const RecordedWidget* second = gui.find(WidgetKind::Label, "r1c0");
  const RecordedWidget* header = gui.find(WidgetKind::Label, "承接系统内法人");
  const RecordedWidget* below = gui.find(WidgetKind::Label, "below");
  ASSERT_TRUE(first && second && header && below);
  EXPECT_NEAR(second->min.y - first->min.y, 36.0f, 0.5f);
  // Header 32, five rows of 36: the next item follows right under the area.
  const float table_top = header->min.y - (32.0f - (header->max.y - header->min.y)) * 0.5f;
  EXPECT_NEAR(below->min.y - table_top, 32.0f + 5 * 36.0f + ImGui::GetStyle().ItemSpacing.y, 2.0f);

  // An empty record list leaves the header row alone.
  settle(1100.0f, 0);
  EXPECT_NE(gui.find(WidgetKind::Label, "承接系统内法人"), nullptr);
  EXPECT_EQ(gui.find(WidgetKind::Label, "r0c0"), nullptr);
}

// A table shown for the first time took 1 point for a frame, so a window
// scrolled down to it was cut short and its scroll pulled up (and the next
// frame showed a vertical bar in the area).
TEST_F(WideTableTest, ATableShownForTheFirstTimeTakesItsHeightInItsFirstFrame) {
  struct Case {
    const char* what;
    float width;
    int rows;
    float above;  // space above the table
    float scroll;
  } cases[] = {
      {"fits its area", 1100.0f, 5, 0.0f, 0.0f},
      // The bar shows from the second frame; its room is kept from the first.
      {"scrolls sideways", 900.0f, 5, 0.0f, 0.0f},
      {"header alone", 1100.0f, 0, 0.0f, 0.0f},
      {"its top above sight", 1100.0f, 10, 400.0f, 450.0f},
      {"its end below sight", 1100.0f, 10, 0.0f, 0.0f},
  };
  constexpr float kHeight = 300.0f;
  for (const Case& c : cases) {
    // Another table in its place first (measured in a taller window), scrolled as asked.
    const std::string before = std::string("before ") + c.what, shown = std::string("shown ") + c.what;
    for (int i = 0; i < 4; ++i) table(c.width, c.rows, before.c_str(), c.above, 1200.0f);
    ImGuiWindow* window = ImGui::FindWindowByName("harness_window");
    ASSERT_NE(window, nullptr);
    ImGui::SetScrollY(window, c.scroll);
    for (int i = 0; i < 2; ++i) table(c.width, c.rows, before.c_str(), c.above, kHeight);
    ASSERT_FLOAT_EQ(window->Scroll.y, c.scroll) << c.what;

    std::vector<float> below;
    for (int i = 0; i < 4; ++i) {
      table(c.width, c.rows, shown.c_str(), c.above, kHeight);
      const RecordedWidget* label = gui.find(WidgetKind::Label, "below");
      ASSERT_NE(label, nullptr) << c.what;
      below.push_back(label->min.y);
      EXPECT_FLOAT_EQ(window->Scroll.y, c.scroll) << c.what << " frame " << i;
      // Nor does the area show a vertical bar for the height it first had.
      ASSERT_NE(scroll_window, nullptr) << c.what;
      EXPECT_FALSE(scroll_window->ScrollbarY) << c.what << " frame " << i;
      // A row in sight is not clipped away, in the first frame either.
      // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
      std::string middle = "r";
      middle += std::to_string(c.rows / 2);
      middle += "c0";
      const RecordedWidget* row = gui.find(WidgetKind::Label, middle);
      if (c.rows > 0) {
        ASSERT_NE(row, nullptr) << c.what;
        EXPECT_TRUE(scroll_window->InnerClipRect.Contains(ImRect(row->min, row->max))) << c.what << " frame " << i;
      }
    }
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
      EXPECT_NEAR(below[i], below.back(), 0.5f) << c.what << " frame " << i;
    }
  }
}

// A table whose rows grew under the same area left a vertical bar on screen:
// the frame that drops it was never asked for.
TEST_F(WideTableTest, ATableThatGrewAsksForTheFrameThatDropsItsVerticalBar) {
  settle(1100.0f, 2);
  ext::take_relayout_request();
  // Laid out at the height of two rows, measured at five.
  table(1100.0f, 5);
  EXPECT_TRUE(ext::take_relayout_request());
  // The toolkit shows its bar for the height it saw before.
  table(1100.0f, 5);
  ASSERT_NE(scroll_window, nullptr);
  EXPECT_TRUE(scroll_window->ScrollbarY);
  EXPECT_TRUE(ext::take_relayout_request());
  table(1100.0f, 5);
  EXPECT_FALSE(scroll_window->ScrollbarY);
  EXPECT_FALSE(ext::take_relayout_request());
}

// A fitted area shown for the first time likewise took 1 point for a frame.
TEST_F(WideTableTest, AFittedAreaTakesItsHeightInItsFirstFrame) {
  struct Case {
    const char* what;
    int lines;
  } cases[] = {{"shorter than its cap", 3}, {"capped, scrolling inside", 40}};
  for (const Case& c : cases) {
    // Where the next item stands in each frame.
    std::vector<float> below;
    for (int i = 0; i < 4; ++i) {
      gui.in_window(600.0f, [&] {
        const float top = ImGui::GetCursorScreenPos().y;
        ui_style::fitted_scroll_area(c.what, 260.0f, [&] {
          for (int n = 0; n < c.lines; ++n) {
            ext::text("line " + std::to_string(n), ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
          }
        });
        ext::text("below", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
        below.push_back(ImGui::GetItemRectMin().y - top);
      });
    }
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
      EXPECT_NEAR(below[i], below.back(), 0.5f) << c.what << " frame " << i;
    }
    EXPECT_LE(below.back(), 260.0f + 2.0f * ImGui::GetStyle().ItemSpacing.y) << c.what;
  }
}

// Scrolled to its end and then given more width, a table kept the toolkit's
// clamp: the scroll stood inside the first column in sight, whose text was
// scrolled away while the column showed empty.
TEST_F(WideTableTest, AScrollTheNewWidthShrinksStopsAtTheStartOfAColumn) {
  struct Case {
    float from, to;
    const char* first_in_sight;  // the header at the area's left edge
  } cases[] = {
      {800.0f, 1010.0f, "承接系统内法人"},  // less room left than the first column is wide
      {800.0f, 810.0f, "拆分含税额"},       // room for two columns
      {800.0f, 1300.0f, "承接系统内法人"},  // no scrolling any more
  };
  const float padding = ImGui::GetStyle().CellPadding.x;
  for (const Case& c : cases) {
    settle(c.from, 3);
    ASSERT_NE(scroll_window, nullptr);
    ImGui::SetScrollX(scroll_window, scroll_window->ScrollMax.x);
    settle(c.from, 3);
    ASSERT_GT(scroll_window->Scroll.x, 200.0f) << c.to;
    settle(c.to, 3);
    const float left = scroll_window->InnerRect.Min.x;
    const ImRect area = scroll_window->InnerRect;
    // Nothing in sight is cut at the left edge.
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind != WidgetKind::Label || w.min.y < area.Min.y || w.max.y > area.Max.y || w.max.x <= left) continue;
      EXPECT_GE(w.min.x, left - 0.5f) << c.to << ": " << w.text << " cut at the left edge";
    }
    const RecordedWidget* first = gui.find(WidgetKind::Label, c.first_in_sight);
    ASSERT_NE(first, nullptr) << c.to;
    // At the edge, within its cell's padding.
    EXPECT_LE(first->min.x, left + padding + 1.5f) << c.to;
    EXPECT_LE(scroll_window->Scroll.x, scroll_window->ScrollMax.x) << c.to;
  }

  // A scroll the user sets, inside a column, stays there.
  settle(1010.0f, 3);
  ImGui::SetScrollX(scroll_window, 20.0f);
  settle(1010.0f, 3);
  EXPECT_FLOAT_EQ(scroll_window->Scroll.x, 20.0f);
}

TEST_F(WideTableTest, AColumnDraggedBelowItsMinimumStopsThere) {
  settle(1100.0f, 2);
  ImGuiTable* t = current_table();
  ASSERT_NE(t, nullptr);
  const ImGuiTableColumn& col = t->Columns[1];
  const float start_width = col.WidthGiven;
  ASSERT_GT(start_width, 65.0f);
  // Drag the border between columns 1 and 2 far to the left.
  const float y = (t->OuterRect.Min.y + t->OuterRect.Min.y + 32.0f) * 0.5f;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(col.MaxX, y);
  table(1100.0f, 2);
  io.MouseDown[0] = true;
  table(1100.0f, 2);
  for (float x = col.MaxX; x > t->Columns[0].MaxX + 5.0f; x -= 20.0f) {
    io.MousePos = ImVec2(x, y);
    table(1100.0f, 2);
  }
  io.MouseDown[0] = false;
  table(1100.0f, 2);
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  settle(1100.0f, 2);
  t = current_table();
  ASSERT_NE(t, nullptr);
  EXPECT_LT(t->Columns[1].WidthGiven, start_width) << "the drag did not reach the border";
  EXPECT_NEAR(t->Columns[1].WidthGiven, 65.0f, 0.5f);
  // The last column keeps at least its minimum as well.
  EXPECT_GE(t->Columns[3].WidthGiven, 100.0f - 0.5f);
}

TEST_F(WideTableTest, AnalysisCardFrameAndHeaderCell) {
  gui.in_window(600.0f, [] {
    ui_style::begin_analysis_card();
    ui_style::table_header_cell("一个比列宽更长的表头标题一个比列宽更长的表头标题");
    ui_style::end_analysis_card();
  });
  const RecordedWidget* card = gui.find(WidgetKind::Card, "analysis_card");
  const RecordedWidget* title = gui.find(WidgetKind::Label, "一个比列宽更长的表头标题一个比列宽更长的表头标题");
  ASSERT_TRUE(card && title);
  // Margins 16 × 14; the cut title stays inside the card.
  EXPECT_NEAR(title->min.x - card->min.x, 16.0f, 0.5f);
  EXPECT_NEAR(title->min.y - card->min.y, 14.0f, 0.5f);
  EXPECT_LE(title->max.x, card->max.x - 16.0f + 0.5f);
  EXPECT_EQ(ui_style::analysis_card_style().rounding, 10.0f);
}

}  // namespace
}  // namespace app::testing
