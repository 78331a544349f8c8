// Pages whose layout follows their width, drawn in the whole window at the
// sizes where the page's scroll bar comes and goes: the same state and
// window size give the same layout in every frame.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/shell/list_rows.h"
#include "main/shell/plan_figures.h"
#include "main/views/view_widgets.h"
#include "support/demo_sandbox.h"
#include "support/gui_harness.h"
#include "support/page_fixture.h"
#include "support/page_window.h"
#include "ui_style/palette.h"
#include "ui_v2/entity_pages_v2.h"

namespace app::testing {
namespace {

// What stands where on the page: the left and right edges of its cards,
// the layout chosen inside them and whether the page shows its scroll bar.
struct Arrangement {
  std::vector<std::pair<int, int>> cards;
  int layout = 0;
  bool bar = false;
  bool operator==(const Arrangement&) const = default;
};

std::string describe(const Arrangement& a) {
  std::string out = (a.bar ? "bar, layout " : "no bar, layout ") + std::to_string(a.layout) + ":";
  for (const auto& [left, right] : a.cards) out += " " + std::to_string(left) + "-" + std::to_string(right);
  return out;
}

// How wide a layout the page chose, from what it drew: the higher, the wider.
using LayoutMeasure = std::function<int(const QorvTaxPlannerApp&, const std::vector<RecordedWidget>&)>;

struct PageCase {
  const char* what;
  std::function<void(QorvTaxPlannerApp&)> open;
  // Window widths with one change of layout between them (no scroll bar).
  float narrow_width;
  float wide_width;
  // None: the cards standing beside another card.
  LayoutMeasure layout = nullptr;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.what; }

// The whole window over the signed-in page fixture.
class PageWindowTest : public ::testing::Test {
 protected:
  PageWindowTest() : app_(fixture_.signed_in()) {
    ui_style::ACTIVE_LIGHT = false;
    ui_style::configure_design_system();
  }
  ~PageWindowTest() override { ui_style::ACTIVE_LIGHT = false; }

  // One frame of the whole window at `size`.
  Arrangement frame(ImVec2 size) {
    gui_.set_display(size);
    gui_.frame([&] { draw_app_frame(app_, context_, {}); });
    Arrangement out;
    for (const RecordedWidget& w : gui_.widgets) {
      if (w.kind == WidgetKind::Card && w.text == "v2_card") {
        out.cards.emplace_back(static_cast<int>(std::lround(w.min.x)), static_cast<int>(std::lround(w.max.x)));
      }
    }
    const ImGuiWindow* page = page_window();
    out.bar = page && page->ScrollbarY;
    out.layout = layout();
    return out;
  }
  int layout() const { return measure_ ? measure_(app_, gui_.widgets) : beside(); }
  // Cards beside another card: the cards less the rows they stand in.
  int beside() const {
    std::vector<float> tops;
    int cards = 0;
    for (const RecordedWidget& w : gui_.widgets) {
      if (w.kind != WidgetKind::Card || w.text != "v2_card") continue;
      ++cards;
      bool known = false;
      for (float t : tops) known = known || std::fabs(t - w.min.y) < 1.0f;
      if (!known) tops.push_back(w.min.y);
    }
    return cards - static_cast<int>(tops.size());
  }
  ImGuiWindow* page_window() const { return page_scroll_window(app_.page); }
  // Frames at `size` until its heights settle.
  void settle(ImVec2 size) {
    for (int i = 0; i < 4; ++i) frame(size);
  }
  // The height the page's content asks of its scroll area.
  float needed_height() const {
    const ImGuiWindow* w = page_window();
    return w ? w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y + 2.0f * w->WindowPadding.y : 0.0f;
  }

  PageFixture fixture_;
  QorvTaxPlannerApp& app_;
  GuiHarness gui_;
  GuiContext context_;
  LayoutMeasure measure_;
};

class LayoutSettlingTest : public PageWindowTest, public ::testing::WithParamInterface<PageCase> {
 protected:
  static constexpr float kTall = 4000.0f;

