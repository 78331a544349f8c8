// The planning engine written plainly, for comparing the engine's fast paths
// with: every package amount in decimals step by step from the public pieces
// (decimal weights sorted by value, the decimal spread, the decimal item
// figures), a full run of every objective for the comparison, and the
// fingerprint hashed from the entity list's value-tree text. Failures as the engine words
// them.
#pragma once

#include <array>
#include <vector>

#include "common/failure.h"
#include "domain/entity.h"
#include "planner/allocation.h"
#include "planner/plan.h"
#include "planner/request.h"
#include "planner/run_figures.h"

namespace straightforward {

// The package loop of one run on a validated request whose main contractor
// exists. Throws planner::DecimalError out of range.
planner::AllocationOutcome loop(const planner::NewProjectPlanRequest& request,
                                const std::vector<domain::InternalEntity>& entities,
                                planner::PlanningObjective objective);

// planner::try_run_planning_for_objective.
common::Result<planner::NewProjectPlanResponse> run(const planner::NewProjectPlanRequest& request,
                                                    const std::vector<domain::InternalEntity>& entities,
                                                    planner::PlanningObjective objective);

// The runs of every objective, in the comparison order (balanced, tax_min,
// profit_max, risk_concentration): what the calls below are made of.
using Runs = std::array<common::Result<planner::NewProjectPlanResponse>, 4>;
Runs runs(const planner::NewProjectPlanRequest& request, const std::vector<domain::InternalEntity>& entities);

// planner::try_execute_full_project_planning: the request's own run with a
// row from the run of each objective.
common::Result<planner::NewProjectPlanResponse> full(const planner::NewProjectPlanRequest& request,
                                                     const std::vector<domain::InternalEntity>& entities,
                                                     const Runs& runs);

// planner::execute_full_project_planning.
planner::NewProjectPlanResponse execute(const planner::NewProjectPlanRequest& request,
                                        const std::vector<domain::InternalEntity>& entities, const Runs& runs);

// planner::try_figures_for_every_objective.
common::Result<std::array<planner::RunFigures, 4>> figures(const planner::NewProjectPlanRequest& request,
                                                           const std::vector<domain::InternalEntity>& entities,
                                                           const Runs& runs);

// The rows of the entities that took work in `plan` (every row but the
// main contractor's), each from the sums of the exact values of its items'
// doubles, in list order.
std::vector<planner::EntityImpactSummary> receiving_rows(const planner::NewProjectPlanResponse& plan,
                                                         const std::vector<domain::InternalEntity>& entities);

// The comparison row of a run's plan.
planner::ScenarioComparisonRow row_of(const planner::NewProjectPlanResponse& plan);

}  // namespace straightforward
