// [SECTION] Rates and labels
// [SECTION] Proportional rounds and the greedy pass
// [SECTION] Item tax figures
// [SECTION] The package loop
#include "planner/allocation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/wan.h"
#include "planner/cents.h"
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

// round(x · r / 100) half away from zero, for a two-place ratio r/100 and
// |x| below 2^53.
std::int64_t cents_times_ratio(std::int64_t x, std::int64_t r) {
  const std::int64_t magnitude = ((x < 0 ? -x : x) * r + 50) / 100;
  return x < 0 ? -magnitude : magnitude;
}

}  // namespace

// [SECTION] Proportional rounds and the greedy pass

namespace {

// The integer spread's storage, reused from package to package.
struct SpreadCents {
  std::vector<std::int64_t> placed, cap_room, share_room;
};

// spread_internal_part into `placed`, with the loop's reused buffers.
void spread_into(const Decimal& internal_part, const std::vector<Decimal>& weights, const std::vector<Decimal>& caps,
                 const Decimal& share_cap, std::vector<Decimal>& placed, std::vector<Decimal>& cap_room,
                 std::vector<Decimal>& share_room) {
  const std::size_t n = weights.size();
  placed.assign(n, kZero);
  cap_room.resize(n);
  share_room.resize(n);
  Decimal remaining = internal_part;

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
      const Decimal share = money::min(money::cents_of_quotient(remaining * weights[k], total_weight), room);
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
}

// spread_into in whole cents for weights kept as doubles (each the nearest
// double of its decimal or within 2^-53 of it) and caps in cents; every step
// is the decimal one on the same values. A share is decided from doubles
// when it is clear of a tie, else from the decimals (weights and their sum
// then made exact for the round). False when an amount is beyond whole
// cents: nothing done.
bool spread_in_cents(std::int64_t remaining, const std::vector<WeighedCandidate>& ranked,
                     const std::vector<std::int64_t>& cap, std::int64_t share_limit, SpreadCents& work) {
  const std::size_t n = ranked.size();
  std::vector<std::int64_t>& placed = work.placed;
  std::vector<std::int64_t>& cap_room = work.cap_room;
  std::vector<std::int64_t>& share_room = work.share_room;
  placed.assign(n, 0);
  cap_room.resize(n);
  share_room.resize(n);

  for (int round = 1; round <= 4; ++round) {
    if (remaining <= 1) break;
    double total_estimate = 0;
    std::size_t open = 0;
    for (std::size_t k = 0; k < n; ++k) {
      cap_room[k] = cap[k] - placed[k];
      share_room[k] = share_limit - placed[k];
      if (cap_room[k] >= 1 && share_room[k] >= 1) {
        total_estimate += ranked[k].weight;
        ++open;
      }
    }
    // Weights are positive: the decimal sum is positive exactly when a
    // candidate is open.
    if (open == 0) break;
    // Each weight within 2^-53 of its decimal, and each addition rounding once.
    const double total_error = static_cast<double>(open + 1) * 0x1p-52;
    std::optional<Decimal> total_weight;  // the decimal sum, made when a share needs it

    std::int64_t round_total = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t room =
          std::min(std::max<std::int64_t>(cap_room[k], 0), std::max<std::int64_t>(share_room[k], 0));
      if (room < 1) continue;
      std::int64_t share;
      if (!in_cents::share(remaining, ranked[k].weight, total_estimate, total_error, share)) {
        if (!total_weight) {
          total_weight = kZero;
          for (std::size_t j = 0; j < n; ++j)
            if (cap_room[j] >= 1 && share_room[j] >= 1) *total_weight += ranked[j].decimal_weight();
        }
        // Product before quotient, with the remaining amount and weight sum of the round's start.
        const Decimal decimal_share =
            money::cents_of_quotient(in_cents::decimal(remaining) * ranked[k].decimal_weight(), *total_weight);
        if (!in_cents::of(decimal_share, share)) return false;
      }
      const std::int64_t take = std::min(std::min(share, room), remaining - round_total);
      if (take <= 0) continue;
      placed[k] += take;
      round_total += take;
    }
    if (round_total <= 0) break;
    remaining -= round_total;
  }

