// Every planning entry point against the straightforward engine, byte for
// byte, with entity figures at and beyond the edges of the decimal range and
// of whole cents in 64 bits: carry-over, capacity and revenue from sub-cent
// to 1e300, negative, not finite. The fast paths must give the very plan the
// decimal steps give, or the same failure text.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "domain/seeds.h"
#include "planner/cents.h"
#include "planner/engine.h"
#include "planner/engine_fixtures.h"
#include "planner/generated_requests.h"
#include "planner/money.h"
#include "planner/run_figures.h"
#include "planner/straightforward_engine.h"

namespace {

using domain::InternalEntity;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;

constexpr PlanningObjective kObjectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                             PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
constexpr double kInf = std::numeric_limits<double>::infinity();

// Contract 2,000,000 at 9 % with A06 as main contractor and one material
// package of 113,000 placed wholly with B02.
NewProjectPlanRequest single_material_package() {
  NewProjectPlanRequest r = engine_fixtures::request(2000000.0);
  r.main_contractor_code = "A06";
  r.sub_projects = {engine_fixtures::package("P1", domain::SubProjectCategory::Material, 113000.0)};
  r.sub_projects[0].preferred_entity_codes = {"B02"};
  return r;
}

std::string shortest(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::vector<InternalEntity> seeds_with(const std::function<void(InternalEntity&)>& change, const char* code) {
  std::vector<InternalEntity> entities = domain::seed_26_entities();
  for (InternalEntity& e : entities) {
    if (code == nullptr || e.code == code) change(e);
  }
  return entities;
}

std::string text_of(const common::Result<NewProjectPlanResponse>& planned) {
  return planned.ok() ? common::json::dump(planned->serialize()) : "failure: " + planned.error();
}

// The figures of every objective as one text, numbers to the last bit.
std::string text_of(const common::Result<std::array<planner::RunFigures, 4>>& figures) {
  if (!figures.ok()) return "failure: " + figures.error();
  nlohmann::json out = nlohmann::json::array();
  for (const planner::RunFigures& f : *figures) {
    const planner::GroupMetrics& g = f.metrics;
    nlohmann::json placements = nlohmann::json::array();
    for (const planner::PlacedGross& p : f.placements) placements.push_back({p.entity_index, p.gross});
    out.push_back({f.is_feasible, f.unallocated_internal_gross, f.total_internal_allocated_gross,
                   g.l1_total_contract_volume, g.l2_system_external_real_cost, g.total_carryover_digested,
                   g.l2_total_group_tax_cash, g.baseline_all_external_cost_and_tax, g.estimated_group_net_savings,
                   g.l2_projected_group_margin, g.effective_group_tax_burden_rate, g.overall_internal_ratio,
                   g.overall_score, placements});
  }
  return common::json::dump(out);
}

std::vector<nlohmann::json> rows_text(const std::vector<planner::EntityImpactSummary>& rows) {
  std::vector<nlohmann::json> out;
  for (const planner::EntityImpactSummary& row : rows) out.push_back(row.serialize());
  return out;
}

// Every entry point on one request and entity list, against the
// straightforward engine.
void expect_every_entry_point_straightforward(const NewProjectPlanRequest& request,
                                              const std::vector<InternalEntity>& entities) {
  const straightforward::Runs runs = straightforward::runs(request, entities);
  for (std::size_t k = 0; k < std::size(kObjectives); ++k) {
    SCOPED_TRACE(planner::objective_json_name(kObjectives[k]));
    const common::Result<NewProjectPlanResponse> plan =
        planner::try_run_planning_for_objective(request, entities, kObjectives[k]);
    EXPECT_EQ(text_of(plan), text_of(runs[k]));
    // The rows as defined, which the straightforward runs share with the engine.
    if (plan.ok() && !plan->entity_impacts.empty()) {
      const std::vector<planner::EntityImpactSummary> rows(plan->entity_impacts.begin() + 1,
                                                           plan->entity_impacts.end());
      EXPECT_EQ(common::json::dump(nlohmann::json(rows_text(rows))),
                common::json::dump(nlohmann::json(rows_text(straightforward::receiving_rows(*plan, entities)))));
    }
  }
  EXPECT_EQ(text_of(planner::try_execute_full_project_planning(request, entities)),
            text_of(straightforward::full(request, entities, runs)));
  EXPECT_EQ(common::json::dump(planner::execute_full_project_planning(request, entities).serialize()),
            common::json::dump(straightforward::execute(request, entities, runs).serialize()));
  const planner::EntityListFacts facts(entities);
  EXPECT_EQ(text_of(planner::try_figures_for_every_objective(request, facts)),
            text_of(straightforward::figures(request, entities, runs)));
}

// The main contractor's net VAT and the score of the example request as the
// decimal steps give them.
TEST(EdgeValues, HugeNegativeCarryOverOfTheOnlyCandidatePlansAsTheDecimalSteps) {
  // The fast spread divided by a weight sum of 0 (a weight beyond the decimal
  // range) and stopped the run with the range failure.
  const NewProjectPlanRequest request = single_material_package();
  const std::vector<InternalEntity> entities =
      seeds_with([](InternalEntity& e) { e.vat_credit_carryover = -1e20; }, "B02");
  const NewProjectPlanResponse plan = planner::execute_full_project_planning(request, entities);
  ASSERT_FALSE(plan.validation_error) << *plan.validation_error;
  EXPECT_TRUE(plan.is_feasible);
  EXPECT_EQ(plan.main_net_vat_payable, 152137.61);
  EXPECT_EQ(plan.overall_score, 65.0);
  ASSERT_EQ(plan.sub_project_summaries.size(), 1u);
  ASSERT_EQ(plan.sub_project_summaries[0].allocations.size(), 1u);
  EXPECT_EQ(plan.sub_project_summaries[0].allocations[0].allocated_gross, 113000.0);
  expect_every_entry_point_straightforward(request, entities);
}

TEST(EdgeValues, WeightBeyondTheDecimalRangeRanksLast) {
  // The ranking compared the doubles, so a square beyond the decimal range
  // (decimal weight 0) was served first.
  NewProjectPlanRequest request = single_material_package();
  request.sub_projects[0].preferred_entity_codes = {"B02", "B05"};
  request.sub_projects[0].max_single_entity_share = 0.5;
  const std::vector<InternalEntity> entities =
      seeds_with([](InternalEntity& e) { e.vat_credit_carryover = -1e30; }, "B02");
  const common::Result<NewProjectPlanResponse> plan =
      planner::try_run_planning_for_objective(request, entities, PlanningObjective::Balanced);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->sub_project_summaries.size(), 1u);
  const auto& items = plan->sub_project_summaries[0].allocations;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].entity_code, "B05");
  EXPECT_EQ(items[1].entity_code, "B02");
  EXPECT_EQ(items[1].allocated_gross, 56500.0);
}

