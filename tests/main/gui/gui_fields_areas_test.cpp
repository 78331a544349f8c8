// The input widgets and areas the toolkit lacks: multi-line editor with a
// hint, stepped slider, wrapping check box and selectable, collapsible
// sections kept under a key, bounded scroll areas; and frames inside rows.
#include <gtest/gtest.h>

#include <string>

#include "support/gui_harness.h"
#include "ui_style/areas.h"
#include "ui_style/fields.h"
#include "ui_style/palette.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// A frame inside a row was placed twice: its content stood right of its
// own background.
TEST(FrameInRowTest, ContentStaysInsideItsFrame) {
  GuiHarness gui;
  ImRect frame;
  gui.in_window(600.0f, [&] {
    ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
    ext::text("前", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    ext::FrameStyle chip = ext::frame_style(ui_style::INSET_FILL, ui_style::FRAME_STROKE, 4.0f, 6.0f, 2.0f);
    // The content width excludes the padding: 60 plus 6 on the left and 6 on the right gives the
    // 72 checked below.
    chip.content_width = 60.0f;
    ext::begin_frame(chip);
    ext::text("徽章", ui_style::TEXT_MAIN, ext::Family::Proportional, 11.5f);
    // The rectangle is copied out of the lambda because the checks run after the frame has ended.
    frame = ext::end_frame();
    ext::text("后", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
    ext::end_region();
  });
  const RecordedWidget* inside = gui.find(WidgetKind::Label, "徽章");
  const RecordedWidget* after = gui.find(WidgetKind::Label, "后");
  ASSERT_TRUE(inside && after);
  EXPECT_FLOAT_EQ(inside->min.x, frame.Min.x + 6.0f);
  EXPECT_FLOAT_EQ(frame.GetWidth(), 72.0f);
  // The text after the frame must clear its outer edge, padding included. Any gap the row adds is
  // left open, so this is a lower bound.
  EXPECT_GE(after->min.x, frame.Max.x);
}

// Follows one key through its states: closed when never seen, opened by a click, seen open from a
// second window, then closed by code. What is checked throughout is that the state hangs on the
// key and not on the window that draws the section.
TEST(CollapsingSectionTest, ClosedAtFirstAndKeptUnderItsKeyInAnyWindow) {
  GuiHarness gui;
  bool open = false;
  auto body = [&] {
    GuiHarness::window(500.0f, [&] {
      open = ext::collapsing_section("card_7", "展开底稿", ui_style::IN_PROGRESS, ext::Family::Proportional, 12.0f);
      if (open) ext::text("底稿内容", ui_style::TEXT_MAIN, ext::Family::Proportional, 12.0f);
    });
  };
  gui.frame(body);
  EXPECT_FALSE(open);
  EXPECT_EQ(gui.find(WidgetKind::Label, "底稿内容"), nullptr);
  ASSERT_TRUE(gui.click(WidgetKind::Button, "展开底稿", body));
  // One more frame is drawn after the click, so that the section's body is recorded in its open
  // state before the label is looked up.
  gui.frame(body);
  EXPECT_TRUE(open);
  EXPECT_NE(gui.find(WidgetKind::Label, "底稿内容"), nullptr);
  EXPECT_TRUE(gui.find(WidgetKind::Button, "展开底稿")->selected);

  // Another window drawing the same key shows it open too.
  bool elsewhere = false;
  // This frame does not run the usual body, so the section can only be open here because of what
  // is kept under the key.
  gui.frame([&] {
    ImGui::Begin("other_window");
    elsewhere = ext::collapsing_section("card_7", "展开底稿", ui_style::IN_PROGRESS, ext::Family::Proportional, 12.0f);
    ImGui::End();
  });
  EXPECT_TRUE(elsewhere);

  ext::set_section_open("card_7", false);
  gui.frame(body);
  EXPECT_FALSE(open);
}

// The inner braces destroy the first harness before the second is made. A state that outlived its
// context would leak from one test into the next, and card_8 would still be open.
TEST(CollapsingSectionTest, ANewContextStartsWithEverySectionClosed) {
  {
    GuiHarness gui;
    ext::set_section_open("card_8", true);
    EXPECT_TRUE(ext::section_open("card_8"));
  }
  GuiHarness fresh;
  EXPECT_FALSE(ext::section_open("card_8"));
}

TEST(MultilineInputTest, HintWhileEmptyAndTypedTextBound) {
  GuiHarness gui;
  std::string value;
  bool changed = false;
  auto body = [&] {
    GuiHarness::window(500.0f, [&] {
      ext::MultilineStyle style;
      style.rows = 3;
      style.hint = "输入问题...";
      // The call stands left of the || on purpose: the other way round, the first change would
      // stop the editor from being drawn in later frames.
      changed = ext::multiline_input("question", value, style) || changed;
    });
  };
  gui.frame(body);
  const RecordedWidget* field = gui.find(WidgetKind::Input, "输入问题...");
  ASSERT_NE(field, nullptr);
  // With no width given, the editor fills the window between its paddings: a padding of 8, for
  // example, would leave 500 - 16 = 484.
  EXPECT_FLOAT_EQ(field->max.x - field->min.x, 500.0f - 2.0f * ImGui::GetStyle().WindowPadding.x);
  ASSERT_TRUE(gui.click(WidgetKind::Input, "输入问题...", body));
  // The click has given the editor the focus; the characters wait in the toolkit's queue and reach
  // the field in the next frame.
  ImGui::GetIO().AddInputCharactersUTF8("A06 的留抵，以及很长很长的补充说明");
  gui.frame(body);
  EXPECT_EQ(value, "A06 的留抵，以及很长很长的补充说明");
  EXPECT_TRUE(changed);
}

// Merely drawing the slider must not rewrite a stored value outside its range; only the user's own
// move may. Steps count from the minimum, so 2000, 3000 and 4000 are valid.
TEST(SliderTest, OutOfRangeValueStaysUntilMovedThenSnapsToItsStep) {
  GuiHarness gui;
  long long value = 150;
  auto body = [&] {
    GuiHarness::window(500.0f, [&] { ext::slider_int("timeout", value, 2000, 60000, 1000, " 毫秒", 330.0f); });
  };
  // Several frames, so that a clamp which took effect only after the first one would show as well.
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_EQ(value, 150);
  ASSERT_TRUE(gui.click(WidgetKind::Input, "timeout", body));
  EXPECT_GE(value, 2000);
  EXPECT_LE(value, 60000);
  // The remainder is taken from the minimum: 31000 gives 29000 % 1000 = 0, whereas an unsnapped
  // 31400 would give 400.
  EXPECT_EQ((value - 2000) % 1000, 0) << value;
  EXPECT_NE(value, 150);
}

TEST(WrappedWidgetsTest, CheckBoxAndSelectableAnswerClicksOnTheirLabels) {
  GuiHarness gui;
  bool consent = false;
  bool picked = false;
  // One word of 120 letters offers no blank to break at, and is wider than the window at this
  // size.
  const std::string label(120, 'x');
  auto body = [&] {
    GuiHarness::window(300.0f, [&] {
      ext::checkbox_wrapped("允许将脱敏聚合摘要发送至已启用的大模型端点生成深度自然语言研判", consent);
      // The call comes before the || so that the row is drawn in every frame, and a click seen in
      // one frame is not lost in the next.
      picked = ext::selectable_wrapped(label, false, ui_style::TEXT_MAIN, ext::Family::Bold, 12.0f) || picked;
    });
  };
  gui.frame(body);
  const RecordedWidget* box =
      gui.find(WidgetKind::Checkbox, "允许将脱敏聚合摘要发送至已启用的大模型端点生成深度自然语言研判");
  ASSERT_NE(box, nullptr);
  EXPECT_LE(box->max.x, 300.0f) << "the label wraps inside the window";
  // The frame height is that of a one-line widget (font size plus padding above and below), so a
  // taller box has wrapped.
  EXPECT_GT(box->max.y - box->min.y, ImGui::GetFrameHeight()) << "more than one line";
  ASSERT_TRUE(gui.click(WidgetKind::Checkbox, "允许将脱敏聚合摘要发送至已启用的大模型端点生成深度自然语言研判", body));
  EXPECT_TRUE(consent);
  ASSERT_TRUE(gui.click(WidgetKind::Selectable, label, body));
  EXPECT_TRUE(picked);
}

// Three ways to a height: two lines shrink the area to its content, forty are cut off at the
// maximum of 200, and a fixed area takes the 200 even for two lines.
TEST(ScrollAreaTest, FitsItsContentUpToTheMaximum) {
  struct Case {
    int lines;
    bool fixed;
    float height;  // of the area once settled; 0: the content's
  } cases[] = {{2, false, 0.0f}, {40, false, 200.0f}, {2, true, 200.0f}};
  for (const Case& c : cases) {
    // Each case gets its own context, so that no height measured for the previous content under
    // the same name carries over.
    GuiHarness gui;
    auto body = [&] {
      GuiHarness::window(500.0f, [&] {
        ext::text("上方", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
        ext::begin_scroll_area("area", 200.0f, c.fixed);
        for (int i = 0; i < c.lines; ++i) {
          ImGui::PushID(i);
          ext::text("第 " + std::to_string(i) + " 行", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
          ImGui::PopID();
        }
        ext::end_scroll_area(false);
        ext::text("下方", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      });
    };
    for (int i = 0; i < 3; ++i) gui.frame(body);
    const RecordedWidget* first = gui.find(WidgetKind::Label, "第 0 行");
    const RecordedWidget* below = gui.find(WidgetKind::Label, "下方");
    ASSERT_TRUE(first && below);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The first row marks the top of the area and the next widget, less one item spacing, its
    // bottom. With a spacing of 4, rows from 30 and the next label at 234 give 234 - 4 - 30 = 200.
    const float area = below->min.y - spacing - first->min.y;
    if (c.height > 0.0f) {
      EXPECT_NEAR(area, c.height, 1.0f) << c.lines;
    } else {
      // The only case without a set height has two lines, so row 1 is the last one and its lower
      // edge ends the content.
      const RecordedWidget* last = gui.find(WidgetKind::Label, "第 1 行");
      EXPECT_NEAR(area, last->max.y - first->min.y, 1.0f) << c.lines;
    }
  }
}

// Scrolled out of sight inside its parent, the area measured its skipped
// content, shrank to a strip and pulled everything below it up.
TEST(ScrollAreaTest, KeepsItsHeightWhileScrolledOutOfSight) {
  GuiHarness gui;
  float parent_scroll = 0.0f;
  auto body = [&] {
    GuiHarness::window(560.0f, [&] {
      ImGui::BeginChild("parent", ImVec2(520.0f, 300.0f), false);
      ImGui::SetScrollY(parent_scroll);
      ext::begin_region(ext::Flow::Column, 500.0f);
      ext::text("上方", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      ext::begin_scroll_area("area", 200.0f, false);
      for (int i = 0; i < 4; ++i) {
        ImGui::PushID(i);
        ext::text("第 " + std::to_string(i) + " 行", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
        ImGui::PopID();
      }
      ext::end_scroll_area(false);
      ext::text("下方", ui_style::TEXT_MAIN, ext::Family::Proportional, 13.5f);
      // Makes the parent's content far taller than its 300 points; otherwise the scroll position
      // would be clamped and the area would stay in sight.
      ext::space(1200.0f);
      ext::end_region();
      ImGui::EndChild();
    });
  };
  // Both labels move together when the parent scrolls, so their distance changes only with the
  // height between them. A label that was not recorded gives -1, which cannot pass for a settled
  // height.
  const auto distance = [&] {
    const RecordedWidget* above = gui.find(WidgetKind::Label, "上方");
    const RecordedWidget* below = gui.find(WidgetKind::Label, "下方");
    return above && below ? below->min.y - above->min.y : -1.0f;
  };
  for (int i = 0; i < 3; ++i) gui.frame(body);
  const float settled = distance();
  // In sight at first: its rows are laid out one under the other.
  const RecordedWidget* first = gui.find(WidgetKind::Label, "第 0 行");
  const RecordedWidget* last = gui.find(WidgetKind::Label, "第 3 行");
  ASSERT_TRUE(first && last);
  ASSERT_GT(last->min.y, first->min.y + 30.0f);
  // Out of sight first, then back again. Each frame is checked, not just the last, because an area
  // that shrinks for a single frame already makes the page jump.
  for (float scroll : {1000.0f, 0.0f}) {
    parent_scroll = scroll;
    for (int i = 0; i < 4; ++i) {
      gui.frame(body);
      // The toolkit truncates negative positions towards zero: a point of slack.
      EXPECT_NEAR(distance(), settled, 1.0f) << "scrolled to " << scroll << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace app::testing