  for (std::size_t k = 0; k < n; ++k) {
    if (remaining < 1) break;
    const std::int64_t room =
        std::min(std::max<std::int64_t>(cap[k] - placed[k], 0), std::max<std::int64_t>(share_limit - placed[k], 0));
    const std::int64_t fill = std::min(remaining, room);
    if (fill < 1) continue;
    placed[k] += fill;
    remaining -= fill;
  }
  return true;
}

}  // namespace

std::vector<Decimal> spread_internal_part(const Decimal& internal_part, const std::vector<Decimal>& weights,
                                          const std::vector<Decimal>& caps, const Decimal& share_cap) {
  std::vector<Decimal> placed, cap_room, share_room;
  spread_into(internal_part, weights, caps, share_cap, placed, cap_room, share_room);
  return placed;
}

// [SECTION] Item tax figures

namespace {

// The rates as exact decimals already.
ItemTaxFigures item_tax(const Decimal& amount, const Decimal& gross_factor, double invoice_rate,
                        domain::BusinessRole role, double carryover, const Decimal& stamp_duty_rate,
                        const Decimal& external_cost_ratio) {
  ItemTaxFigures f;
  f.net = money::cents_of_quotient(amount, gross_factor);
  f.vat = cents(amount - f.net);
  f.upstream_input_vat = money::cents_of_product(f.vat, upstream_ratio(role, invoice_rate));
  f.pre_credit_vat = money::max(f.vat - f.upstream_input_vat, kZero);
  f.carryover_used = cents(money::min(f.pre_credit_vat, exact(carryover)));
  f.vat_payable = cents(f.pre_credit_vat - f.carryover_used);
  f.surtax = money::cents_of_product(f.vat_payable, money::kSurtax);
  f.stamp_duty = money::cents_of_product(amount, stamp_duty_rate);
  f.external_cost = money::cents_of_product(f.net, external_cost_ratio);
  return f;
}

// item_tax in whole cents for an amount below 2^53 cents: the quotient by
// the gross factor and the products by the exact rates through in_cents::, the
// rest exact in integers. The carry-over used is min(pre-credit VAT,
// dec2(carry-over)): rounding is monotone and leaves two-place amounts
// alone, so that is the cents of the minimum. False when a figure is beyond
// whole cents.
bool item_tax_in_cents(std::int64_t gross, const in_cents::Factor& gross_factor, double invoice_rate,
                       domain::BusinessRole role, double carryover, const in_cents::Factor& stamp_duty_rate,
                       const in_cents::Factor& external_cost_ratio, ItemTaxFigures& f) {
  std::int64_t net, carry_left, stamp, external;
  if (gross < 0 || gross >= (std::int64_t{1} << 53) || !in_cents::over(gross, gross_factor, net) ||
      !in_cents::of(dec2(carryover), carry_left) || !in_cents::times(gross, stamp_duty_rate, stamp) ||
      !in_cents::times(net, external_cost_ratio, external) || net < 0 || net > gross) {
    return false;
  }
  const Decimal ratio = upstream_ratio(role, invoice_rate);
  const std::int64_t vat = gross - net;
  const std::int64_t upstream = cents_times_ratio(vat, static_cast<std::int64_t>(ratio.mantissa()));
  const std::int64_t pre_credit = std::max<std::int64_t>(vat - upstream, 0);
  const std::int64_t carry_used = std::min(pre_credit, carry_left);
  const std::int64_t payable = pre_credit - carry_used;
  // A negative carry-over raises the payable; its surtax is exact below 2^53.
  if (payable >= (std::int64_t{1} << 53)) return false;
  f.net = in_cents::decimal(net);
  f.vat = in_cents::decimal(vat);
  f.upstream_input_vat = in_cents::decimal(upstream);
  f.pre_credit_vat = in_cents::decimal(pre_credit);
  f.carryover_used = in_cents::decimal(carry_used);
  f.vat_payable = in_cents::decimal(payable);
  f.surtax = in_cents::decimal(cents_times_ratio(payable, 12));
  f.stamp_duty = in_cents::decimal(stamp);
  f.external_cost = in_cents::decimal(external);
  return true;
}

}  // namespace

ItemTaxFigures compute_item_tax(const Decimal& amount, double invoice_rate, domain::BusinessRole role, double carryover,
                                double stamp_duty_rate, double external_cost_ratio) {
  return item_tax(amount, money::kOne + exact(invoice_rate), invoice_rate, role, carryover, exact(stamp_duty_rate),
                  exact(external_cost_ratio));
}

