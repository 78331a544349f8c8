// The last phase of one engine run: group metrics and score, entity impact
// rows, the carry-over snapshot, the compliance warnings and the assembled
// plan. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "domain/entity.h"
#include "planner/allocation.h"
#include "planner/main_contractor.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace planner {

// The plan score from the savings, the contract amount of the request and the
// carry-over digested (all doubles); 0 when anything stayed unallocated.
double plan_score(double savings, double contract_gross_amount, double carryover_digested, bool all_allocated);

// The group figures of one run, as they go into the plan.
struct GroupMetrics {
  double l1_total_contract_volume = 0;
  double l2_system_external_real_cost = 0;
  double total_carryover_digested = 0;
  double l2_total_group_tax_cash = 0;
  double baseline_all_external_cost_and_tax = 0;
  double estimated_group_net_savings = 0;
  double l2_projected_group_margin = 0;
  double effective_group_tax_burden_rate = 0;
  double overall_internal_ratio = 0;
  double overall_score = 0;
};

// Computes the group metrics and the score. Throws DecimalError out of range.
GroupMetrics group_metrics(const NewProjectPlanRequest& request, const AllocationOutcome& allocation,
                           const MainContractorOutcome& main);

// Builds the plan of one run under `objective`. `entities` is the list the
// run received (not its working copy). Throws DecimalError out of range.
NewProjectPlanResponse assemble_plan(const NewProjectPlanRequest& request,
                                     const std::vector<domain::InternalEntity>& entities, PlanningObjective objective,
                                     AllocationOutcome&& allocation, MainContractorOutcome&& main);

}  // namespace planner
