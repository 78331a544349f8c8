// Sign-in and data-agent answers over a large archive, against a real
// database holding 50, 1,000 and 10,000 saved plans.
//
// BM_SignInFreshProcess: what a user waits for at start. Each run is a child
// process of its own (nothing warm is reused): it signs in, keeps a frame
// loop going at 60 frames a second until the lists are shown, and reports
// the time from the sign-in to that frame. Beside every sign-in child a
// floor child runs PRAGMA integrity_check plus one plain read of every
// saved-plan row on the same file. Counters (medians over the runs):
// sign_in_ms, floor_ms, ratio (of each sign-in to the floor run beside it; goal: at most
// 2), rss_MiB (resident size of the child after sign-in), floor_rss_MiB,
// longest_frame_gap_ms (the longest wait between two frames while loading),
// frames, and index_ms: from the sign-in until the data agent's index of
// the saved plans, read after the lists are shown, is there.
//
// BM_DataAgentAnswer: one question through the shell, from the submit to
// the reply shown (snapshot, the agent's turn on the local engine, storing
// the messages), over the signed-in state. Question 0 asks for a year and
// its archives, 1 lists the archives by year, 2 touches no archive.
//
// BM_FirstAnswerRightAfterSignIn: the same question 0, asked in the first
// frame that shows the lists after a sign-in in the background, while the
// agent's index of the saved plans is still read; until the reply is shown.
//
// BM_SignIn and BM_IntegrityCheckAndPlainRead are the same pair in the warm
// process (a reload after a lock). BM_PayloadsIntoFreshMemory shows the part
// of a sign-in the floor lacks: fresh memory for every payload.
//
// The files are built once per run in a temporary folder with the store's
// own save call (several feasible requests, every row with its own name,
// code and year); each larger file continues the smaller one. Files are warm
// in the page cache for every child.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive_fixture.h"
#include "db/app_database.h"
#include "db/provision.h"
#include "demo_request.h"
#include "domain/seeds.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "main/shell/services.h"
#include "planner/engine.h"
#include "support/signed_in_stand_ins.h"