TEST(EdgeValues, CentsOfAnAmountRefuseWhatSixtyFourBitsCannotHold) {
  // The mantissa was checked before the scaling to cents, so 9.3e16 yuan
  // overflowed a signed 64-bit integer.
  struct Case {
    planner::Decimal amount;
    bool holds;
    std::int64_t cents;
  };
  using planner::Decimal;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {Decimal::from_int(93000000000000000), false, 0},
      {Decimal::from_int(-93000000000000000), false, 0},
      {Decimal::from_int(92233720368547758), false, 0},  // 9223372036854775800 cents: beyond 2^62
      {Decimal::from_parts(4611686018427387903, 2), true, 4611686018427387903},  // 2^62 - 1 cents
      {Decimal::from_parts(4611686018427387904, 2), false, 0},
      {Decimal::from_int(46116860184273879), true, 4611686018427387900},
      {Decimal::from_int(46116860184273880), false, 0},
      {Decimal::from_parts(461168601842738790, 1, true), true, -4611686018427387900},
      {Decimal::from_parts(461168601842738791, 1), false, 0},
      {Decimal::from_parts(15, 3), false, 0},
      {Decimal::from_parts(15, 1), true, 150},
      {Decimal::from_int(0), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount.to_string());
    std::int64_t out = max;
    EXPECT_EQ(planner::in_cents::of(c.amount, out), c.holds);
    if (c.holds) {
      EXPECT_EQ(out, c.cents);
    }
  }
}

