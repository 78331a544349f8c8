// Work-package allocation: the first half of one engine run. Splits every
// package into an internal part spread over the ranked candidates and an
// external part, computes the tax figures of each allocation item and keeps
// the run's sums for the main contractor's VAT and the plan metrics.
// Everything here is pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/failure.h"
#include "domain/entity.h"
#include "planner/candidacy.h"
#include "planner/cents.h"
#include "planner/decimal.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace planner {

// Invoice VAT rate of a package's internal invoices by category and mode.
double invoice_vat_rate(domain::SubProjectCategory category, bool prefer_high_deduction_mode);
// "专业分包工程 (A类)" and the like.
const char* category_label(domain::SubProjectCategory category);

// Spreads `internal_part` over the ranked candidates (index k in ranking
// order): up to four proportional rounds by weight, then one greedy pass.
// Each candidate is limited by its gross room cap and by `share_cap`.
// Returns the amount placed with each candidate (aligned with `weights`);
// what no candidate had room for is `internal_part` less their sum. Internal
// to the planner: throws DecimalError when an amount leaves the decimal range.
std::vector<Decimal> spread_internal_part(const Decimal& internal_part, const std::vector<Decimal>& weights,
                                          const std::vector<Decimal>& caps, const Decimal& share_cap);

// The tax figures of one allocation item.
struct ItemTaxFigures {
  Decimal net;
  Decimal vat;
  Decimal upstream_input_vat;
  Decimal pre_credit_vat;
  Decimal carryover_used;
  Decimal vat_payable;
  Decimal surtax;
  Decimal stamp_duty;
  Decimal external_cost;
};

// Figures of an item of `amount` (gross, on cents) invoiced at `invoice_rate`
// by an entity of class `role` with the given carry-over left, stamp-duty
// rate and external-cost ratio. Internal to the planner: throws DecimalError
// out of range.
ItemTaxFigures compute_item_tax(const Decimal& amount, double invoice_rate, domain::BusinessRole role, double carryover,
                                double stamp_duty_rate, double external_cost_ratio);

// An allocation item's entity (its list position) and figures as decimals,
// surtax and stamp duty as one sum.
struct ItemOfRun {
  std::size_t entity_index = 0;
  Decimal gross, net, vat, upstream_input_vat, carryover_used, vat_payable, other_taxes, external_cost;
};

// What the package loop hands to the main contractor phase and the metrics.
struct AllocationOutcome {
  const domain::InternalEntity* main = nullptr;  // in the caller's list, as before the loop
  Decimal contract_gross;
  Decimal contract_net;
  Decimal main_output_vat;

  Decimal package_total_sum;       // St
  Decimal internal_placed_sum;     // Sa
  Decimal unplaced_sum;            // Su
  Decimal external_sum;            // Sx
  Decimal internal_input_vat_sum;  // Vi
  Decimal external_input_vat_sum;  // Ve
  Decimal external_real_cost_sum;  // X
  Decimal carryover_used_sum;      // Ce
  Decimal item_tax_sum;            // T

  std::vector<std::string> warnings;
  std::vector<SubProjectPlanSummary> summaries;
  std::vector<ItemOfRun> items;  // aligned with the summaries' items
};

// How much of a run to build: the whole plan, or only the figures that a
// comparison row needs (the sums are the same either way).
enum class RunDetail { Plan, FiguresOnly };

// Set-up and the package loop for a validated request under `objective`.
// With FiguresOnly the warnings, summaries and items stay empty. Failure:
// "主包主体不存在：{}" when the main contractor is missing. Throws
// DecimalError when an amount leaves the decimal range.
common::Result<AllocationOutcome> allocate_work_packages(const NewProjectPlanRequest& request,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         PlanningObjective objective,
                                                         RunDetail detail = RunDetail::Plan);

// [SECTION] Runs that share their set-up
//
// The calls that plan one request under several objectives, or several
// variants of one request, do the work that depends on neither the objective
// nor the run once and hand it to each run. Built and dropped inside one
// call: nothing here outlives it.

// What every run on one entity list reads and no run changes: the start of
// each run's working figures and remaining capacity, the exact decimals of
// the entities' rates and the hub test. Refers to `entities`, which must
// outlive it unchanged.
class EntityListFacts {
 public:
  explicit EntityListFacts(const std::vector<domain::InternalEntity>& entities);

  const std::vector<domain::InternalEntity>& entities() const { return entities_; }
  // As a run starts: the figures and the rounded remaining capacity (net yuan).
  const std::vector<WorkingFigures>& start_figures() const { return start_figures_; }
  const std::vector<Decimal>& start_capacity() const { return start_capacity_; }
  // Exact decimals of the entity's stamp-duty rate and external-cost ratio,
  // with their nearest doubles.
  const in_cents::Factor& stamp_duty_rate(std::size_t i) const { return stamp_duty_rate_[i]; }
  const in_cents::Factor& external_cost_ratio(std::size_t i) const { return external_cost_ratio_[i]; }
  bool is_hub(std::size_t i) const { return hub_[i] != 0; }

 private:
  const std::vector<domain::InternalEntity>& entities_;
  std::vector<WorkingFigures> start_figures_;
  std::vector<Decimal> start_capacity_;
  std::vector<in_cents::Factor> stamp_duty_rate_;
  std::vector<in_cents::Factor> external_cost_ratio_;
  std::vector<char> hub_;
};

// A work package's figures that no run changes: its rounded total, the
// internal and external parts, the invoice rate and gross factor, the
// external net and input VAT, the per-entity cap and the candidates.
struct PreparedPackage {
  const SubProjectInput* input = nullptr;
  Decimal total;
  double ratio = 0;  // internal ratio clamped to 0..1
  Decimal internal_part;
  Decimal external_part;
  double rate = 0;
  in_cents::Factor gross;  // gross factor, 1 + the rate's exact decimal
  Decimal external_net;
  Decimal external_input_vat;
  Decimal share_cap;
  std::vector<std::size_t> candidates;
};

// The set-up of a validated request: main contractor, contract figures and
// the packages that are not skipped, in order. Refers to `request` and
// `facts`, which must outlive it unchanged.
struct PreparedRequest {
  const NewProjectPlanRequest* request = nullptr;
  const EntityListFacts* facts = nullptr;
  const domain::InternalEntity* main = nullptr;
  Decimal contract_gross;
  Decimal contract_net;
  Decimal main_output_vat;
  std::vector<PreparedPackage> packages;
  std::vector<char> hub_bonus;  // per entity: the request's hub bonus applies
};

// Failure: "主包主体不存在：{}". Throws DecimalError out of range.
common::Result<PreparedRequest> prepare_request(const NewProjectPlanRequest& request, const EntityListFacts& facts);

// An allocation item as a search reads it: the entity's position in the
// list and the item's gross amount as reported.
struct PlacedGross {
  std::size_t entity_index = 0;
  double gross = 0;
};

// allocate_work_packages on a prepared request. With `placements` the
// items (every package, in item order) are listed there too, whatever the
// detail. Throws DecimalError out of range.
AllocationOutcome allocate_prepared(const PreparedRequest& prepared, PlanningObjective objective, RunDetail detail,
                                    std::vector<PlacedGross>* placements = nullptr);

}  // namespace planner