namespace {

namespace fs = std::filesystem;
using bench_support::integrity_check_and_plain_read;
using bench_support::save_plans;

constexpr double kMiB = 1024.0 * 1024.0;

struct Archive {
  fs::path home;  // HOME of this file's data folder
  std::size_t plans = 0;
  double payload_bytes = 0.0;
};

// Removes the temporary folders when the program ends.
struct Archives {
  std::map<std::size_t, Archive> by_size;
  ~Archives() {
    std::error_code ignored;
    for (const auto& [_, a] : by_size) fs::remove_all(a.home, ignored);
  }
};

Archives& archives() {
  static Archives all;
  return all;
}

void use_home(const fs::path& home) { ::setenv("HOME", home.c_str(), 1); }

// In memory where the system has it: every save commits with an fsync, and
// the files are read warm from the page cache either way.
fs::path make_home() {
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "qorv-archive-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

double stored_payload_bytes(const fs::path& db_path) {
  sqlite3* handle = nullptr;
  double bytes = 0.0;
  if (sqlite3_open_v2(db_path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT TOTAL(LENGTH(CAST(payload_json AS BLOB))) FROM saved_planning_scenarios", -1,
                           &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      bytes = sqlite3_column_double(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return bytes;
}

// The database with `plans` saved plans, built on first use. An empty
// result (no home) when it could not be built.
const Archive& archive(std::size_t plans) {
  Archives& all = archives();
  if (auto it = all.by_size.find(plans); it != all.by_size.end()) return it->second;
  Archive a;
  a.plans = plans;
  a.home = make_home();
  if (!a.home.empty()) {
    use_home(a.home);
    const fs::path path = app::resolve_db_path();
    // Continue the largest smaller file instead of saving every row again.
    std::size_t have = 0;
    for (const auto& [n, smaller] : all.by_size) {
      if (n < plans && !smaller.home.empty()) {
        fs::create_directories(path.parent_path());
        fs::copy_file(smaller.home / fs::relative(path, a.home), path, fs::copy_options::overwrite_existing);
        have = n;
      }
    }
    bool built = have > 0 || db::provision_database(path.string()).ok();
    if (built && have < plans) {
      auto database = db::AppDatabase::open_or_init_resilient(path.string());
      built = database.ok() && save_plans(*database, have, plans);
    }
    if (built) {
      a.payload_bytes = stored_payload_bytes(path);
    } else {
      std::error_code ignored;
      fs::remove_all(a.home, ignored);
      a.home.clear();
    }
  }
  return all.by_size.emplace(plans, std::move(a)).first->second;
}

std::unique_ptr<app::QorvTaxPlannerApp> make_app(std::shared_ptr<app::JobSpawner> spawner = nullptr) {
  app::AppEnvironment env;
  if (spawner) {
    env.spawner = std::move(spawner);
    env.load_data_in_background = true;
  }
  env.services.open_account = [](const fs::path&) -> std::unique_ptr<app::LocalAccount> {
    return std::make_unique<test_support::SignedInAccount>();
  };
  auto credentials = std::make_shared<const test_support::NoCredentials>();
  env.services.open_store = [credentials](const fs::path& path) {
    return app::open_app_database_store(path, common::system_clock(), credentials);
  };
  return std::make_unique<app::QorvTaxPlannerApp>(std::move(env));
}

double resident_bytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// The resident growth of one sign-in to the file under `home`, from a heap
// with its free memory given back first.
double sign_in_growth(const fs::path& home) {
  use_home(home);
  auto a = make_app();
  ::malloc_trim(0);
  const double before = resident_bytes();
  a->open_business_data();
  const double after = resident_bytes();
  return after - before;
}

bool ready(benchmark::State& state, const Archive& a) {
  if (a.home.empty()) {
    state.SkipWithError("the archive could not be built");
    return false;
  }
  return true;
}

void BM_SignIn(benchmark::State& state) {
  const Archive& fresh = archive(0);
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, fresh) || !ready(state, a)) return;
  const double fresh_growth = sign_in_growth(fresh.home);
  const double growth = sign_in_growth(a.home);

  use_home(a.home);
  auto shell = make_app();
  shell->open_business_data();
  if (shell->db_fault_message || shell->saved_plans.size() != a.plans) {
    state.SkipWithError(shell->db_fault_message.value_or("the saved plans did not load").c_str());
    return;
  }
  // Sign-in starts from a locked state: the lists were emptied by the lock.
  for (auto _ : state) {
    state.PauseTiming();
    shell->lock_session();
    state.ResumeTiming();
    shell->open_business_data();
    benchmark::DoNotOptimize(shell->saved_plans.data());
  }
  state.counters["payload_MiB"] = a.payload_bytes / kMiB;
  state.counters["rss_MiB"] = growth / kMiB;
  state.counters["fresh_rss_MiB"] = fresh_growth / kMiB;
  state.counters["rss_goal_MiB"] = (1.2 * a.payload_bytes + fresh_growth) / kMiB;
}

void BM_IntegrityCheckAndPlainRead(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  use_home(a.home);
  const std::string path = app::resolve_db_path().string();
  for (auto _ : state) {
    if (const std::string failed = integrity_check_and_plain_read(path); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
  }
  state.counters["payload_MiB"] = a.payload_bytes / kMiB;
}

// What stands under the sign-in besides the floor: fresh memory for every
// payload, as the listing takes it (the same arena, one copy per row).
// Mostly the system's cost of providing that memory.
void BM_PayloadsIntoFreshMemory(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  use_home(a.home);
  std::vector<std::string> payloads;
  {
    auto database = db::AppDatabase::open_or_init_resilient(app::resolve_db_path().string());
    auto listed = database.ok() ? database->query_saved_scenarios(false) : common::fail("数据库打开失败");
    if (!listed.ok()) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    for (const db::SavedPlanRecord& r : *listed) payloads.emplace_back(r.payload());
  }
  for (auto _ : state) {
    std::vector<db::SharedText> copies;
    copies.reserve(payloads.size());
    db::TextArena arena;
    for (const std::string& p : payloads) copies.push_back(arena.copy(p));
    benchmark::DoNotOptimize(copies.data());
    state.PauseTiming();
    copies.clear();
    state.ResumeTiming();
  }
  state.counters["payload_MiB"] = a.payload_bytes / kMiB;
}

// ---- Fresh processes -------------------------------------------------------

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A spawner whose finished bodies wake the frame loop, as the window's does.
class WakingSpawner final : public app::JobSpawner {
 public:
  common::Status spawn(std::function<void()> body) override {
    return inner_->spawn([this, body = std::move(body)] {
      body();
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = true;
      cv_.notify_all();
    });
  }
  // Waits until a body finished or `until` passed.
  void wait(Clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_until(lock, until, [this] { return woken_; });
    woken_ = false;
  }

 private:
  std::shared_ptr<app::JobSpawner> inner_ = app::detached_thread_spawner();
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// What a child reports on its one line of output.
struct ChildReport {
  double ms = 0.0;
  double rss_bytes = 0.0;
  double longest_gap_ms = 0.0;
  double frames = 0.0;
  double index_ms = 0.0;  // until the agent's index was there
};

// Signs in to the archive under HOME as the window does, frames at 60 a
// second until the lists are there.
int child_sign_in() {
  auto spawner = std::make_shared<WakingSpawner>();
  auto shell = make_app(spawner);
  const auto started = Clock::now();
  shell->open_business_data();
  double frames = 0.0, longest_gap = 0.0;
  auto last_frame = started;
  while (shell->data_loading()) {
    spawner->wait(last_frame + std::chrono::milliseconds(16));
    const auto now = Clock::now();
    longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last_frame).count());
    last_frame = now;
    (void)shell->begin_frame(app::FrameInput{});
    frames += 1.0;
  }
  const double ms = ms_since(started);
  const double rss = resident_bytes();
  if (shell->db_fault_message) {
    std::fprintf(stderr, "%s\n", shell->db_fault_message->c_str());
    return 1;
  }
  // The agent's index of the saved plans follows the lists.
  while (shell->saved_plan_index_rx) {
    spawner->wait(Clock::now() + std::chrono::milliseconds(16));
    (void)shell->begin_frame(app::FrameInput{});
  }
  const double index_ms = ms_since(started);
  std::printf("%.6f %.0f %.6f %.0f %.6f\n", ms, rss, longest_gap, frames, index_ms);
  return 0;
}

int child_floor() {
  const std::string path = app::resolve_db_path().string();
  const auto started = Clock::now();
  const std::string failed = integrity_check_and_plain_read(path);
  const double ms = ms_since(started);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 1;
  }
  std::printf("%.6f %.0f 0 0 %.6f\n", ms, resident_bytes(), ms);
  return 0;
}

constexpr const char kChildFlag[] = "--archive-child";

// Runs this program as a child (`role` "sign-in" or "floor") on the archive
// under `home`; its report, or none when it failed.
std::optional<ChildReport> run_child(const char* role, const fs::path& home) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = kChildFlag, role_text = role, home_text = home.string();
  char* argv[] = {self.data(), flag.data(), role_text.data(), home_text.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  ChildReport r;
  if (std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf", &r.ms, &r.rss_bytes, &r.longest_gap_ms, &r.frames,
                  &r.index_ms) != 5) {
    return std::nullopt;
  }
  return r;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Each iteration: one floor child, then one sign-in child; the time is the
// sign-in's, the counters are medians over the iterations (the frame gap:
// the longest of all).
void BM_SignInFreshProcess(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  std::vector<double> sign_in_ms, floor_ms, ratios, rss, floor_rss, frames, index_ms;
  double gap = 0.0;
  for (auto _ : state) {
    const std::optional<ChildReport> floor = run_child("floor", a.home);
    const std::optional<ChildReport> sign_in = run_child("sign-in", a.home);
    if (!floor || !sign_in) {
      state.SkipWithError("a child process failed");
      return;
    }
    state.SetIterationTime(sign_in->ms / 1000.0);
    sign_in_ms.push_back(sign_in->ms);
    floor_ms.push_back(floor->ms);
    // Each pair ran side by side: its ratio holds up under a busy machine.
    ratios.push_back(sign_in->ms / floor->ms);
    rss.push_back(sign_in->rss_bytes / kMiB);
    floor_rss.push_back(floor->rss_bytes / kMiB);
    frames.push_back(sign_in->frames);
    index_ms.push_back(sign_in->index_ms);
    gap = std::max(gap, sign_in->longest_gap_ms);
  }
  if (ratios.empty()) return;
  state.counters["sign_in_ms"] = median(sign_in_ms);
  state.counters["floor_ms"] = median(floor_ms);
  state.counters["ratio"] = median(ratios);
  state.counters["rss_MiB"] = median(rss);
  state.counters["floor_rss_MiB"] = median(floor_rss);
  state.counters["longest_frame_gap_ms"] = gap;
  state.counters["frames"] = median(frames);
  state.counters["index_ms"] = median(index_ms);
  state.counters["payload_MiB"] = a.payload_bytes / kMiB;
}

// ---- Data-agent answers -----------------------------------------------------

// Runs every body at once, on the calling thread.
class InlineSpawner final : public app::JobSpawner {
 public:
  common::Status spawn(std::function<void()> body) override {
    body();
    return common::Status::Ok();
  }
};

const char* const kAgentQuestions[] = {"2025 年归档了哪些方案？", "按年度看看历史归档", "A06 的留抵和剩余容量？"};

void BM_DataAgentAnswer(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  const std::string question = kAgentQuestions[state.range(1)];
  use_home(a.home);
  auto shell = make_app(std::make_shared<InlineSpawner>());
  shell->open_business_data();
  while (shell->data_loading()) (void)shell->begin_frame(app::FrameInput{});
  if (shell->db_fault_message || shell->saved_plans.size() != a.plans) {
    state.SkipWithError(shell->db_fault_message.value_or("the saved plans did not load").c_str());
    return;
  }
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    shell->create_new_agent_session_action();
    state.ResumeTiming();
    shell->submit_data_agent_question(question);
    (void)shell->begin_frame(app::FrameInput{});
    state.PauseTiming();
    if (shell->agent_messages.size() != 2) {
      state.SkipWithError(("no reply: " + shell->status_message).c_str());
      return;
    }
    reply_bytes = shell->agent_messages.back().content.size();
    // Conversations do not pile up: listing them is not what is measured.
    if (db::AppDatabase* database = shell->db->app_database(); database && shell->current_agent_session_id) {
      (void)database->delete_agent_session(*shell->current_agent_session_id);
    }
    state.ResumeTiming();
  }
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  state.counters["indexed_plans"] =
      shell->saved_plan_index ? static_cast<double>(shell->saved_plan_index->size()) : 0.0;
  state.counters["payload_MiB"] = a.payload_bytes / kMiB;
}

// The first question right after a sign-in over the real file, asked in
// the first frame that shows the lists (while the agent's index is still
// read), with frames at 60 a second until the reply is shown. The time is
// from the question to that frame; longest_gap_ms is the longest wait
// between two frames meanwhile.
void BM_FirstAnswerRightAfterSignIn(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  use_home(a.home);
  auto spawner = std::make_shared<WakingSpawner>();
  auto shell = make_app(spawner);
  std::vector<double> gaps;
  std::size_t indexed_when_asked = 0;
  for (auto _ : state) {
    shell->lock_session();
    shell->open_business_data();
    while (shell->data_loading()) {
      spawner->wait(Clock::now() + std::chrono::milliseconds(16));
      (void)shell->begin_frame(app::FrameInput{});
    }
    if (shell->db_fault_message || shell->saved_plans.size() != a.plans) {
      state.SkipWithError(shell->db_fault_message.value_or("the saved plans did not load").c_str());
      return;
    }
    indexed_when_asked += shell->saved_plan_index ? 1 : 0;
    const auto asked = Clock::now();
    shell->create_new_agent_session_action();
    shell->submit_data_agent_question(std::string(kAgentQuestions[0]));
    double longest_gap = 0.0;
    auto last_frame = asked;
    const auto give_up = asked + std::chrono::seconds(30);
    while (shell->agent_messages.size() < 2 && Clock::now() < give_up) {
      spawner->wait(last_frame + std::chrono::milliseconds(16));
      const auto now = Clock::now();
      longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last_frame).count());
      last_frame = now;
      (void)shell->begin_frame(app::FrameInput{});
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - asked).count());
    if (shell->agent_messages.size() < 2) {
      state.SkipWithError(("no reply: " + shell->status_message).c_str());
      return;
    }
    gaps.push_back(longest_gap);
    if (db::AppDatabase* database = shell->db->app_database(); database && shell->current_agent_session_id) {
      (void)database->delete_agent_session(*shell->current_agent_session_id);
    }
  }
  state.counters["longest_gap_ms"] = gaps.empty() ? 0.0 : median(gaps);
  // Runs whose index was complete before the question: the case not measured.
  state.counters["index_ready_runs"] = static_cast<double>(indexed_when_asked);
}

}  // namespace

// clang-format off

BENCHMARK(BM_SignInFreshProcess)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()
    // clang-format on
    ->Iterations(7);
BENCHMARK(BM_FirstAnswerRightAfterSignIn)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
BENCHMARK(BM_DataAgentAnswer)
    ->ArgsProduct({{50, 1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_PayloadsIntoFreshMemory)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
// clang-format off
BENCHMARK(BM_IntegrityCheckAndPlainRead)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    // clang-format on
    ->MinTime(2.0);
BENCHMARK(BM_SignIn)->Arg(50)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// A child run is this program with the flag, its role and the HOME to use.
int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == kChildFlag) {
    use_home(argv[3]);
    const std::string_view role = argv[2];
    if (role == "sign-in") return child_sign_in();
    if (role == "floor") return child_floor();
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
