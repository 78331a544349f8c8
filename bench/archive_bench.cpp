// Sign-in over a large archive: what open_business_data runs on the UI
// thread (file checks, table counts and integrity check, the six list reads,
// the recalculation and review) against a real database holding 1,000 and
// 10,000 saved plans; beside it the floor on the same file, PRAGMA
// integrity_check plus one plain read of every saved-plan row. Goal: sign-in
// at most twice the floor.
//
// Counters: payload_MiB (the stored payload bytes), rss_MiB (resident growth
// of one sign-in from a trimmed heap), fresh_rss_MiB (the same for a fresh
// database) and rss_goal_MiB = 1.2 × payload + fresh (goal: rss ≤ that).
// BM_PayloadsIntoFreshMemory shows the part of a sign-in the floor lacks:
// taking fresh memory for every payload, which on some virtual machines
// costs as much as the floor and varies from run to run.
//
// The files are built once per run in a temporary folder with the store's
// own save call (several feasible requests, every row with its own name and
// code); the 10,000-plan file continues the 1,000-plan one. Files are warm in
// the page cache for both the sign-in and the floor.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "db/app_database.h"
#include "db/provision.h"
#include "demo_request.h"
#include "domain/seeds.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "planner/engine.h"

namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

// The account is not what is measured: always signed in.
class SignedInAccount final : public app::LocalAccount {
 public:
  app::AccountState state() const override { return app::AccountState::SignedIn; }
  const std::string& message() const override { return message_; }
  void set_message(std::string text) override { message_ = std::move(text); }
  std::optional<std::string> username() const override { return std::string("admin"); }
  common::Status sign_in(const std::string&, const std::string&) override { return common::Status::Ok(); }
  common::Status setup(const std::string&, const std::string&) override { return common::Status::Ok(); }
  common::Status change_password(const std::string&, const std::string&) override { return common::Status::Ok(); }
  void lock() override {}

 private:
  std::string message_;
};

// The built-in endpoint rows hold no tokens; nothing reaches the system store.
class NoCredentials final : public db::EndpointCredentialStore {
 public:
  common::Result<std::string> get(const std::string& account) const override {
    return common::fail("凭证缺失：" + account);
  }
  common::Status put(const std::string&, const std::string&) const override { return common::Status::Ok(); }
};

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

// Feasible plans of the demonstration request at a few package scales.
struct PlanSeed {
  planner::NewProjectPlanRequest request;
  planner::NewProjectPlanResponse plan;
};
const std::vector<PlanSeed>& plan_seeds() {
  static const std::vector<PlanSeed> seeds = [] {
    const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
    std::vector<PlanSeed> out;
    for (double scale : {0.50, 0.55, 0.60, 0.65}) {
      for (int copies : {1, 2}) {
        PlanSeed s;
        s.request = bench_support::demonstration_request(bench_support::kFeasibleContractYuan, scale, copies);
        s.plan = planner::execute_full_project_planning(s.request, entities);
        if (s.plan.is_feasible && !s.plan.validation_error) out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return seeds;
}

double stored_payload_bytes(const fs::path& db_path) {
  sqlite3* handle = nullptr;
  double bytes = 0.0;
  if (sqlite3_open_v2(db_path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT TOTAL(LENGTH(CAST(payload_json AS BLOB))) FROM saved_planning_scenarios",
                           -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      bytes = sqlite3_column_double(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return bytes;
}

// Saves plans `from`..`to` (exclusive) into the open database.
bool save_plans(db::AppDatabase& database, std::size_t from, std::size_t to) {
  const std::vector<PlanSeed>& seeds = plan_seeds();
  if (seeds.empty()) return false;
  for (std::size_t i = from; i < to; ++i) {
    PlanSeed row = seeds[i % seeds.size()];
    char code[32];
    std::snprintf(code, sizeof code, "QORV-2026-A%05zu", i);
    const std::string name = row.request.project_name + " 第" + std::to_string(i + 1) + "期";
    row.request.project_code = row.plan.project_code = code;
    row.request.project_name = row.plan.project_name = name;
    if (!database.save_planning_scenario_with_request(row.plan, row.request).ok()) return false;
  }
  return true;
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

std::unique_ptr<app::QorvTaxPlannerApp> make_app() {
  app::AppEnvironment env;
  env.services.open_account = [](const fs::path&) -> std::unique_ptr<app::LocalAccount> {
    return std::make_unique<SignedInAccount>();
  };
  auto credentials = std::make_shared<const NoCredentials>();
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

// The floor: the integrity check and every column of every saved-plan row
// read once through SQLite, nothing kept.
void BM_IntegrityCheckAndPlainRead(benchmark::State& state) {
  const Archive& a = archive(static_cast<std::size_t>(state.range(0)));
  if (!ready(state, a)) return;
  use_home(a.home);
  const std::string path = app::resolve_db_path().string();
  for (auto _ : state) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      state.SkipWithError("open failed");
      sqlite3_close(handle);
      return;
    }
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr);
    const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                    std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(handle, "SELECT * FROM saved_planning_scenarios ORDER BY id DESC", -1, &rows, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0, n = sqlite3_column_count(rows); c < n; ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(rows, c));
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(rows, c));
      }
    }
    sqlite3_finalize(rows);
    sqlite3_close(handle);
    if (!ok) {
      state.SkipWithError("integrity check failed");
      return;
    }
    benchmark::DoNotOptimize(bytes);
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

}  // namespace

BENCHMARK(BM_PayloadsIntoFreshMemory)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_IntegrityCheckAndPlainRead)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_SignIn)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
