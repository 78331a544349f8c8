// What a user waits for in the real window, measured from outside: the
// workbench program runs as a fresh child process per run, driven through
// the X server with xdotool like a user (the pointer keeps moving, the
// password is typed key by key, the navigation is clicked), beside a bare
// Dear ImGui window (one CJK size loaded the ordinary way, the demo window)
// started the same way in the same run. Both write QORV_FRAME_LOG, a line
// per frame with its time on the shared monotonic clock.
//
// Figures per run, and medians over the runs:
//   first_frame_ms  exec → the first frame on screen (bare: the same)
//   full_size_ms    exec → the first frame on screen whose every text is at
//                   its own size
//   gap_*_ms        the longest wait between two frames on screen during
//                   start-up, sign-in and the first visit of every page
//   sign_in_ms      the sign-in click → the first frame with the loaded data
//   floor_ms        integrity check plus one read of every saved-plan row, in
//                   a child of its own just before (sign_in / floor: ratio)
//   backspaces      of 30 BackSpaces typed in one burst into the password
//                   field (12 ms apart, as xdotool types), how many reached
//                   it (from the frame log's text length; "-" for a program
//                   that does not log it)
//   burst_ms        the burst's last key → the screen settled
//   answer_ms       a data-agent template click → the answer on screen (the
//                   last change of the picture while the pointer rests):
//                   the first question asked as soon as the data is shown,
//                   then two more after every page was visited
//   reply_ms        the first question's click → the first frame on screen
//                   showing its reply
//   gap_ans_ms      the longest wait between two frames on screen from that
//                   click until that frame
//   rss_mib         resident memory after visiting every page (bare: after
//                   its frames), and its ratio to the bare window's
//   delete_ms       the newest plan's deletion confirmed, the pointer moving:
//                   the click → the first frame whose list has changed
//   gap_del_ms      the longest wait between two frames on screen meanwhile
//                   ("-" for a program that does not log its list size)
//
// Goals: full_size_ms at most the bare window's first_frame_ms; every gap at
// most 100 ms (gap_del_ms included); 30 of 30 BackSpaces in every burst; sign_in_ms at most 0.3 s at 50 plans and at
// most 2 × the floor at 10,000; answer_ms at most 0.3 s at 10,000 plans; rss at most 1.3 × the bare window's.
//
// Run from the build tree under a virtual display with the window at the
// top-left corner (the click positions are those of a 1360 × 840 window):
//   cmake --build build --target window_latency qorv-desk-tax-planner
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/window_latency
//       --program build/src/main/qorv-desk-tax-planner [--runs 5] [--plans 50,10000] [--keep DIR]
// (--keep: the data folders are made in DIR once and used again later; a
// second --program is run right after the first in every run, to compare
// two builds on the same machine; with --keep every run's frame log is kept
// in DIR/logs.)
//
// With --snapshots the harness instead runs, at the largest --plans count and
// each in a fresh program, what a change's database snapshot must not break
// (run it under tools/dev.sh's in_keyring_session, as the migration stores
// a token; under taskset for fewer cores; --scenario NAME picks some):
//   answer     a data-agent question whose loopback model answers inside a
//              deletion's copy: the deletion's wait and longest gap, the
//              answer's rows and messages shown, screenshots;
//   save       "保存当前方案" clicked during a deletion's copy: the same
//              figures, screenshots of the status line during and after;
//   lock       a lock 0.3 s after a deletion's confirmation, then the
//              sign-in again: the longest gap, partial files left, the
//              plans, a screenshot of the next sign-in's status line;
//   quit       the program ended (SIGTERM) 0.3 s after the confirmation:
//              how long it took, its status, error reports, partial files;
//   migration  the endpoint migration of a legacy plain-text token: its
//              steps as the folder shows them, the longest gap, the files
//              holding the token;
//   kill       the same migration killed while its snapshot is being
//              cleared: the partial files before and after the next
//              opening, whether the snapshot opens and holds the token.
//
// [SECTION] Processes and clocks
// [SECTION] The pointer and the keyboard
// [SECTION] Frame logs
// [SECTION] The bare window
// [SECTION] Data folders
// [SECTION] One run of the workbench
// [SECTION] Report
// [SECTION] Snapshot scenarios
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fcntl.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "archive_fixture.h"
#include "bare_font.h"
#include "db/provision.h"
#include "db/sqlite.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_log.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "support/fake_chat_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using app::steady_ns;

constexpr const char kPassword[] = "Bench-Passw0rd";

// [SECTION] Processes and clocks

double ms_between(std::int64_t from_ns, std::int64_t to_ns) { return static_cast<double>(to_ns - from_ns) / 1e6; }

void sleep_ms(double ms) { std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms)); }

// Starts `argv` with `extra_env` added to ours; its output goes to `output`
// (or nowhere). The pid, or -1.
pid_t start_child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                  const std::string& output = "/dev/null") {
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('=') + 1);
    const bool replaced =
        std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& x) { return x.rfind(key, 0) == 0; });
    if (!replaced) env_text.push_back(entry);
  }
  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for `pid`; its exit status, or -1.
int wait_for(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks `pid` to end (as the window manager would) and waits; killed after 10 s.
void end_child(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    sleep_ms(10);
  }
  kill(pid, SIGKILL);
  wait_for(pid);
}

// Resident memory of `pid` in MiB (VmRSS), or 0.
double resident_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0.0;
}

// [SECTION] The pointer and the keyboard

struct Point {
  int x, y;
};

bool xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = start_child(argv, {});
  return pid > 0 && wait_for(pid) == 0;
}

// Keeps the pointer moving, as a hand on the mouse does: to and fro over an
// empty part of the navigation panel, or in small steps around a target it
// is to click (the steps stay inside the target).
class PointerMover {
 public:
  PointerMover() = default;
  ~PointerMover() { pause(); }
  void resume() {
    if (thread_.joinable()) return;
    running_ = true;
    thread_ = std::thread([this] {
      for (int step = 0; running_; ++step) {
        const int target = target_.load();
        int x = 90 + (step % 20) * 4, y = 640 + (step % 7) * 6;
        if (target >= 0) {
          x = (target >> 16) + (step % 2 ? 2 : -2);
          y = (target & 0xFFFF) + (step % 4 < 2 ? 1 : -1);
        }
        xdotool({"mousemove", std::to_string(x), std::to_string(y)});
        sleep_ms(20);
      }
    });
  }
  void pause() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  // Around (x, y) from now on; a negative x: back to the empty part.
  void aim(int x, int y) { target_ = x < 0 ? -1 : (x << 16) | y; }

 private:
  std::atomic<bool> running_{false};
  std::atomic<int> target_{-1};
  std::thread thread_;
};

// Where the pointer is, or nothing.
std::optional<Point> pointer_location() {
  const std::string out = "/tmp/qorv-window-latency-pointer-" + std::to_string(getpid());
  const pid_t pid = start_child({"xdotool", "getmouselocation", "--shell"}, {}, out);
  const bool ok = pid > 0 && wait_for(pid) == 0;
  Point p{-1, -1};
  {
    std::ifstream in(out);
    for (std::string line; ok && std::getline(in, line);) {
      if (line.rfind("X=", 0) == 0) p.x = std::atoi(line.c_str() + 2);
      if (line.rfind("Y=", 0) == 0) p.y = std::atoi(line.c_str() + 2);
    }
  }
  std::remove(out.c_str());
  if (p.x < 0 || p.y < 0) return std::nullopt;
  return p;
}

