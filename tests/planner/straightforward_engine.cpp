/*
 * Places the internal part of each package on ranked entities, in request order, and turns the
 * outcome into plans, comparison rows and figures. The package loop carries the entities'
 * remaining capacity, revenue and VAT carryover from one package to the next, so package order
 * affects the result. A run validates first, then loops, settles the main contractor and assembles
 * the plan, turning a decimal range error into a failure. The four runs are made once and handed
 * to the functions that build the full plan, the plan with errors written in, and the figures;
 * these only read them.
 */
#include "planner/straightforward_engine.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "common/fnv1a.h"
#include "common/json_writer.h"
#include "planner/candidacy.h"
#include "planner/decimal.h"
#include "planner/engine.h"
#include "planner/main_contractor.h"
#include "planner/metrics.h"
#include "planner/money.h"
#include "planner/validation.h"

namespace straightforward {

namespace {

using domain::InternalEntity;
using planner::AllocationOutcome;
using planner::Decimal;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;
using planner::money::cents;
using planner::money::exact;
using planner::money::kZero;
using planner::money::report;

// The order is tied to the enum: full() picks the request's own run by using the objective's
// numeric value as an index into runs made in this order.
constexpr PlanningObjective kComparisonOrder[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                                  PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
constexpr const char* kDecimalRangeFailure = "测算金额超出精确小数范围，已停止本次测算";

// Takes the doubles already reported on the item, not the decimals behind them. Amounts are
// divided by 10000 to be shown in 万元, so a carryover of 25,000 reads 2.50. The tax note appears
// only below a rate of 0.25: 0.15 gives 15%, while 0.25 itself gives no note.
std::string rationale(const InternalEntity& e, double rate, double carryover_used, double capacity_after) {
  using planner::money::fixed;
  std::string note;
  if (e.cit_rate < 0.25) note = "享 " + fixed(e.cit_rate * 100, 0) + "% 企税优惠。";
  return e.name + "（" + e.restructure_role + "）：适用 " + fixed(rate * 100, 0) + "% 专票，消化存量留抵 " +
         fixed(carryover_used / 10000, 2) + " 万元，穿透外部成本率 " +
         fixed(e.external_cost_penetration_ratio * 100, 0) + "%，分配后剩余容量 " + fixed(capacity_after / 10000, 1) +
         " 万元。" + note;
}

// The fingerprint from the value tree's text of the list.
std::string snapshot_version(const std::vector<InternalEntity>& entities) {
  // An ordered tree keeps members in the order they were added. The hash runs over the text, so
  // both member order and entity order are part of the fingerprint.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const InternalEntity& e : entities) array.push_back(e.to_ordered_json());
  // The longest text fits: 31 characters of prefix, 16 hex digits, 3 for "/n=" and at most 20
  // digits of a 64-bit count make 70, plus the terminator.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "InternalEntitySnapshot/fnv1a64:%016" PRIx64 "/n=%zu",
                common::fnv1a64(common::json::dump(array)), entities.size());
  return buffer;
}

}  // namespace

AllocationOutcome loop(const NewProjectPlanRequest& request, const std::vector<InternalEntity>& entities,
                       PlanningObjective objective) {
  // Both lists run parallel to entities and are indexed by entity_index. They are this run's own
  // copies, so the entities stay unchanged and every run starts from the same figures.
  std::vector<planner::WorkingFigures> working;
  std::vector<Decimal> capacity;
  for (const InternalEntity& e : entities) {
    working.push_back({e.current_recognized_revenue, e.vat_credit_carryover});
    // Remaining capacity is an amount net of VAT, like the revenue it is derived from. An entity
    // already over its limit starts at zero: a limit of 1,000,000 with revenue of 1,200,000 leaves
    // 0, not -200,000.
    capacity.push_back(planner::dec2(std::fmax(e.annual_capacity_limit - e.current_recognized_revenue, 0.0)));
  }
  AllocationOutcome out;
  out.main = planner::find_entity_by_code(entities, request.main_contractor_code);
  out.contract_gross = planner::dec2(request.contract_gross_amount);
  out.contract_net = cents(out.contract_gross / (planner::money::kOne + exact(request.main_vat_rate)));
  // VAT is the difference, not a second product, so net and VAT add up to the gross. With
  // 1,090,000 gross at 0.09, net is 1,000,000 and VAT 90,000.
  out.main_output_vat = cents(out.contract_gross - out.contract_net);
  for (const planner::SubProjectInput& package : request.sub_projects) {
    const Decimal total = planner::dec2(package.total_amount_gross);
    // A package without a positive amount leaves no summary and adds to no sum, so summaries may
    // be fewer than the request's packages and their positions need not match.
    if (total <= kZero) continue;
    out.package_total_sum += total;
    // Clamped to 0..1, so 1.2 counts as 1. A NaN becomes 0, as fmax returns its other argument.
    // The clamped value is also the one reported in the summary.
    const double ratio = std::fmin(std::fmax(package.internal_ratio, 0.0), 1.0);
    const Decimal internal = cents(total * exact(ratio));
    // The external part is what the internal part leaves, so a cent rounded in one is made up in
    // the other and both add up to the total.
    const Decimal external = cents(total - internal);
    out.external_sum += external;
    const double rate = planner::invoice_vat_rate(package.category, package.prefer_high_deduction_mode);
    const Decimal gross_factor = planner::money::kOne + exact(rate);
    const Decimal external_net = cents(external / gross_factor);
    // Only the deductible share of the external VAT counts as input VAT, while the whole net
    // amount counts as real cost below.
    const Decimal external_vat = cents((external - external_net) * planner::money::kExternalDeductible);
    out.external_input_vat_sum += external_vat;
    out.external_real_cost_sum += external_net;

    // Ranking reads the working figures as earlier packages left them, so it has to come before
    // this package's own items change them.
    const auto ranked = planner::rank_candidates(
        entities, working, planner::select_candidates(entities, request, package), package, objective, request);
    // The limit per entity is a share of the planned internal part, not of the package total: 0.4
    // of an internal 1,000,000 allows 400,000.
    const Decimal share_cap = cents(internal * exact(package.max_single_entity_share));
    std::vector<Decimal> weights, caps;
    for (const planner::RankedCandidate& c : ranked) {
      weights.push_back(c.weight);
      // Capacity is net but the amounts to spread are gross, so it is raised by the VAT factor
      // first. Room for 100,000 net at 6% is a cap of 106,000 gross.
      caps.push_back(cents(capacity[c.entity_index] * gross_factor));
    }
    const std::vector<Decimal> placed = planner::spread_internal_part(internal, weights, caps, share_cap);
    Decimal placed_total = kZero;
    for (const Decimal& amount : placed) placed_total += amount;
    // What finds no room stays unplaced and is not moved to the external part. With 500,000
    // planned and 420,000 placed, 80,000 is unplaced, external_sum stays as it was, and the
    // package is marked infeasible.
    const Decimal unplaced = cents(internal - placed_total);
    out.internal_placed_sum += placed_total;
    out.unplaced_sum += unplaced;
    if (unplaced > kZero) {
      out.warnings.push_back("【内部拆分不可行】子项目 " + package.id + " (" + package.name + ") 计划系统内承接 " +
                             planner::money::fixed2(internal) + " 元，实际承接 " +
                             planner::money::fixed2(placed_total) + " 元，尚有 " + planner::money::fixed2(unplaced) +
                             " 元未分配；须另行外采或调整主体/比例/容量限制。");
    }

    planner::SubProjectPlanSummary summary;
    Decimal package_vat = kZero;
    for (std::size_t k = 0; k < ranked.size(); ++k) {
      const Decimal amount = cents(placed[k]);
      // An amount below one cent yields no item and leaves the entity's capacity and carryover
      // alone. k still advances, which keeps placed[k] paired with ranked[k].
      if (amount < planner::money::kCent) continue;
      const std::size_t index = ranked[k].entity_index;
      const InternalEntity& e = entities[index];
      const Decimal before = capacity[index];
      // The tax is worked out on the carryover left by earlier packages, so this must run before
      // the working figures are reduced below.
      const planner::ItemTaxFigures f =
          planner::compute_item_tax(amount, rate, e.role, working[index].vat_credit_carryover, e.stamp_duty_rate,
                                    e.external_cost_penetration_ratio);
      // The net amount is taken off because capacity is net. The floor keeps a net figure that
      // exceeds the remaining room after rounding from turning it negative.
      capacity[index] = planner::money::max(capacity[index] - f.net, kZero);
      package_vat += f.vat;
      // The working figures are doubles, so they are reduced by the reported double, whereas the
      // outcome's sums add the decimal. Mixing the two could change the last bits that later
      // rankings read.
      const double carry = report(f.carryover_used);
      working[index].vat_credit_carryover = std::fmax(working[index].vat_credit_carryover - carry, 0.0);
      out.carryover_used_sum += f.carryover_used;
      out.external_real_cost_sum += f.external_cost;
      out.item_tax_sum += f.vat_payable + f.surtax + f.stamp_duty;
      working[index].current_recognized_revenue += report(f.net);

      planner::EntityAllocationItem item;
      item.sub_project_id = package.id;
      item.sub_project_name = package.name;
      item.category = package.category;
      item.entity_code = e.code;
      item.entity_name = e.name;
      item.entity_role = e.role;
      item.restructure_role = e.restructure_role;
      item.allocated_gross = report(amount);
      item.allocated_net = report(f.net);
      // The share is of the amount placed, not planned: 210,000 of 420,000 placed is 0.5 even if
      // 500,000 was planned.
      item.share_in_internal = placed_total > kZero ? report(cents(amount / placed_total)) : 0.0;
      item.invoice_vat_rate = rate;
      item.vat_amount = report(f.vat);
      item.estimated_upstream_input_vat = report(f.upstream_input_vat);
      item.utilized_credit_carryover = carry;
      item.net_vat_payable = report(f.vat_payable);
      item.surtax_payable = report(f.surtax);
      item.stamp_duty = report(f.stamp_duty);
      item.estimated_external_cost = report(f.external_cost);
      item.capacity_before = report(before);
      item.capacity_after = report(capacity[index]);
      item.match_score = ranked[k].match_score;
      item.rationale = rationale(e, rate, carry, item.capacity_after);
      summary.allocations.push_back(std::move(item));
      // Keeps the decimals of the item beside its reported doubles. Surtax and stamp duty go in as
      // one sum, and the values are matched to the fields by position.
      out.items.push_back(planner::ItemOfRun{index, amount, f.net, f.vat, f.upstream_input_vat, f.carryover_used,
                                             f.vat_payable, f.surtax + f.stamp_duty, f.external_cost});
    }
    out.internal_input_vat_sum += package_vat;
    summary.sub_project_id = package.id;
    summary.sub_project_name = package.name;
    summary.category = package.category;
    summary.category_label = planner::category_label(package.category);
    summary.total_amount_gross = report(total);
    summary.internal_ratio = ratio;
    // This is the amount actually placed; the planned amount and the shortfall follow in their own
    // fields, so planned equals placed plus unplaced.
    summary.internal_gross_amount = report(placed_total);
    summary.planned_internal_gross_amount = report(internal);
    summary.unallocated_internal_gross_amount = report(unplaced);
    summary.external_gross_amount = report(external);
    summary.is_feasible = unplaced.is_zero();
    summary.internal_input_vat_for_main = report(package_vat);
    summary.external_input_vat_for_main = report(external_vat);
    summary.assigned_entity_count = summary.allocations.size();
    out.summaries.push_back(std::move(summary));
  }
  return out;
}

namespace {

// The fingerprint comes in from the caller, so that several runs over one entity list can share a
// single hash. The contractor lookup is checked before the loop, which stores the pointer without
// testing it.
common::Result<NewProjectPlanResponse> run_with(const NewProjectPlanRequest& request,
                                                const std::vector<InternalEntity>& entities,
                                                PlanningObjective objective, const std::string& version) {
  QORV_RETURN_IF_ERROR(request.validate(entities));
  if (planner::find_entity_by_code(entities, request.main_contractor_code) == nullptr) {
    return common::fail("主包主体不存在：" + request.main_contractor_code);
  }
  try {
    AllocationOutcome a = loop(request, entities, objective);
    // Settling reads the outcome, so it must come before assemble_plan, which is handed the
    // outcome by move.
    planner::MainContractorOutcome m = planner::settle_main_contractor(request, a, version);
    return planner::assemble_plan(request, entities, objective, std::move(a), std::move(m));
  } catch (const planner::DecimalError&) {
    return common::fail(kDecimalRangeFailure);
  }
}

}  // namespace

common::Result<NewProjectPlanResponse> run(const NewProjectPlanRequest& request,
                                           const std::vector<InternalEntity>& entities, PlanningObjective objective) {
  return run_with(request, entities, objective, snapshot_version(entities));
}

// Goes through all items once per entity and matches them by code. The sums stay exact until the
// end and are rounded once, so rounding errors do not pile up item by item. The main contractor is
// skipped even if it has items.
std::vector<planner::EntityImpactSummary> receiving_rows(const NewProjectPlanResponse& plan,
                                                         const std::vector<InternalEntity>& entities) {
  std::vector<planner::EntityImpactSummary> rows;
  for (const InternalEntity& e : entities) {
    if (e.code == plan.main_contractor_code) continue;
    std::uint64_t count = 0;
    Decimal gross, net, vat, input, carry, payable, other, external;
    for (const planner::SubProjectPlanSummary& summary : plan.sub_project_summaries) {
      for (const planner::EntityAllocationItem& item : summary.allocations) {
        if (item.entity_code != e.code) continue;
        ++count;
        gross += exact(item.allocated_gross);
        net += exact(item.allocated_net);
        vat += exact(item.vat_amount);
        input += exact(item.estimated_upstream_input_vat);
        carry += exact(item.utilized_credit_carryover);
        payable += exact(item.net_vat_payable);
        // The two doubles are added as doubles first and only then made exact. Making each exact
        // before adding can give a different value, as the double sum is itself rounded.
        other += exact(item.surtax_payable + item.stamp_duty);
        external += exact(item.estimated_external_cost);
      }
    }
    if (count == 0) continue;
    planner::EntityImpactSummary r;
    r.entity_code = e.code;
    r.entity_name = e.name;
    r.role = e.role;
    r.restructure_role = e.restructure_role;
    r.sub_project_count = count;
    r.added_gross_amount = report(cents(gross));
    r.added_net_revenue = report(cents(net));
    r.revenue_before = e.current_recognized_revenue;
    r.revenue_after = r.revenue_before + r.added_net_revenue;
    r.capacity_limit = e.annual_capacity_limit;
    // Dividing by at least 1.0 avoids a division by zero when the limit is 0. The result is
    // capped: revenue of 1,800,000 against a limit of 1,000,000 is 1.8 and is shown as 1.5.
    r.capacity_utilization_after = std::fmin(r.revenue_after / std::fmax(r.capacity_limit, 1.0), 1.5);
    r.added_output_vat = report(cents(vat));
    r.added_input_vat = report(cents(input));
    r.carryover_utilized = report(cents(carry));
    r.net_vat_payable = report(cents(payable));
    r.other_taxes_payable = report(cents(other));
    // Taken from the unrounded sums, not the rounded fields above: net 100 less external 70, VAT 2
    // and other taxes 1 gives 27.
    r.projected_entity_margin = report(cents(net - external - payable - other));
    r.net_position = e.net_position;
    rows.push_back(std::move(r));
  }
  return rows;
}

planner::ScenarioComparisonRow row_of(const NewProjectPlanResponse& plan) {
  planner::ScenarioComparisonRow row;
  row.objective = plan.objective;
  row.is_feasible = plan.is_feasible;
  row.unallocated_internal_gross = plan.total_unallocated_internal_gross;
  row.objective_label = planner::objective_label(plan.objective);
  if (!row.is_feasible) {
    // An infeasible run keeps its row and figures, and only the label tells of the shortfall, in
    // 万元: 80,000 unplaced reads 8.00.
    row.objective_label +=
        "（不可行：系统内未分配 " + planner::money::fixed(row.unallocated_internal_gross / 10000, 2) + " 万元）";
  }
  row.overall_internal_ratio = plan.overall_internal_ratio;
  row.total_internal_gross = plan.total_internal_allocated_gross;
  row.l2_external_real_cost = plan.l2_system_external_real_cost;
  row.l2_total_group_tax_cash = plan.l2_total_group_tax_cash;
  row.total_carryover_digested = plan.total_carryover_digested;
  row.l2_projected_group_margin = plan.l2_projected_group_margin;
  row.effective_tax_rate = plan.effective_group_tax_burden_rate;
  row.overall_score = plan.overall_score;
  return row;
}

// The entity list is hashed once for all four runs. A failed run stays in its slot as a failure
// and does not keep the others from being made.
Runs runs(const NewProjectPlanRequest& request, const std::vector<InternalEntity>& entities) {
  const std::string version = snapshot_version(entities);
  return {run_with(request, entities, kComparisonOrder[0], version),
          run_with(request, entities, kComparisonOrder[1], version),
          run_with(request, entities, kComparisonOrder[2], version),
          run_with(request, entities, kComparisonOrder[3], version)};
}

common::Result<NewProjectPlanResponse> full(const NewProjectPlanRequest& request,
                                            const std::vector<InternalEntity>& entities, const Runs& runs) {
  QORV_RETURN_IF_ERROR(request.validate(entities));
  // Runs are pure: the request's own run is the run of its objective.
  common::Result<NewProjectPlanResponse> main_plan = runs[static_cast<std::size_t>(request.objective)];
  if (!main_plan.ok()) return main_plan.failure();
  // main_plan is a copy, so adding rows to it leaves runs untouched for later calls. One failed
  // run fails the whole plan, even if the request's own run succeeded; that own failure is
  // reported first.
  for (const common::Result<NewProjectPlanResponse>& plan : runs) {
    if (!plan.ok()) return plan.failure();
    main_plan->alternative_scenarios.push_back(row_of(*plan));
  }
  return main_plan;
}

// Gives a plan in either case. On failure it carries the request's identifying fields and the
// message, both as validation_error and as a warning, and no package summaries are filled in.
NewProjectPlanResponse execute(const NewProjectPlanRequest& request, const std::vector<InternalEntity>& entities,
                               const Runs& runs) {
  common::Result<NewProjectPlanResponse> planned = full(request, entities, runs);
  if (planned.ok()) return std::move(planned).value();
  NewProjectPlanResponse plan;
  plan.project_name = request.project_name;
  plan.project_code = request.project_code;
  plan.main_contractor_code = request.main_contractor_code;
  plan.objective = request.objective;
  plan.main_contractor_name = "校验失败（不可行）";
  plan.validation_error = planned.error();
  plan.compliance_warnings = {"【不可行·未执行测算】" + planned.error()};
  return plan;
}

common::Result<std::array<planner::RunFigures, 4>> figures(const NewProjectPlanRequest& request,
                                                           const std::vector<InternalEntity>& entities,
                                                           const Runs& runs) {
  QORV_RETURN_IF_ERROR(request.validate(entities));
  std::array<planner::RunFigures, 4> out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const common::Result<NewProjectPlanResponse>& plan = runs[k];
    if (!plan.ok()) return plan.failure();
    planner::RunFigures& f = out[k];
    f.is_feasible = plan->is_feasible;
    f.metrics.l1_total_contract_volume = plan->l1_total_contract_volume;
    f.metrics.l2_system_external_real_cost = plan->l2_system_external_real_cost;
    f.metrics.total_carryover_digested = plan->total_carryover_digested;
    f.metrics.l2_total_group_tax_cash = plan->l2_total_group_tax_cash;
    f.metrics.baseline_all_external_cost_and_tax = plan->baseline_all_external_cost_and_tax;
    f.metrics.estimated_group_net_savings = plan->estimated_group_net_savings;
    f.metrics.l2_projected_group_margin = plan->l2_projected_group_margin;
    f.metrics.effective_group_tax_burden_rate = plan->effective_group_tax_burden_rate;
    f.metrics.overall_internal_ratio = plan->overall_internal_ratio;
    f.metrics.overall_score = plan->overall_score;
    f.unallocated_internal_gross = plan->total_unallocated_internal_gross;
    f.total_internal_allocated_gross = plan->total_internal_allocated_gross;
    for (const planner::SubProjectPlanSummary& summary : plan->sub_project_summaries) {
      for (const planner::EntityAllocationItem& item : summary.allocations) {
        const InternalEntity* e = planner::find_entity_by_code(entities, item.entity_code);
        // The index is the distance from the start of the list, which holds only if the runs were
        // made from this same entity list; an item code not found in it would leave no element to
        // measure from.
        f.placements.push_back(
            planner::PlacedGross{static_cast<std::size_t>(e - entities.data()), item.allocated_gross});
      }
    }
  }
  return out;
}

}  // namespace straightforward
