// The rules that keep the page still, frame by frame: which heights the
// banner under the jobs row and the page's content are laid out with, what
// lets them go, and which controls count as moved for the press guard.
#include "main/gui/page_stillness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::testing {
namespace {

const ImVec2 kWindow(1360, 840);
const ImVec2 kOnPage(700, 400);
const ImVec2 kOnPageMoved(702, 401);
const ImVec2 kOutside(-FLT_MAX, -FLT_MAX);
const ImVec2 kPastTheRightEdge(1400, 400);

constexpr float kView = 600.0f;      // the height of the view onto the page
constexpr float kFarDown = 2000.0f;  // a scroll that needs every height held

struct Frame {
  double at;  // seconds
  ImVec2 pointer;
  float measured;
  float laid_out;  // the height expected
  bool scrolls = false;
  const char* view = "EntityDirectory";
  ImVec2 window = kWindow;
};

ViewInput input_of(const Frame& f) {
  ViewInput in;
  in.pointer = f.pointer;
  in.window = f.window;
  in.user_scrolls = f.scrolls;
  in.view = f.view;
  return in;
}

// The banner's room and the page's content follow the same rules; the
// content never keeps more than the scroll needs, so these frames scroll
// far enough for every height they hold.
float banner_room(PageStillness& still, const Frame& f) {
  still.begin_frame(input_of(f), f.at);
  return still.banner_room(f.measured);
}
float content(PageStillness& still, const Frame& f) {
  still.begin_frame(input_of(f), f.at);
  return still.page(f.view, f.measured, kFarDown, false, kView).content;
}

struct HoldCase {
  const char* name;
  std::vector<Frame> frames;
};

const std::vector<HoldCase>& hold_cases() {
  static const std::vector<HoldCase> cases = {
      {"grows at once", {{0.0, kOnPage, 0, 0}, {0.02, kOnPage, 42, 42}}},
      {"kept while the pointer moves for 3 s",
       {{0.0, kOnPage, 42, 42},
        {0.1, kOnPageMoved, 0, 42},
        {1.0, kOnPage, 0, 42},
        {2.0, kOnPageMoved, 0, 42},
        {3.1, kOnPage, 0, 42}}},
      {"kept while the pointer rests for 3 s",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 0, 42}, {1.2, kOnPage, 0, 42}, {3.1, kOnPage, 0, 42}}},
      {"grows past a held height at once", {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 0, 42}, {0.2, kOnPage, 76, 76}}},
      {"let go on another view",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 0, 42}, {0.2, kOnPage, 0, 0, false, "ExistingProjects"}}},
      {"let go on another tab",
       {{0.0, kOnPage, 42, 42, false, "Results/0"},
        {0.1, kOnPage, 0, 42, false, "Results/0"},
        {0.2, kOnPage, 0, 0, false, "Results/2"}}},
      {"let go on a resize",
       {{0.0, kOnPage, 42, 42}, {0.1, kOnPage, 0, 42}, {0.2, kOnPage, 0, 0, false, "EntityDirectory", {1200, 800}}}},
      {"let go while the pointer is outside the window",
       {{0.0, kOnPage, 76, 76}, {0.1, kOnPage, 42, 76}, {0.2, kOutside, 42, 42}, {0.3, kOutside, 0, 0}}},
      {"past the window's edge is outside it", {{0.0, kOnPage, 42, 42}, {0.1, kPastTheRightEdge, 0, 0}}},
  };
  return cases;
}

TEST(PageStillnessTest, HeldHeightsGoOnlyWhenTheUserChangesTheView) {
  for (const HoldCase& c : hold_cases()) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("banner room");
      PageStillness still;
      for (const Frame& f : c.frames) EXPECT_EQ(banner_room(still, f), f.laid_out) << "at " << f.at;
    }
    {
      SCOPED_TRACE("page content");
      PageStillness still;
      for (const Frame& f : c.frames) EXPECT_EQ(content(still, f), f.laid_out) << "at " << f.at;
    }
  }
}

