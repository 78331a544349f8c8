// A full planning call takes the comparison row of the request's own
// objective from its main run instead of a separate figures-only run. Each
// row depends only on its own objective, so the rows must come out the same
// whichever objective the request asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/seeds.h"
#include "planner/engine.h"
#include "support/packages.h"

namespace {

using C = domain::SubProjectCategory;
using planner::PlanningObjective;
using testing_support::package;

// The share limit is the one input that varies, and it applies to all four packages. Their gross
// amounts add up to 49,200,000, below the contract's 56,000,000.
planner::NewProjectPlanRequest request(double max_share) {
  planner::NewProjectPlanRequest r;
  r.project_name = "对比测算";
  r.project_code = "CMP-01";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = 56000000.0;
  r.main_vat_rate = 0.09;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  r.sub_projects = {package("S1", C::Material, 21600000.0, 0.85, max_share, true),
                    package("S2", C::Labor, 13200000.0, 0.9, max_share, false),
                    package("S3", C::Equipment, 5100000.0, 0.85, max_share, true),
                    package("S4", C::Subcontract, 9300000.0, 0.8, max_share, true)};
  return r;
}

TEST(ComparisonRows, RowsDoNotDependOnTheRequestedObjective) {
  const std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  // Serves both as the list of requests to make and as the order in which the four comparison rows
  // are expected.
  const PlanningObjective objectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                          PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
  struct Case {
    const char* name;
    double max_share;
    bool expect_infeasible_row;
  };
  // A limit of 0.02 would take at least fifty candidates to place a package's internal part, so
  // this case reaches rows that are infeasible.
  const Case cases[] = {{"feasible", 0.6, false}, {"shares too small to place everything", 0.02, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<planner::ScenarioComparisonRow>> rows_by_request;
    for (const PlanningObjective objective : objectives) {
      planner::NewProjectPlanRequest r = request(c.max_share);
      r.objective = objective;
      const planner::NewProjectPlanResponse plan = planner::execute_full_project_planning(r, entities);
      // Stops here on a rejected request, so the message is shown and no rows are read from it.
      ASSERT_FALSE(plan.validation_error) << *plan.validation_error;
      ASSERT_EQ(plan.alternative_scenarios.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(plan.alternative_scenarios[i].objective, objectives[i]);
      rows_by_request.push_back(plan.alternative_scenarios);
    }
    // Comparing each later request with the first is enough, since rows equal to the same row are
    // equal to each other.
    for (std::size_t k = 1; k < rows_by_request.size(); ++k) {
      for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(rows_by_request[k][i] == rows_by_request[0][i]) << "request " << k << ", row " << i;
      }
    }
    bool any_infeasible = false;
    for (const auto& row : rows_by_request[0]) any_infeasible = any_infeasible || !row.is_feasible;
    // Makes sure the case really covers the state it is named for; otherwise the rows could agree
    // without an infeasible one ever being compared. Reading the first request's rows suffices, as
    // the others were just compared with them.
    EXPECT_EQ(any_infeasible, c.expect_infeasible_row);
  }
}

}  // namespace
