// One frame of every screenshot-tour stop (each built page and view) through
// the headless harness at 1360 × 840: the shell's logic prefix, the panels
// and the page, signed in to a real provisioned database with the real
// engine. CPU time of the UI thread (goal: at most 2 ms for the heaviest).
// Also one keystroke in the project builder with its recalculation (goal:
// within 8 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/gui/tour_stops.h"
#include "support/gui_harness.h"
#include "support/wizard_fixture.h"
#include "support/page_fixture.h"

namespace {

using app::testing::GuiHarness;
using app::testing::PageFixture;

void page_frame(benchmark::State& state, app::tour::TourStop stop) {
  GuiHarness gui;
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::GuiContext context;
  stop.setup(a);
  // Settle the measured heights and the atlas before timing.
  for (int i = 0; i < 8; ++i) gui.frame([&] { app::draw_app_frame(a, context, app::FrameInput{}); });
  for (auto _ : state) {
    gui.frame([&] { app::draw_app_frame(a, context, app::FrameInput{}); });
  }
  state.counters["widgets"] = static_cast<double>(gui.widgets.size());
}

// One keystroke in the project builder: a character typed into the project
// name, which recalculates the plan with the Pareto search inside that frame,
// and the next frame. Both frames are timed, with the whole shell around the
// page as in the window.
void wizard_keystroke(benchmark::State& state, bool feasible) {
  GuiHarness gui;
  PageFixture fixture;
  int recalculations = 0;
  app::testing::count_recalculations(fixture, recalculations);
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::GuiContext context;
  if (feasible) {
    app::testing::use_feasible_plan(a);
  } else {
    app::testing::use_demo_data(a);
  }
  a.page = app::NavPage::ProjectBuilder;
  a.wizard_step = 0;
  auto body = [&] { app::draw_app_frame(a, context, app::FrameInput{}); };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  if (!gui.click(app::testing::WidgetKind::Input, "工程项目名称", body)) {
    state.SkipWithError("the project name field is not on screen");
    return;
  }
  const std::string typed_before = a.project_name;
  recalculations = 0;
  for (auto _ : state) {
    ImGui::GetIO().AddInputCharacter('X');
    gui.frame(body);
    gui.frame(body);
  }
  // One character and one recalculation per keystroke.
  const double n = static_cast<double>(state.iterations());
  state.counters["chars_per_key"] = static_cast<double>(a.project_name.size() - typed_before.size()) / n;
  state.counters["recalcs_per_key"] = recalculations / n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_WizardKeystroke/demo", wizard_keystroke, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_WizardKeystroke/feasible", wizard_keystroke, true)->Unit(benchmark::kMicrosecond);
  for (app::tour::TourStop& stop : app::tour::all_tour_stops()) {
    const std::string name = "BM_PageFrame/" + stop.name;
    benchmark::RegisterBenchmark(name.c_str(), page_frame, stop)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