// A page whose content a click shortened, then scrolled by the user.
TEST(PageStillnessTest, AScrollLetsTheContentHoldGoOnlyAsFarAsTheNewScrollAllows) {
  PageStillness still;
  const auto frame = [&](double at, float measured, float scroll, bool scrolls) {
    still.begin_frame(input_of({at, kOnPage, measured, 0, scrolls}), at);
    return still.page("EntityDirectory", measured, scroll, false, kView).content;
  };
  // Scrolled to the end of 1900 points, the list shortened to 1200.
  EXPECT_EQ(frame(0.0, 1900, 1300, false), 1900);
  EXPECT_EQ(frame(0.1, 1200, 1300, false), 1900);
  // Wheeled up 200: the view ends at 1700, and so does the content.
  EXPECT_EQ(frame(0.2, 1200, 1100, true), 1700);
  // Not more when scrolled down again, and no less while the pointer rests.
  EXPECT_EQ(frame(0.3, 1200, 1100, false), 1700);
  EXPECT_EQ(frame(2.0, 1200, 1100, false), 1700);
  // Wheeled past the content's own end: the hold is gone.
  EXPECT_EQ(frame(2.1, 1200, 200, true), 1200);
  EXPECT_EQ(frame(2.2, 1200, 600, false), 1200);
}

TEST(PageStillnessTest, TheBannerRoomGoesOnAScroll) {
  PageStillness still;
  EXPECT_EQ(banner_room(still, {0.0, kOnPage, 42, 42}), 42);
  EXPECT_EQ(banner_room(still, {0.1, kOnPage, 0, 42}), 42);
  EXPECT_EQ(banner_room(still, {0.2, kOnPage, 0, 0, true}), 0);
}

// Where each control stood, for the press guard: a control that moved
// by itself is guarded for 0.4 s; what the user moved, a frame never
// shown and a control new on screen are not.
TEST(ControlMovesTest, OnlyAControlThatMovedByItselfIsGuardedFor04Seconds) {
  struct Step {
    double at;
    float y;
    bool settled = true;
    bool by_user = false;
    bool drawn = true;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
    double press_at;
    bool guarded;
  } cases[] = {
      {"moved by itself, pressed at once", {{0.0, 100}, {0.5, 132}}, 0.55, true},
      {"just inside the 0.4 s", {{0.0, 100}, {0.5, 132}}, 0.89, true},
      {"0.4 s after", {{0.0, 100}, {0.5, 132}}, 0.91, false},
      {"never moved", {{0.0, 100}, {0.5, 100}}, 0.55, false},
      {"new on screen", {{0.5, 132}}, 0.55, false},
      {"moved by the user's scroll", {{0.0, 100}, {0.5, 132, true, true}}, 0.55, false},
      {"the user scrolled after it moved", {{0.0, 100}, {0.5, 132}, {0.6, 150, true, true}}, 0.65, false},
      {"still in place after its move", {{0.0, 100}, {0.5, 132}, {0.6, 132}}, 0.65, true},
      {"a frame drawn again at once is never seen", {{0.0, 100}, {0.5, 132, false}, {0.52, 100}}, 0.55, false},
      {"gone and back is new", {{0.0, 100}, {0.3, 0, true, false, false}, {0.5, 132}}, 0.55, false},
  };
  constexpr ImGuiID kControl = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlMoves moves;
    for (const Step& s : c.steps) {
      moves.drawn().clear();
      if (s.drawn) moves.drawn().push_back({kControl, ImVec2(300, s.y)});
      moves.drawn().push_back({kControl + 1, ImVec2(300, 700)});
      moves.end_frame(s.at, s.settled, s.by_user);
    }
    EXPECT_EQ(moves.moved_within(kControl, c.press_at, PageStillness::kGuard), c.guarded);
    EXPECT_FALSE(moves.moved_within(kControl + 1, c.press_at, PageStillness::kGuard));
  }
}

}  // namespace
}  // namespace app::testing
