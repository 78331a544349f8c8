/*
 * Plans a request under one objective or all four and returns a full plan, comparison rows or bare
 * figures. The fallible entry points validate first, then build one prepared request that every
 * run of the call shares. Each run allocates, then settles the main contractor from that
 * allocation, and either assembles a plan or stops at the figures. A DecimalError raised while
 * preparing or running becomes a failed Result, so one failing run fails the whole call.
 */
#include "planner/engine.h"

#include <array>
#include <iterator>
#include <utility>

#include "common/wan.h"
#include "planner/allocation.h"
#include "planner/main_contractor.h"
#include "planner/metrics.h"
#include "planner/money.h"
#include "planner/run_figures.h"
#include "planner/snapshot_version.h"

namespace planner {

namespace {

// Fixes the order of the comparison rows and of the figures array. The array in
// try_figures_for_every_objective has four slots and is indexed by this list, so a change in the
// number of entries must be made there too.
constexpr PlanningObjective kComparisonOrder[] = {
    PlanningObjective::Balanced,
    PlanningObjective::TaxMin,
    PlanningObjective::ProfitMax,
    PlanningObjective::RiskConcentration,
};

constexpr const char* kDecimalRangeFailure = "测算金额超出精确小数范围，已停止本次测算";

// The figures a comparison row or a search reads, from a run's outcomes.
RunFigures figures_from(const NewProjectPlanRequest& request, const AllocationOutcome& a,
                        const MainContractorOutcome& m) {
  RunFigures f;
  // Tests the sum before money::cents is applied, so feasibility does not depend on how that
  // conversion treats a tiny remainder.
  f.is_feasible = a.unplaced_sum.is_zero();
  f.metrics = group_metrics(request, a, m);
  f.unallocated_internal_gross = money::report(money::cents(a.unplaced_sum));
  f.total_internal_allocated_gross = money::report(money::cents(a.internal_placed_sum));
  return f;
}

ScenarioComparisonRow row_of(PlanningObjective objective, const RunFigures& f) {
  ScenarioComparisonRow row;
  row.objective = objective;
  row.is_feasible = f.is_feasible;
  row.unallocated_internal_gross = f.unallocated_internal_gross;
  row.objective_label = objective_label(objective);
  // An infeasible row carries its shortfall in the label itself, in units of 10,000 yuan: 250,000
  // yuan left over is 25 万元.
  if (!row.is_feasible) {
    row.objective_label +=
        "（不可行：系统内未分配 " + money::fixed(common::yuan_to_wan(row.unallocated_internal_gross), 2) + " 万元）";
  }
  const GroupMetrics& g = f.metrics;
  row.overall_internal_ratio = g.overall_internal_ratio;
  row.total_internal_gross = f.total_internal_allocated_gross;
  row.l2_external_real_cost = g.l2_system_external_real_cost;
  row.l2_total_group_tax_cash = g.l2_total_group_tax_cash;
  row.total_carryover_digested = g.total_carryover_digested;
  row.l2_projected_group_margin = g.l2_projected_group_margin;
  row.effective_tax_rate = g.effective_group_tax_burden_rate;
  row.overall_score = g.overall_score;
  return row;
}

// The set-up shared by the runs of one call.
common::Result<PreparedRequest> prepare(const NewProjectPlanRequest& request, const EntityListFacts& facts) {
  try {
    return prepare_request(request, facts);
  } catch (const DecimalError&) {
    return common::fail(kDecimalRangeFailure);
  }
}

// One run of a prepared request; the fingerprint of the entity list comes
// from the caller so that the runs of one call compute it once. With
// `own_row` the run's comparison row is filled too: the figures of a full
// run are those of a figures-only run of the same objective, so the
// comparison need not repeat it.
common::Result<NewProjectPlanResponse> run_prepared(const PreparedRequest& prepared, PlanningObjective objective,
                                                    const std::string& snapshot_version,
                                                    ScenarioComparisonRow* own_row = nullptr) {
  const NewProjectPlanRequest& request = *prepared.request;
  try {
    AllocationOutcome allocation = allocate_prepared(prepared, objective, RunDetail::Plan);
    MainContractorOutcome main = settle_main_contractor(request, allocation, snapshot_version);
    // Must run before assemble_plan, which is handed both outcomes by move; afterwards they may no
    // longer hold their figures.
    if (own_row != nullptr) *own_row = row_of(objective, figures_from(request, allocation, main));
    return assemble_plan(request, prepared.facts->entities(), objective, std::move(allocation), std::move(main));
  } catch (const DecimalError&) {
    return common::fail(kDecimalRangeFailure);
  }
}

// One run building only the figures (and, when asked, the placements).
common::Result<RunFigures> figures_of(const PreparedRequest& prepared, PlanningObjective objective,
                                      bool with_placements) {
  const NewProjectPlanRequest& request = *prepared.request;
  try {
    std::vector<PlacedGross> placements;
    // A null pointer asks for no placements; the vector then stays empty and so does
    // figures.placements.
    const AllocationOutcome a =
        allocate_prepared(prepared, objective, RunDetail::FiguresOnly, with_placements ? &placements : nullptr);
    // The snapshot version is left empty because no plan is assembled from this outcome; only the
    // figures are read from it.
    const MainContractorOutcome m = settle_main_contractor(request, a, std::string(), RunDetail::FiguresOnly);
    RunFigures figures = figures_from(request, a, m);
    figures.placements = std::move(placements);
    return figures;
  } catch (const DecimalError&) {
    return common::fail(kDecimalRangeFailure);
  }
}

}  // namespace

const char* objective_label(PlanningObjective objective) {
  switch (objective) {
    case PlanningObjective::Balanced: return "综合平衡方案 (Balanced)";
    case PlanningObjective::TaxMin: return "税务现金流最低 (Tax Min)";
    case PlanningObjective::ProfitMax: return "集团留存利润最大 (Profit Max)";
    case PlanningObjective::RiskConcentration: return "风控与往来集中度最优 (Risk & Hub)";
  }
  // Reached only by a value outside the enumerators. With no default case, a compiler can warn
  // when a new objective lacks a label.
  return "";
}

common::Result<NewProjectPlanResponse> try_run_planning_for_objective(
    const NewProjectPlanRequest& request, const std::vector<domain::InternalEntity>& entities,
    PlanningObjective objective) {
  QORV_RETURN_IF_ERROR(request.validate(entities));
  const EntityListFacts facts(entities);
  // The prepared request reaches the request and the facts through pointers, so both must outlive
  // every run made from it; that is why facts is a named local.
  QORV_ASSIGN_OR_RETURN(const PreparedRequest prepared, prepare(request, facts));
  return run_prepared(prepared, objective, entity_snapshot_version(entities));
}

common::Result<NewProjectPlanResponse> try_execute_full_project_planning(
    const NewProjectPlanRequest& request, const std::vector<domain::InternalEntity>& entities) {
  // Validation and planning are pure: validating the same inputs once stands
  // for every run of this call.
  QORV_RETURN_IF_ERROR(request.validate(entities));
  const EntityListFacts facts(entities);
  QORV_ASSIGN_OR_RETURN(const PreparedRequest prepared, prepare(request, facts));

  ScenarioComparisonRow own_row;
  // The main run comes first and fills own_row on success; on failure the macro returns before the
  // row is used.
  QORV_ASSIGN_OR_RETURN(NewProjectPlanResponse main_plan,
                        run_prepared(prepared, request.objective, entity_snapshot_version(entities), &own_row));

  // Each other objective is a new run; only its row is kept.
  std::vector<ScenarioComparisonRow> rows;
  rows.reserve(std::size(kComparisonOrder));
  for (PlanningObjective objective : kComparisonOrder) {
    // The row is reused at its fixed position: for TaxMin it still lands second, and only the
    // other three objectives are run, without placements.
    if (objective == request.objective) {
      rows.push_back(own_row);
      continue;
    }
    // A failure here returns at once, so the finished main plan is dropped rather than returned
    // with an incomplete comparison.
    QORV_ASSIGN_OR_RETURN(const RunFigures figures, figures_of(prepared, objective, false));
    rows.push_back(row_of(objective, figures));
  }
  main_plan.alternative_scenarios = std::move(rows);
  return main_plan;
}

common::Result<std::array<RunFigures, 4>> try_figures_for_every_objective(const NewProjectPlanRequest& request,
                                                                          const EntityListFacts& facts) {
  QORV_RETURN_IF_ERROR(request.validate(facts.entities()));
  QORV_ASSIGN_OR_RETURN(const PreparedRequest prepared, prepare(request, facts));
  std::array<RunFigures, 4> out;
  // Slot k belongs to kComparisonOrder[k], so slot 0 is Balanced and slot 3 RiskConcentration.
  // These runs ask for placements, unlike those that only feed comparison rows.
  for (std::size_t k = 0; k < std::size(kComparisonOrder); ++k) {
    QORV_ASSIGN_OR_RETURN(out[k], figures_of(prepared, kComparisonOrder[k], true));
  }
  return out;
}

// Turns a failed Result into an ordinary plan, so a caller gets the same type either way. The
// caller must test is_feasible or validation_error before reading amounts, because a zero in such
// a plan means that nothing was calculated.
NewProjectPlanResponse execute_full_project_planning(const NewProjectPlanRequest& request,
                                                     const std::vector<domain::InternalEntity>& entities) {
  common::Result<NewProjectPlanResponse> planned = try_execute_full_project_planning(request, entities);
  if (planned.ok()) return std::move(planned).value();

  // Every number stays 0 and every list empty: the record's defaults.
  const std::string& message = planned.error();
  NewProjectPlanResponse plan;
  plan.project_name = request.project_name;
  plan.project_code = request.project_code;
  plan.main_contractor_code = request.main_contractor_code;
  plan.objective = request.objective;
  // A status text takes the place of the contractor's name here, so this field must not be used to
  // look up an entity; main_contractor_code still holds the requested code.
  plan.main_contractor_name = "校验失败（不可行）";
  plan.validation_error = message;
  plan.is_feasible = false;
  plan.tax_ledger = TaxEvidenceLedger{};
  plan.entity_snapshot_version.clear();
  plan.compliance_warnings = {"【不可行·未执行测算】" + message};
  return plan;
}

}  // namespace planner