// times() and over() against the decimal steps they stand for, with factors
// and amounts at the edges: the same cents, false exactly when the decimal
// result is beyond whole cents, a throw exactly when the decimals throw.
TEST(EdgeValues, WholeCentProductsAndQuotientsAtTheEdgesAreTheDecimalSteps) {
  using planner::Decimal;
  namespace in_cents = planner::in_cents;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double rates[] = {0.0,  -0.0, 5e-324, 1e-300, 1e-13, 1e-12, 0.0003, 0.09, 1.0,  1.13, 1e6,
                          1e15, 1e20, 7.9e28, 1e30,   1e300, -0.5,  -1e20,  nan,  kInf, -kInf};
  const std::int64_t amounts[] = {0,
                                  1,
                                  -1,
                                  99,
                                  123456789,
                                  (std::int64_t{1} << 50) - 1,
                                  std::int64_t{1} << 50,
                                  (std::int64_t{1} << 53) - 1,
                                  std::int64_t{1} << 53,
                                  -((std::int64_t{1} << 53) - 1),
                                  (std::int64_t{1} << 62) - 1,
                                  -((std::int64_t{1} << 62) - 1)};
  // The outcome as a text: the cents, "beyond" or "throws".
  const auto outcome = [](const std::function<bool(std::int64_t&)>& step) -> std::string {
    try {
      std::int64_t out = 0;
      return step(out) ? std::to_string(out) : "beyond";
    } catch (const planner::DecimalError&) {
      return "throws";
    }
  };
  for (const double rate : rates) {
    for (const in_cents::Factor& factor : {in_cents::Factor::of_rate(rate), in_cents::Factor::gross_of_rate(rate)}) {
      for (const std::int64_t c : amounts) {
        SCOPED_TRACE(std::to_string(c) + " cents by " + factor.exact.to_string() + " (" + shortest(rate) + ")");
        const Decimal amount = in_cents::decimal(c);
        EXPECT_EQ(outcome([&](std::int64_t& out) { return in_cents::times(c, factor, out); }),
                  outcome([&](std::int64_t& out) {
                    return in_cents::of(planner::money::cents_of_product(amount, factor.exact), out);
                  }));
        EXPECT_EQ(outcome([&](std::int64_t& out) { return in_cents::over(c, factor, out); }),
                  outcome([&](std::int64_t& out) {
                    return in_cents::of(planner::money::cents_of_quotient(amount, factor.exact), out);
                  }));
      }
    }
  }
}

// The values each figure is set to; the sub-cent and huge ones on both sides
// of every bound the fast paths use (2^53 and 2^62 cents, 2^96).
std::vector<double> edge_values() {
  // clang-format off
  std::vector<double> values = {1e15,   -1e15, 1e20,   -1e20,  1e28,   -1e28,  1e30,   -1e30, 1e300,  -1e300,
                                0.001,  0.005, -0.005, 1e-300, -1e-300, 0.0,   -0.0,   0.015, 10000.004,
                                10000.005, 9e16, 9.3e16, -9.3e16, 4.6e16, -4.6e16, 1e16, -1e16, 9.007199254740993e13,
                                4.611686018427387e16, -4.611686018427387e16, 4.611686018427388e16, 7.922816251426433e28, 7.9228162514264e28, 1e17, 1e19,
                                kInf,   -kInf,  std::numeric_limits<double>::quiet_NaN()};
  // clang-format on
  return values;
}

struct Figure {
  const char* name;  // also the test's name
  void (*set)(InternalEntity&, double);
};

const Figure kFigures[] = {
    {"CarryOver", [](InternalEntity& e, double v) { e.vat_credit_carryover = v; }},
    {"Capacity", [](InternalEntity& e, double v) { e.annual_capacity_limit = v; }},
    {"Revenue", [](InternalEntity& e, double v) { e.current_recognized_revenue = v; }},
    {"CapacityAboveRevenue",
     [](InternalEntity& e, double v) { e.annual_capacity_limit = e.current_recognized_revenue + v; }},
    {"StampDutyRate", [](InternalEntity& e, double v) { e.stamp_duty_rate = v; }},
    {"ExternalCostRatio", [](InternalEntity& e, double v) { e.external_cost_penetration_ratio = v; }},
};

