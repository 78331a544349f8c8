// One frame of every screenshot-tour stop (each built page and view) through
// the headless harness at 1360 × 840: the shell's logic prefix, the panels
// and the page, signed in to a real provisioned database with the real
// engine. CPU time of the UI thread (goal: at most 2 ms for the heaviest).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/gui/tour_stops.h"
#include "support/gui_harness.h"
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

}  // namespace

int main(int argc, char** argv) {
  for (app::tour::TourStop& stop : app::tour::all_tour_stops()) {
    const std::string name = "BM_PageFrame/" + stop.name;
    benchmark::RegisterBenchmark(name.c_str(), page_frame, stop)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