// [SECTION] The package loop

namespace {

constexpr Decimal kCentsZero = Decimal::from_parts(0, 2);

struct RunState {
  const PreparedRequest& prepared;
  const std::vector<domain::InternalEntity>& entities;
  PlanningObjective objective;
  bool build_records;
  std::vector<PlacedGross>* placements;
  std::vector<WorkingFigures> working;
  std::vector<Decimal> remaining_capacity;  // net yuan, aligned with `entities`
  AllocationOutcome out;
  // Per-package storage, reused from package to package.
  std::vector<WeighedCandidate> ranked;
  std::vector<std::int64_t> cap_cents;
  std::vector<Decimal> weights, caps, placed, cap_room, share_room;
  SpreadCents spread_cents;
};

// Every weight positive and small enough for the shares in doubles: their
// decimal sum is positive exactly when a candidate is open, and cannot leave
// the decimal range. Beyond (weights of 0, or in the millions and up, from a
// hugely negative carry-over) the spread takes the decimal steps.
bool everyday_weights(const std::vector<WeighedCandidate>& ranked) {
  for (const WeighedCandidate& candidate : ranked) {
    if (!(candidate.weight >= 0.0001 && candidate.weight <= 0x1p20)) return false;
  }
  return true;
}

// The ranked candidates' gross room caps and the spread of the internal
// part into `run.placed` (aligned with `run.ranked`): in whole cents where
// every amount allows, with decimals otherwise.
void place_internal_part(RunState& run, const PreparedPackage& prepared) {
  const std::vector<WeighedCandidate>& ranked = run.ranked;
  const std::size_t n = ranked.size();
  std::int64_t remaining = 0, share_limit = 0;
  bool in_cents = everyday_weights(ranked) && in_cents::of(prepared.internal_part, remaining) &&
                  in_cents::of(prepared.share_cap, share_limit);
  run.cap_cents.clear();
  for (std::size_t k = 0; k < n && in_cents; ++k) {
    std::int64_t room = 0, cap = 0;
    in_cents = in_cents::of(run.remaining_capacity[ranked[k].entity_index], room) &&
               in_cents::times(room, prepared.gross, cap);
    run.cap_cents.push_back(cap);
  }
  if (in_cents && spread_in_cents(remaining, ranked, run.cap_cents, share_limit, run.spread_cents)) {
    run.placed.resize(n);
    for (std::size_t k = 0; k < n; ++k) run.placed[k] = in_cents::decimal(run.spread_cents.placed[k]);
    return;
  }
  run.weights.clear();
  run.caps.clear();
  for (const WeighedCandidate& candidate : ranked) {
    run.weights.push_back(candidate.decimal_weight());
    run.caps.push_back(money::cents_of_product(run.remaining_capacity[candidate.entity_index], prepared.gross.exact));
  }
  spread_into(prepared.internal_part, run.weights, run.caps, prepared.share_cap, run.placed, run.cap_room,
              run.share_room);
}

std::string rationale(const domain::InternalEntity& e, double invoice_rate, double carryover_used,
                      double capacity_after) {
  std::string text;
  text.reserve(e.name.size() + e.restructure_role.size() + 200);
  text += e.name;
  text += "（";
  text += e.restructure_role;
  text += "）：适用 ";
  money::append_fixed(text, invoice_rate * 100, 0);
  text += "% 专票，消化存量留抵 ";
  money::append_fixed(text, common::yuan_to_wan(carryover_used), 2);
  text += " 万元，穿透外部成本率 ";
  money::append_fixed(text, e.external_cost_penetration_ratio * 100, 0);
  text += "%，分配后剩余容量 ";
  money::append_fixed(text, common::yuan_to_wan(capacity_after), 1);
  text += " 万元。";
  if (e.cit_rate < 0.25) {
    text += "享 ";
    money::append_fixed(text, e.cit_rate * 100, 0);
    text += "% 企税优惠。";
  }
  return text;
}

void plan_package(RunState& run, const PreparedPackage& prepared) {
  AllocationOutcome& out = run.out;
  const SubProjectInput& package = *prepared.input;
  const Decimal& package_total = prepared.total;
  const Decimal& internal_part = prepared.internal_part;
  const Decimal& gross_factor = prepared.gross.exact;
  const double rate = prepared.rate;
  out.package_total_sum += package_total;
  out.external_sum += prepared.external_part;
  out.external_input_vat_sum += prepared.external_input_vat;
  out.external_real_cost_sum += prepared.external_net;

  const EntityListFacts& facts = *run.prepared.facts;
  const std::vector<WeighedCandidate>& ranked = run.ranked;
  rank_candidates_into(run.entities, run.working, prepared.candidates, run.prepared.hub_bonus, package, run.objective,
                       run.ranked);
  place_internal_part(run, prepared);
  const std::vector<Decimal>& placed = run.placed;

  Decimal placed_total = kCentsZero;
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
  if (run.build_records) summary.allocations.reserve(ranked.size());
  Decimal package_vat = kCentsZero;
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    const Decimal amount = cents(placed[k]);
    if (amount < kCent) continue;
    const std::size_t index = ranked[k].entity_index;
    const domain::InternalEntity& e = run.entities[index];
    WorkingFigures& figures = run.working[index];
    Decimal& capacity = run.remaining_capacity[index];

    const Decimal capacity_before = capacity;
    ItemTaxFigures f;
    std::int64_t gross = 0;
    if (!in_cents::of(amount, gross) ||
        !item_tax_in_cents(gross, prepared.gross, rate, e.role, figures.vat_credit_carryover,
                           facts.stamp_duty_rate(index), facts.external_cost_ratio(index), f)) {
      f = item_tax(amount, gross_factor, rate, e.role, figures.vat_credit_carryover, facts.stamp_duty_rate(index).exact,
                   facts.external_cost_ratio(index).exact);
    }
    capacity = money::max(capacity - f.net, kZero);
    package_vat += f.vat;
    const double carryover_used = report(f.carryover_used);
    figures.vat_credit_carryover = std::fmax(figures.vat_credit_carryover - carryover_used, 0.0);
    out.carryover_used_sum += f.carryover_used;
    out.external_real_cost_sum += f.external_cost;
    out.item_tax_sum += f.vat_payable + f.surtax + f.stamp_duty;
    figures.current_recognized_revenue += report(f.net);
    if (run.placements != nullptr) run.placements->push_back(PlacedGross{index, report(amount)});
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
    item.share_in_internal = placed_total > kZero ? report(money::cents_of_quotient(amount, placed_total)) : 0.0;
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
    out.items.push_back(ItemOfRun{index, amount, f.net, f.vat, f.upstream_input_vat, f.carryover_used, f.vat_payable,
                                  f.surtax + f.stamp_duty, f.external_cost});
  }
  out.internal_input_vat_sum += package_vat;
  if (!run.build_records) return;

