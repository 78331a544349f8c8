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
#include "planner/engine.h"
#include "planner/generated_requests.h"
#include "planner/run_figures.h"
#include "planner/straightforward_engine.h"

namespace {

using planner::AllocationOutcome;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;

// The position counts as well as the value: the figures-only test reads result k as the run of
// kObjectives[k], and the one-by-one test appends its comparison rows in this order before
// comparing texts.
constexpr PlanningObjective kObjectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                             PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
constexpr int kGeneratedCases = 120;

// Gives 1 + 120 = 121 cases, the special one first. Each call starts a new generator from the same
// constant seed, so a test does not depend on which tests ran before it. Where a request fails
// validation, the tests either skip it or compare the two failures.
std::vector<generated_requests::PlanningCase> cases() {
  std::vector<generated_requests::PlanningCase> out{generated_requests::every_class_a_qualifies()};
  generated_requests::CaseGenerator gen(0x5eed0101);
  for (int i = 0; i < kGeneratedCases; ++i) out.push_back(gen.next());
  return out;
}

// main is a pointer into the entity list, so EXPECT_EQ compares addresses and both outcomes must
// come from the very same vector. The checks do not stop at the first difference, so one failing
// run shows which sums went apart. Items, summaries and warnings are left to the caller.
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
    // The plain loop does no validation of its own and stores the main contractor it looks up
    // without checking it, so it may only be given requests that pass here.
    if (!c.request.validate(c.entities).ok()) continue;
    for (const PlanningObjective objective : kObjectives) {
      SCOPED_TRACE(c.request.project_code + " " + planner::objective_json_name(objective));
      const AllocationOutcome want = straightforward::loop(c.request, c.entities, objective);
      const auto plan = planner::allocate_work_packages(c.request, c.entities, objective, planner::RunDetail::Plan);
      ASSERT_TRUE(plan.ok()) << plan.error();
      expect_same_sums(*plan, want);
      EXPECT_EQ(plan->warnings, want.warnings);
      // A fatal check, because the loop below indexes both lists by the same i.
      ASSERT_EQ(plan->summaries.size(), want.summaries.size());
      for (std::size_t i = 0; i < want.summaries.size(); ++i) {
        EXPECT_TRUE(plan->summaries[i] == want.summaries[i]) << "package " << i;
      }
      // A run in this mode is held to the sums alone; its summaries and warnings are not looked
      // at.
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
    ASSERT_FALSE(plan.entity_impacts.empty());
    // Row 0 is the main contractor's and is dropped, since receiving_rows leaves that entity out;
    // begin() + 1 needs the non-empty check above. Comparing whole vectors also checks the number
    // of rows and their order.
    const std::vector<planner::EntityImpactSummary> rows(plan.entity_impacts.begin() + 1, plan.entity_impacts.end());
    EXPECT_TRUE(rows == straightforward::receiving_rows(plan, c.entities));
  }
}

TEST(SharedRuns, FiguresOnlyRunsCarryTheFiguresOfFullRuns) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.request.project_code);
    const planner::EntityListFacts facts(c.entities);
    const auto figures = planner::try_figures_for_every_objective(c.request, facts);
    const auto full = planner::try_execute_full_project_planning(c.request, c.entities);
    // Both ways must agree on whether the request can be planned, and on the wording when it
    // cannot.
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
      // Both lists are flattened in package order, then in item order within the package, so their
      // equality covers sequence and count besides the amounts. An entity placed in two packages
      // gives two pairs. Placements hold an index into the entity list, which is turned into a
      // code to match the items.
      std::vector<std::pair<std::string, double>> items, placements;
      for (const auto& summary : plan->sub_project_summaries)
        for (const auto& item : summary.allocations) items.emplace_back(item.entity_code, item.allocated_gross);
      for (const planner::PlacedGross& p : f.placements)
        placements.emplace_back(c.entities[p.entity_index].code, p.gross);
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
    // Not const, because the comparison rows are appended to this plan below.
    auto own = planner::try_run_planning_for_objective(c.request, c.entities, c.request.objective);
    ASSERT_EQ(planned.ok(), own.ok());
    if (!planned.ok()) continue;
    for (const PlanningObjective objective : kObjectives) {
      const auto run = planner::try_run_planning_for_objective(c.request, c.entities, objective);
      ASSERT_TRUE(run.ok());
      own->alternative_scenarios.push_back(straightforward::row_of(*run));
    }
    // Comparing the serialized text covers whatever serialize writes, including the order of the
    // comparison rows.
    EXPECT_EQ(planned->serialize().dump(), own->serialize().dump());
  }
}

}  // namespace
