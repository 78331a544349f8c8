// The engine's fast paths against straightforward ones, over generated
// requests and the case where every class-A entity qualifies: the package
// loop against the loop written plainly from the public pieces, the entity
// rows against the sums of the items' exact doubles, the figures-only runs
// against full runs, and a full planning call against its runs made one by
// one. Every figure must be the very same double.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/allocation.h"
#include "planner/candidacy.h"
#include "planner/engine.h"
#include "planner/generated_requests.h"
#include "planner/money.h"
#include "planner/run_figures.h"
#include "planner/validation.h"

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

constexpr PlanningObjective kObjectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                             PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
constexpr int kGeneratedCases = 120;

std::vector<generated_requests::PlanningCase> cases() {
  std::vector<generated_requests::PlanningCase> out{generated_requests::every_class_a_qualifies()};
  generated_requests::CaseGenerator gen(0x5eed0101);
  for (int i = 0; i < kGeneratedCases; ++i) out.push_back(gen.next());
  return out;
}

std::string rationale(const InternalEntity& e, double rate, double carryover_used, double capacity_after) {
  using planner::money::fixed;
  std::string note;
  if (e.cit_rate < 0.25) note = "享 " + fixed(e.cit_rate * 100, 0) + "% 企税优惠。";
  return e.name + "（" + e.restructure_role + "）：适用 " + fixed(rate * 100, 0) + "% 专票，消化存量留抵 " +
         fixed(carryover_used / 10000, 2) + " 万元，穿透外部成本率 " +
         fixed(e.external_cost_penetration_ratio * 100, 0) + "%，分配后剩余容量 " + fixed(capacity_after / 10000, 1) +
         " 万元。" + note;
}

