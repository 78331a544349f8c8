// Long lists drawn only where they are seen: at any scroll position, after
// rows come, go or change and after the width or the fonts change, every
// row in sight stands exactly where drawing every row puts it, and rows out
// of sight are not drawn.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/gui_harness.h"
#include "ui_style/areas.h"
#include "ui_style/palette.h"
#include "ui_style/row_heights.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;
using ext::Family;

struct Row {
  std::uint64_t id = 0;
  std::string text;
  float size = 13.5f;
};

// Rows of one to a dozen wrapped lines at three sizes (one of them scaled
// from a baked neighbour, so heights are not whole points).
std::vector<Row> rows_from(std::uint64_t first_id, std::size_t n) {
  static const char* const words[] = {"留抵税额", "剩余容量 3,400 万，", "alpha beta ", "（含税）", "B07 "};
  static const float sizes[] = {13.5f, 11.5f, 12.0f};
  std::vector<Row> out;
  for (std::size_t i = 0; i < n; ++i) {
    Row r;
    r.id = first_id + i;
    // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
    r.text = std::string("#").append(std::to_string(r.id)) + " ";
    for (std::size_t w = 0; w < 1 + (r.id * 7) % 40; ++w) r.text += words[(r.id + w) % 5];
    r.size = sizes[r.id % 3];
    out.push_back(std::move(r));
  }
  return out;
}

class ClippedRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_style::ACTIVE_LIGHT = false;
    gui.set_display(ImVec2(1200, 1400));
  }

  void draw_row(const Row& r) {
    ext::begin_frame(ext::frame_style(ui_style::INSET_FILL, ui_style::FRAME_STROKE, 6.0f, 8.0f, 6.0f));
    ext::text_wrapped(r.text, ui_style::TEXT_MAIN, Family::Proportional, r.size);
    if (opened.count(r.id)) ext::text_wrapped("展开 " + r.text, ui_style::TEXT_MAIN, Family::Proportional, 12.0f);
    ext::end_frame();
    ext::space(6.0f);
  }

  // One frame of a list in a 300-point scroll area of a window well below
  // the display's top, drawn by `list` or, without one, every row drawn;
  // `scroll` is applied to the area from the next frame, `window_scroll` to
  // the window (with room to scroll below the area) from this one.
  void list_frame(const std::function<void()>& list, std::optional<float> scroll,
                  std::optional<float> window_scroll = std::nullopt) {
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 500));
      ImGui::SetNextWindowSize(ImVec2(width, 800));
      if (window_scroll) ImGui::SetNextWindowScroll(ImVec2(0.0f, *window_scroll));
      ImGui::Begin("list_window", nullptr, ImGuiWindowFlags_NoDecoration);
      ext::begin_region(ext::Flow::Column);
      ext::begin_scroll_area("area", 300.0f, true);
      if (scroll) ImGui::SetScrollY(*scroll);
      view = ImGui::GetCurrentWindow()->ClipRect;
      top = ImGui::GetCursorScreenPos().y;
      if (list) {
        list();
      } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          draw_row(rows[i]);
          ImGui::PopID();
        }
      }
      ext::end_scroll_area(false);
      if (window_scroll) ext::space(1200.0f);
      ext::end_region();
      ImGui::End();
    });
  }

  // One frame of the list of rows kept by key, every row drawn or only
  // those in sight.
  void frame(bool clipped, std::optional<float> scroll = std::nullopt) {
    const auto keyed = [&] {
      ext::clipped_rows(
          "rows", rows.size(), [&](std::size_t i) { return ext::row_key(rows[i].id, rows[i].text.size()); },
          [&](std::size_t i) { draw_row(rows[i]); });
    };
    list_frame(clipped ? std::function<void()>(keyed) : nullptr, scroll);
  }

  // Each label's rectangle measured from the list's top.
  std::map<std::string, ImRect> labels() const {
    std::map<std::string, ImRect> out;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind == WidgetKind::Label) {
        out[w.text] = ImRect(ImVec2(w.min.x, w.min.y - top), ImVec2(w.max.x, w.max.y - top));
      }
    }
    return out;
  }
  bool in_sight(const ImRect& r) const { return r.Max.y + top > view.Min.y && r.Min.y + top < view.Max.y; }

  // What the clipped list draws stands where `every` puts it, and all of
  // `every` that is in sight is drawn; unless it is `measuring`, nothing
  // out of sight is drawn.
  void expect_drawn_as(const std::map<std::string, ImRect>& every, const std::string& what, bool measuring = false) {
    const auto drawn = labels();
    std::size_t seen = 0;
    for (const auto& [text, r] : every) {
      if (!in_sight(r)) continue;
      ++seen;
      const auto it = drawn.find(text);
      if (it == drawn.end()) {
        ADD_FAILURE() << what << ": in sight but not drawn: " << text.substr(0, 40);
        continue;
      }
      EXPECT_EQ(it->second.Min.y, r.Min.y) << what << ": " << text.substr(0, 40);
      EXPECT_EQ(it->second.Max.y, r.Max.y) << what << ": " << text.substr(0, 40);
      EXPECT_EQ(it->second.Min.x, r.Min.x) << what << ": " << text.substr(0, 40);
    }
    for (const auto& [text, r] : drawn) {
      EXPECT_TRUE(every.count(text)) << what << ": drawn but not in the list: " << text.substr(0, 40);
    }
    if (!measuring) {
      EXPECT_LE(drawn.size(), seen + 2) << what << ": rows out of sight were drawn";
    }
  }

  // Every row drawn from the list's top as the reference; the clipped list
  // measured there in its first frame, then scrolled through.
  void expect_same_as_every_row(const std::string& what) {
    frame(false, 0.0f);
    frame(false);
    const auto every = labels();
    frame(true);
    expect_drawn_as(every, what + " at the top, first frame", true);
    frame(true);
    expect_drawn_as(every, what + " at the top");
    for (float scroll : {777.0f, 4321.0f, 1.0e7f}) {
      frame(true, scroll);
      frame(true);
      expect_drawn_as(every, what + " at scroll " + std::to_string(scroll));
    }
    frame(true, 0.0f);
    frame(true);
  }

  // One frame of a list of heights by position (forgotten whenever the
  // content changes) with the window scrolled 200 points down: the area's
  // top is above the window's view.
  void cut_frame(bool clipped, ui_style::RowHeights& heights) {
    const auto by_position = [&] {
      ext::clipped_rows(heights, rows.size(), 0.0f, 40.0f, [&](std::size_t i) { draw_row(rows[i]); });
    };
    list_frame(clipped ? std::function<void()>(by_position) : nullptr, std::nullopt, 200.0f);
  }

  // Drawing every row where the list stands now as the reference; then the
  // clipped list's first frame there, which measures, and the one after it.
  void expect_same_here(const std::string& what) {
    frame(false);
    const auto every = labels();
    frame(true);
    expect_drawn_as(every, what + ", first frame", true);
    frame(true);
    expect_drawn_as(every, what + ", next frame");
  }

  GuiHarness gui;
  std::vector<Row> rows = rows_from(1, 300);
  // Rows drawn taller, as a card opened by a click: not part of their key.
  std::set<std::uint64_t> opened;
  float width = 520.0f;
  ImRect view;
  float top = 0.0f;
};