  summary.sub_project_id = package.id;
  summary.sub_project_name = package.name;
  summary.category = package.category;
  summary.category_label = category_label(package.category);
  summary.total_amount_gross = report(package_total);
  summary.internal_ratio = prepared.ratio;
  summary.internal_gross_amount = report(placed_total);
  summary.planned_internal_gross_amount = report(internal_part);
  summary.unallocated_internal_gross_amount = report(unplaced);
  summary.external_gross_amount = report(prepared.external_part);
  summary.is_feasible = unplaced.is_zero();
  summary.internal_input_vat_for_main = report(package_vat);
  summary.external_input_vat_for_main = report(prepared.external_input_vat);
  summary.assigned_entity_count = summary.allocations.size();
  out.summaries.push_back(std::move(summary));
}

}  // namespace

EntityListFacts::EntityListFacts(const std::vector<domain::InternalEntity>& entities) : entities_(entities) {
  const std::size_t n = entities.size();
  start_figures_.reserve(n);
  start_capacity_.reserve(n);
  stamp_duty_rate_.reserve(n);
  external_cost_ratio_.reserve(n);
  hub_.reserve(n);
  for (const domain::InternalEntity& e : entities) {
    start_figures_.push_back(WorkingFigures{e.current_recognized_revenue, e.vat_credit_carryover});
    // Held with two places (a whole amount comes with none), so that the
    // loop's differences keep to the inline sums.
    const Decimal room = dec2(std::fmax(e.annual_capacity_limit - e.current_recognized_revenue, 0.0));
    std::int64_t room_cents = 0;
    start_capacity_.push_back(in_cents::of(room, room_cents) ? in_cents::decimal(room_cents) : room);
    stamp_duty_rate_.push_back(in_cents::Factor::of_rate(e.stamp_duty_rate));
    external_cost_ratio_.push_back(in_cents::Factor::of_rate(e.external_cost_penetration_ratio));
    hub_.push_back(is_hub_entity(e) ? 1 : 0);
  }
}

