// The rules that keep the page still under the pointer, frame by frame:
// which height the top panels and the page's content are laid out with,
// and which presses on the page are dropped.
#include "main/gui/page_stillness.h"

#include <gtest/gtest.h>

#include <vector>

namespace app::testing {
namespace {

// The shell at 1360 × 840: the strip above, the navigation at the left,
// the header and the page beside it, the status bar below the page.
constexpr float kStatusTop = 780.0f;
ImRect nav_below(float top) { return ImRect(ImVec2(0, top), ImVec2(224, 840)); }
ImRect page_below(float top) { return ImRect(ImVec2(224, top), ImVec2(1360, kStatusTop)); }

const ImVec2 kOnPage(700, 400);
const ImVec2 kOnPageMoved(702, 401);
const ImVec2 kOnNav(100, 300);
const ImVec2 kOnStrip(700, 4);
const ImVec2 kOutside(-FLT_MAX, -FLT_MAX);

struct Frame {
  double at;  // seconds
  ImVec2 pointer;
  float measured;
  float laid_out;  // the height expected
};

// One frame of the shell's use: the strip's height, then the layout below it.
float draw(PageStillness& still, const Frame& f) {
  still.begin_frame(f.pointer, f.at);
  const float h = still.top_panel("jobs", f.measured);
  still.laid_out(nav_below(h), page_below(h), h);
  return h;
}

TEST(PageStillnessTest, TopPanelsGrowAtOnceAndShrinkOnlyOnceThePointerSettles) {
  const struct {
    const char* name;
    std::vector<Frame> frames;
  } cases[] = {
      {"grows at once with the pointer on the page", {{0.0, kOnPage, 8, 8}, {0.02, kOnPage, 42, 42}}},
      {"kept while the pointer moves on the page",
       {{0.0, kOnPage, 42, 42},
        {0.1, kOnPageMoved, 8, 42},
        {0.9, kOnPage, 8, 42},
        {1.7, kOnPageMoved, 8, 42},
        {2.5, kOnPage, 8, 42}}},
      {"kept over the navigation too", {{0.0, kOnNav, 42, 42}, {0.5, kOnNav, 8, 42}}},
      {"shrinks once the pointer has rested a second",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPageMoved, 8, 42}, {1.05, kOnPageMoved, 8, 42}, {1.11, kOnPageMoved, 8, 8}}},
      {"shrinks when the pointer leaves the page area",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 8, 42}, {0.2, kOnStrip, 8, 8}}},
      {"shrinks at once with the pointer outside the window", {{0.0, kOutside, 42, 42}, {0.02, kOutside, 8, 8}}},
      {"grows past a held height at once",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPageMoved, 8, 42}, {0.2, kOnPage, 76, 76}}},
      {"a held height follows a shorter measure on release",
       {{0.0, kOnPage, 76, 76}, {0.1, kOnPageMoved, 42, 76}, {0.2, kOnPage, 8, 76}, {0.3, kOnStrip, 8, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageStillness still;
    for (const Frame& f : c.frames) EXPECT_EQ(draw(still, f), f.laid_out) << "at " << f.at;
  }
}

// While a height is held, the loop is told when resting will let it go,
// since a resting pointer sends no event to wake it.
TEST(PageStillnessTest, AHeldHeightAsksForTheFrameThatReleasesIt) {
  PageStillness still;
  draw(still, {0.0, kOnPage, 42, 42});
  EXPECT_FALSE(still.release_in(0.0));
  draw(still, {0.25, kOnPageMoved, 8, 42});
  ASSERT_TRUE(still.release_in(0.25));
  EXPECT_NEAR(*still.release_in(0.25), 1.0, 1e-9);
  EXPECT_NEAR(*still.release_in(0.75), 0.5, 1e-9);
  draw(still, {1.25, kOnPageMoved, 8, 8});
  EXPECT_FALSE(still.release_in(1.25));
  // The frame that let it go says so, for the next to follow it.
  EXPECT_TRUE(still.let_go());
  draw(still, {1.3, kOnPageMoved, 8, 8});
  EXPECT_FALSE(still.let_go());
}

TEST(PageStillnessTest, ThePageContentIsHeldLikeThePanelsAndStartsAfreshOnAnotherPage) {
  PageStillness still;
  const auto content = [&](double at, ImVec2 pointer, const char* page, float measured) {
    still.begin_frame(pointer, at);
    still.top_panel("jobs", 8);
    const float kept = still.content(page, measured);
    still.laid_out(nav_below(8), page_below(8), 8);
    return kept;
  };
  EXPECT_EQ(content(0.0, kOnPage, "entities", 1900), 1900);
  // A filter chip shortened the list under the pointer.
  EXPECT_EQ(content(0.1, kOnPageMoved, "entities", 1200), 1900);
  EXPECT_EQ(content(0.2, kOnPage, "entities", 1200), 1900);
  // Another page is laid out with its own height from its first frame.
  EXPECT_EQ(content(0.3, kOnPage, "projects", 900), 900);
  EXPECT_EQ(content(0.4, kOnPage, "projects", 1400), 1400);
  EXPECT_EQ(content(0.5, kOnStrip, "projects", 600), 600);
}

TEST(PageStillnessTest, APressOnThePageJustAfterThePanelsMovedItIsDropped) {
  struct Press {
    double at;
    ImVec2 pos;
  };
  const struct {
    const char* name;
    std::vector<Frame> frames;
    Press press;
    bool dropped;
  } cases[] = {
      {"right after a strip went", {{0.0, kOutside, 42, 42}, {0.5, kOutside, 8, 8}}, {0.6, kOnPage}, true},
      {"on the navigation right after", {{0.0, kOutside, 42, 42}, {0.5, kOutside, 8, 8}}, {0.6, kOnNav}, true},
      {"just inside the 0.4 s", {{0.0, kOutside, 42, 42}, {0.5, kOutside, 8, 8}}, {0.89, kOnPage}, true},
      {"0.4 s after", {{0.0, kOutside, 42, 42}, {0.5, kOutside, 8, 8}}, {0.91, kOnPage}, false},
      {"right after a strip came", {{0.0, kOnPage, 8, 8}, {0.5, kOnPage, 42, 42}}, {0.55, kOnPage}, true},
      {"on the strip itself", {{0.0, kOutside, 42, 42}, {0.5, kOutside, 8, 8}}, {0.6, kOnStrip}, false},
      {"with the page unmoved", {{0.0, kOnPage, 42, 42}, {0.5, kOnPage, 42, 42}}, {0.55, kOnPage}, false},
      {"the first layout is no move", {{0.5, kOnPage, 42, 42}}, {0.55, kOnPage}, false},
      {"a held strip does not move the page", {{0.0, kOnPage, 42, 42}, {0.5, kOnPage, 8, 42}}, {0.55, kOnPage}, false},
      {"released by the rest, the move counts",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 8, 42}, {1.1, kOnPage, 8, 8}},
       {1.3, kOnPage},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageStillness still;
    for (const Frame& f : c.frames) ASSERT_EQ(draw(still, f), f.laid_out) << "at " << f.at;
    EXPECT_EQ(still.drops_press(c.press.pos, c.press.at), c.dropped);
  }
}

}  // namespace
}  // namespace app::testing
