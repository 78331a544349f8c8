// [SECTION] Score
// [SECTION] Entity impacts
// [SECTION] Warnings
// [SECTION] Assembly
#include "planner/metrics.h"

#include <cmath>

#include "common/wan.h"
#include "planner/money.h"

namespace planner {

using money::cents;
using money::exact;
using money::kZero;
using money::report;

// [SECTION] Score

double plan_score(double savings, double contract_gross_amount, double carryover_digested, bool all_allocated) {
  // The savings ratio is held between -0.2 and 0.35, and a contract below 1 counts as 1 to keep
  // the division defined. Savings of 1,000,000 on a contract of 10,000,000 give 0.1.
  const double s = std::fmin(std::fmax(savings / std::fmax(contract_gross_amount, 1.0), -0.2), 0.35);
  // One point of `c` stands for 1,000,000 of carry-over used, and anything beyond 1,500,000 adds
  // nothing.
  const double c = std::fmin(std::fmax(carryover_digested / 1000000.0, 0.0), 1.5);
  // With s = 0.1 and c = 0.5 this is 6.5 + 78 + 2 = 86.5. The clamps above keep it between 65 and
  // 106.75, so of the two limits below it is the upper one, 99.5, that takes effect.
  const double raw = 65.0 * s + 78.0 + 4.0 * c;
  const double score = std::fmin(std::fmax(std::round(raw * 10.0) / 10.0, 60.0), 99.5);
  // Unplaced work overrides the formula, which puts an incomplete plan below the lowest score of a
  // complete one.
  return all_allocated ? score : 0.0;
}

namespace {

// A limit below 1 is treated as 1, so a zero capacity does not divide by zero. The result stops at
// 1.5: work at three times the limit still reads as 150%.
double utilization(double revenue_after, double capacity_limit) {
  return std::fmin(revenue_after / std::fmax(capacity_limit, 1.0), 1.5);
}

// [SECTION] Entity impacts

struct ItemOfEntity {
  // Pairs the reported row of an item with the decimals it came from. Both pointers borrow from
  // the allocation outcome, so they must not be used once its summaries are moved into the plan.
  const EntityAllocationItem* item;
  const ItemOfRun* figures;
};

// The sums of an entity's items: of the exact values of their doubles, as
// the row is defined, or of their decimals when that is sure to give the
// same cents. An item's double lies within 2^-21 of its two-place decimal
// below 2^33 yuan, its exact value (18 places or more) closer still, and
// the sum of surtax and stamp duty as doubles within 2^-18: for up to 64
// items per entity the four sums of a margin stay within 0.005 of the
// decimal sums, and so round to them.
struct ItemSums {
  // Counted for both ways of summing; zero later means that the entity gets no row.
  std::uint64_t count = 0;
  bool decimal_sums = true;  // every item within_decimal_bound
  Decimal gross, net, vat, input, carryover, payable, other, external;
};

// Every figure two-place and below 2^33 yuan in magnitude.
bool within_decimal_bound(const ItemOfRun& f) {
  // The bound is in cents, because it is compared with the mantissa of a two-place decimal.
  constexpr unsigned __int128 kBound = (static_cast<unsigned __int128>(1) << 33) * 100;
  for (const Decimal* d : {&f.gross, &f.net, &f.vat, &f.upstream_input_vat, &f.carryover_used, &f.vat_payable,
                           &f.other_taxes, &f.external_cost}) {
    // The scale has to be exactly 2 for the mantissa to be a number of cents: 5.00 is 500, whereas
    // 5.000 would be 5000 and fail here on its scale.
    if (d->scale() != 2 || d->mantissa() >= kBound) return false;
  }
  return true;
}

// The sums of every entity's items (aligned with the entity list), each in
// plan order.
std::vector<ItemSums> sums_by_entity(std::size_t entity_count, const std::vector<ItemOfEntity>& items) {
  // Indexed by entity_index, so each item's index must come from the same entity list whose size
  // is passed in.
  std::vector<ItemSums> sums(entity_count);
  // The first pass only counts and checks. The way of summing is chosen for an entity as a whole,
  // so its last item must be seen before the first amount is added.
  for (const ItemOfEntity& placed : items) {
    ItemSums& s = sums[placed.figures->entity_index];
    ++s.count;
    s.decimal_sums = s.decimal_sums && within_decimal_bound(*placed.figures);
  }
  // Sums of two-place amounts from a two-place zero keep to the inline sums.
  constexpr Decimal kCentsZero = Decimal::from_parts(0, 2);
  for (ItemSums& s : sums) {
    // A single item out of bounds, or a 65th item, moves the whole entity to the sums of doubles;
    // other entities are not affected.
    s.decimal_sums = s.decimal_sums && s.count <= 64;
    if (!s.decimal_sums) continue;
    for (Decimal* d : {&s.gross, &s.net, &s.vat, &s.input, &s.carryover, &s.payable, &s.other, &s.external})
      *d = kCentsZero;
  }
  // The second pass adds in plan order, each item going by its entity's choice, so the two kinds
  // of sum never mix within one entity.
  for (const ItemOfEntity& placed : items) {
    ItemSums& s = sums[placed.figures->entity_index];
    if (s.decimal_sums) {
      const ItemOfRun& f = *placed.figures;
      s.gross += f.gross;
      s.net += f.net;
      s.vat += f.vat;
      s.input += f.upstream_input_vat;
      s.carryover += f.carryover_used;
      s.payable += f.vat_payable;
      s.other += f.other_taxes;
      s.external += f.external_cost;
      continue;
    }
    // These are the figures the plan reports, read back exactly, so the row agrees with the items
    // shown to the user.
    const EntityAllocationItem& item = *placed.item;
    s.gross += exact(item.allocated_gross);
    s.net += exact(item.allocated_net);
    s.vat += exact(item.vat_amount);
    s.input += exact(item.estimated_upstream_input_vat);
    s.carryover += exact(item.utilized_credit_carryover);
    s.payable += exact(item.net_vat_payable);
    // Surtax and stamp duty are added as doubles before the conversion; the error bound given for
    // ItemSums counts on this.
    s.other += exact(item.surtax_payable + item.stamp_duty);
    s.external += exact(item.estimated_external_cost);
  }
  return sums;
}

// Builds the main contractor's row from the contract-level figures of both phases, not from items.
// Its margin is contract revenue less the packages without tax, its net VAT, surtax and stamp
// duty.
EntityImpactSummary main_contractor_row(const domain::InternalEntity& main, const NewProjectPlanRequest& request,
                                        const AllocationOutcome& a, const MainContractorOutcome& m) {
  EntityImpactSummary row;
  row.entity_code = main.code;
  row.entity_name = main.name;
  row.role = main.role;
  row.restructure_role = main.restructure_role;
  row.is_main_contractor = true;
  // Counts each package of the request, including those that found no taker.
  row.sub_project_count = request.sub_projects.size();
  row.added_gross_amount = report(a.contract_gross);
  row.added_net_revenue = report(a.contract_net);
  row.revenue_before = main.current_recognized_revenue;
  // Uses the reported net revenue, so before plus added equals after in the row as it is shown.
  row.revenue_after = row.revenue_before + row.added_net_revenue;
  row.capacity_limit = main.annual_capacity_limit;
  row.capacity_utilization_after = utilization(row.revenue_after, row.capacity_limit);
  row.added_output_vat = report(a.main_output_vat);
  row.added_input_vat = report(m.main_input_vat);
  row.carryover_utilized = report(m.main_carryover_used);
  row.net_vat_payable = report(m.main_net_vat_payable);
  row.other_taxes_payable = report(cents(m.main_surtax + m.main_stamp_duty));
  // St ÷ 1.09 stays exact here, unlike in the baseline.
  row.projected_entity_margin = report(cents(a.contract_net - a.package_total_sum / money::kGross109 -
                                             m.main_net_vat_payable - m.main_surtax - m.main_stamp_duty));
  row.net_position = main.net_position;
  return row;
}

// The row of an entity from the sums of its items, or nothing when it took
// no work. The items of an entity are those of its list position: codes are
// unique in a validated list, so these are the items that carry its code.
std::optional<EntityImpactSummary> receiving_entity_row(const domain::InternalEntity& e, const ItemSums& sums) {
  const std::uint64_t count = sums.count;
  const Decimal &gross = sums.gross, &net = sums.net, &vat = sums.vat, &input = sums.input, &carryover = sums.carryover,
                &payable = sums.payable, &other = sums.other, &external = sums.external;
  // An entity without items is left out, which also keeps it out of the number of receiving
  // companies in the first warning.
  if (count == 0) return std::nullopt;

  EntityImpactSummary row;
  row.entity_code = e.code;
  row.entity_name = e.name;
  row.role = e.role;
  row.restructure_role = e.restructure_role;
  row.is_main_contractor = false;
  row.sub_project_count = count;
  // Each column is rounded on its own from the full sum.
  row.added_gross_amount = report(cents(gross));
  row.added_net_revenue = report(cents(net));
  row.revenue_before = e.current_recognized_revenue;
  row.revenue_after = row.revenue_before + row.added_net_revenue;
  row.capacity_limit = e.annual_capacity_limit;
  row.capacity_utilization_after = utilization(row.revenue_after, row.capacity_limit);
  row.added_output_vat = report(cents(vat));
  row.added_input_vat = report(cents(input));
  row.carryover_utilized = report(cents(carryover));
  row.net_vat_payable = report(cents(payable));
  row.other_taxes_payable = report(cents(other));
  // The margin comes from the unrounded sums, so after sums of doubles it may differ by a cent
  // from the same subtraction on the rounded columns. Net 1,000 less external 700, VAT 20 and
  // other taxes 5 gives 275.
  row.projected_entity_margin = report(cents(net - external - payable - other));
  row.net_position = e.net_position;
  return row;
}

// [SECTION] Warnings

std::vector<std::string> compliance_warnings(const NewProjectPlanRequest& request, const NewProjectPlanResponse& plan,
                                             const AllocationOutcome& a, const MainContractorOutcome& m) {
  const EvidenceConditions& c = m.conditions;
  const std::string& main_name = a.main->name;
  const std::string prepayment_percent = c.simplified ? "3" : "2";
  std::vector<std::string> w;
  // Only a capacity hint: the capacity warnings at the end can push the list past it.
  w.reserve(a.warnings.size() + 8);
  // The number of receiving companies is the impact rows less the main contractor's. The rows must
  // therefore be in the plan already; with an empty list the unsigned subtraction would wrap
  // around.
  w.push_back(
      "【四流合一硬门禁】主包单位 " + main_name + " 与 " + std::to_string(plan.entity_impacts.size() - 1) +
      " 家系统内承接公司签署内部合同后，必须确保合同流、发票流、公户资金流、过磅/签收/考勤物流 100% 闭环一致。");
  // Amounts are held in yuan and shown in units of 10,000: 1,234,567 yuan prints as 123.46.
  w.push_back("【留抵模拟消化】本次根据主体当前台账及子项抵扣假设，模拟使用存量留抵 " +
              money::fixed(common::yuan_to_wan(plan.total_carryover_digested), 2) +
              " 万元；实际可抵扣及税负须据当期凭证确认。");
  // The allocation's own warnings keep their order and follow the two opening texts.
  for (const std::string& warning : a.warnings) w.push_back(warning);
  w.push_back(
      "【2026税务证据】所有规划测算与分包专票假设不构成申报凭证。税额按资格证明、纳税期次、合规分包发票和预缴完税凭证人"
      "工核对；"
      "不可直接申报。");
  w.push_back(
      "【估算假设与不确定性】外部进项专票有效率85%、上游进项固定成本系数、全外包对照统一9%价税分离与6.8%抵扣系数、12%"
      "附加系数均为管理模型假设。所谓集团净余量、全外包差额与综合评分均非审定税额、利润或节税成果。");
  if (c.simplified_without_subcontract) {
    w.push_back("【简易差额缺证据】未提供合规已支付分包款；主包税额为零扣除模拟，不得作为申报税额。");
  }
  // The same test makes the score zero, so a plan with this warning has no positive score.
  if (a.unplaced_sum > kZero) {
    w.push_back("【不可行·禁用于定案】存在未承接工作包，外采成本与税负尚未补算，集团净余量仅为已承接部分的模拟值。");
  }
  if (request.is_cross_region) {
    // Also reached when an amount is given but negative or not finite. The text then names the
    // rate without a figure, since main_prepayment_vat still holds its initial 0.
    if (!c.prepayment_computable) {
      w.push_back("【跨区域预缴待证据】主包 " + main_name + " 适用 " + prepayment_percent +
                  "% 预征率，但缺当期含税价款或实际已支付合规分包款；不允许按总合同额或内部比例代算。");
    } else {
      w.push_back("【跨区域预缴·非申报】主包 " + main_name + " 按 " + prepayment_percent +
                  "% 预征率、当期实际含税价款减已支付分包款计得 " +
                  money::fixed(common::yuan_to_wan(m.main_prepayment_vat), 2) +
                  " 万元；凭证及纳税义务时间须核验，预缴/抵缴分别登记。" +
                  (c.evidence_complete ? "有人工核对证据，仍需复核后申报。" : "未完成证据审核，属模拟值。"));
    }
  }
  // Covers the main contractor's row as well. Exactly 0.92 raises nothing, 0.925 prints as 92.5%,
  // and because of the cap in utilization the text never exceeds 150.0%.
  for (const EntityImpactSummary& row : plan.entity_impacts) {
    if (row.capacity_utilization_after > 0.92) {
      w.push_back("【承载容量预警】" + row.entity_name + " (" + row.entity_code + ") 承接后年度容量使用率达 " +
                  money::fixed(row.capacity_utilization_after * 100, 1) +
                  "%，建议关注后续开票峰值与上游进项匹配节奏。");
    }
  }
  return w;
}

}  // namespace

// [SECTION] Assembly

GroupMetrics group_metrics(const NewProjectPlanRequest& request, const AllocationOutcome& a,
                           const MainContractorOutcome& m) {
  // Reads neither the ledger nor the summaries, so an outcome settled with FiguresOnly is enough
  // to compare objectives.
  GroupMetrics g;
  // A. Group metrics.
  const Decimal& net = a.contract_net;
  const Decimal& tax_cash = m.group_tax_cash;
  // The baseline prices every package as bought outside. It is rounded before the tax is taken
  // from it, and 1,090,000 of packages become 1,000,000.
  const Decimal baseline_net = cents(a.package_total_sum / money::kGross109);
  // A deduction above the output VAT gives a baseline tax of zero, not a refund.
  const Decimal baseline_tax =
      cents(money::max(a.main_output_vat - baseline_net * money::kBaselineDeduction, kZero) * money::kBaselineSurtax);
  const Decimal baseline = cents(baseline_net + baseline_tax);
  // Savings compare the baseline with external cost plus tax cash and turn negative when the plan
  // costs more. A baseline of 1,020,000 against 850,000 and 60,000 saves 110,000.
  const Decimal savings = cents(baseline - cents(a.external_real_cost_sum + tax_cash));
  // Internal contracts are added on top of the main contract, so this is a volume of signed
  // contracts and not revenue: 10,000,000 with 4,000,000 placed internally gives 14,000,000.
  g.l1_total_contract_volume = report(cents(a.contract_gross + a.internal_placed_sum));
  g.l2_system_external_real_cost = report(cents(a.external_real_cost_sum));
  g.total_carryover_digested = report(cents(m.carryover_digested));
  g.l2_total_group_tax_cash = report(tax_cash);
  g.baseline_all_external_cost_and_tax = report(baseline);
  g.estimated_group_net_savings = report(savings);
  g.l2_projected_group_margin = report(cents(net - a.external_real_cost_sum - tax_cash));
  // The guard avoids dividing by zero net revenue. The ratio itself is rounded to two places, so
  // 34,567 on 1,000,000 reports 0.03.
  g.effective_group_tax_burden_rate = net > kZero ? report(cents(tax_cash / net)) : 0.0;
  g.overall_internal_ratio =
      a.package_total_sum > kZero ? report(cents(a.internal_placed_sum / a.package_total_sum)) : 0.0;

  // B. Score.
  g.overall_score = plan_score(g.estimated_group_net_savings, request.contract_gross_amount, g.total_carryover_digested,
                               !(a.unplaced_sum > kZero));
  return g;
}

// Turns the outcomes of both phases into the plan and consumes them. The order matters: the impact
// rows use pointers into `a.summaries`, and the warnings read the rows, the digested carry-over
// and `a.warnings`, so the moves come last.
NewProjectPlanResponse assemble_plan(const NewProjectPlanRequest& request,
                                     const std::vector<domain::InternalEntity>& entities, PlanningObjective objective,
                                     AllocationOutcome&& a, MainContractorOutcome&& m) {
  const domain::InternalEntity& main = *a.main;
  NewProjectPlanResponse plan;

  const GroupMetrics g = group_metrics(request, a, m);
  plan.l1_total_contract_volume = g.l1_total_contract_volume;
  plan.l2_system_external_real_cost = g.l2_system_external_real_cost;
  plan.total_carryover_digested = g.total_carryover_digested;
  plan.l2_total_group_tax_cash = g.l2_total_group_tax_cash;
  plan.baseline_all_external_cost_and_tax = g.baseline_all_external_cost_and_tax;
  plan.estimated_group_net_savings = g.estimated_group_net_savings;
  plan.l2_projected_group_margin = g.l2_projected_group_margin;
  plan.effective_group_tax_burden_rate = g.effective_group_tax_burden_rate;
  plan.overall_internal_ratio = g.overall_internal_ratio;
  plan.overall_score = g.overall_score;

  // C. Impacts, the main contractor first, then receiving entities in list order.
  plan.entity_impacts.reserve(1 + a.items.size());
  plan.entity_impacts.push_back(main_contractor_row(main, request, a, m));
  std::vector<ItemOfEntity> items;
  items.reserve(a.items.size());
  // `a.items` must list the items in the order the summaries hold their allocations. One running
  // index pairs them, and a difference in order or number would join a row with another item's
  // decimals.
  std::size_t next = 0;
  for (const SubProjectPlanSummary& summary : a.summaries) {
    for (const EntityAllocationItem& item : summary.allocations) items.push_back({&item, &a.items[next++]});
  }
  const std::vector<ItemSums> sums = sums_by_entity(entities.size(), items);
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const domain::InternalEntity& e = entities[i];
    // The main contractor already has its row at the front and must not appear a second time as a
    // receiver.
    if (e.code == main.code) continue;
    if (std::optional<EntityImpactSummary> row = receiving_entity_row(e, sums[i])) {
      plan.entity_impacts.push_back(std::move(*row));
    }
  }