common::Result<PreparedRequest> prepare_request(const NewProjectPlanRequest& request, const EntityListFacts& facts) {
  const std::vector<domain::InternalEntity>& entities = facts.entities();
  PreparedRequest p;
  p.request = &request;
  p.facts = &facts;
  p.main = find_entity_by_code(entities, request.main_contractor_code);
  if (p.main == nullptr) return common::fail("主包主体不存在：" + request.main_contractor_code);

  p.contract_gross = dec2(request.contract_gross_amount);
  p.contract_net = money::cents_of_quotient(p.contract_gross, money::kOne + exact(request.main_vat_rate));
  p.main_output_vat = cents(p.contract_gross - p.contract_net);
  p.hub_bonus.reserve(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    p.hub_bonus.push_back(request.prioritize_hub_entities && facts.is_hub(i) ? 1 : 0);
  }

  p.packages.reserve(request.sub_projects.size());
  for (const SubProjectInput& package : request.sub_projects) {
    PreparedPackage q;
    q.input = &package;
    q.total = dec2(package.total_amount_gross);
    if (q.total <= kZero) continue;  // skipped: no summary, nothing added
    q.ratio = std::fmin(std::fmax(package.internal_ratio, 0.0), 1.0);
    q.internal_part = money::cents_of_product(q.total, exact(q.ratio));
    q.external_part = cents(q.total - q.internal_part);
    q.rate = invoice_vat_rate(package.category, package.prefer_high_deduction_mode);
    q.gross = in_cents::Factor::gross_of_rate(q.rate);
    q.external_net = money::cents_of_quotient(q.external_part, q.gross.exact);
    q.external_input_vat = money::cents_of_product(q.external_part - q.external_net, money::kExternalDeductible);
    q.share_cap = money::cents_of_product(q.internal_part, exact(package.max_single_entity_share));
    q.candidates = select_candidates(entities, request, package);
    p.packages.push_back(std::move(q));
  }
  return p;
}

AllocationOutcome allocate_prepared(const PreparedRequest& prepared, PlanningObjective objective, RunDetail detail,
                                    std::vector<PlacedGross>* placements) {
  const EntityListFacts& facts = *prepared.facts;
  // clang-format off
  RunState run{prepared, facts.entities(), objective, detail == RunDetail::Plan, placements,
               facts.start_figures(), facts.start_capacity(), {}, {}, {}, {}, {}, {}, {}, {}, {}};
  // clang-format on
  AllocationOutcome& out = run.out;
  if (run.build_records) {
    out.summaries.reserve(prepared.packages.size());
    std::size_t candidates = 0;
    for (const PreparedPackage& package : prepared.packages) candidates += package.candidates.size();
    out.items.reserve(candidates);
  }
  // Sums of two-place amounts from a two-place zero keep to the inline sums.
  for (Decimal* sum : {&out.package_total_sum, &out.internal_placed_sum, &out.unplaced_sum, &out.external_sum,
                       &out.internal_input_vat_sum, &out.external_input_vat_sum, &out.external_real_cost_sum,
                       &out.carryover_used_sum, &out.item_tax_sum}) {
    *sum = kCentsZero;
  }
  out.main = prepared.main;
  out.contract_gross = prepared.contract_gross;
  out.contract_net = prepared.contract_net;
  out.main_output_vat = prepared.main_output_vat;
  for (const PreparedPackage& package : prepared.packages) plan_package(run, package);
  return std::move(run.out);
}

common::Result<AllocationOutcome> allocate_work_packages(const NewProjectPlanRequest& request,
                                                         const std::vector<domain::InternalEntity>& entities,
                                                         PlanningObjective objective, RunDetail detail) {
  const EntityListFacts facts(entities);
  QORV_ASSIGN_OR_RETURN(const PreparedRequest prepared, prepare_request(request, facts));
  return allocate_prepared(prepared, objective, detail);
}

}  // namespace planner