// The package loop step by step from the public pieces, in decimals.
AllocationOutcome straightforward_loop(const NewProjectPlanRequest& request, const std::vector<InternalEntity>& entities,
                                       PlanningObjective objective) {
  std::vector<planner::WorkingFigures> working;
  std::vector<Decimal> capacity;
  for (const InternalEntity& e : entities) {
    working.push_back({e.current_recognized_revenue, e.vat_credit_carryover});
    capacity.push_back(planner::dec2(std::fmax(e.annual_capacity_limit - e.current_recognized_revenue, 0.0)));
  }
  AllocationOutcome out;
  out.main = planner::find_entity_by_code(entities, request.main_contractor_code);
  out.contract_gross = planner::dec2(request.contract_gross_amount);
  out.contract_net = cents(out.contract_gross / (planner::money::kOne + exact(request.main_vat_rate)));
  out.main_output_vat = cents(out.contract_gross - out.contract_net);
  for (const planner::SubProjectInput& package : request.sub_projects) {
    const Decimal total = planner::dec2(package.total_amount_gross);
    if (total <= kZero) continue;
    out.package_total_sum += total;
    const double ratio = std::fmin(std::fmax(package.internal_ratio, 0.0), 1.0);
    const Decimal internal = cents(total * exact(ratio));
    const Decimal external = cents(total - internal);
    out.external_sum += external;
    const double rate = planner::invoice_vat_rate(package.category, package.prefer_high_deduction_mode);
    const Decimal gross_factor = planner::money::kOne + exact(rate);
    const Decimal external_net = cents(external / gross_factor);
    const Decimal external_vat = cents((external - external_net) * planner::money::kExternalDeductible);
    out.external_input_vat_sum += external_vat;
    out.external_real_cost_sum += external_net;

    const auto ranked = planner::rank_candidates(entities, working, planner::select_candidates(entities, request, package),
                                                 package, objective, request);
    const Decimal share_cap = cents(internal * exact(package.max_single_entity_share));
    std::vector<Decimal> weights, caps;
    for (const planner::RankedCandidate& c : ranked) {
      weights.push_back(c.weight);
      caps.push_back(cents(capacity[c.entity_index] * gross_factor));
    }
    const std::vector<Decimal> placed = planner::spread_internal_part(internal, weights, caps, share_cap);
    Decimal placed_total = kZero;
    for (const Decimal& amount : placed) placed_total += amount;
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
      if (amount < planner::money::kCent) continue;
      const std::size_t index = ranked[k].entity_index;
      const InternalEntity& e = entities[index];
      const Decimal before = capacity[index];
      const planner::ItemTaxFigures f = planner::compute_item_tax(
          amount, rate, e.role, working[index].vat_credit_carryover, e.stamp_duty_rate, e.external_cost_penetration_ratio);
      capacity[index] = planner::money::max(capacity[index] - f.net, kZero);
      package_vat += f.vat;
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
    }
    out.internal_input_vat_sum += package_vat;
    summary.sub_project_id = package.id;
    summary.sub_project_name = package.name;
    summary.category = package.category;
    summary.category_label = planner::category_label(package.category);
    summary.total_amount_gross = report(total);
    summary.internal_ratio = ratio;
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

void expect_same_sums(const AllocationOutcome& got, const AllocationOutcome& want) {
  EXPECT_EQ(got.main, want.main);
  EXPECT_EQ(got.contract_gross, want.contract_gross);
  EXPECT_EQ(got.contract_net, want.contract_net);
  EXPECT_EQ(got.main_output_vat, want.main_output_vat);
  EXPECT_EQ(got.package_total_sum, want.package_total_sum);
  EXPECT_EQ(got.internal_placed_sum, want.internal_placed_sum);
  EXPECT_EQ(got.unplaced_sum, want.unplaced_sum);
  EXPECT_EQ(got.external_sum, want.external_sum);
  EXPECT_EQ(got.internal_input_vat_sum, want.internal_input_vat_sum);
  EXPECT_EQ(got.external_input_vat_sum, want.external_input_vat_sum);
  EXPECT_EQ(got.external_real_cost_sum, want.external_real_cost_sum);
  EXPECT_EQ(got.carryover_used_sum, want.carryover_used_sum);
  EXPECT_EQ(got.item_tax_sum, want.item_tax_sum);
}

TEST(SharedRuns, PackageLoopEqualsTheStraightforwardLoop) {
  for (const auto& c : cases()) {
    if (!c.request.validate(c.entities).ok()) continue;
    for (const PlanningObjective objective : kObjectives) {
      SCOPED_TRACE(c.request.project_code + " " + planner::objective_json_name(objective));
      const AllocationOutcome want = straightforward_loop(c.request, c.entities, objective);
      const auto plan = planner::allocate_work_packages(c.request, c.entities, objective, planner::RunDetail::Plan);
      ASSERT_TRUE(plan.ok()) << plan.error();
      expect_same_sums(*plan, want);
      EXPECT_EQ(plan->warnings, want.warnings);
      ASSERT_EQ(plan->summaries.size(), want.summaries.size());
      for (std::size_t i = 0; i < want.summaries.size(); ++i) {
        EXPECT_TRUE(plan->summaries[i] == want.summaries[i]) << "package " << i;
      }
      const auto figures =
          planner::allocate_work_packages(c.request, c.entities, objective, planner::RunDetail::FiguresOnly);
      ASSERT_TRUE(figures.ok());
      expect_same_sums(*figures, want);
    }
  }
}

// Each receiving entity's row from the exact values of its items' doubles,
// as the row is defined.
TEST(SharedRuns, EntityRowsEqualTheSumsOfTheItemDoubles) {
  for (const auto& c : cases()) {
    const NewProjectPlanResponse plan = planner::execute_full_project_planning(c.request, c.entities);
    if (plan.validation_error) continue;
    SCOPED_TRACE(c.request.project_code);
    std::size_t row = 1;
    for (const InternalEntity& e : c.entities) {
      if (e.code == plan.main_contractor_code) continue;
      std::uint64_t count = 0;
      Decimal gross, net, vat, input, carry, payable, other, external;
      for (const auto& summary : plan.sub_project_summaries) {
        for (const auto& item : summary.allocations) {
          if (item.entity_code != e.code) continue;
          ++count;
          gross += exact(item.allocated_gross);
          net += exact(item.allocated_net);
          vat += exact(item.vat_amount);
          input += exact(item.estimated_upstream_input_vat);
          carry += exact(item.utilized_credit_carryover);
          payable += exact(item.net_vat_payable);
          other += exact(item.surtax_payable + item.stamp_duty);
          external += exact(item.estimated_external_cost);
        }
      }
      if (count == 0) continue;
      ASSERT_LT(row, plan.entity_impacts.size());
      const planner::EntityImpactSummary& r = plan.entity_impacts[row++];
      EXPECT_EQ(r.entity_code, e.code);
      EXPECT_EQ(r.sub_project_count, count);
      EXPECT_EQ(r.added_gross_amount, report(cents(gross)));
      EXPECT_EQ(r.added_net_revenue, report(cents(net)));
      EXPECT_EQ(r.added_output_vat, report(cents(vat)));
      EXPECT_EQ(r.added_input_vat, report(cents(input)));
      EXPECT_EQ(r.carryover_utilized, report(cents(carry)));
      EXPECT_EQ(r.net_vat_payable, report(cents(payable)));
      EXPECT_EQ(r.other_taxes_payable, report(cents(other)));
      EXPECT_EQ(r.projected_entity_margin, report(cents(net - external - payable - other)));
    }
    EXPECT_EQ(row, plan.entity_impacts.size());
  }
}

TEST(SharedRuns, FiguresOnlyRunsCarryTheFiguresOfFullRuns) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.request.project_code);
    const planner::EntityListFacts facts(c.entities);
    const auto figures = planner::try_figures_for_every_objective(c.request, facts);
    const auto full = planner::try_execute_full_project_planning(c.request, c.entities);
    ASSERT_EQ(figures.ok(), full.ok());
    if (!figures.ok()) {
      EXPECT_EQ(figures.error(), full.error());
      continue;
    }
    for (std::size_t k = 0; k < std::size(kObjectives); ++k) {
      const auto plan = planner::try_run_planning_for_objective(c.request, c.entities, kObjectives[k]);
      ASSERT_TRUE(plan.ok());
      const planner::RunFigures& f = (*figures)[k];
      EXPECT_EQ(f.is_feasible, plan->is_feasible);
      EXPECT_EQ(f.metrics.l2_total_group_tax_cash, plan->l2_total_group_tax_cash);
      EXPECT_EQ(f.metrics.l2_projected_group_margin, plan->l2_projected_group_margin);
      EXPECT_EQ(f.metrics.total_carryover_digested, plan->total_carryover_digested);
      EXPECT_EQ(f.metrics.effective_group_tax_burden_rate, plan->effective_group_tax_burden_rate);
      EXPECT_EQ(f.metrics.overall_score, plan->overall_score);
      EXPECT_EQ(f.unallocated_internal_gross, plan->total_unallocated_internal_gross);
      EXPECT_EQ(f.total_internal_allocated_gross, plan->total_internal_allocated_gross);
      std::vector<std::pair<std::string, double>> items, placements;
      for (const auto& summary : plan->sub_project_summaries)
        for (const auto& item : summary.allocations) items.emplace_back(item.entity_code, item.allocated_gross);
      for (const planner::PlacedGross& p : f.placements) placements.emplace_back(c.entities[p.entity_index].code, p.gross);
      EXPECT_EQ(placements, items);
    }
  }
}