  // D. Carry-over before the plan, every entity of the list the run received.
  plan.entity_carryover_snapshot.reserve(entities.size());
  for (const domain::InternalEntity& e : entities) {
    EntityCarryoverSnapshot snapshot;
    snapshot.code = e.code;
    snapshot.name = e.name;
    snapshot.carryover_gross = e.vat_credit_carryover;
    plan.entity_carryover_snapshot.push_back(std::move(snapshot));
  }

  // F. The remaining fields (E, the warnings, reads some of them).
  plan.project_name = request.project_name;
  plan.project_code = request.project_code;
  plan.objective = objective;
  plan.main_contractor_code = main.code;
  plan.main_contractor_name = main.name;
  plan.contract_gross_amount = report(a.contract_gross);
  plan.contract_net_revenue = report(a.contract_net);
  plan.main_output_vat = report(a.main_output_vat);
  plan.total_subprojects_gross = report(cents(a.package_total_sum));
  plan.total_internal_allocated_gross = report(cents(a.internal_placed_sum));
  plan.total_unallocated_internal_gross = report(cents(a.unplaced_sum));
  plan.total_external_allocated_gross = report(cents(a.external_sum));
  // A single unplaced cent is enough to make the plan infeasible.
  plan.is_feasible = a.unplaced_sum.is_zero();
  plan.validation_error = std::nullopt;
  plan.main_input_vat_from_internal = report(cents(a.internal_input_vat_sum));
  plan.main_input_vat_from_external = report(cents(a.external_input_vat_sum));
  plan.main_carryover_utilized = report(m.main_carryover_used);
  plan.main_net_vat_payable = report(m.main_net_vat_payable);
  plan.main_prepayment_vat = m.main_prepayment_vat;
  // Copied while the ledger still holds it, as the ledger is moved out below. An outcome settled
  // with FiguresOnly has no version here.
  plan.entity_snapshot_version = m.ledger.entity_snapshot_version;

  // E. Warnings.
  plan.compliance_warnings = compliance_warnings(request, plan, a, m);

  // From here on `m.ledger` and `a.summaries` are moved from and must not be read again.
  plan.tax_ledger = std::move(m.ledger);
  plan.sub_project_summaries = std::move(a.summaries);
  plan.alternative_scenarios.clear();
  return plan;
}

}  // namespace planner
