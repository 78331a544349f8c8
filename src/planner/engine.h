// The planning engine's entry points. Every function here is pure and
// synchronous: it reads the request and the entity list, never changes them,
// keeps nothing between calls and may run on several threads at once (job
// threads included) as long as each call has its own inputs.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "domain/entity.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace planner {

// One planning run under `objective` (which becomes the plan's `objective`;
// the request's own objective is ignored here). Success: the plan, with an
// empty `alternative_scenarios`. Failure: the validation message of the
// request, or a text saying an amount left the decimal range.
common::Result<NewProjectPlanResponse> try_run_planning_for_objective(
    const NewProjectPlanRequest& request, const std::vector<domain::InternalEntity>& entities,
    PlanningObjective objective);

// The request planned under its own objective, with the four-objective
// comparison (balanced, tax_min, profit_max, risk_concentration) in
// `alternative_scenarios`. Failure: the first failing run's text, unchanged.
common::Result<NewProjectPlanResponse> try_execute_full_project_planning(
    const NewProjectPlanRequest& request, const std::vector<domain::InternalEntity>& entities);

// As try_execute_full_project_planning, but never fails: a failure text M
// gives the infeasible plan (`validation_error` = M, `is_feasible` false,
// every number 0, main contractor name "校验失败（不可行）" and the single
// warning "【不可行·未执行测算】M").
NewProjectPlanResponse execute_full_project_planning(const NewProjectPlanRequest& request,
                                                     const std::vector<domain::InternalEntity>& entities);

// The comparison caption of an objective, e.g. "综合平衡方案 (Balanced)".
const char* objective_label(PlanningObjective objective);

}  // namespace planner