// The plan of the request's own objective with the four comparison rows,
// each row taken from a full run of its objective.
TEST(SharedRuns, FullPlanningEqualsItsRunsMadeOneByOne) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.request.project_code);
    const auto planned = planner::try_execute_full_project_planning(c.request, c.entities);
    auto own = planner::try_run_planning_for_objective(c.request, c.entities, c.request.objective);
    ASSERT_EQ(planned.ok(), own.ok());
    if (!planned.ok()) continue;
    for (const PlanningObjective objective : kObjectives) {
      const auto run = planner::try_run_planning_for_objective(c.request, c.entities, objective);
      ASSERT_TRUE(run.ok());
      planner::ScenarioComparisonRow row;
      row.objective = objective;
      row.is_feasible = run->is_feasible;
      row.unallocated_internal_gross = run->total_unallocated_internal_gross;
      row.objective_label = planner::objective_label(objective);
      if (!row.is_feasible) {
        row.objective_label += "（不可行：系统内未分配 " +
                               planner::money::fixed(row.unallocated_internal_gross / 10000, 2) + " 万元）";
      }
      row.overall_internal_ratio = run->overall_internal_ratio;
      row.total_internal_gross = run->total_internal_allocated_gross;
      row.l2_external_real_cost = run->l2_system_external_real_cost;
      row.l2_total_group_tax_cash = run->l2_total_group_tax_cash;
      row.total_carryover_digested = run->total_carryover_digested;
      row.l2_projected_group_margin = run->l2_projected_group_margin;
      row.effective_tax_rate = run->effective_group_tax_burden_rate;
      row.overall_score = run->overall_score;
      own->alternative_scenarios.push_back(std::move(row));
    }
    EXPECT_EQ(planned->serialize().dump(), own->serialize().dump());
  }
}

}  // namespace
