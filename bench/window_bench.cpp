// The real window under a virtual display (software GL) beside a bare Dear
// ImGui window of the same size, backends and one CJK size, in one run:
// main-thread CPU per frame (CLOCK_THREAD_CPUTIME_ID, median of the frames,
// without the buffer swap, which is reported apart), draw lists, commands
// and vertices per frame as the renderer gets them (lists_in and cmds_in:
// as the toolkit made them) for the bare window and every screenshot-tour stop
// signed in (demonstration data and the feasible plan, light palette,
// 1360 × 840), and resident memory of a fresh child process per case, with
// each figure's ratio to the bare window's (x_bare).
//
// Run it on one core under a virtual X server:
//   cmake --build build --target window_bench
//   taskset -c 3 xvfb-run -a -s "-screen 0 1400x900x24" build/bench/window_bench
// Usual filters apply (--benchmark_filter=Memory, --benchmark_filter=dashboard).
// Goals: every page at most 2 × the bare window's CPU per frame; memory
// signed in at most 1.3 × the bare window's.
//
// [SECTION] Clocks and memory figures
// [SECTION] The window
// [SECTION] The bare window
// [SECTION] The workbench
// [SECTION] Child processes
// [SECTION] Benchmarks
#include <benchmark/benchmark.h>

#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fcntl.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bare_font.h"
#include "db/provision.h"
#include "main/gui/draw_batching.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_draw.h"
#include "main/gui/tour_stops.h"
#include "main/gui/window.h"
#include "main/shell/app_state.h"
#include "ui_style/design_system.h"
#include "ui_style/imgui_ext.h"

extern char** environ;