  LayoutSettlingTest() {
    GetParam().open(app_);
    measure_ = GetParam().layout;
  }
  // Where the layout changes while no bar shows: the first wide width, and
  // the narrow layout's measure; 0 when the layout does not change.
  float flip_width(int& narrow) {
    float lo = GetParam().narrow_width, hi = GetParam().wide_width;
    settle(ImVec2(lo, kTall));
    narrow = layout();
    settle(ImVec2(hi, kTall));
    if (layout() <= narrow) return 0.0f;
    while (hi - lo > 1.0f) {
      const float mid = std::floor((lo + hi) * 0.5f);
      settle(ImVec2(mid, kTall));
      (layout() > narrow ? hi : lo) = mid;
    }
    return hi;
  }
};

// At the widths just above a breakpoint the wide layout, too tall for the
// page, brought its scroll bar; the bar took the width under the breakpoint,
// the narrow layout fitted without it, and the page switched layouts on
// every frame for as long as the window kept that size.
TEST_P(LayoutSettlingTest, TheLayoutHoldsWhereThePagesScrollBarComesAndGoes) {
  int narrow = 0;
  const float flip = flip_width(narrow);
  ASSERT_GT(flip, 0.0f) << "no change of layout between the widths";
  settle(ImVec2(flip + 1.0f, kTall));
  const float wide_needs = needed_height();
  settle(ImVec2(flip - 1.0f, kTall));
  const float narrow_needs = needed_height();
  const ImGuiWindow* page = page_window();
  ASSERT_NE(page, nullptr);
  const float chrome = kTall - page->Size.y;
  ASSERT_FALSE(page->ScrollbarY) << "the page is taller than the tall window";
  // A page height the wide layout overflows and the narrow one fits, or,
  // where the narrow one is the taller, one that only the wide one fits.
  const float page_h = narrow_needs < wide_needs ? std::floor((narrow_needs + wide_needs) * 0.5f) : wide_needs + 1.0f;
  const float height = page_h + chrome;

  const float bar = ImGui::GetStyle().ScrollbarSize;
  bool seen_narrow = false, seen_wide = false;
  for (float width = flip - bar - 2.0f; width <= flip + bar + 2.0f; width += 1.0f) {
    const ImVec2 size(width, height);
    // A resize settles its measured heights in its first frames.
    frame(size);
    frame(size);
    std::vector<Arrangement> frames{frame(size)};
    (layout() > narrow ? seen_wide : seen_narrow) = true;
    for (int i = 0; i < 4; ++i) frames.push_back(frame(size));
    std::string drawn;
    for (const Arrangement& a : frames) drawn += "\n  " + describe(a);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [&](const Arrangement& a) { return a == frames[0]; }))
        << GetParam().what << " at " << width << " × " << height << ":" << drawn;
  }
  EXPECT_TRUE(seen_narrow && seen_wide) << GetParam().what << ": the band misses a layout";
}

// A layout that is the shorter for being wide fits without the page's bar
// and so held; but it was chosen by the width the bar leaves, so the same
// window width showed the other layout in a window too low for the page.
TEST_P(LayoutSettlingTest, AtOneWidthTheLayoutHoldsWhateverTheWindowsHeight) {
  int narrow = 0;
  const float flip = flip_width(narrow);
  ASSERT_GT(flip, 0.0f) << "no change of layout between the widths";
  const float bar = ImGui::GetStyle().ScrollbarSize;
  for (float width = flip - bar - 2.0f; width <= flip + bar + 2.0f; width += 1.0f) {
    settle(ImVec2(width, kTall));
    ASSERT_FALSE(page_window()->ScrollbarY) << "the page is taller than the tall window";
    const int tall = layout();
    // A window that holds half the page.
    const float low = kTall - page_window()->Size.y + std::floor(needed_height() * 0.5f);
    settle(ImVec2(width, low));
    ASSERT_TRUE(page_window()->ScrollbarY) << "the page fits the low window";
    EXPECT_EQ(layout(), tall) << GetParam().what << " at " << width << " wide";
  }
}

// Wizard step 4 of a fresh start, 680 high, switched between its two
// layouts on every frame at widths 1110 to 1121.
TEST_F(PageWindowTest, WizardStepFourAt680HighHoldsItsLayoutFrom1110To1121) {
  use_demo_data(app_);
  app_.page = NavPage::ProjectBuilder;
  app_.wizard_step = 3;
  for (float width = 1110.0f; width <= 1121.0f; width += 1.0f) {
    const ImVec2 size(width, 680.0f);
    frame(size);
    frame(size);
    const Arrangement first = frame(size);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(size), first) << width << ", frame " << i << ": " << describe(first);
  }
}

void open_step(QorvTaxPlannerApp& app, std::size_t step) {
  use_feasible_plan(app);
  app.page = NavPage::ProjectBuilder;
  app.wizard_step = step;
}

void open_results(QorvTaxPlannerApp& app, std::size_t tab) {
  use_feasible_plan(app);
  app.page = NavPage::Results;
  app.results_tab = tab;
}