struct Request {
  const char* name;  // also the test's name
  NewProjectPlanRequest (*make)();
};

NewProjectPlanRequest one_package_for_every_class_b_entity() {
  NewProjectPlanRequest r = single_material_package();
  r.sub_projects[0].preferred_entity_codes = {};
  r.sub_projects[0].max_single_entity_share = 0.4;
  return r;
}

const Request kRequests[] = {
    {"OnePackageForB02", single_material_package},
    {"OnePackageForEveryClassB", one_package_for_every_class_b_entity},
    {"Demonstration", [] { return generated_requests::every_class_a_qualifies().request; }},
};

// One figure of the entities under one request, one test each so that the
// table runs in parallel.
class EdgeEntityFigure : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(EdgeEntityFigure, EveryEntryPointGivesTheStraightforwardPlan) {
  const NewProjectPlanRequest request = kRequests[std::get<0>(GetParam())].make();
  const Figure& figure = kFigures[std::get<1>(GetParam())];
  const char* const targets[] = {"B02", "B05", nullptr};  // one entity, another, every entity
  for (const char* target : targets) {
    for (const double v : edge_values()) {
      SCOPED_TRACE(std::string(target ? target : "every entity") + " = " + shortest(v));
      const std::vector<InternalEntity> entities = seeds_with([&](InternalEntity& e) { figure.set(e, v); }, target);
      expect_every_entry_point_straightforward(request, entities);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeEntityFigure,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kRequests)),
                                            ::testing::Range<std::size_t>(0, std::size(kFigures))),
                         [](const auto& info) {
                           return std::string(kRequests[std::get<0>(info.param)].name) +
                                  kFigures[std::get<1>(info.param)].name;
                         });

// The request's own amounts at the same edges: the demonstration contract
// and its packages scaled to each magnitude, on entities with room for it.
TEST(EdgeValues, RequestAmountsAtTheEdgesGiveTheStraightforwardPlan) {
  const generated_requests::PlanningCase demonstration = generated_requests::every_class_a_qualifies();
  for (const double contract : {0.01, 0.05, 1000.005, 1e15, 4.6e16, 9.3e16, 1e20, 1e26, 7.9e28, 1e30}) {
    for (const double carryover : {0.0, -contract, contract / 50}) {
      SCOPED_TRACE("contract " + shortest(contract) + ", carry-over " + shortest(carryover));
      NewProjectPlanRequest request = demonstration.request;
      const double scale = contract / request.contract_gross_amount;
      request.contract_gross_amount = contract;
      for (planner::SubProjectInput& p : request.sub_projects) p.total_amount_gross *= scale;
      std::vector<InternalEntity> entities = demonstration.entities;
      for (InternalEntity& e : entities) {
        e.annual_capacity_limit = e.current_recognized_revenue + 2 * contract;
        e.vat_credit_carryover = carryover;
      }
      expect_every_entry_point_straightforward(request, entities);
    }
  }
}

// A carry-over on whole cents just past what 64-bit cents hold no longer
// raises the VAT payable above what a carry-over of 0 leaves.
TEST(EdgeValues, CarryOverBeyondSixtyFourBitCentsIsUsedUpToThePreCreditVat) {
  const NewProjectPlanRequest request = single_material_package();
  const auto payable = [&](double carryover) {
    const NewProjectPlanResponse plan = planner::execute_full_project_planning(
        request, seeds_with([&](InternalEntity& e) { e.vat_credit_carryover = carryover; }, "B02"));
    EXPECT_FALSE(plan.validation_error);
    return plan.sub_project_summaries.at(0).allocations.at(0).net_vat_payable;
  };
  for (const double carryover : {9.3e16, 1e17, 4.6e17, 1e18}) {
    SCOPED_TRACE(carryover);
    EXPECT_EQ(payable(carryover), 0.0);
    EXPECT_LE(payable(carryover), payable(0.0));
  }
}

}  // namespace