namespace {

using namespace app;

// [SECTION] Clocks and memory figures

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Memory {
  double rss_mib = 0, anon_mib = 0, file_mib = 0;
  // The font atlas of the case's toolkit context, in megapixels.
  double atlas_mpx = 0;
};

// The resident figures of this process from /proc/self/status.
Memory own_memory() {
  Memory m;
  std::ifstream in("/proc/self/status");
  std::string key;
  double kib = 0;
  std::string unit;
  while (in >> key) {
    if (key == "VmRSS:" || key == "RssAnon:" || key == "RssFile:") {
      in >> kib >> unit;
      (key == "VmRSS:" ? m.rss_mib : key == "RssAnon:" ? m.anon_mib : m.file_mib) = kib / 1024.0;
    }
    in.ignore(1 << 12, '\n');
  }
  return m;
}

// What one frame handed to the renderer.
struct DrawFigures {
  int lists = 0, commands = 0, vertices = 0, triangles = 0;
};

DrawFigures draw_figures() {
  DrawFigures f;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return f;
  f.lists = data->CmdListsCount;
  f.vertices = data->TotalVtxCount;
  f.triangles = data->TotalIdxCount / 3;
  for (int n = 0; n < data->CmdListsCount; ++n) f.commands += data->CmdLists[n]->CmdBuffer.Size;
  return f;
}

// [SECTION] The window

constexpr int kWidth = 1360;
constexpr int kHeight = 840;

// The workbench's window: GL 3.0 through GLFW, no vertical sync so frames
// follow each other at once.
GLFWwindow* window() {
  static GLFWwindow* w = [] {
    if (!glfwInit()) {
      std::fprintf(stderr, "no display (run under xvfb-run)\n");
      std::exit(2);
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* made = glfwCreateWindow(kWidth, kHeight, "window_bench", nullptr, nullptr);
    if (!made) {
      std::fprintf(stderr, "cannot open the window\n");
      std::exit(2);
    }
    glfwMakeContextCurrent(made);
    glfwSwapInterval(0);
    return made;
  }();
  return w;
}

// One frame's CPU milliseconds: `cpu_ms` from the steps between frames to
// the renderer's submission, of which `ui_ms` the toolkit's frame and the
// drawing and `gl_ms` the submission; the swap after it apart.
struct FrameTimes {
  double cpu_ms = 0;
  double ui_ms = 0;
  double gl_ms = 0;
  double batch_ms = 0;
  double swap_ms = 0;
};

// What the last batched frame's rewrite did, and its joined lists.
BatchFigures g_batch;
DrawBatch g_draw_batch;

// `shown()` after Render: false holds the frame back (nothing submitted).
template <typename Prefix, typename Draw, typename Shown>
FrameTimes run_frame(Prefix&& prefix, Draw&& draw, Shown&& shown, bool batch) {
  glfwPollEvents();
  const double start = thread_cpu_ms();
  prefix();
  const double ui_start = thread_cpu_ms();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  const double ui_end = thread_cpu_ms();
  if (!shown()) return {ui_end - start, ui_end - ui_start, 0, 0, 0};
  int w = 0, h = 0;
  glfwGetFramebufferSize(window(), &w, &h);
  glViewport(0, 0, w, h);
  glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const double batch_start = thread_cpu_ms();
  if (batch) g_batch = batch_draw_commands(*ImGui::GetDrawData(), g_draw_batch);
  const double batch_ms = thread_cpu_ms() - batch_start;
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  const double drawn = thread_cpu_ms();
  glfwSwapBuffers(window());
  return {drawn - start, ui_end - ui_start, drawn - ui_end, batch_ms, thread_cpu_ms() - drawn};
}

// [SECTION] The bare window

// A plain Dear ImGui program: the face of the workbench's body text loaded
// the ordinary way at one size with the common simplified set, the stock
// style and the demo window (or nothing) in every frame.
class BareWindow {
 public:
  BareWindow() {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    bench_support::add_bare_font(*io.Fonts);
    ImGui_ImplGlfw_InitForOpenGL(window(), false);
    ImGui_ImplOpenGL3_Init("#version 130");
  }

  FrameTimes frame(bool demo) {
    ImGui::SetCurrentContext(context_);
    return run_frame([] {},
                     [demo] {
                       if (demo) ImGui::ShowDemoWindow();
                     },
                     [] { return true; }, false);
  }

 private:
  ImGuiContext* context_ = nullptr;
};

BareWindow& bare_window() {
  static BareWindow* bare = new BareWindow();
  return *bare;
}

// [SECTION] The workbench

// The workbench as run_workbench drives it, signed in to a fresh provisioned
// database in a temporary HOME.
class Workbench {
 public:
  Workbench() {
    char home_template[] = "/tmp/qorv-window-bench-XXXXXX";
    if (!mkdtemp(home_template)) std::exit(2);
    home_ = home_template;
    ::setenv("HOME", home_.c_str(), 1);
    if (auto made = db::provision_database(resolve_db_path().string()); !made.ok()) {
      std::fprintf(stderr, "provisioning failed: %s\n", made.error().c_str());
      std::exit(2);
    }
    window();
    fonts_ = std::make_unique<FontManager>(locate_font_files());
    FontManager::AtlasPtr atlas(IM_NEW(ImFontAtlas)());
    fonts_->install(*atlas, FontSet::SignIn);
    window_fonts_ = std::make_unique<WindowFonts>(*fonts_, std::move(atlas));
    context_ = ImGui::CreateContext(window_fonts_->atlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigInputTextCursorBlink = false;
    io.FontDefault = fonts_->default_font();
    ui_style::configure_design_system();
    ImGui_ImplGlfw_InitForOpenGL(window(), false);
    ImGui_ImplOpenGL3_Init("#version 130");
    window_fonts_->start();
    gui_.emblem.upload = upload_rgba_texture;

    AppEnvironment env;
    env.load_data_in_background = true;
    state_ = std::make_unique<QorvTaxPlannerApp>(std::move(env));
    state_->choose_theme(ThemeChoice::Light);
    ui_style::configure_design_system();
    state_->login_username = "admin";
    state_->login_password = "Bench-Passw0rd";
    state_->login_password_confirm = state_->login_password;
    state_->submit_auth();
    for (int n = 0; n < 600 && (!state_->signed_in() || state_->data_loading()); ++n) {
      if (!frame()) glfwWaitEventsTimeout(0.01);
    }
    if (!state_->signed_in() || state_->data_loading()) {
      std::fprintf(stderr, "sign-in failed\n");
      std::exit(2);
    }
  }
  ~Workbench() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // Puts the state at `stop` and draws until the layout and the fonts
  // have settled.
  void open(const tour::TourStop& stop) {
    ImGui::SetCurrentContext(context_);
    ui_style::ext::set_recorder(&tour::last_frame_widgets());
    stop.setup(*state_);
    for (int n = 0; n < 200; ++n) {
      tour::last_frame_widgets().clear();
      const bool again = frame();
      if (!again && !fonts_->building() && !fonts_->has_pending()) break;
      if (fonts_->building()) glfwWaitEventsTimeout(0.05);
    }
    ui_style::ext::set_recorder(nullptr);
  }

  // One frame as the window loop draws it; true when it asked for another.
  bool frame() { return frame_timed().second; }

  std::pair<FrameTimes, bool> frame_timed() {
    ImGui::SetCurrentContext(context_);
    FrameDecision decision;
    const FrameTimes t = run_frame([this] { window_fonts_->between_frames([] { glfwPostEmptyEvent(); }); },
                                   [&] { decision = draw_app_frame(*state_, gui_, FrameInput{}); },
                                   [&] { return !window_fonts_->hold_frame(decision.repaint_now); }, true);
    return {t, decision.repaint_now};
  }

 private:
  std::filesystem::path home_;
  std::unique_ptr<FontManager> fonts_;
  std::unique_ptr<WindowFonts> window_fonts_;
  ImGuiContext* context_ = nullptr;
  GuiContext gui_;
  std::unique_ptr<QorvTaxPlannerApp> state_;
};

Workbench& workbench() {
  static Workbench* w = new Workbench();
  return *w;
}

// [SECTION] Child processes

std::string g_self;

// `--child=bare`: the bare window after its frames. `--child=signed-in`:
// the workbench signed in on the dashboard. `--child=every-page`: after
// every tour stop. Prints the figures on one line.
int run_child(std::string_view what) {
  if (what == "bare") {
    for (int n = 0; n < 300; ++n) bare_window().frame(true);
  } else {
    Workbench& w = workbench();
    const std::vector<tour::TourStop> stops = tour::all_tour_stops();
    if (what == "every-page") {
      for (const tour::TourStop& stop : stops) {
        w.open(stop);
        for (int n = 0; n < 20; ++n) w.frame();
      }
    }
    w.open(stops.front());
    for (int n = 0; n < 100; ++n) w.frame();
  }
  const Memory m = own_memory();
  const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  std::printf("memory rss=%.2f anon=%.2f file=%.2f atlas=%.3f\n", m.rss_mib, m.anon_mib, m.file_mib,
              static_cast<double>(atlas->TexWidth) * atlas->TexHeight / 1e6);
  std::fflush(stdout);
  return 0;
}

// Runs this program as `--child=<what>` and reads its figures.
std::optional<Memory> child_memory(const std::string& what) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  const std::string arg = "--child=" + what;
  char* argv[] = {g_self.data(), const_cast<char*>(arg.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  const std::size_t at = text.find("memory rss=");
  Memory m;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
      std::sscanf(text.c_str() + at, "memory rss=%lf anon=%lf file=%lf atlas=%lf", &m.rss_mib, &m.anon_mib, &m.file_mib,
                  &m.atlas_mpx) != 4) {
    std::fprintf(stderr, "child %s failed:\n%s\n", what.c_str(), text.c_str());
    return std::nullopt;
  }
  return m;
}

// [SECTION] Benchmarks

std::optional<Memory> g_bare_memory;

void memory_case(benchmark::State& state, const std::string& what) {
  std::optional<Memory> m;
  for (auto _ : state) m = child_memory(what);
  if (!m) {
    state.SkipWithError("the child process failed");
    return;
  }
  if (what == "bare") g_bare_memory = m;
  if (!g_bare_memory) g_bare_memory = child_memory("bare");
  state.counters["rss_mib"] = m->rss_mib;
  state.counters["anon_mib"] = m->anon_mib;
  state.counters["file_mib"] = m->file_mib;
  state.counters["atlas_mpx"] = m->atlas_mpx;
  if (g_bare_memory) state.counters["x_bare"] = m->rss_mib / g_bare_memory->rss_mib;
}

struct Series {
  std::vector<double> cpu, ui, gl, batch, swap;
  void add(const FrameTimes& t) {
    batch.push_back(t.batch_ms);
    cpu.push_back(t.cpu_ms);
    ui.push_back(t.ui_ms);
    gl.push_back(t.gl_ms);
    swap.push_back(t.swap_ms);
  }
};

// A case's figures; x_bare is its median CPU over that of the bare demo
// frames drawn between its own frames (so both see the same machine).
void report(benchmark::State& state, const Series& s, const DrawFigures& figures, const Series& bare) {
  const double cpu_ms = median(s.cpu);
  state.counters["cpu_ms"] = cpu_ms;
  state.counters["ui_ms"] = median(s.ui);
  state.counters["gl_ms"] = median(s.gl);
  state.counters["batch_ms"] = median(s.batch);
  state.counters["swap_ms"] = median(s.swap);
  state.counters["lists"] = figures.lists;
  state.counters["cmds"] = figures.commands;
  state.counters["vtx"] = figures.vertices;
  state.counters["tris"] = figures.triangles;
  const double bare_ms = median(bare.cpu);
  if (bare_ms > 0) {
    state.counters["bare_ms"] = bare_ms;
    state.counters["x_bare"] = cpu_ms / bare_ms;
  }
}

// The bare window alone: the demo frame every ratio refers to, or an
// empty frame.
void bare_case(benchmark::State& state, bool demo) {
  BareWindow& bare = bare_window();
  for (int n = 0; n < 30; ++n) bare.frame(demo);
  Series series, reference;
  for (auto _ : state) {
    const FrameTimes t = bare.frame(demo);
    series.add(t);
    state.SetIterationTime(t.cpu_ms / 1e3);
    reference.add(bare.frame(true));
  }
  const DrawFigures figures = draw_figures();
  report(state, series, figures, reference);
}

void page_case(benchmark::State& state, const tour::TourStop& stop) {
  BareWindow& bare = bare_window();
  for (int n = 0; n < 30; ++n) bare.frame(true);
  Workbench& w = workbench();
  w.open(stop);
  Series series, reference;
  DrawFigures figures;
  for (auto _ : state) {
    const FrameTimes t = w.frame_timed().first;
    figures = draw_figures();
    series.add(t);
    state.SetIterationTime(t.cpu_ms / 1e3);
    reference.add(bare.frame(true));
  }
  report(state, series, figures, reference);
  // The lists and commands the toolkit made, before the batching.
  state.counters["lists_in"] = g_batch.lists_before;
  state.counters["cmds_in"] = g_batch.commands_before;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--child=", 0) == 0) return run_child(a.substr(8));
  }
  {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    g_self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(argv[0]);
  }
  constexpr int kFrames = 200;
  for (const char* what : {"bare", "signed-in", "every-page"}) {
    benchmark::RegisterBenchmark((std::string("BM_Memory/") + what).c_str(), memory_case, std::string(what))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_Frame/bare-demo", bare_case, true)
      ->UseManualTime()
      ->Iterations(kFrames)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Frame/bare-empty", bare_case, false)
      ->UseManualTime()
      ->Iterations(kFrames)
      ->Unit(benchmark::kMicrosecond);
  for (const tour::TourStop& stop : tour::all_tour_stops()) {
    benchmark::RegisterBenchmark(("BM_Frame/" + stop.name).c_str(), page_case, stop)
        ->UseManualTime()
        ->Iterations(kFrames)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