// How far the window's content stands below where the click positions
// below assume it; see measure_page_offset().
int g_page_dy = 0;

// When the screenshots held the X server: a frame's swap waits for it, so
// a gap across one is the harness's own and is not counted.
std::vector<std::pair<std::int64_t, std::int64_t>> g_screenshots;

void screenshot(const fs::path& file) {
  const std::int64_t from = steady_ns();
  const pid_t pid = start_child({"import", "-window", "root", file.string()}, {});
  if (pid > 0) wait_for(pid);
  g_screenshots.emplace_back(from, steady_ns());
}

// Sets g_page_dy from the screen: the navigation panel's top border stands
// at y 8 with nothing above the pages, lower by what stands above them (the
// running-jobs strip or the room kept for it, the fault banners).
void measure_page_offset() {
  const std::string stem = "/tmp/qorv-window-latency-offset-" + std::to_string(getpid());
  const fs::path shot = stem + ".png", column = stem + ".txt";
  screenshot(shot);
  const pid_t pid =
      start_child({"convert", shot.string(), "-crop", "1x240+30+0", "-depth", "8", "txt:-"}, {}, column.string());
  if (pid > 0) wait_for(pid);
  std::ifstream in(column);
  g_page_dy = 0;
  for (std::string line; std::getline(in, line);) {
    int x = 0, y = 0, r = 0, g = 0, b = 0;
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d)", &x, &y, &r, &g, &b) == 5 && r == 214 && g == 225 && b == 220) {
      g_page_dy = y - 8;
      break;
    }
  }
  fs::remove(column);
  fs::remove(shot);
}

// A click at (x, y) with the pointer moving there first and on around it
// meanwhile; the time just before the button goes down.
std::int64_t click_at(PointerMover& mover, int x, int y) {
  y += g_page_dy;
  mover.aim(x, y);
  // The mover's steps are processes of their own, slow to start under load:
  // the click waits until the pointer is on its target (3 s at most).
  for (int i = 0; i < 60; ++i) {
    const std::optional<Point> at = pointer_location();
    if (at && std::abs(at->x - x) <= 4 && std::abs(at->y - y) <= 4) break;
    sleep_ms(50);
  }
  sleep_ms(100);  // a hand reaches its target and pauses on it
  const std::int64_t at = steady_ns();
  xdotool({"click", "1"});
  mover.aim(-1, -1);
  return at;
}

// A click with the pointer resting on (x, y) before and after.
std::int64_t click_still(int x, int y) {
  xdotool({"mousemove", std::to_string(x), std::to_string(y + g_page_dy)});
  sleep_ms(100);
  const std::int64_t at = steady_ns();
  xdotool({"click", "1"});
  return at;
}

// [SECTION] Frame logs

struct Frame {
  std::int64_t t = 0;
  std::uint64_t digest = 0;
  bool held = false, stand_in = false, signed_in = false, loading = false, jobs = false, font_held = false;
  bool unsettled = false;
  int page = 0;
  std::size_t agent = 0;
  // Characters in the text field being edited (-1: none); -2: not logged.
  int text = -2;
  // The saved plans the state holds; -1: not logged.
  long plans = -1;
};

std::vector<Frame> read_frames(const fs::path& log) {
  std::vector<Frame> out;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    Frame f;
    int held = 0, stand_in = 0, signed_in = 0, loading = 0, jobs = 0;
    if (std::sscanf(line.c_str(),
                    "frame t=%" SCNd64 " digest=%" SCNx64
                    " held=%d stand_in=%d signed_in=%d loading=%d page=%d agent=%zu jobs=%d",
                    &f.t, &f.digest, &held, &stand_in, &signed_in, &loading, &f.page, &f.agent, &jobs) == 9) {
      f.held = held;
      f.stand_in = stand_in;
      f.signed_in = signed_in;
      f.loading = loading;
      f.jobs = jobs;
      f.font_held = line.find(" font_held=1") != std::string::npos;
      f.unsettled = line.find(" unsettled=1") != std::string::npos;
      if (const std::size_t at = line.find(" text="); at != std::string::npos)
        f.text = std::atoi(line.c_str() + at + 6);
      if (const std::size_t at = line.find(" plans="); at != std::string::npos)
        f.plans = std::atol(line.c_str() + at + 7);
      out.push_back(f);
    }
  }
  return out;
}

// The frames on screen (not held).
std::vector<Frame> on_screen_only(const std::vector<Frame>& frames) {
  std::vector<Frame> out;
  std::copy_if(frames.begin(), frames.end(), std::back_inserter(out), [](const Frame& f) { return !f.held; });
  return out;
}

// Waits until a frame satisfying `want` is in the log (30 s at most); its time.
template <typename Want>
std::optional<std::int64_t> await_frame(const fs::path& log, Want want, double timeout_ms = 30000) {
  const std::int64_t until = steady_ns() + static_cast<std::int64_t>(timeout_ms * 1e6);
  while (steady_ns() < until) {
    for (const Frame& f : read_frames(log)) {
      if (want(f)) return f.t;
    }
    sleep_ms(5);
  }
  return std::nullopt;
}

// The longest wait between two frames on screen within [from, to], counting
// the wait from `from` to the first frame after it.
double longest_gap_ms(const std::vector<Frame>& frames, std::int64_t from, std::int64_t to) {
  double gap = 0;
  std::int64_t last = from;
  for (const Frame& f : on_screen_only(frames)) {
    if (f.t < from) continue;
    if (f.t > to) break;
    const bool across_a_screenshot = std::any_of(g_screenshots.begin(), g_screenshots.end(), [&](const auto& shot) {
      return shot.first < f.t && shot.second > last;
    });
    if (!across_a_screenshot) gap = std::max(gap, ms_between(last, f.t));
    last = f.t;
  }
  return std::max(gap, ms_between(last, to));
}

// [SECTION] The bare window

std::atomic<bool> g_bare_quit{false};

