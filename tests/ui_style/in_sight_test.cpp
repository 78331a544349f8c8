// Widgets out of sight are laid out and recorded as before but add nothing
// to the draw lists; those in sight, even by a sliver, draw as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gui_harness.h"
#include "ui_style/fields.h"
#include "ui_style/palette.h"
#include "ui_style/widgets.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;
using ext::Family;

constexpr float kWindowHeight = 400.0f;

// Every widget of ours that draws with the draw list, in one block.
void block() {
  ext::begin_frame(ext::frame_style(ui_style::INSET_FILL, ui_style::FRAME_STROKE, 6.0f, 8.0f, 6.0f));
  ext::text("留抵税额 1,200 万", ui_style::TEXT_MAIN, Family::Bold, 13.5f);
  ext::text_wrapped("剩余容量与留抵税额测算结果，超出宽度时折行显示。", ui_style::TEXT_MAIN, Family::Proportional,
                    13.5f, 120.0f);
  ext::text_ellipsis("一段很长很长很长很长很长很长的说明文字", ui_style::TEXT_MAIN, Family::Proportional, 12.0f, 80.0f);
  ext::end_frame();
  ext::button("应用方案", ext::ButtonStyle{});
  ext::small_button("快捷指令");
  ext::selectable("选项", true, Family::Proportional, 13.5f);
  bool on = true;
  ext::checkbox("勾选", on);
  ext::checkbox_wrapped("一段会折行的勾选说明文字，一段会折行的勾选说明文字", on, 160.0f);
  ext::selectable_wrapped("一段会折行的选项文字，一段会折行的选项文字", false, ui_style::TEXT_MAIN, Family::Proportional,
                          13.5f);
  ui_style::badge(ui_style::StatusKind::Simulated);
  ui_style::draw_section_title("分节标题", ui_style::ACCENT);
  ui_style::draw_progress_bar(ui_style::ACCENT, 0.5, 8.0f);
}

struct Drawn {
  std::vector<RecordedWidget> widgets;
  int vertices = 0;
};

// One frame with `gap` points of blank space above the block.
Drawn draw_after(GuiHarness& gui, float gap) {
  Drawn out;
  gui.in_window(
      600.0f,
      [&] {
        ImGui::Dummy(ImVec2(10.0f, gap));
        block();
      },
      kWindowHeight);
  out.widgets = gui.widgets;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; data && n < data->CmdListsCount; ++n) out.vertices += data->CmdLists[n]->VtxBuffer.Size;
  return out;
}

// What the window draws with the gap and nothing in sight below it.
int vertices_of_empty(GuiHarness& gui, float gap) {
  gui.in_window(600.0f, [&] { ImGui::Dummy(ImVec2(10.0f, gap)); }, kWindowHeight);
  int n = 0;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int k = 0; data && k < data->CmdListsCount; ++k) n += data->CmdLists[k]->VtxBuffer.Size;
  return n;
}

class InSightTest : public ::testing::Test {
 protected:
  void SetUp() override { ui_style::ACTIVE_LIGHT = true; }
  GuiHarness gui;
};

TEST_F(InSightTest, ABlockBelowTheWindowIsRecordedButNotDrawn) {
  const Drawn top = draw_after(gui, 0.0f);
  ASSERT_FALSE(top.widgets.empty());
  const float gap = 5000.0f;
  // Twice: the first frame settles the measured sizes.
  draw_after(gui, gap);
  const Drawn below = draw_after(gui, gap);
  ASSERT_EQ(below.widgets.size(), top.widgets.size());
  for (std::size_t i = 0; i < top.widgets.size(); ++i) {
    const RecordedWidget& a = top.widgets[i];
    const RecordedWidget& b = below.widgets[i];
    EXPECT_EQ(b.kind, a.kind) << i;
    EXPECT_EQ(b.text, a.text) << i;
    EXPECT_EQ(b.selected, a.selected) << a.text;
    EXPECT_FLOAT_EQ(b.min.x, a.min.x) << a.text;
    EXPECT_FLOAT_EQ(b.max.x, a.max.x) << a.text;
    EXPECT_FLOAT_EQ(b.max.y - b.min.y, a.max.y - a.min.y) << a.text;
    EXPECT_GT(b.min.y, kWindowHeight) << a.text;
  }
  EXPECT_EQ(below.vertices, vertices_of_empty(gui, gap));
}

TEST_F(InSightTest, ABlockCutByTheBottomEdgeStillDraws) {
  const int empty = vertices_of_empty(gui, 0.0f);
  const int whole = draw_after(gui, 0.0f).vertices;
  ASSERT_GT(whole, empty);
  // The block's top rows in sight, the rest below the edge: the card
  // behind them and the texts in sight draw.
  const Drawn cut = draw_after(gui, kWindowHeight - 30.0f);
  EXPECT_GT(cut.vertices, vertices_of_empty(gui, kWindowHeight - 30.0f));
}

}  // namespace
}  // namespace app::testing