void open_page(QorvTaxPlannerApp& app, NavPage page) {
  use_feasible_plan(app);
  app.page = page;
}

void open_archives(QorvTaxPlannerApp& app) {
  use_feasible_plan(app);
  app.save_current_plan();
  app.page = NavPage::SavedArchives;
}

void open_archive_list(QorvTaxPlannerApp& app) {
  open_archives(app);
  views::request_section_open(ui_v2::kArchiveAdvancedView, true);
}

const RecordedWidget* label_of(const std::vector<RecordedWidget>& widgets, WidgetKind kind, std::string_view text) {
  for (const RecordedWidget& w : widgets) {
    if (w.kind == kind && w.text == text) return &w;
  }
  return nullptr;
}

// 1 where the two are drawn on one line.
int on_one_line(const RecordedWidget* a, const RecordedWidget* b) {
  if (!a || !b) return -1;
  return std::fabs((a->min.y + a->max.y) - (b->min.y + b->max.y)) < 8.0f ? 1 : 0;
}

// The current package card's title and summary side by side.
int package_card_layout(const QorvTaxPlannerApp& app, const std::vector<RecordedWidget>& widgets) {
  const auto& packages = app.current_plan->sub_project_summaries;
  const figures::PackageCardText text = figures::package_card_text(packages.at(app.selected_package_index));
  return on_one_line(label_of(widgets, WidgetKind::Label, text.title),
                     label_of(widgets, WidgetKind::Label, text.summary));
}

// The newest archive card's figures in one row of four.
int archive_figures_layout(const QorvTaxPlannerApp& app, const std::vector<RecordedWidget>& widgets) {
  const ArchiveCardText text = archive_card_text(app.saved_plans.at(0));
  return on_one_line(label_of(widgets, WidgetKind::Label, text.figures[0]),
                     label_of(widgets, WidgetKind::Label, text.figures[2]));
}

// The headline cards in one row of four.
int kpi_grid_layout(const QorvTaxPlannerApp&, const std::vector<RecordedWidget>& widgets) {
  return on_one_line(label_of(widgets, WidgetKind::Card, "集团剩余承接容量"),
                     label_of(widgets, WidgetKind::Card, "存量留抵余额"));
}

std::string case_name(const ::testing::TestParamInfo<PageCase>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c) {
    if ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LayoutSettlingTest,
    ::testing::Values(
        PageCase{"wizard step 1", [](QorvTaxPlannerApp& a) { open_step(a, 0); }, 1000.0f, 1200.0f},
        PageCase{"wizard step 2", [](QorvTaxPlannerApp& a) { open_step(a, 1); }, 1000.0f, 1200.0f},
        PageCase{"wizard step 3", [](QorvTaxPlannerApp& a) { open_step(a, 2); }, 1000.0f, 1200.0f},
        PageCase{"wizard step 4", [](QorvTaxPlannerApp& a) { open_step(a, 3); }, 1000.0f, 1200.0f},
        PageCase{"dashboard", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::Dashboard); }, 1000.0f, 1200.0f},
        PageCase{"results tax", [](QorvTaxPlannerApp& a) { open_results(a, 1); }, 1000.0f, 1200.0f},
        PageCase{"results risk", [](QorvTaxPlannerApp& a) { open_results(a, 3); }, 1000.0f, 1200.0f},
        PageCase{"entities", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::EntityDirectory); }, 1000.0f, 1200.0f},
        PageCase{"projects", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::ExistingProjects); }, 1000.0f, 1200.0f},
        PageCase{"archives", open_archives, 1000.0f, 1200.0f},
        PageCase{"archive list", open_archive_list, 1000.0f, 1400.0f, archive_figures_layout},
        PageCase{"allocation matrix", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::AllocationMatrix); }, 900.0f,
                 1300.0f, package_card_layout},
        PageCase{"dashboard kpi grid", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::Dashboard); }, 1000.0f, 1400.0f,
                 kpi_grid_layout},
        PageCase{"settings", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::Settings); }, 1220.0f, 1300.0f},
        PageCase{"update panel", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::Settings); }, 1100.0f, 1220.0f},
        PageCase{"data agent", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::DataAgent); }, 1000.0f, 1300.0f},
        PageCase{"advisor review", [](QorvTaxPlannerApp& a) { open_page(a, NavPage::AiAdvisorHub); }, 1000.0f,
                 1200.0f}),
    case_name);

}  // namespace
}  // namespace app::testing