// A plain Dear ImGui program: the face of the workbench's body text loaded
// the ordinary way at one size with the common simplified set, the stock
// style and the demo window in every frame, a frame whenever events come.
int run_bare() {
  signal(SIGTERM, [](int) { g_bare_quit = true; });
  std::unique_ptr<app::FrameLog> log = app::FrameLog::from_environment();
  if (!glfwInit()) return 2;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1360, 840, "bare", nullptr, nullptr);
  if (!window) return 2;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  bench_support::add_bare_font(*io.Fonts);
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  while (!glfwWindowShouldClose(window) && !g_bare_quit) {
    glfwWaitEventsTimeout(0.5);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::ShowDemoWindow();
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    if (log) log->frame(*ImGui::GetDrawData(), app::FrameFacts{});
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

struct BareRun {
  double first_frame_ms = 0, gap_ms = 0, rss_mib = 0;
};

std::optional<BareRun> bare_run(const std::string& self, const fs::path& scratch) {
  const fs::path log = scratch / "bare.log";
  fs::remove(log);
  PointerMover mover;
  mover.resume();
  const std::int64_t exec = steady_ns();
  const pid_t pid = start_child({self, "--bare"}, {"QORV_FRAME_LOG=" + log.string()});
  if (pid < 0) return std::nullopt;
  const std::optional<std::int64_t> first = await_frame(log, [](const Frame&) { return true; });
  if (!first) {
    end_child(pid);
    return std::nullopt;
  }
  sleep_ms(2500);
  BareRun r;
  r.rss_mib = resident_mib(pid);
  const std::int64_t now = steady_ns();
  mover.pause();
  end_child(pid);
  r.first_frame_ms = ms_between(exec, *first);
  r.gap_ms = longest_gap_ms(read_frames(log), *first, now);
  return r;
}

// [SECTION] Data folders

// The data folder under `home`, as the program computes it.
fs::path data_folder_of(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  return app::resolve_db_path().parent_path();
}

// A home folder whose data folder holds the provisioned database with
// `plans` saved plans, the account (admin / kPassword) and the light theme.
std::optional<fs::path> make_home(const fs::path& scratch, std::size_t plans) {
  const fs::path home = scratch / ("home-" + std::to_string(plans));
  fs::remove_all(home);
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  const fs::path db_path = app::resolve_db_path();
  const fs::path folder = db_path.parent_path();
  fs::create_directories(folder);
  if (!db::provision_database(db_path.string()).ok()) return std::nullopt;
  {
    auto database = db::AppDatabase::open_or_init_resilient(db_path.string());
    if (!database.ok() || !bench_support::save_plans(*database, 0, plans)) return std::nullopt;
  }
  // The account file as the program makes it, with the default clock.
  if (!app::open_local_account(folder, app::AppEnvironment{}.clock)->setup("admin", kPassword).ok())
    return std::nullopt;
  std::ofstream(folder / "ui_preferences.json") << R"({"version":1,"theme":"light"})";
  return home;
}

// `--floor HOME`: the floor on that home's database; prints its milliseconds.
int run_floor(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  const std::string path = app::resolve_db_path().string();
  const std::int64_t started = steady_ns();
  if (!bench_support::integrity_check_and_plain_read(path).empty()) return 1;
  std::printf("%.3f\n", ms_between(started, steady_ns()));
  return 0;
}

std::optional<double> floor_run(const std::string& self, const fs::path& home, const fs::path& scratch) {
  const fs::path out = scratch / "floor.txt";
  fs::remove(out);
  const pid_t pid = start_child({self, "--floor", home.string()}, {}, out.string());
  if (pid < 0 || wait_for(pid) != 0) return std::nullopt;
  double ms = 0;
  std::ifstream in(out);
  if (!(in >> ms)) return std::nullopt;
  return ms;
}

// [SECTION] One run of the workbench

// Click positions in a 1360 × 840 window at the top-left corner.
constexpr Point kPasswordField{680, 432};
// The BackSpace burst: the characters typed first and the keys.
constexpr int kBurstFill = 40;
constexpr int kBurstKeys = 30;
constexpr Point kSignInButton{680, 488};
struct NavEntry {
  const char* name;
  Point at;
};
// Every page of the navigation but the dashboard, which sign-in shows.
constexpr NavEntry kPages[] = {
    {"data-agent", {100, 161}}, {"builder", {100, 210}},  {"results", {100, 258}},  {"ai-hub", {100, 306}},
    {"entities", {100, 372}},   {"projects", {100, 420}}, {"archives", {100, 468}}, {"settings", {100, 533}},
};
constexpr Point kDataAgentNav{100, 161};
constexpr Point kArchiveTemplate{819, 212};
// The archives page: where its wheel scrolls, the full list's header, and
// (scrolled 10 steps twice around opening it) the first card's deletion
// and its confirmation.
constexpr Point kArchivesNav{100, 468};
constexpr Point kArchivesWheel{960, 560};
constexpr Point kOpenFullList{398, 714};
constexpr Point kDeleteFirst{430, 158};
constexpr Point kConfirmDelete{660, 158};

struct WorkbenchRun {
  double first_frame_ms = 0, full_size_ms = 0;
  double gap_start_ms = 0, gap_sign_in_ms = 0, gap_pages_ms = 0;
  std::string worst_page;
  double sign_in_ms = 0, floor_ms = 0;
  // BackSpaces that reached the field (-1: not known) and the burst's wait.
  int backspaces = -1;
  double burst_ms = 0;
  double first_answer_ms = 0, first_reply_ms = 0, gap_answer_ms = 0;
  double answer_ms[2] = {0, 0};
  double rss_mib = 0;
  // -1: the program does not log its list size.
  double delete_ms = -1, gap_del_ms = -1;
  int held_frames = 0, stand_in_frames = 0;
  // Frames shown while their layout was still settling.
  int unsettled_shown = 0;
};

// Clicks the navigation entry at `at` until the frame log shows another
// page (a press the window drops, as it does just after the page moved, is
// made again; 5 tries). Whether the page changed.
bool navigate(PointerMover& mover, const fs::path& log, Point at) {
  const std::vector<Frame> frames = read_frames(log);
  const int from = frames.empty() ? -1 : frames.back().page;
  measure_page_offset();
  for (int i = 0; i < 5; ++i) {
    std::int64_t clicked = 0;
    if (i == 0) {
      clicked = click_at(mover, at.x, at.y);
    } else {
      // The pointer rests first, so the page holds still under it.
      mover.pause();
      xdotool({"mousemove", std::to_string(at.x), std::to_string(at.y + g_page_dy)});
      sleep_ms(1200);
      clicked = steady_ns();
      xdotool({"click", "1"});
      mover.resume();
    }
    if (await_frame(
            log, [&](const Frame& f) { return f.t > clicked && !f.held && f.page != from; }, 1000)) {
      // Another page may end what was kept above the last one.
      sleep_ms(300);
      measure_page_offset();
      return true;
    }
  }
  return false;
}

// What stands at the window's foot, and a page scrolled to its end, stay
// where they are whatever stands above the pages: no offset for their
// positions while this lives.
class FromTheFoot {
 public:
  FromTheFoot() : kept_(std::exchange(g_page_dy, 0)) {}
  ~FromTheFoot() { g_page_dy = kept_; }
  FromTheFoot(const FromTheFoot&) = delete;
  FromTheFoot& operator=(const FromTheFoot&) = delete;

 private:
  int kept_;
};

// Opens the archives page's full list and clicks its first card's deletion,
// so its inline confirmation waits at kConfirmDelete (on the page scrolled
// to its end); the pointer moves on.
void arm_first_deletion(PointerMover& mover, const fs::path& log) {
  mover.resume();
  navigate(mover, log, kArchivesNav);
  sleep_ms(1500);
  mover.pause();
  const FromTheFoot scrolled;
  auto scroll = [] {
    xdotool({"mousemove", std::to_string(kArchivesWheel.x), std::to_string(kArchivesWheel.y)});
    for (int i = 0; i < 10; ++i) {
      xdotool({"click", "5"});
      sleep_ms(50);
    }
    sleep_ms(700);
  };
  scroll();
  click_still(kOpenFullList.x, kOpenFullList.y);
  sleep_ms(700);
  scroll();
  mover.resume();
  click_at(mover, kDeleteFirst.x, kDeleteFirst.y);
  sleep_ms(700);
}

// Confirms the deletion arm_first_deletion asked for; the click's time.
std::int64_t confirm_deletion(PointerMover& mover) {
  const FromTheFoot scrolled;
  return click_at(mover, kConfirmDelete.x, kConfirmDelete.y);
}

// The last frame within [from, from + window_ms] whose picture differs from
// the one before it: when the screen settled.
std::int64_t settled_at(const std::vector<Frame>& frames, std::int64_t from, double window_ms) {
  const std::vector<Frame> on_screen = on_screen_only(frames);
  std::int64_t last = from;
  for (std::size_t i = 1; i < on_screen.size(); ++i) {
    const Frame& f = on_screen[i];
    if (f.t <= from) continue;
    if (ms_between(from, f.t) > window_ms) break;
    if (f.digest != on_screen[i - 1].digest) last = f.t;
  }
  return last;
}

std::optional<WorkbenchRun> workbench_run(const std::string& program, const fs::path& home, const fs::path& scratch,
                                          double floor_ms) {
  const fs::path log = scratch / "workbench.log";
  fs::remove(log);
  WorkbenchRun r;
  r.floor_ms = floor_ms;
  PointerMover mover;
  mover.resume();
  const std::int64_t exec = steady_ns();
  const pid_t pid = start_child({program}, {"HOME=" + home.string(), "QORV_FRAME_LOG=" + log.string()},
                                (scratch / "workbench.out").string());
  if (pid < 0) return std::nullopt;
  auto fail = [&](const char* why) -> std::optional<WorkbenchRun> {
    std::fprintf(stderr, "workbench run failed: %s (screen in %s)\n", why, (scratch / "failed.png").c_str());
    screenshot(scratch / "failed.png");
    mover.pause();
    end_child(pid);
    return std::nullopt;
  };
  const std::optional<std::int64_t> first = await_frame(log, [](const Frame& f) { return !f.held; });
  if (!first) return fail("no frame");
  const std::optional<std::int64_t> full = await_frame(log, [](const Frame& f) { return !f.held && !f.stand_in; });
  if (!full) return fail("no frame at full size");
  r.first_frame_ms = ms_between(exec, *first);
  r.full_size_ms = ms_between(exec, *full);

  // A user reads the screen, then types the password.
  sleep_ms(1500);
  const std::int64_t typing = steady_ns();
  click_at(mover, kPasswordField.x, kPasswordField.y);
  mover.pause();
  // A burst of BackSpaces into 40 characters, then the field cleared.
  xdotool({"type", "--delay", "30", std::string(kBurstFill, 'x')});
  await_frame(
      log, [](const Frame& f) { return !f.held && (f.text == kBurstFill || f.text == -2); }, 5000);
  std::vector<std::string> burst{"key", "--delay", "12"};
  burst.insert(burst.end(), kBurstKeys, "BackSpace");
  xdotool(burst);
  const std::int64_t burst_sent = steady_ns();
  await_frame(
      log, [](const Frame& f) { return !f.held && f.text == kBurstFill - kBurstKeys; }, 10000);
  sleep_ms(1500);
  const std::vector<Frame> after_burst = read_frames(log);
  r.burst_ms = ms_between(burst_sent, std::max(burst_sent, settled_at(after_burst, burst_sent, 10000)));
  const std::vector<Frame> shown = on_screen_only(after_burst);
  if (!shown.empty() && shown.back().text >= 0) r.backspaces = kBurstFill - shown.back().text;
  xdotool({"key", "ctrl+a", "BackSpace"});
  sleep_ms(300);
  xdotool({"type", "--delay", "90", kPassword});
  mover.resume();
  sleep_ms(300);
  const std::int64_t clicked = click_at(mover, kSignInButton.x, kSignInButton.y);
  std::ofstream(log, std::ios::app) << "harness-sign-in-click t=" << clicked << "\n";
  r.gap_start_ms = longest_gap_ms(read_frames(log), *first, typing);
  const std::optional<std::int64_t> loaded =
      await_frame(log, [&](const Frame& f) { return f.t > clicked && !f.held && f.signed_in && !f.loading; });
  if (!loaded) return fail("not signed in");
  r.sign_in_ms = ms_between(clicked, *loaded);

  // A template clicked on the data-agent page; the time until the answer on
  // screen has settled.
  // The first frame showing the reply and the longest gap until it go to
  // `reply`, when asked for.
  struct Reply {
    double ms = 0, gap_ms = 0;
  };
  auto ask = [&](Reply* reply = nullptr) -> std::optional<double> {
    const std::size_t before = read_frames(log).empty() ? 0 : read_frames(log).back().agent;
    const std::int64_t asked = click_still(kArchiveTemplate.x, kArchiveTemplate.y);
    const std::optional<std::int64_t> replied =
        await_frame(log, [&](const Frame& f) { return f.t > asked && !f.held && f.agent >= before + 2 && !f.jobs; });
    if (!replied) return std::nullopt;
    sleep_ms(1500);
    const std::vector<Frame> frames = read_frames(log);
    if (reply) *reply = {ms_between(asked, *replied), longest_gap_ms(frames, asked, *replied)};
    return ms_between(asked, settled_at(frames, asked, 1500));
  };
  // The first question as soon as the data is shown: straight to the page.
  // (The gaps of sign-in are those until then, the pointer moving.)
  click_at(mover, kDataAgentNav.x, kDataAgentNav.y);
  sleep_ms(250);
  r.gap_sign_in_ms = longest_gap_ms(read_frames(log), clicked, steady_ns());
  mover.pause();
  // What stands above the page since the sign-in (see measure_page_offset).
  sleep_ms(300);
  measure_page_offset();
  Reply first_reply;
  const std::optional<double> first_answer = ask(&first_reply);
  if (!first_answer) return fail("no first answer");
  r.first_answer_ms = *first_answer;
  r.first_reply_ms = first_reply.ms;
  r.gap_answer_ms = first_reply.gap_ms;
  mover.resume();

  // The first visit of every page.
  for (const NavEntry& page : kPages) {
    const std::int64_t at = click_at(mover, page.at.x, page.at.y);
    sleep_ms(1500);
    const double gap = longest_gap_ms(read_frames(log), at, steady_ns());
    if (gap > r.gap_pages_ms) {
      r.gap_pages_ms = gap;
      r.worst_page = page.name;
    }
  }
  r.rss_mib = resident_mib(pid);

  // Two more data-agent answers, the pointer resting.
  mover.pause();
  click_still(kDataAgentNav.x, kDataAgentNav.y);
  sleep_ms(1000);
  for (double& answer : r.answer_ms) {
    const std::optional<double> ms = ask();
    if (!ms) return fail("no answer");
    answer = *ms;
  }

  // The newest plan deleted through its inline confirmation.
  arm_first_deletion(mover, log);
  const std::vector<Frame> before_delete = read_frames(log);
  const long listed = before_delete.empty() ? -1 : before_delete.back().plans;
  const std::int64_t confirmed = confirm_deletion(mover);
  if (listed >= 0) {
    const std::optional<std::int64_t> shown =
        await_frame(log, [&](const Frame& f) { return f.t > confirmed && !f.held && f.plans != listed; });
    if (!shown) return fail("the list never changed after the deletion");
    r.delete_ms = ms_between(confirmed, *shown);
    r.gap_del_ms = longest_gap_ms(read_frames(log), confirmed, *shown);
  }
  sleep_ms(500);
  mover.pause();
  end_child(pid);
  for (const Frame& f : read_frames(log)) {
    r.held_frames += f.font_held;
    r.stand_in_frames += f.stand_in;
    r.unsettled_shown += f.unsettled && !f.held;
  }
  return r;
}

// [SECTION] Report

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Copies the prepared home to the run's own, on disk as a user's files are
// (the program's first write does not wait for the copy to be written back).
fs::path fresh_home(const fs::path& prepared, const fs::path& scratch) {
  fs::path home = scratch / "run-home";
  fs::remove_all(home);
  fs::copy(prepared, home, fs::copy_options::recursive);
  ::sync();
  return home;
}

// "-" for a figure not measured.
std::string figure(double ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

int run_rounds(const std::string& self, const std::vector<std::string>& programs, int runs,
               const std::vector<std::size_t>& plan_counts, const std::string& keep) {
  char scratch_template[] = "/tmp/qorv-window-latency-XXXXXX";
  if (keep.empty() && !mkdtemp(scratch_template)) return 2;
  const fs::path scratch = keep.empty() ? fs::path(scratch_template) : fs::path(keep);
  fs::create_directories(scratch);
  std::map<std::size_t, fs::path> homes;
  for (std::size_t plans : plan_counts) {
    const fs::path kept = scratch / ("home-" + std::to_string(plans));
    if (!keep.empty() && fs::exists(data_folder_of(kept) / "ready")) {
      homes[plans] = kept;
      continue;
    }
    std::fprintf(stderr, "preparing %zu saved plans...\n", plans);
    const std::optional<fs::path> home = make_home(scratch, plans);
    if (!home) {
      std::fprintf(stderr, "could not prepare the data folder\n");
      return 2;
    }
    homes[plans] = *home;
    std::ofstream(data_folder_of(*home) / "ready");
  }
  for (std::size_t i = 0; i < programs.size(); ++i) std::printf("program %zu: %s\n", i + 1, programs[i].c_str());

  struct Row {
    std::vector<BareRun> bare;
    std::vector<WorkbenchRun> bench;
  };
  // By program and number of plans.
  std::map<std::pair<std::size_t, std::size_t>, Row> rows;
  std::printf(
      "%-4s %-6s %-4s %8s %8s %8s %8s %8s %9s %8s %8s %6s %8s %8s %8s %8s %8s %8s %7s %6s %5s %3s %8s %8s %8s\n",
      "prog", "plans", "run", "bare_ff", "first", "fullsize", "gap_st", "gap_in", "gap_pages", "sign_in", "floor",
      "ratio", "ans_0", "reply_0", "gap_ans", "ans_1", "ans_2", "rss", "x_bare", "f_held", "unset", "bs", "burst",
      "delete", "gap_del");
  for (int n = 0; n < runs; ++n) {
    for (std::size_t plans : plan_counts) {
      const std::optional<BareRun> bare = bare_run(self, scratch);
      for (std::size_t p = 0; p < programs.size(); ++p) {
        // Every run starts from the same files: a run adds conversations.
        const fs::path home = fresh_home(homes[plans], scratch);
        const std::optional<double> floor = floor_run(self, home, scratch);
        const std::optional<WorkbenchRun> bench =
            bare && floor ? workbench_run(programs[p], home, scratch, *floor) : std::nullopt;
        if (!bench) {
          std::fprintf(stderr, "run %d of program %zu at %zu plans failed\n", n + 1, p + 1, plans);
          continue;
        }
        Row& row = rows[{p, plans}];
        row.bare.push_back(*bare);
        row.bench.push_back(*bench);
        if (!keep.empty()) {
          const fs::path logs = scratch / "logs";
          fs::create_directories(logs);
          std::error_code ignored;
          fs::copy_file(scratch / "workbench.log",
                        logs / ("run" + std::to_string(n + 1) + "-program" + std::to_string(p + 1) + "-" +
                                std::to_string(plans) + ".log"),
                        fs::copy_options::overwrite_existing, ignored);
        }
        std::printf(
            "%-4zu %-6zu %-4d %8.1f %8.1f %8.1f %8.1f %8.1f %9.1f %8.1f %8.1f %6.2f %8.1f %8.1f %8.1f %8.1f %8.1f "
            "%8.1f %7.2f %6d %5d %3s %8.1f %8s %8s  "
            "%s\n",
            p + 1, plans, n + 1, bare->first_frame_ms, bench->first_frame_ms, bench->full_size_ms, bench->gap_start_ms,
            bench->gap_sign_in_ms, bench->gap_pages_ms, bench->sign_in_ms, bench->floor_ms,
            bench->sign_in_ms / bench->floor_ms, bench->first_answer_ms, bench->first_reply_ms, bench->gap_answer_ms,
            bench->answer_ms[0], bench->answer_ms[1], bench->rss_mib, bench->rss_mib / bare->rss_mib,
            bench->held_frames, bench->unsettled_shown,
            bench->backspaces < 0 ? "-" : std::to_string(bench->backspaces).c_str(), bench->burst_ms,
            figure(bench->delete_ms).c_str(), figure(bench->gap_del_ms).c_str(), bench->worst_page.c_str());
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nmedians (ms, MiB)\n");
  for (const auto& entry : rows) {
    // Named apart: clang before 16 cannot capture a structured binding.
    const auto& key = entry.first;
    const Row& row = entry.second;
    auto of = [&](auto field) {
      std::vector<double> v;
      for (const WorkbenchRun& b : row.bench) v.push_back(field(b));
      return median_of(v);
    };
    std::vector<double> bare_ff, bare_rss, ratio, x_bare, full_vs_bare;
    double worst_gap = 0;
    int font_holds = 0, unsettled = 0;
    // The fewest BackSpaces that arrived in a burst (-1: not known).
    int fewest_backspaces = -1;
    for (std::size_t i = 0; i < row.bench.size(); ++i) {
      const WorkbenchRun& b = row.bench[i];
      bare_ff.push_back(row.bare[i].first_frame_ms);
      bare_rss.push_back(row.bare[i].rss_mib);
      ratio.push_back(b.sign_in_ms / b.floor_ms);
      x_bare.push_back(b.rss_mib / row.bare[i].rss_mib);
      full_vs_bare.push_back(b.full_size_ms / row.bare[i].first_frame_ms);
      worst_gap = std::max({worst_gap, b.gap_start_ms, b.gap_sign_in_ms, b.gap_pages_ms, b.gap_del_ms});
      font_holds += b.held_frames;
      unsettled += b.unsettled_shown;
      if (b.backspaces >= 0 && (fewest_backspaces < 0 || b.backspaces < fewest_backspaces))
        fewest_backspaces = b.backspaces;
    }
    std::printf(
        "program %zu, %zu plans (%zu runs): bare first frame %.1f; full size %.1f (%.2f x bare); gaps start / sign-in "
        "/ pages %.1f / %.1f / %.1f, longest %.1f; frames held for fonts %d, unsettled shown %d; sign-in %.1f, floor "
        "%.1f, ratio %.2f; answers %.1f (first, at once; its reply shown %.1f, gap %.1f) / %.1f / %.1f; rss %.1f (bare "
        "%.1f, %.2f x); BackSpaces in "
        "the worst burst %s of %d, burst on screen %.1f; deletion %s, its longest gap %s\n",
        key.first + 1, key.second, row.bench.size(), median_of(bare_ff),
        of([](const WorkbenchRun& b) { return b.full_size_ms; }), median_of(full_vs_bare),
        of([](const WorkbenchRun& b) { return b.gap_start_ms; }),
        of([](const WorkbenchRun& b) { return b.gap_sign_in_ms; }),
        of([](const WorkbenchRun& b) { return b.gap_pages_ms; }), worst_gap, font_holds, unsettled,
        of([](const WorkbenchRun& b) { return b.sign_in_ms; }), of([](const WorkbenchRun& b) { return b.floor_ms; }),
        median_of(ratio), of([](const WorkbenchRun& b) { return b.first_answer_ms; }),
        of([](const WorkbenchRun& b) { return b.first_reply_ms; }),
        of([](const WorkbenchRun& b) { return b.gap_answer_ms; }),
        of([](const WorkbenchRun& b) { return b.answer_ms[0]; }),
        of([](const WorkbenchRun& b) { return b.answer_ms[1]; }), of([](const WorkbenchRun& b) { return b.rss_mib; }),
        median_of(bare_rss), median_of(x_bare), fewest_backspaces < 0 ? "-" : std::to_string(fewest_backspaces).c_str(),
        kBurstKeys, of([](const WorkbenchRun& b) { return b.burst_ms; }),
        figure(of([](const WorkbenchRun& b) { return b.delete_ms; })).c_str(),
        figure(of([](const WorkbenchRun& b) { return b.gap_del_ms; })).c_str());
  }
  std::error_code ignored;
  if (keep.empty()) fs::remove_all(scratch, ignored);
  return 0;
}

// [SECTION] Snapshot scenarios

// Click positions of the scenarios (1360 × 840 window).
constexpr Point kConsent{343, 127};
constexpr Point kResultsNav{100, 258};
constexpr Point kSavePlan{1301, 37};
constexpr Point kLock{340, 821};
// In the fault banner at the top, above what g_page_dy measures.
constexpr Point kMigrate{106, 74};
constexpr Point kDashboardNav{100, 110};
constexpr Point kSettingsNav{100, 533};
constexpr const char kLegacyToken[] = "sk-legacy-bench-0123456789";
// The model's answer waits this long; the deletion is confirmed so that it
// lands this far into the deletion's copy.
constexpr double kAnswerDelayMs = 15000;
constexpr double kAnswerIntoCopyMs = 1000;

fs::path database_of(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  return app::resolve_db_path();
}

bool run_sql_on(const fs::path& database, const std::string& sql) {
  auto conn = db::sql::Connection::open(database.string(), SQLITE_OPEN_READWRITE);
  return conn.ok() && conn->exec(sql.c_str()).ok();
}

// The first column of the first row of `sql`, or -1.
long long count_in(const fs::path& database, const std::string& sql) {
  auto conn = db::sql::Connection::open(database.string(), SQLITE_OPEN_READONLY);
  if (!conn.ok()) return -1;
  auto stmt = conn->prepare(sql);
  if (!stmt.ok()) return -1;
  auto row = stmt->step();
  if (!row.ok() || !*row) return -1;
  auto n = stmt->column_int64(0);
  return n.ok() ? *n : -1;
}

std::vector<std::string> names_in(const fs::path& folder, const std::string& part) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

// Files of `folder` whose bytes hold `text`.
std::vector<std::string> files_holding(const fs::path& folder, const std::string& text) {
  std::vector<std::string> holding;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.find(text) != std::string::npos) holding.push_back(entry.path().filename().string());
  }
  return holding;
}

// A program started on `home` and signed in, the pointer moving.
struct Session {
  pid_t pid = -1;
  fs::path log;
  PointerMover mover;
};

bool sign_in(Session& s) {
  click_at(s.mover, kPasswordField.x, kPasswordField.y);
  s.mover.pause();
  xdotool({"type", "--delay", "30", kPassword});
  s.mover.resume();
  const std::int64_t clicked = click_at(s.mover, kSignInButton.x, kSignInButton.y);
  return await_frame(
             s.log, [&](const Frame& f) { return f.t > clicked && !f.held && f.signed_in && !f.loading; }, 60000)
      .has_value();
}

bool start_session(Session& s, const std::string& program, const fs::path& home, const fs::path& scratch,
                   const std::string& name) {
  s.log = scratch / (name + ".log");
  fs::remove(s.log);
  s.mover.resume();
  s.pid = start_child({program}, {"HOME=" + home.string(), "QORV_FRAME_LOG=" + s.log.string()},
                      (scratch / (name + ".out")).string());
  if (s.pid < 0 || !await_frame(s.log, [](const Frame& f) { return !f.held && !f.stand_in; })) return false;
  sleep_ms(1500);
  g_page_dy = 0;
  if (!sign_in(s)) return false;
  sleep_ms(500);
  measure_page_offset();
  return true;
}

void end_session(Session& s) {
  s.mover.pause();
  if (s.pid > 0) end_child(s.pid);
  s.pid = -1;
}

long listed_plans(const fs::path& log) {
  const std::vector<Frame> frames = read_frames(log);
  return frames.empty() ? -1 : frames.back().plans;
}

// Signs in on `home` and arms the deletion of the newest plan; says so and
// ends the session when the program did not sign in. The plans listed then.
std::optional<long> armed_deletion(Session& s, const std::string& program, const fs::path& home,
                                   const fs::path& scratch, const std::string& name) {
  if (!start_session(s, program, home, scratch, name)) {
    std::printf("%s during deletion: the program did not sign in\n", name.c_str());
    end_session(s);
    return std::nullopt;
  }
  arm_first_deletion(s.mover, s.log);
  return listed_plans(s.log);
}

// 1. A model answer that arrives inside a deletion's copy. While the
// question runs, the running-jobs strip stands above the page.
void answer_during_deletion(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  testing_support::FakeChatServer server;
  server.set_default(
      testing_support::ScriptedReply::of(200, testing_support::chat_reply_body("归档复盘：模型答复已到达"))
          .after(std::chrono::milliseconds(static_cast<int>(kAnswerDelayMs))));
  const fs::path home = fresh_home(prepared, scratch);
  const fs::path database = database_of(home);
  run_sql_on(database, "UPDATE ai_model_endpoints SET payload_json = json_set(payload_json, '$.endpoint_url', '" +
                           server.base_url() + "') WHERE id IN (1, 2, 3)");
  Session s;
  // The deletion waits for its confirmation while the question is asked;
  // back on the archives page it stands where it was, below the strip.
  const std::optional<long> armed = armed_deletion(s, program, home, scratch, "answer");
  if (!armed) return;
  const long listed = *armed;
  navigate(s.mover, s.log, kDataAgentNav);
  sleep_ms(1000);
  s.mover.pause();
  click_still(kConsent.x, kConsent.y);
  sleep_ms(300);
  click_still(kArchiveTemplate.x, kArchiveTemplate.y);
  std::int64_t asked = 0;
  for (int i = 0; i < 2000 && asked == 0; ++i) {
    if (server.request_count() > 0) asked = steady_ns();
    sleep_ms(5);
  }
  if (asked == 0) {
    std::printf("answer during deletion: the model was never asked\n");
    return end_session(s);
  }
  s.mover.resume();
  navigate(s.mover, s.log, kArchivesNav);
  sleep_ms(1500);
  screenshot(scratch / "answer-armed.png");
  sleep_ms(std::max(0.0, kAnswerDelayMs - kAnswerIntoCopyMs - ms_between(asked, steady_ns())));
  const std::int64_t confirmed = confirm_deletion(s.mover);
  const std::optional<std::int64_t> shown = await_frame(
      s.log, [&](const Frame& f) { return f.t > confirmed && !f.held && f.plans != listed; }, 60000);
  sleep_ms(1000);
  const std::int64_t settled = steady_ns();
  const std::vector<Frame> frames = read_frames(s.log);
  const std::size_t messages = frames.empty() ? 0 : frames.back().agent;
  screenshot(scratch / "answer-after-deletion.png");
  // At rest the strip goes; the conversation, then.
  s.mover.pause();
  sleep_ms(1500);
  click_still(kDataAgentNav.x, kDataAgentNav.y);
  sleep_ms(1500);
  screenshot(scratch / "answer-conversation.png");
  end_session(s);
  std::printf(
      "answer during deletion: answer sent %.0f ms after the confirmation, the shorter list shown after %s ms; "
      "longest gap %s (until 1 s after); messages shown %zu, assistant rows %lld, plans %lld (listed %ld); "
      "screenshots answer-after-deletion.png, answer-conversation.png\n",
      ms_between(confirmed, asked) + kAnswerDelayMs, shown ? figure(ms_between(confirmed, *shown)).c_str() : "-",
      figure(longest_gap_ms(frames, confirmed, settled)).c_str(), messages,
      count_in(database, "SELECT COUNT(*) FROM agent_chat_messages WHERE role = 'assistant'"),
      count_in(database, "SELECT COUNT(*) FROM saved_planning_scenarios"), listed);
}

// 1b. "保存当前方案" clicked during a deletion's copy.
void save_during_deletion(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  const fs::path home = fresh_home(prepared, scratch);
  const fs::path database = database_of(home);
  Session s;
  const std::optional<long> armed = armed_deletion(s, program, home, scratch, "save");
  if (!armed) return;
  const long listed = *armed;
  const std::int64_t confirmed = confirm_deletion(s.mover);
  navigate(s.mover, s.log, kResultsNav);
  const std::int64_t saved = click_at(s.mover, kSavePlan.x, kSavePlan.y);
  sleep_ms(300);
  screenshot(scratch / "save-during-copy.png");
  const std::optional<std::int64_t> shown = await_frame(
      s.log, [&](const Frame& f) { return f.t > confirmed && !f.held && f.plans != listed; }, 60000);
  sleep_ms(1000);
  const std::int64_t settled = steady_ns();
  const std::vector<Frame> frames = read_frames(s.log);
  sleep_ms(1000);
  screenshot(scratch / "save-after-deletion.png");
  end_session(s);
  std::printf(
      "save during deletion: save clicked %.0f ms after the confirmation, the shorter list shown after %s ms; "
      "longest gap %s (until 1 s after); plans %lld (listed %ld); screenshots save-during-copy.png, "
      "save-after-deletion.png\n",
      ms_between(confirmed, saved), shown ? figure(ms_between(confirmed, *shown)).c_str() : "-",
      figure(longest_gap_ms(frames, confirmed, settled)).c_str(),
      count_in(database, "SELECT COUNT(*) FROM saved_planning_scenarios"), listed);
}

// 2. A lock 0.3 s after a deletion's confirmation, then the sign-in again.
void lock_during_deletion(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  const fs::path home = fresh_home(prepared, scratch);
  const fs::path database = database_of(home);
  Session s;
  const std::optional<long> armed = armed_deletion(s, program, home, scratch, "lock");
  if (!armed) return;
  const long listed = *armed;
  const std::int64_t confirmed = confirm_deletion(s.mover);
  sleep_ms(300);
  std::int64_t locked = 0;
  {
    const FromTheFoot foot;
    locked = click_at(s.mover, kLock.x, kLock.y);
  }
  sleep_ms(2000);
  const double gap = longest_gap_ms(read_frames(s.log), confirmed, steady_ns());
  const std::vector<std::string> partial = names_in(database.parent_path(), ".partial");
  g_page_dy = 0;
  const bool again = sign_in(s);
  sleep_ms(1500);
  screenshot(scratch / "next-sign-in.png");
  end_session(s);
  std::printf(
      "lock during deletion: locked %.0f ms after the confirmation, longest gap %s until 2 s after, partial files "
      "left %zu, signed in again %s, plans %lld of %ld; screenshot next-sign-in.png\n",
      ms_between(confirmed, locked), figure(gap).c_str(), partial.size(), again ? "yes" : "no",
      count_in(database, "SELECT COUNT(*) FROM saved_planning_scenarios"), listed);
}

// 2b. A quit (SIGTERM, as the window's close) 0.3 s after a deletion's
// confirmation: how long the exit takes, its status, what the program wrote
// to its error output (a sanitizer build reports there), partial files left.
void quit_during_deletion(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  const fs::path home = fresh_home(prepared, scratch);
  const fs::path database = database_of(home);
  fs::remove(scratch / "quit.out");
  Session s;
  const std::optional<long> armed = armed_deletion(s, program, home, scratch, "quit");
  if (!armed) return;
  const long listed = *armed;
  confirm_deletion(s.mover);
  sleep_ms(300);
  s.mover.pause();
  const std::int64_t asked = steady_ns();
  kill(s.pid, SIGTERM);
  int status = -1;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = waitpid(s.pid, &status, WNOHANG) == s.pid;
    if (!ended) sleep_ms(10);
  }
  const double took = ms_between(asked, steady_ns());
  if (!ended) end_child(s.pid);
  s.pid = -1;
  std::ifstream out(scratch / "quit.out");
  std::string line;
  std::size_t reports = 0;
  while (std::getline(out, line)) reports += line.find("ERROR: ") != std::string::npos ? 1 : 0;
  std::printf(
      "quit during deletion: ended %s after %.0f ms with status %d, error reports %zu, partial files left %zu, "
      "plans %lld of %ld\n",
      ended ? "by itself" : "only when killed", took, ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, reports,
      names_in(database.parent_path(), ".partial").size(),
      count_in(database, "SELECT COUNT(*) FROM saved_planning_scenarios"), listed);
}

// A home whose first endpoint holds a legacy plain-text token.
fs::path legacy_home(const fs::path& prepared, const fs::path& scratch) {
  fs::path home = fresh_home(prepared, scratch);
  run_sql_on(database_of(home), std::string("UPDATE ai_model_endpoints SET payload_json = json_set(payload_json, "
                                            "'$.auth_token', '") +
                                    kLegacyToken + "') WHERE id = 1");
  return home;
}

// The fault banner's migration button, once another page and back have
// ended what the sign-in kept above the banners.
std::int64_t click_migrate(Session& s) {
  navigate(s.mover, s.log, kSettingsNav);
  navigate(s.mover, s.log, kDashboardNav);
  sleep_ms(1000);
  const int below = g_page_dy;
  g_page_dy = 0;
  const std::int64_t clicked = click_at(s.mover, kMigrate.x, kMigrate.y);
  g_page_dy = below;
  return clicked;
}

// 3. The endpoint migration, its steps seen from the folder.
void migration(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  const fs::path home = legacy_home(prepared, scratch);
  const fs::path folder = database_of(home).parent_path();
  Session s;
  if (!start_session(s, program, home, scratch, "migration")) {
    std::printf("migration: the program did not sign in\n");
    return end_session(s);
  }
  const std::int64_t clicked = click_migrate(s);
  std::int64_t named = 0, clearing = 0, cleared = 0;
  const std::int64_t until = clicked + static_cast<std::int64_t>(40e9);
  while (steady_ns() < until && cleared == 0) {
    const auto snapshots = names_in(folder, ".before_endpoint_migration.");
    bool final_name = false, partial = false;
    for (const std::string& n : snapshots) {
      final_name = final_name || n.ends_with(".backup.sqlite3");
      partial = partial || n.ends_with(".backup.sqlite3.partial");
    }
    if (final_name && named == 0) named = steady_ns();
    if (final_name && partial && clearing == 0) clearing = steady_ns();
    if (clearing != 0 && !partial) cleared = steady_ns();
    sleep_ms(20);
  }
  sleep_ms(3000);
  const double gap = longest_gap_ms(read_frames(s.log), clicked, steady_ns());
  screenshot(scratch / "after-migration.png");
  end_session(s);
  const std::vector<std::string> holding = files_holding(folder, kLegacyToken);
  std::printf(
      "migration: snapshot named %s ms after the click, clearing from %s to %s ms, longest gap %s until 3 s after, "
      "files holding the token %zu; screenshot after-migration.png\n",
      named ? figure(ms_between(clicked, named)).c_str() : "-",
      clearing ? figure(ms_between(clicked, clearing)).c_str() : "-",
      cleared ? figure(ms_between(clicked, cleared)).c_str() : "-", figure(gap).c_str(), holding.size());
}

// 4. The migration killed while its snapshot's tokens are cleared.
void kill_during_clearing(const std::string& program, const fs::path& prepared, const fs::path& scratch) {
  const fs::path home = legacy_home(prepared, scratch);
  const fs::path database = database_of(home);
  const fs::path folder = database.parent_path();
  Session s;
  if (!start_session(s, program, home, scratch, "kill")) {
    std::printf("kill during clearing: the program did not sign in\n");
    return end_session(s);
  }
  const std::int64_t clicked = click_migrate(s);
  std::string snapshot;
  bool killed = false;
  const std::int64_t until = clicked + static_cast<std::int64_t>(40e9);
  while (steady_ns() < until && !killed) {
    for (const std::string& n : names_in(folder, ".before_endpoint_migration.")) {
      if (n.ends_with(".backup.sqlite3.partial") && fs::exists(folder / n.substr(0, n.size() - 8))) {
        kill(s.pid, SIGKILL);
        wait_for(s.pid);
        s.pid = -1;
        snapshot = (folder / n.substr(0, n.size() - 8)).string();
        killed = true;
        break;
      }
    }
    sleep_ms(2);
  }
  end_session(s);
  if (!killed) {
    std::printf("kill during clearing: the clearing was never seen\n");
    return;
  }
  // The next opening of the database removes the partial copy, never the snapshot.
  const std::size_t partial_before = names_in(folder, ".partial").size();
  const bool reopened = db::AppDatabase::open_or_init_resilient(database.string()).ok();
  const std::size_t partial_after = names_in(folder, ".partial").size();
  auto opened = db::AppDatabase::open_or_init_resilient(snapshot);
  bool token = false;
  if (opened.ok()) {
    auto rows = opened->load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY id");
    token = rows.ok() && !rows->empty() && rows->front().second.find(kLegacyToken) != std::string::npos;
  }
  std::printf(
      "kill during clearing: partial files %zu, after the next opening (%s) %zu; the snapshot %s, holds the token "
      "%s\n",
      partial_before, reopened ? "ok" : "failed", partial_after,
      opened.ok() ? "opens" : ("does not open: " + opened.error()).c_str(), token ? "yes" : "no");
}

int run_snapshot_scenarios(const std::string& program, std::size_t plans, const std::string& keep,
                           const std::vector<std::string>& only) {
  char scratch_template[] = "/tmp/qorv-window-latency-XXXXXX";
  if (keep.empty() && !mkdtemp(scratch_template)) return 2;
  const fs::path scratch = keep.empty() ? fs::path(scratch_template) : fs::path(keep);
  fs::create_directories(scratch);
  fs::path prepared = scratch / ("home-" + std::to_string(plans));
  if (!fs::exists(data_folder_of(prepared) / "ready")) {
    std::fprintf(stderr, "preparing %zu saved plans...\n", plans);
    const std::optional<fs::path> home = make_home(scratch, plans);
    if (!home) return 2;
    prepared = *home;
    std::ofstream(data_folder_of(prepared) / "ready");
  }
  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
  std::printf("snapshot scenarios at %zu plans, %d cores; screenshots in %s\n", plans, cores, scratch.c_str());
  using Scenario = void (*)(const std::string&, const fs::path&, const fs::path&);
  const std::pair<const char*, Scenario> scenarios[] = {
      {"answer", answer_during_deletion}, {"save", save_during_deletion}, {"lock", lock_during_deletion},
      {"quit", quit_during_deletion},     {"migration", migration},       {"kill", kill_during_clearing},
  };
  for (const auto& [name, scenario] : scenarios) {
    if (only.empty() || std::find(only.begin(), only.end(), name) != only.end()) scenario(program, prepared, scratch);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> programs;
  std::string keep;
  int runs = 5;
  std::vector<std::size_t> plans = {50, 10000};
  bool snapshots = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--bare") return run_bare();
    if (a == "--floor" && i + 1 < argc) return run_floor(argv[i + 1]);
    if (a == "--program" && i + 1 < argc) programs.push_back(fs::absolute(argv[++i]).string());
    if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    if (a == "--snapshots") snapshots = true;
    if (a == "--scenario" && i + 1 < argc) only.push_back(argv[++i]);
    if (a == "--plans" && i + 1 < argc) {
      plans.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) plans.push_back(std::stoul(item));
    }
  }
  if (programs.empty()) {
    std::fprintf(stderr,
                 "usage: window_latency --program PATH [--program PATH2] [--runs N] [--plans 50,10000] [--keep DIR] "
                 "[--snapshots [--scenario answer|save|lock|quit|migration|kill]...]\n");
    return 2;
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  if (snapshots) {
    return run_snapshot_scenarios(programs.front(), *std::max_element(plans.begin(), plans.end()), keep, only);
  }
  return run_rounds(self, programs, runs, plans, keep);
}
