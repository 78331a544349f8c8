// Widgets out of sight are laid out and recorded as before but add nothing
// to the draw lists; those in sight, even by a sliver, draw as before.
#include <gtest/gtest.h>

#include <limits>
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
  ext::selectable_wrapped("一段会折行的选项文字，一段会折行的选项文字", false, ui_style::TEXT_MAIN,
                          Family::Proportional, 13.5f);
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
  gui.in_window(
      600.0f, [&] { ImGui::Dummy(ImVec2(10.0f, gap)); }, kWindowHeight);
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

TEST_F(InSightTest, ALabelIsClippedOnlyWhenItComesNearItsBoxEdges) {
  const ImVec2 min(10.0f, 10.0f), max(110.0f, 42.0f);
  struct Case {
    ImVec2 at, size;
    bool fits;
  } cases[] = {
      {{30.0f, 20.0f}, {40.0f, 14.0f}, true},
      {{12.0f, 12.0f}, {96.0f, 28.0f}, true},   // two points clear on every side
      {{11.9f, 20.0f}, {40.0f, 14.0f}, false},  // left
      {{30.0f, 11.5f}, {40.0f, 14.0f}, false},  // top
      {{30.0f, 20.0f}, {78.5f, 14.0f}, false},  // right
      {{30.0f, 20.0f}, {40.0f, 20.5f}, false},  // bottom
      {{-1.0e9f, 20.0f}, {2.0e9f, 14.0f}, false},
      {{30.0f, 20.0f}, {std::numeric_limits<float>::infinity(), 14.0f}, false},
      {{std::numeric_limits<float>::quiet_NaN(), 20.0f}, {40.0f, 14.0f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ext::fits_inside(c.at, c.size, min, max), c.fits) << c.at.x << "," << c.at.y << " " << c.size.x;
  }
}

// A button clipped its label even when it fitted, which gave every button
// two draw commands of its own.
TEST_F(InSightTest, ButtonsWhoseLabelsFitShareTheWindowsDrawCommand) {
  const auto commands = [&](int buttons) {
    gui.in_window(600.0f, [&] {
      for (int i = 0; i < buttons; ++i) {
        ImGui::PushID(i);
        ext::button("应用", ext::ButtonStyle{});
        ImGui::PopID();
      }
    });
    return ImGui::GetDrawData()->CmdLists[0]->CmdBuffer.Size;
  };
  const int one = commands(1);
  EXPECT_EQ(commands(12), one);
  // A label wider than its button is still cut at the button's edge.
  gui.in_window(600.0f, [&] {
    ext::ButtonStyle narrow;
    narrow.width = 44.0f;
    ext::button("一段放不下的很长的按钮文字", narrow);
  });
  EXPECT_GT(ImGui::GetDrawData()->CmdLists[0]->CmdBuffer.Size, one);
}

}  // namespace
}  // namespace app::testing
