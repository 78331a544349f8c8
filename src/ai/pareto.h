// Pareto joint optimisation: every main contractor × objective × deduction
// mode that the engine plans feasibly, the non-dominated ones marked, the
// best eight distinct variants ranked and labelled, and three reruns of the
// current request with one parameter changed (shadow-price sensitivities).
// No model, no I/O: a deterministic, synchronous search over the engine.
//
// [SECTION] Records
// [SECTION] Labels
// [SECTION] Steps of the search (pure, for tests and callers that need one)
// [SECTION] The search
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/entity.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace ai {

// [SECTION] Records

// One variant. Money in yuan, rates and shares as fractions.
struct ParetoCandidateSolution {
  std::string main_contractor_code;
  std::string main_contractor_name;
  std::string objective_label;
  std::string deduction_chain_label;
  std::string summary_label;  // selected variants only
  std::uint64_t rank = 0;     // 1-based among the selected; 0 before selection
  double l2_total_group_tax_cash = 0.0;
  double effective_group_tax_burden_rate = 0.0;
  double l2_projected_group_margin = 0.0;
  double total_carryover_digested = 0.0;
  double hub_share = 0.0;
  double overall_score = 0.0;
  double tax_saving_vs_current = 0.0;   // current − variant; 0 when the current plan is infeasible
  double margin_gain_vs_current = 0.0;  // variant − current; 0 when the current plan is infeasible
  bool is_pareto_optimal = false;
  bool prefer_high_deduction_mode = false;
  planner::PlanningObjective objective = planner::PlanningObjective::Balanced;

  bool operator==(const ParetoCandidateSolution&) const = default;
};

// One rerun of the current request with one parameter changed; deltas are
// rerun − current, in 万.
struct ShadowPriceSensitivity {
  std::string parameter;
  std::string scope;
  std::string explanation;
  double tax_delta_wan = 0.0;
  double margin_delta_wan = 0.0;

  bool operator==(const ShadowPriceSensitivity&) const = default;
};

struct AlgorithmicOptimizationReport {
  std::vector<ParetoCandidateSolution> candidates;    // at most 8, best first
  std::vector<ShadowPriceSensitivity> shadow_prices;  // 0..3, in rerun order
  std::uint64_t enumerated_count = 0;                 // feasible variants
  std::uint64_t pareto_count = 0;                     // feasible variants marked Pareto-optimal

  bool operator==(const AlgorithmicOptimizationReport&) const = default;
};

// [SECTION] Labels

// "综合平衡", "税负现金最低", "集团利润最大", "集中往来优先".
const char* pareto_objective_label(planner::PlanningObjective objective);
// The label of the high-deduction (true) or simplified (false) chain.
const char* deduction_chain_label(bool prefer_high_deduction_mode);

// [SECTION] Steps of the search. All pure; any thread.

// Indices into `entities` of the class-A independent entities whose room
// (max(capacity − revenue, 0)) plus 0.01 yuan covers the contract's net
// amount, in list order.
std::vector<std::size_t> pareto_main_contractor_candidates(const planner::NewProjectPlanRequest& request,
                                                           const std::vector<domain::InternalEntity>& entities);

// The copy of `request` for one variant: main contractor and objective set,
// the mode written to every non-material package.
planner::NewProjectPlanRequest pareto_variant_request(const planner::NewProjectPlanRequest& request,
                                                      const std::string& main_contractor_code,
                                                      planner::PlanningObjective objective,
                                                      bool prefer_high_deduction_mode);

// Share of the internally allocated amount taken by allocations whose
// restructure role contains "集中"; 0 when nothing is allocated internally.
double plan_hub_share(const planner::NewProjectPlanResponse& plan);

// True when `j` is no worse than `i` within the tolerances (tax 1 yuan,
// margin 1, carry-over 1, hub 0.001) and strictly better in one measure
// (by more than 100 yuan, or 0.01 of hub share). NaN comparisons are false.
bool pareto_dominates(const ParetoCandidateSolution& j, const ParetoCandidateSolution& i);

// Sets is_pareto_optimal on every variant not dominated by another one;
// returns how many are set.
std::uint64_t mark_pareto_optimal(std::vector<ParetoCandidateSolution>& variants);

// (margin − 0.35 × tax) + 0.65 × carry-over, + 500000 when Pareto-optimal.
double pareto_score(const ParetoCandidateSolution& variant);

// Stable sort by score, highest first; a NaN score sorts after every number.
void sort_by_pareto_score(std::vector<ParetoCandidateSolution>& variants);

// Walks sorted variants and keeps at most 8, skipping one whose main
// contractor matches a kept one within 500 yuan of tax cash and of margin;
// sets rank and summary_label on the kept ones.
std::vector<ParetoCandidateSolution> select_pareto_candidates(const std::vector<ParetoCandidateSolution>& sorted);

// [SECTION] The search

// The report for `request`, whose plan is `current_plan`. Never fails: with
// nothing to offer the lists are empty and the counts 0. Deterministic:
// the same inputs give the same report. Pure and synchronous (the UI thread
// calls it on every recalculation); may be called from a job thread.
AlgorithmicOptimizationReport run_pareto_joint_optimization(const planner::NewProjectPlanRequest& request,
                                                            const std::vector<domain::InternalEntity>& entities,
                                                            const planner::NewProjectPlanResponse& current_plan);

}  // namespace ai
