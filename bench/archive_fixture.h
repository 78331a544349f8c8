// Saved-plan archives for the benchmarks and the window harness: feasible
// plans of the demonstration request saved with the store's own call, and
// the floor every sign-in is held against (the integrity check and one
// plain read of every saved-plan row).
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/app_database.h"
#include "demo_request.h"
#include "domain/seeds.h"
#include "planner/engine.h"

namespace bench_support {

// Feasible plans of the demonstration request at a few package scales.
struct PlanSeed {
  planner::NewProjectPlanRequest request;
  planner::NewProjectPlanResponse plan;
};
inline const std::vector<PlanSeed>& plan_seeds() {
  static const std::vector<PlanSeed> seeds = [] {
    const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
    std::vector<PlanSeed> out;
    for (double scale : {0.50, 0.55, 0.60, 0.65}) {
      for (int copies : {1, 2}) {
        PlanSeed s;
        s.request = demonstration_request(kFeasibleContractYuan, scale, copies);
        s.plan = planner::execute_full_project_planning(s.request, entities);
        if (s.plan.is_feasible && !s.plan.validation_error) out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return seeds;
}

// Saves plans `from`..`to` (exclusive) into the open database, each with a
// name, code and year of its own.
inline bool save_plans(db::AppDatabase& database, std::size_t from, std::size_t to) {
  const std::vector<PlanSeed>& seeds = plan_seeds();
  if (seeds.empty()) return false;
  for (std::size_t i = from; i < to; ++i) {
    PlanSeed row = seeds[i % seeds.size()];
    char code[32];
    std::snprintf(code, sizeof code, "QORV-%zu-A%05zu", 2023 + i % 4, i);
    const std::string name = row.request.project_name + " 第" + std::to_string(i + 1) + "期";
    row.request.project_code = row.plan.project_code = code;
    row.request.project_name = row.plan.project_name = name;
    if (!database.save_planning_scenario_with_request(row.plan, row.request).ok()) return false;
  }
  return true;
}

// The floor: the integrity check and every column of every saved-plan row
// read once through SQLite, nothing kept. Empty on success, else why not.
inline std::string integrity_check_and_plain_read(const std::string& path) {
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(handle);
    return "open failed";
  }
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &check, nullptr);
  const bool ok = sqlite3_step(check) == SQLITE_ROW &&
                  std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
  sqlite3_finalize(check);
  sqlite3_stmt* rows = nullptr;
  sqlite3_prepare_v2(handle, "SELECT * FROM saved_planning_scenarios ORDER BY id DESC", -1, &rows, nullptr);
  // Summed so the reads cannot be left out.
  volatile std::size_t bytes = 0;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    for (int c = 0, n = sqlite3_column_count(rows); c < n; ++c) {
      if (sqlite3_column_text(rows, c)) bytes = bytes + static_cast<std::size_t>(sqlite3_column_bytes(rows, c));
    }
  }
  sqlite3_finalize(rows);
  sqlite3_close(handle);
  return ok ? std::string() : "integrity check failed";
}

}  // namespace bench_support