TEST_F(ClippedRowsTest, RowsInSightStandWhereDrawingEveryRowPutsThem) {
  expect_same_as_every_row("first frames");

  const std::vector<Row> more = rows_from(1000, 20);
  rows.insert(rows.end(), more.begin(), more.end());
  expect_same_as_every_row("rows added at the end");

  const std::vector<Row> front = rows_from(2000, 5);
  rows.insert(rows.begin(), front.begin(), front.end());
  expect_same_as_every_row("rows added at the front");

  rows[150] = rows_from(3000, 1)[0];
  rows[150].text += std::string(400, 'W');
  expect_same_as_every_row("a row replaced by a longer one");

  rows.erase(rows.begin() + 40, rows.begin() + 70);
  expect_same_as_every_row("rows removed");

  width = 380.0f;
  expect_same_as_every_row("a narrower window");

  // What the font installation calls after every build.
  ext::set_stand_ins(ext::stand_ins());
  expect_same_as_every_row("new fonts");

  rows = rows_from(5000, 3);
  expect_same_as_every_row("a short list");
  rows.clear();
  frame(true);
  EXPECT_EQ(gui.count(WidgetKind::Label), 0u);
}

// The rows between the top of a list's own view and the top of the window's
// view, which has scrolled the list's top out of sight, were estimated
// after the heights were forgotten (a save reloads the list): the rows in
// sight below them moved by the estimates' error.
TEST_F(ClippedRowsTest, RowsInSightOfAListWhoseTopIsScrolledAwayStandWhereDrawingEveryRowPutsThem) {
  ui_style::RowHeights heights;
  cut_frame(false, heights);
  cut_frame(false, heights);
  const auto every = labels();
  ASSERT_LT(view.Min.y, view.Max.y);
  ASSERT_LT(top + 100.0f, view.Min.y) << "the list's top is not out of sight";
  for (int i = 0; i < 3; ++i) cut_frame(true, heights);
  expect_drawn_as(every, "scrolled", true);
  heights.clear();
  cut_frame(true, heights);
  expect_drawn_as(every, "the first frame after the heights were forgotten", true);
  cut_frame(true, heights);
  expect_drawn_as(every, "the frame after it", true);
}

