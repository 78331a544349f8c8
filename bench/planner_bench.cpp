// The planning engine on the seed entities: the recalculation after every
// edit runs it (with the Pareto search) on the UI thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "domain/seeds.h"
#include "planner/engine.h"
#include "planner/snapshot_version.h"

namespace {

planner::SubProjectInput package(const std::string& id, const char* name, domain::SubProjectCategory category,
                                 double amount, double internal_ratio, double max_share, bool high_mode) {
  planner::SubProjectInput p;
  p.id = id;
  p.name = name;
  p.category = category;
  p.total_amount_gross = amount;
  p.internal_ratio = internal_ratio;
  p.prefer_high_deduction_mode = high_mode;
  p.max_single_entity_share = max_share;
  return p;
}

// The demonstration project with a contract of 5600 万 and every package at
// `scale` of its demonstration amount, `copies` times over.
planner::NewProjectPlanRequest demonstration(double scale, int copies) {
  planner::NewProjectPlanRequest r;
  r.project_name = "智能制造产业园二期总承包工程";
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = 56000000.0;
  r.main_vat_rate = 0.09;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  using C = domain::SubProjectCategory;
  for (int i = 0; i < copies; ++i) {
    const std::string n = std::to_string(i + 1);
    r.sub_projects.push_back(package("SUB-01-" + n, "钢筋、型钢及大宗水泥建材集采包", C::Material,
                                     36000000.0 * scale, 0.85, 0.45, true));
    r.sub_projects.push_back(package("SUB-02-" + n, "主体结构与二次结构专业施工劳务包", C::Labor,
                                     22000000.0 * scale, 0.9, 0.65, false));
    r.sub_projects.push_back(package("SUB-03-" + n, "塔吊、施工升降机及土石方重型机械租赁包", C::Equipment,
                                     8500000.0 * scale, 0.85, 0.55, true));
    r.sub_projects.push_back(package("SUB-04-" + n, "变配电安装与建筑智能化弱电专业分包包", C::Subcontract,
                                     15500000.0 * scale, 0.8, 0.5, true));
  }
  return r;
}

void run(benchmark::State& state, const planner::NewProjectPlanRequest& request) {
  const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  if (planner::execute_full_project_planning(request, entities).validation_error) {
    state.SkipWithError("the request does not plan");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(planner::execute_full_project_planning(request, entities));
  }
}

// Four packages at 60 %: the feasible variant of the demonstration request.
void BM_FullPlanningDemonstration(benchmark::State& state) { run(state, demonstration(0.6, 1)); }
// Forty packages (the four, ten times, each at 6 %): the same total.
void BM_FullPlanningFortyPackages(benchmark::State& state) { run(state, demonstration(0.06, 10)); }

// The parts of a full planning call, to see where its time goes: one engine
// run (the full call makes one of these and four that keep only the figures of
// a comparison row) and the entity-list fingerprint (once per call).
void BM_SingleRunDemonstration(benchmark::State& state) {
  const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  const planner::NewProjectPlanRequest request = demonstration(0.6, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        planner::try_run_planning_for_objective(request, entities, planner::PlanningObjective::Balanced));
  }
}
void BM_EntitySnapshotVersion(benchmark::State& state) {
  const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  for (auto _ : state) benchmark::DoNotOptimize(planner::entity_snapshot_version(entities));
}

}  // namespace

BENCHMARK(BM_SingleRunDemonstration)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_EntitySnapshotVersion)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullPlanningDemonstration)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullPlanningFortyPackages)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
