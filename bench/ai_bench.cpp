// The whole recalculation work on the seed entities: the plan of the request
// and the Pareto search with its sensitivity reruns, as the UI thread runs
// them after every edit (goal: a median well inside a 60 Hz frame). Wall
// time: the search may spread its variants over several threads; pin the
// process to one core (taskset -c N) for the one-core figure.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/pareto.h"
#include "demo_request.h"
#include "domain/seeds.h"
#include "planner/engine.h"

namespace {

using bench_support::demonstration_request;
using bench_support::kDemonstrationContractYuan;
using bench_support::kFeasibleContractYuan;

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
void BM_RecalculationFeasibleDemonstration(benchmark::State& state) {
  recalculate(state, demonstration_request(kFeasibleContractYuan, 0.6));
}
// Half the contract and packages: six class-A entities qualify (48 variants).
void BM_RecalculationHalfSize(benchmark::State& state) {
  planner::NewProjectPlanRequest r = demonstration_request(kFeasibleContractYuan, 0.6);
  r.contract_gross_amount /= 2;
  for (auto& p : r.sub_projects) p.total_amount_gross /= 2;
  recalculate(state, r);
}
// A third of the contract and packages: every independent class-A entity has
// room to be the main contractor (ten of them, 80 variants), the most a
// search over the seeds meets.
void BM_RecalculationEveryClassAQualifies(benchmark::State& state) {
  recalculate(state, demonstration_request(kFeasibleContractYuan / 3, 0.2));
}
// The demonstration request itself.
void BM_RecalculationDemonstration(benchmark::State& state) {
  recalculate(state, demonstration_request(kDemonstrationContractYuan, 1.0));
}

}  // namespace

// clang-format off
BENCHMARK(BM_RecalculationFeasibleDemonstration)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecalculationHalfSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecalculationEveryClassAQualifies)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RecalculationDemonstration)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true);
// clang-format on
