// The planning engine on the seed entities: the recalculation after every
// edit runs it (with the Pareto search) on the UI thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "demo_request.h"
#include "domain/seeds.h"
#include "planner/engine.h"
#include "planner/snapshot_version.h"

namespace {

using bench_support::demonstration_request;
using bench_support::kFeasibleContractYuan;

planner::NewProjectPlanRequest demonstration(double scale, int copies) {
  return demonstration_request(kFeasibleContractYuan, scale, copies);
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
// run (the full call makes one of these and three that keep only the figures of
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
