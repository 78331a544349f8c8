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
ItemTaxFigures compute_item_tax(const Decimal& amount, double invoice_rate, domain::BusinessRole role,
                                double carryover, double stamp_duty_rate, double external_cost_ratio);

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
};

// How much of a run to build: the whole plan, or only the figures that a
// comparison row needs (the sums are the same either way).
enum class RunDetail { Plan, FiguresOnly };

// Set-up and the package loop for a validated request under `objective`.
// With FiguresOnly the warnings and summaries stay empty. Failure:
// "主包主体不存在：{}" when the main contractor is missing. Throws
// DecimalError when an amount leaves the decimal range.
common::Result<AllocationOutcome> allocate_work_packages(const NewProjectPlanRequest& request,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         PlanningObjective objective,
                                                         RunDetail detail = RunDetail::Plan);

}  // namespace planner
