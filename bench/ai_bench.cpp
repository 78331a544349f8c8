// The whole recalculation work on the seed entities: the plan of the request
// and the Pareto search with its sensitivity reruns, as the UI thread runs
// them after every edit (goal: a median well inside a 60 Hz frame). Wall
// time: the search may spread its variants over several threads; pin the
// process to one core (taskset -c N) for the one-core figure.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/pareto.h"
#include "domain/seeds.h"
#include "planner/engine.h"

namespace {

planner::SubProjectInput package(const char* id, const char* name, domain::SubProjectCategory category,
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

// The demonstration project: a contract of 5600 万 with every package at
// `scale` of its demonstration amount.
planner::NewProjectPlanRequest demonstration(double scale) {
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
  r.sub_projects.push_back(
      package("SUB-01", "钢筋、型钢及大宗水泥建材集采包", C::Material, 36000000.0 * scale, 0.85, 0.45, true));
  r.sub_projects.push_back(
      package("SUB-02", "主体结构与二次结构专业施工劳务包", C::Labor, 22000000.0 * scale, 0.9, 0.65, false));
  r.sub_projects.push_back(package("SUB-03", "塔吊、施工升降机及土石方重型机械租赁包", C::Equipment,
                                   8500000.0 * scale, 0.85, 0.55, true));
  r.sub_projects.push_back(package("SUB-04", "变配电安装与建筑智能化弱电专业分包包", C::Subcontract,
                                   15500000.0 * scale, 0.8, 0.5, true));
  return r;
}

void recalculate(benchmark::State& state, const planner::NewProjectPlanRequest& request) {
  const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  const planner::NewProjectPlanResponse plan = planner::execute_full_project_planning(request, entities);
  const ai::AlgorithmicOptimizationReport report = ai::run_pareto_joint_optimization(request, entities, plan);
  state.counters["feasible_plan"] = plan.is_feasible ? 1 : 0;
  state.counters["variants"] = static_cast<double>(report.enumerated_count);
  state.counters["sensitivities"] = static_cast<double>(report.shadow_prices.size());
  for (auto _ : state) {
    planner::NewProjectPlanResponse p = planner::execute_full_project_planning(request, entities);
    benchmark::DoNotOptimize(ai::run_pareto_joint_optimization(request, entities, p));
  }
}

// Packages at 60 %: the feasible variant of the demonstration request.
void BM_RecalculationFeasibleDemonstration(benchmark::State& state) { recalculate(state, demonstration(0.6)); }
// Half the contract and packages: six class-A entities qualify (48 variants).
void BM_RecalculationHalfSize(benchmark::State& state) {
  planner::NewProjectPlanRequest r = demonstration(0.6);
  r.contract_gross_amount /= 2;
  for (auto& p : r.sub_projects) p.total_amount_gross /= 2;
  recalculate(state, r);
}
// The demonstration request itself.
void BM_RecalculationDemonstration(benchmark::State& state) { recalculate(state, demonstration(1.0)); }

}  // namespace

BENCHMARK(BM_RecalculationFeasibleDemonstration)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecalculationHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecalculationDemonstration)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
