// [SECTION] Rates and labels
// [SECTION] Proportional rounds and the greedy pass
// [SECTION] Item tax figures
// [SECTION] The package loop
#include "planner/allocation.h"

#include <cmath>

#include "planner/money.h"
#include "planner/validation.h"

namespace planner {

using money::cents;
using money::exact;
using money::kCent;
using money::kZero;
using money::report;

// [SECTION] Rates and labels

double invoice_vat_rate(domain::SubProjectCategory category, bool prefer_high_deduction_mode) {
  switch (category) {
    case domain::SubProjectCategory::Subcontract: return prefer_high_deduction_mode ? 0.09 : 0.03;
    case domain::SubProjectCategory::Material: return 0.13;
    case domain::SubProjectCategory::Labor: return prefer_high_deduction_mode ? 0.09 : 0.03;
    case domain::SubProjectCategory::Equipment: return prefer_high_deduction_mode ? 0.13 : 0.09;
  }
  return 0.13;
}

const char* category_label(domain::SubProjectCategory category) {
  switch (category) {
    case domain::SubProjectCategory::Subcontract: return "专业分包工程 (A类)";
    case domain::SubProjectCategory::Material: return "大宗材料物资集采 (B类)";
    case domain::SubProjectCategory::Labor: return "建筑施工劳务分包 (C类)";
    case domain::SubProjectCategory::Equipment: return "机械设备租赁周转 (D类)";
  }
  return "";
}

namespace {

// Upstream input VAT ratio of the receiving entity's class (exact decimals).
Decimal upstream_ratio(domain::BusinessRole role, double invoice_rate) {
  switch (role) {
    case domain::BusinessRole::A: return Decimal::from_parts(68, 2);
    case domain::BusinessRole::B: return Decimal::from_parts(82, 2);
    case domain::BusinessRole::C: return invoice_rate <= 0.03 ? kZero : Decimal::from_parts(18, 2);
    case domain::BusinessRole::D: return Decimal::from_parts(58, 2);
  }
  return kZero;
}

// Room left for a candidate under both its own cap and the per-entity cap.
Decimal room_of(const Decimal& cap, const Decimal& share_cap, const Decimal& placed) {
  return money::min(money::max(cap - placed, kZero), money::max(share_cap - placed, kZero));
}

}  // namespace

// [SECTION] Proportional rounds and the greedy pass

std::vector<Decimal> spread_internal_part(const Decimal& internal_part, const std::vector<Decimal>& weights,
                                          const std::vector<Decimal>& caps, const Decimal& share_cap) {
  const std::size_t n = weights.size();
  std::vector<Decimal> placed(n, kZero);
  Decimal remaining = internal_part;

  std::vector<Decimal> cap_room(n), share_room(n);
  for (int round = 1; round <= 4; ++round) {
    if (remaining <= kCent) break;
    Decimal total_weight = kZero;
    for (std::size_t k = 0; k < n; ++k) {
      cap_room[k] = caps[k] - placed[k];
      share_room[k] = share_cap - placed[k];
      if (cap_room[k] >= kCent && share_room[k] >= kCent) total_weight += weights[k];
    }
    if (total_weight <= kZero) break;

    // A candidate's own placement changes only at its own turn, so the rooms
    // taken at the start of the round are still its rooms when it is served.
    Decimal round_total = kZero;
    for (std::size_t k = 0; k < n; ++k) {
      const Decimal room = money::min(money::max(cap_room[k], kZero), money::max(share_room[k], kZero));
      if (room < kCent) continue;
      // Product before quotient, with the remaining amount and weight sum of the round's start.
      const Decimal share = money::min(cents(remaining * weights[k] / total_weight), room);
      const Decimal take = money::min(share, remaining - round_total);
      if (take <= kZero) continue;
      placed[k] += take;
      round_total += take;
    }
    if (round_total <= kZero) break;
    remaining -= round_total;
  }

  for (std::size_t k = 0; k < n; ++k) {
    if (remaining < kCent) break;
    const Decimal fill = money::min(remaining, room_of(caps[k], share_cap, placed[k]));
    if (fill < kCent) continue;
    placed[k] += fill;
    remaining -= fill;
  }
  return placed;
}

// [SECTION] Item tax figures

namespace {

ItemTaxFigures item_tax(const Decimal& amount, const Decimal& gross_factor, double invoice_rate,
                        domain::BusinessRole role, double carryover, double stamp_duty_rate,
                        double external_cost_ratio) {
  ItemTaxFigures f;
  f.net = cents(amount / gross_factor);
  f.vat = cents(amount - f.net);
  f.upstream_input_vat = cents(f.vat * upstream_ratio(role, invoice_rate));
  f.pre_credit_vat = money::max(f.vat - f.upstream_input_vat, kZero);
  f.carryover_used = cents(money::min(f.pre_credit_vat, exact(carryover)));
  f.vat_payable = cents(f.pre_credit_vat - f.carryover_used);
  f.surtax = cents(f.vat_payable * money::kSurtax);
  f.stamp_duty = cents(amount * exact(stamp_duty_rate));
  f.external_cost = cents(f.net * exact(external_cost_ratio));
  return f;
}

}  // namespace

ItemTaxFigures compute_item_tax(const Decimal& amount, double invoice_rate, domain::BusinessRole role,
                                double carryover, double stamp_duty_rate, double external_cost_ratio) {
  return item_tax(amount, money::kOne + exact(invoice_rate), invoice_rate, role, carryover, stamp_duty_rate,
                  external_cost_ratio);
}

// [SECTION] The package loop

namespace {

struct RunState {
  const NewProjectPlanRequest& request;
  const std::vector<domain::InternalEntity>& entities;
  PlanningObjective objective;
  bool build_records;
  std::vector<WorkingFigures> working;
  std::vector<Decimal> remaining_capacity;  // net yuan, aligned with `entities`
  AllocationOutcome out;
};

std::string rationale(const domain::InternalEntity& e, double invoice_rate, double carryover_used,
                      double capacity_after) {
  std::string note;
  if (e.cit_rate < 0.25) note = "享 " + money::fixed(e.cit_rate * 100, 0) + "% 企税优惠。";
  return e.name + "（" + e.restructure_role + "）：适用 " + money::fixed(invoice_rate * 100, 0) +
         "% 专票，消化存量留抵 " + money::fixed(carryover_used / 10000, 2) + " 万元，穿透外部成本率 " +
         money::fixed(e.external_cost_penetration_ratio * 100, 0) + "%，分配后剩余容量 " +
         money::fixed(capacity_after / 10000, 1) + " 万元。" + note;
}

void plan_package(RunState& run, const SubProjectInput& package) {
  AllocationOutcome& out = run.out;
  const Decimal package_total = dec2(package.total_amount_gross);
  if (package_total <= kZero) return;
  out.package_total_sum += package_total;

  const double ratio = std::fmin(std::fmax(package.internal_ratio, 0.0), 1.0);
  const Decimal internal_part = cents(package_total * exact(ratio));
  const Decimal external_part = cents(package_total - internal_part);
  out.external_sum += external_part;

  const double rate = invoice_vat_rate(package.category, package.prefer_high_deduction_mode);
  const Decimal gross_factor = money::kOne + exact(rate);
  const Decimal external_net = cents(external_part / gross_factor);
  const Decimal external_input_vat = cents((external_part - external_net) * money::kExternalDeductible);
  out.external_input_vat_sum += external_input_vat;
  out.external_real_cost_sum += external_net;

  const std::vector<RankedCandidate> ranked =
      rank_candidates(run.entities, run.working, select_candidates(run.entities, run.request, package), package,
                      run.objective, run.request);
  const Decimal share_cap = cents(internal_part * exact(package.max_single_entity_share));
  std::vector<Decimal> weights;
  std::vector<Decimal> caps;
  weights.reserve(ranked.size());
  caps.reserve(ranked.size());
  for (const RankedCandidate& candidate : ranked) {
    weights.push_back(candidate.weight);
    caps.push_back(cents(run.remaining_capacity[candidate.entity_index] * gross_factor));
  }
  const std::vector<Decimal> placed = spread_internal_part(internal_part, weights, caps, share_cap);

  Decimal placed_total = kZero;
  for (const Decimal& amount : placed) placed_total += amount;
  const Decimal unplaced = cents(internal_part - placed_total);
  out.internal_placed_sum += placed_total;
  out.unplaced_sum += unplaced;
  if (run.build_records && unplaced > kZero) {
    out.warnings.push_back("【内部拆分不可行】子项目 " + package.id + " (" + package.name + ") 计划系统内承接 " +
                           money::fixed2(internal_part) + " 元，实际承接 " + money::fixed2(placed_total) +
                           " 元，尚有 " + money::fixed2(unplaced) + " 元未分配；须另行外采或调整主体/比例/容量限制。");
  }

  SubProjectPlanSummary summary;
  Decimal package_vat = kZero;
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    const Decimal amount = cents(placed[k]);
    if (amount < kCent) continue;
    const std::size_t index = ranked[k].entity_index;
    const domain::InternalEntity& e = run.entities[index];
    WorkingFigures& figures = run.working[index];
    Decimal& capacity = run.remaining_capacity[index];

    const Decimal capacity_before = capacity;
    const ItemTaxFigures f = item_tax(amount, gross_factor, rate, e.role, figures.vat_credit_carryover,
                                      e.stamp_duty_rate, e.external_cost_penetration_ratio);
    capacity = money::max(capacity - f.net, kZero);
    package_vat += f.vat;
    const double carryover_used = report(f.carryover_used);
    figures.vat_credit_carryover = std::fmax(figures.vat_credit_carryover - carryover_used, 0.0);
    out.carryover_used_sum += f.carryover_used;
    out.external_real_cost_sum += f.external_cost;
    out.item_tax_sum += f.vat_payable + f.surtax + f.stamp_duty;
    figures.current_recognized_revenue += report(f.net);
    if (!run.build_records) continue;
    const double capacity_after = report(capacity);

    EntityAllocationItem item;
    item.sub_project_id = package.id;
    item.sub_project_name = package.name;
    item.category = package.category;
    item.entity_code = e.code;
    item.entity_name = e.name;
    item.entity_role = e.role;
    item.restructure_role = e.restructure_role;
    item.allocated_gross = report(amount);
    item.allocated_net = report(f.net);
    item.share_in_internal = placed_total > kZero ? report(cents(amount / placed_total)) : 0.0;
    item.invoice_vat_rate = rate;
    item.vat_amount = report(f.vat);
    item.estimated_upstream_input_vat = report(f.upstream_input_vat);
    item.utilized_credit_carryover = carryover_used;
    item.net_vat_payable = report(f.vat_payable);
    item.surtax_payable = report(f.surtax);
    item.stamp_duty = report(f.stamp_duty);
    item.estimated_external_cost = report(f.external_cost);
    item.capacity_before = report(capacity_before);
    item.capacity_after = capacity_after;
    item.match_score = ranked[k].match_score;
    item.rationale = rationale(e, rate, carryover_used, capacity_after);
    summary.allocations.push_back(std::move(item));
  }
  out.internal_input_vat_sum += package_vat;
  if (!run.build_records) return;