// Changes while the list is scrolled far down, where the rows above stand
// above the display's top edge. (There the toolkit rounds the cursor
// upwards, so a layout of every row is exact only where it was measured:
// these are the changes after which the rows in sight are measured anew or
// keep their place.)
TEST_F(ClippedRowsTest, ChangesWhileScrolledDown) {
  frame(true, 6000.0f);
  frame(true);
  width = 400.0f;
  expect_same_here("a narrower window");
  const std::vector<Row> more = rows_from(1000, 3);
  rows.insert(rows.end(), more.begin(), more.end());
  expect_same_here("rows added at the end");
}

// While a window's edge was dragged every frame drew and measured every
// row of the list; once it holds still the rows stand where drawing every
// row puts them.
TEST_F(ClippedRowsTest, WhileTheWidthChangesEveryFrameOnlyTheRowsInSightAreDrawn) {
  frame(true, 4321.0f);
  frame(true);
  frame(true);
  for (int i = 1; i <= 8; ++i) {
    width = 520.0f - 9.0f * static_cast<float>(i);
    frame(true);
    // The first frame of a change measures every row.
    if (i > 1) {
      EXPECT_LT(gui.count(WidgetKind::Label), 20u) << "frame " << i << " of the drag";
    }
  }
  expect_same_here("held still after a drag");
}

// A row in sight that grows under the same key (a card opened by a click)
// moves the rows below it, also once it is scrolled above the view.
TEST_F(ClippedRowsTest, ARowThatGrowsInSightMovesTheRowsBelow) {
  frame(true, 777.0f);
  frame(true);
  const RecordedWidget* first = nullptr;
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == WidgetKind::Label && w.min.y >= view.Min.y) {
      first = &w;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  const std::string text = first->text;
  for (const Row& r : rows) {
    if (r.text == text) opened.insert(r.id);
  }
  ASSERT_EQ(opened.size(), 1u);
  frame(true);
  frame(true);
  frame(false, 0.0f);
  frame(false);
  const auto every = labels();
  for (float scroll : {777.0f, 4321.0f}) {
    frame(true, scroll);
    frame(true);
    expect_drawn_as(every, "opened, at scroll " + std::to_string(scroll));
  }
}

// An empty text, a single row and a row taller than the view.
TEST_F(ClippedRowsTest, EdgeLists) {
  rows = {Row{1, "", 13.5f}};
  expect_same_as_every_row("one empty row");
  rows = rows_from(1, 2);
  rows[1].text = std::string(3000, 'W') + " 终";
  expect_same_as_every_row("a row taller than the view");
}

// A space after an item standing above the window's top edge added the
// item spacing a second time, so a list grew taller the further it was
// scrolled down.
TEST(SpaceTest, AGapIsTheSameAboveTheWindowsTopEdge) {
  GuiHarness gui;
  const auto gap_at = [&](float scroll) {
    float gap = 0.0f;
    for (int i = 0; i < 2; ++i) {
      gui.in_window(400.0f, [&] {
        ext::begin_scroll_area("area", 200.0f, true);
        ImGui::SetScrollY(scroll);
        ext::space(40.0f);
        // 11.5 points high: its bottom is not on a whole point.
        ext::text("上", ui_style::TEXT_MAIN, Family::Proportional, 11.5f);
        const float above = ImGui::GetItemRectMax().y;
        ext::space(6.0f);
        gap = ImGui::GetCursorScreenPos().y - above;
        ext::text("下", ui_style::TEXT_MAIN, Family::Proportional, 11.5f);
        ext::space(400.0f);
        ext::end_scroll_area(false);
      });
    }
    return gap;
  };
  EXPECT_FLOAT_EQ(gap_at(0.0f), 6.0f);
  EXPECT_FLOAT_EQ(gap_at(300.0f), 6.0f);
}

}  // namespace
}  // namespace app::testing
