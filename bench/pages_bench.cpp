// One frame of every screenshot-tour stop (each built page and view) through
// the headless harness at 1360 × 840: the shell's logic prefix, the panels
// and the page, signed in to a real provisioned database with the real
// engine. CPU time of the UI thread (goal: at most 2 ms for the heaviest).
// Also one keystroke in the project builder with its recalculation (goal:
// within 8 ms), and every page and list that grows with the user's data at
// 50, 1,000 and 10,000 rows (a conversation at 50, 1,000 and 2,000
// messages) (goal: 10,000 rows at most 1.5 × 50). Each frame's CPU time is
// also stated beside a bare frame (an empty window through the same
// harness, measured the same way) as the counter x_bare, and beside the
// same list at its smallest size as x_first.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/gui/tour_stops.h"
#include "main/views/view_widgets.h"
#include "support/gui_harness.h"
#include "support/many_rows.h"
#include "support/page_fixture.h"
#include "support/wizard_fixture.h"
#include "ui_v2/entity_pages_v2.h"

namespace {

using app::testing::GuiHarness;
using app::testing::PageFixture;

// The window's renderer draws lists of any length (offsets into the vertex
// buffer); the harness states it, as the real backend does.
void like_the_window() { ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset; }

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One frame holding nothing but an empty window over the whole display.
void bare_frame(GuiHarness& gui) {
  gui.frame([] {
    GuiHarness::window(
        1360.0f, [] {}, 840.0f);
  });
}

// The bare frame's CPU seconds: the median of nine batches, measured once
// per run the way the benchmarks' own frames are.
double bare_frame_seconds() {
  static const double seconds = [] {
    GuiHarness gui;
    like_the_window();
    for (int i = 0; i < 200; ++i) bare_frame(gui);
    std::vector<double> batches;
    for (int b = 0; b < 9; ++b) {
      const double start = thread_cpu_seconds();
      for (int i = 0; i < 1000; ++i) bare_frame(gui);
      batches.push_back((thread_cpu_seconds() - start) / 1000.0);
    }
    std::nth_element(batches.begin(), batches.begin() + 4, batches.end());
    return batches[4];
  }();
  return seconds;
}

// Sets x_bare from the CPU time of the iterations, begun at `start`.
void state_beside_bare(benchmark::State& state, double start) {
  const double per_frame =
      (thread_cpu_seconds() - start) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["x_bare"] = per_frame / bare_frame_seconds();
}

void bare_frame_bench(benchmark::State& state) {
  GuiHarness gui;
  like_the_window();
  for (int i = 0; i < 8; ++i) bare_frame(gui);
  const double start = thread_cpu_seconds();
  for (auto _ : state) bare_frame(gui);
  state_beside_bare(state, start);
}

void page_frame(benchmark::State& state, const app::tour::TourStop& stop) {
  GuiHarness gui;
  like_the_window();
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::GuiContext context;
  stop.setup(a);
  // Settle the measured heights and the atlas before timing.
  for (int i = 0; i < 8; ++i) gui.frame([&] { app::draw_app_frame(a, context, app::FrameInput{}); });
  const double start = thread_cpu_seconds();
  for (auto _ : state) {
    gui.frame([&] { app::draw_app_frame(a, context, app::FrameInput{}); });
  }
  state_beside_bare(state, start);
  state.counters["widgets"] = static_cast<double>(gui.widgets.size());
}

// [SECTION] Lists that grow with the user's data

// A list on its page: the tour stop that shows the page (closed or with
// its advanced view open), then the list grown to `rows` rows.
struct ListCase {
  std::string name;
  std::string stop;
  void (*grow)(app::QorvTaxPlannerApp&, std::size_t rows);
  std::vector<std::size_t> sizes = {50, 1000, 10000};
};

std::vector<ListCase> list_cases() {
  using namespace app::testing;
  return {
      {"archives", "archives", save_plans},
      {"archives-advanced", "archives-advanced", save_plans},
      {"entities", "entities", make_entities},
      {"entities-directory", "entities-directory", make_entities},
      {"projects", "projects", make_projects},
      {"projects-ledger", "projects-ledger", make_projects},
      {"pareto", "ai-hub-candidates", make_candidates},
      {"conversations", "data-agent", make_conversations},
      {"conversation", "data-agent", make_conversation, {50, 1000, 2000}},
  };
}

app::tour::TourStop tour_stop(const std::string& name) {
  for (app::tour::TourStop& stop : app::tour::all_tour_stops()) {
    if (stop.name == name) return stop;
  }
  return {name, [](app::QorvTaxPlannerApp&) {}};
}

// The CPU seconds of a frame of each list at its smallest size, for x_first.
std::map<std::string, double>& first_size_seconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

void list_frame(benchmark::State& state, const ListCase& c, std::size_t rows) {
  GuiHarness gui;
  like_the_window();
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::GuiContext context;
  tour_stop(c.stop).setup(a);
  c.grow(a, rows);
  const auto body = [&] { app::draw_app_frame(a, context, app::FrameInput{}); };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  const double start = thread_cpu_seconds();
  for (auto _ : state) gui.frame(body);
  const double per_frame =
      (thread_cpu_seconds() - start) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state_beside_bare(state, start);
  if (rows == c.sizes.front()) first_size_seconds()[c.name] = per_frame;
  if (const auto first = first_size_seconds().find(c.name); first != first_size_seconds().end()) {
    state.counters["x_first"] = per_frame / first->second;
  }
  state.counters["widgets"] = static_cast<double>(gui.widgets.size());
}

// Resident memory in MiB (/proc/self/statm).
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0, resident = 0.0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What opening the advanced archive list adds to the resident memory, and
// what of it is still held after closing it again.
void archive_list_memory(benchmark::State& state, std::size_t rows) {
  GuiHarness gui;
  like_the_window();
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::GuiContext context;
  tour_stop("archives").setup(a);
  app::testing::save_plans(a, rows);
  const auto body = [&] { app::draw_app_frame(a, context, app::FrameInput{}); };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  double closed = 0.0, open = 0.0, reclosed = 0.0;
  for (auto _ : state) {
    closed = resident_mib();
    views::request_section_open(ui_v2::kArchiveAdvancedView, true);
    for (int i = 0; i < 30; ++i) gui.frame(body);
    open = resident_mib();
    views::request_section_open(ui_v2::kArchiveAdvancedView, false);
    for (int i = 0; i < 30; ++i) gui.frame(body);
    reclosed = resident_mib();
  }
  state.counters["added_mib"] = open - closed;
  state.counters["kept_after_close_mib"] = reclosed - closed;
}

// One keystroke in the project builder: a character typed into the project
// name, which recalculates the plan with the Pareto search inside that frame,
// and the next frame. Both frames are timed, with the whole shell around the
// page as in the window.
void wizard_keystroke(benchmark::State& state, bool feasible) {
  GuiHarness gui;
  like_the_window();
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
  benchmark::RegisterBenchmark("BM_BareFrame", bare_frame_bench)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_WizardKeystroke/demo", wizard_keystroke, false)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_WizardKeystroke/feasible", wizard_keystroke, true)->Unit(benchmark::kMicrosecond);
  for (app::tour::TourStop& stop : app::tour::all_tour_stops()) {
    const std::string name = "BM_PageFrame/" + stop.name;
    benchmark::RegisterBenchmark(name.c_str(), page_frame, stop)->Unit(benchmark::kMicrosecond);
  }
  for (const ListCase& c : list_cases()) {
    for (std::size_t rows : c.sizes) {
      const std::string name = "BM_ListFrame/" + c.name + "/" + std::to_string(rows);
      benchmark::RegisterBenchmark(name.c_str(), list_frame, c, rows)->Unit(benchmark::kMicrosecond);
    }
  }
  for (std::size_t rows : {50, 1000, 10000}) {
    const std::string name = "BM_ArchiveListMemory/" + std::to_string(rows);
    benchmark::RegisterBenchmark(name.c_str(), archive_list_memory, rows)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
