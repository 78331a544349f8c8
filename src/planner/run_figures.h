// Planning runs that keep only their figures, for the callers that plan many
// variants of one request and read a few figures of each (the comparison of
// a full planning call, the optimisation search). Pure; any thread.
#pragma once

#include <array>
#include <vector>

#include "common/failure.h"
#include "planner/allocation.h"
#include "planner/metrics.h"
#include "planner/request.h"

namespace planner {

// The figures of one run as its plan would carry them.
struct RunFigures {
  bool is_feasible = false;                   // the plan's `is_feasible`
  GroupMetrics metrics;                       // the plan's group metrics and score
  double unallocated_internal_gross = 0;      // `total_unallocated_internal_gross`
  double total_internal_allocated_gross = 0;  // `total_internal_allocated_gross`
  // Every allocation item of the plan, in package order and within a
  // package in serving order: its entity and `allocated_gross`.
  std::vector<PlacedGross> placements;
};

// The request under each objective in the comparison order (balanced,
// tax_min, profit_max, risk_concentration), with the figures each run's plan
// would carry. Success exactly when try_execute_full_project_planning of the
// request succeeds, whatever its own objective; failure: the text of the
// validation or of a failing run. `facts` is built on the entity list to plan
// against.
common::Result<std::array<RunFigures, 4>> try_figures_for_every_objective(const NewProjectPlanRequest& request,
                                                                          const EntityListFacts& facts);

}  // namespace planner