  summary.sub_project_id = package.id;
  summary.sub_project_name = package.name;
  summary.category = package.category;
  summary.category_label = category_label(package.category);
  summary.total_amount_gross = report(package_total);
  summary.internal_ratio = ratio;
  summary.internal_gross_amount = report(placed_total);
  summary.planned_internal_gross_amount = report(internal_part);
  summary.unallocated_internal_gross_amount = report(unplaced);
  summary.external_gross_amount = report(external_part);
  summary.is_feasible = unplaced.is_zero();
  summary.internal_input_vat_for_main = report(package_vat);
  summary.external_input_vat_for_main = report(external_input_vat);
  summary.assigned_entity_count = summary.allocations.size();
  out.summaries.push_back(std::move(summary));
}

}  // namespace

common::Result<AllocationOutcome> allocate_work_packages(const NewProjectPlanRequest& request,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         PlanningObjective objective, RunDetail detail) {
  RunState run{request, entities, objective, detail == RunDetail::Plan, {}, {}, {}};
  run.working.reserve(entities.size());
  run.remaining_capacity.reserve(entities.size());
  for (const domain::InternalEntity& e : entities) {
    run.working.push_back(WorkingFigures{e.current_recognized_revenue, e.vat_credit_carryover});
    run.remaining_capacity.push_back(dec2(std::fmax(e.annual_capacity_limit - e.current_recognized_revenue, 0.0)));
  }

  AllocationOutcome& out = run.out;
  out.main = find_entity_by_code(entities, request.main_contractor_code);
  if (out.main == nullptr) return common::fail("主包主体不存在：" + request.main_contractor_code);

  out.contract_gross = dec2(request.contract_gross_amount);
  out.contract_net = cents(out.contract_gross / (money::kOne + exact(request.main_vat_rate)));
  out.main_output_vat = cents(out.contract_gross - out.contract_net);

  for (const SubProjectInput& package : request.sub_projects) plan_package(run, package);
  return std::move(run.out);
}

}  // namespace planner
