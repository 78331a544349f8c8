/*
 * Exercises the joint search over main contractor, planning objective and deduction mode. The
 * first tests feed hand-made candidates to the single steps: dominance marking, scoring, sorting,
 * then selection with ranks and labels. The fixture tests run the whole search on the seed
 * entities and replan the returned candidates to confirm their figures. The last tests compare the
 * search with a plain sequential version over generated cases, and with itself on one core.
 * Marking has to come before sorting, and sorting before selection, because each step reads what
 * the previous one left.
 */
#include "ai/pareto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "ai/service_text.h"
#include "planner/engine.h"
#include "planner/generated_requests.h"
#include "planner/snapshot_version.h"
#include "service_fixtures.h"
#include "support/result_matchers.h"

namespace ai {
namespace {

using service_fixtures::candidate;
using service_fixtures::feasible_request;
using testing::ElementsAre;

// NaN stands in for a figure that could not be computed; tests use it to fix what dominance,
// sorting and selection do when comparisons with it come out false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// [SECTION] Pure steps

struct DominanceCase {
  const char* what;
  // The differences are added to one base candidate, so a positive d_tax makes j worse, while a
  // positive margin, carry-over or hub share makes it better.
  double d_tax, d_margin, d_carry, d_hub;  // j minus i
  bool dominates;
};

TEST(ParetoDominance, TolerancesAtTheirBoundaries) {
  // Dominance needs two things: no figure worse beyond a small tolerance, and at least one clearly
  // better. Money has to improve by more than 100, so exactly 100 fails and 100.5 passes. A tax
  // rise of 0.5 is tolerated, but a rise of 2 blocks dominance even with 150 more margin. Hub
  // share works on a finer scale: a gain of 0.02 counts, 0.005 does not, and a loss of 0.002
  // already blocks.
  const DominanceCase cases[] = {
      {"worse by 0.5 in tax, better by 150 in margin", 0.5, 150, 0, 0, true},
      {"better by exactly 100 in margin", 0, 100, 0, 0, false},
      {"worse by 2 in tax despite margin", 2, 150, 0, 0, false},
      {"tax lower by more than 100", -100.5, 0, 0, 0, true},
      {"tax lower by exactly 100", -100, 0, 0, 0, false},
      {"carry-over higher by 150", 0, 0, 150, 0, true},
      {"carry-over lower by 2", 0, 150, -2, 0, false},
      {"margin lower by 1 is tolerated", -200, -1, 0, 0, true},
      {"hub share higher by 0.02", 0, 0, 0, 0.02, true},
      {"hub share higher by 0.005 only", 0, 0, 0, 0.005, false},
      {"hub share lower by 0.002", 0, 150, 0, -0.002, false},
      {"identical", 0, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    const ParetoCandidateSolution i = candidate("A06", 1000000, 2000000, 300000, 0.5);
    const ParetoCandidateSolution j =
        candidate("A06", 1000000 + c.d_tax, 2000000 + c.d_margin, 300000 + c.d_carry, 0.5 + c.d_hub);
    // The argument order matters: the first candidate is the one asked to dominate the second.
    EXPECT_EQ(pareto_dominates(j, i), c.dominates) << c.what;
  }
}

// The good candidate has 4000 more margin, yet neither dominates, because the tax comparison with
// NaN is false both ways. Both therefore stay on the front and the count is 2.
TEST(ParetoDominance, NaNComparesFalse) {
  const ParetoCandidateSolution good = candidate("A06", 1000, 5000, 0);
  ParetoCandidateSolution broken = candidate("A06", kNaN, 1000, 0);
  EXPECT_FALSE(pareto_dominates(good, broken));
  EXPECT_FALSE(pareto_dominates(broken, good));
  std::vector<ParetoCandidateSolution> both{good, broken};
  EXPECT_EQ(mark_pareto_optimal(both), 2u);
}

TEST(ParetoDominance, DominatedVariantsStillDominate) {
  // c beats b, b beats a, c beats a: only c stays; a dominated variant's
  // own dominance still counts.
  std::vector<ParetoCandidateSolution> v{candidate("A", 3000, 0, 0), candidate("B", 2000, 0, 0),
                                         candidate("C", 1000, 0, 0), candidate("D", 1000, 0, 0, 0.5)};
  // D equals C in tax but has a hub share of 0.5 against 0, so it beats C as well and is the one
  // survivor. The flags of A and B must not depend on C still being optimal: marking compares
  // against the full list, whatever has been flagged so far.
  EXPECT_EQ(mark_pareto_optimal(v), 1u);
  EXPECT_FALSE(v[0].is_pareto_optimal);
  EXPECT_FALSE(v[1].is_pareto_optimal);
  EXPECT_FALSE(v[2].is_pareto_optimal);
  EXPECT_TRUE(v[3].is_pareto_optimal);
}

TEST(ParetoScore, WeightsAndBonus) {
  ParetoCandidateSolution c = candidate("A06", 1000000, 2000000, 100000);
  // The score is margin minus 0.35 of the tax plus 0.65 of the digested carry-over: 2,000,000 -
  // 350,000 + 65,000 = 1,715,000. Being marked optimal adds a flat 500,000, giving 2,215,000, so
  // the flag has to be set before scores are compared.
  EXPECT_DOUBLE_EQ(pareto_score(c), 2000000 - 350000 + 65000);
  c.is_pareto_optimal = true;
  EXPECT_DOUBLE_EQ(pareto_score(c), 2000000 - 350000 + 65000 + 500000);
}

TEST(ParetoSort, StableHighestFirstWithNaNLast) {
  // T1, T2 and T3 tie at 100 and must keep their input order. N1 and N2 score NaN, one through tax
  // and one through margin, and go last in input order. A plain greater-than on NaN would not be a
  // valid ordering for a standard sort, so the sort has to place such scores explicitly.
  std::vector<ParetoCandidateSolution> v{candidate("N1", kNaN, 0, 0), candidate("T1", 0, 100, 0),
                                         candidate("HI", 0, 900, 0),  candidate("T2", 0, 100, 0),
                                         candidate("N2", 0, kNaN, 0), candidate("T3", 0, 100, 0)};
  sort_by_pareto_score(v);
  std::vector<std::string> order;
  for (const auto& c : v) order.push_back(c.main_contractor_code);
  EXPECT_THAT(order, ElementsAre("HI", "T1", "T2", "T3", "N1", "N2"));
}

TEST(ParetoSort, DominatedAboveOptimalOnlyBeyondTheBonus) {
  // With a lead of 500,000 both score 1,500,000 and the stable sort leaves the optimal one in
  // front, since it was put into the vector first. One more unit of margin lifts the dominated
  // candidate above it.
  for (double lead : {500000.0, 500001.0}) {
    ParetoCandidateSolution dominated = candidate("A01", 0, 1000000 + lead, 0);
    ParetoCandidateSolution optimal = candidate("A02", 0, 1000000, 0);
    optimal.is_pareto_optimal = true;
    std::vector<ParetoCandidateSolution> v{optimal, dominated};
    sort_by_pareto_score(v);
    EXPECT_EQ(v.front().main_contractor_code, lead > 500000 ? "A01" : "A02") << lead;
  }
}

TEST(ParetoSelection, NearDuplicatesOfOneMainContractor) {
  struct Case {
    const char* what;
    std::string second_code;
    double d_tax, d_margin;
    std::size_t selected;
  };
  // A later candidate is dropped when it has the same main contractor as a kept one and both its
  // tax and its margin lie less than 500 away. At 499 and -499 it goes; one difference of exactly
  // 500 is enough to keep it. A NaN difference fails the less-than test, so that candidate stays.
  const Case cases[] = {
      {"both within 500", "A06", 499, -499, 1},
      {"tax 500 apart", "A06", 500, 0, 2},
      {"margin 500 apart", "A06", 0, -500, 2},
      {"other main contractor", "A07", 0, 0, 2},
      {"NaN difference is never near", "A06", kNaN, 0, 2},
  };
  for (const auto& c : cases) {
    // The input counts as already sorted, so of two near duplicates the earlier, higher placed one
    // survives and takes rank 1.
    const std::vector<ParetoCandidateSolution> sorted{
        candidate("A06", 1000000, 2000000, 0), candidate(c.second_code, 1000000 + c.d_tax, 2000000 + c.d_margin, 0)};
    const auto selected = select_pareto_candidates(sorted);
    ASSERT_EQ(selected.size(), c.selected) << c.what;
    EXPECT_EQ(selected[0].rank, 1u);
  }
}

TEST(ParetoSelection, AtMostEightRankedWithLabels) {
  std::vector<ParetoCandidateSolution> sorted;
  // The codes cycle through A00, A01 and A02, so candidates of one contractor are at least 3000
  // apart in tax. None is a near duplicate, and the cut from 11 to 8 comes from the cap alone.
  for (int i = 0; i < 11; ++i) sorted.push_back(candidate("A0" + std::to_string(i % 3), 1000.0 * i, 0, 0));
  const auto selected = select_pareto_candidates(sorted);
  ASSERT_EQ(selected.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(selected[k].rank, k + 1);

  // The label rounds its figures: 1,234,567 becomes 123.5 in units of ten thousand, 0.031234
  // becomes 3.12%, and 0.625 is an exact tie at 62.5 that prints as 62%. The copy gets another
  // contractor code because it would otherwise be removed as a near duplicate.
  ParetoCandidateSolution c = candidate("A11", 1000000, 0, 1234567);
  c.objective_label = pareto_objective_label(planner::PlanningObjective::TaxMin);
  c.effective_group_tax_burden_rate = 0.031234;
  c.hub_share = 0.625;
  c.is_pareto_optimal = true;
  ParetoCandidateSolution d = c;
  d.is_pareto_optimal = false;
  d.main_contractor_code = "A01";
  const auto labelled = select_pareto_candidates({c, d});
  EXPECT_EQ(labelled[0].summary_label,
            "[帕累托最优] 主包(A11) + 税负现金最低，消化留抵 123.5万，L2税负率 3.12%，集中主体占比 62%");
  EXPECT_EQ(labelled[1].summary_label,
            "[次优候选] 主包(A01) + 税负现金最低，消化留抵 123.5万，L2税负率 3.12%，集中主体占比 62%");
}

TEST(ParetoLabels, ObjectivesAndChains) {
  using planner::PlanningObjective;
  EXPECT_STREQ(pareto_objective_label(PlanningObjective::Balanced), "综合平衡");
  EXPECT_STREQ(pareto_objective_label(PlanningObjective::TaxMin), "税负现金最低");
  EXPECT_STREQ(pareto_objective_label(PlanningObjective::ProfitMax), "集团利润最大");
  EXPECT_STREQ(pareto_objective_label(PlanningObjective::RiskConcentration), "集中往来优先");
  EXPECT_STREQ(deduction_chain_label(true), "高抵扣专票链 (建材13%/设备13%/分包9%)");
  EXPECT_STREQ(deduction_chain_label(false), "简易计税降负链 (建材13%/劳务分包3%/湿租9%)");
}

TEST(ParetoCandidates, RoomAtTheCapacityEdge) {
  // A main contractor needs room, which is capacity minus recognised revenue and not below 0, for
  // the contract's net amount, with 0.01 of slack. The net is 1,250,000 / 1.25, chosen so that the
  // division is exact.
  planner::NewProjectPlanRequest request;
  request.contract_gross_amount = 1250000.0;
  request.main_vat_rate = 0.25;  // net exactly 1 000 000
  auto entity = [](const char* code, double capacity, double revenue, bool independent = true,
                   domain::BusinessRole role = domain::BusinessRole::A) {
    domain::InternalEntity e;
    e.code = code;
    e.role = role;
    e.is_independent_legal_entity = independent;
    e.annual_capacity_limit = capacity;
    e.current_recognized_revenue = revenue;
    return e;
  };
  const double just_enough = 1000000.0 - 0.01;
  // Guards the test's own arithmetic: if subtracting and adding 0.01 did not return to exactly
  // 1,000,000, the EQ row would no longer sit on the boundary.
  ASSERT_EQ(just_enough + 0.01, 1000000.0);
  const std::vector<domain::InternalEntity> entities{
      entity("EQ", just_enough, 0),                 // room + 0.01 equals the net amount
      entity("SHORT", 1000000.0 - 0.02 - 0.01, 0),  // 0.02 short
      entity("OVER", 500000, 900000),               // revenue above capacity: room 0
      entity("BRANCH", 5e6, 0, false),
      entity("B", 5e6, 0, true, domain::BusinessRole::B),
      entity("BIG", 5e6, 3e6),
  };
  // The result holds positions in the entity list, not codes. EQ at 0 just fits and BIG at 5 has
  // 2,000,000 of room; the others fail on room, legal independence or role.
  EXPECT_THAT(pareto_main_contractor_candidates(request, entities), ElementsAre(0u, 5u));
}

TEST(ParetoHubShare, HubRolesOverInternalTotal) {
  planner::NewProjectPlanResponse plan;
  EXPECT_EQ(plan_hub_share(plan), 0.0);  // nothing allocated internally
  // The total is deliberately not the sum of the items, which is 500. The two hub items give 200 /
  // 400 = 0.5, whereas dividing by the item sum would give 0.4, so this pins the denominator to
  // the plan's own total.
  plan.total_internal_allocated_gross = 400.0;
  planner::SubProjectPlanSummary s;
  planner::EntityAllocationItem hub, single;
  hub.restructure_role = "集中往来主体";
  hub.allocated_gross = 100.0;
  single.restructure_role = "单一往来";
  single.allocated_gross = 300.0;
  s.allocations = {hub, single, hub};
  plan.sub_project_summaries = {s};
  EXPECT_DOUBLE_EQ(plan_hub_share(plan), 0.5);
}

TEST(ParetoVariant, ModeOnNonMaterialPackagesOnly) {
  const planner::NewProjectPlanRequest request = feasible_request();
  const auto v = pareto_variant_request(request, "A11", planner::PlanningObjective::ProfitMax, false);
  EXPECT_EQ(v.main_contractor_code, "A11");
  EXPECT_EQ(v.objective, planner::PlanningObjective::ProfitMax);
  EXPECT_TRUE(v.sub_projects[0].prefer_high_deduction_mode);  // material keeps its flag
  for (std::size_t k = 1; k < v.sub_projects.size(); ++k) EXPECT_FALSE(v.sub_projects[k].prefer_high_deduction_mode);
  // Puts back the fields a variant may change and compares whole requests, so a variant that
  // altered something else would fail here without the test naming that field.
  auto back = v;
  back.main_contractor_code = request.main_contractor_code;
  back.objective = request.objective;
  for (std::size_t k = 0; k < back.sub_projects.size(); ++k)
    back.sub_projects[k].prefer_high_deduction_mode = request.sub_projects[k].prefer_high_deduction_mode;
  EXPECT_EQ(back, request);  // nothing else changed
}

// [SECTION] The whole search on the seed entities

class ParetoSearch : public testing::Test {
 protected:
  std::vector<domain::InternalEntity> entities = domain::seed_26_entities();
  planner::NewProjectPlanRequest request = feasible_request();
  // Plans from the members as they are at the time of the call, so a test that edits the request
  // or the entities has to do so before calling this.
  planner::NewProjectPlanResponse plan() const { return planner::execute_full_project_planning(request, entities); }
};

TEST_F(ParetoSearch, FeasibleRequestGivesRankedCandidatesAndSensitivities) {
  const auto current = plan();
  ASSERT_TRUE(current.is_feasible);
  const AlgorithmicOptimizationReport report = run_pareto_joint_optimization(request, entities, current);
  ASSERT_FALSE(report.candidates.empty());
  EXPECT_LE(report.candidates.size(), 8u);
  EXPECT_GE(report.enumerated_count, report.candidates.size());
  EXPECT_GE(report.pareto_count, 1u);
  EXPECT_TRUE(report.candidates.front().is_pareto_optimal);
  for (std::size_t k = 0; k < report.candidates.size(); ++k) {
    const ParetoCandidateSolution& c = report.candidates[k];
    EXPECT_EQ(c.rank, k + 1);
    // Both deltas are signed so that positive means better than the current plan: tax is current
    // minus candidate, margin is candidate minus current.
    EXPECT_DOUBLE_EQ(c.tax_saving_vs_current, current.l2_total_group_tax_cash - c.l2_total_group_tax_cash);
    EXPECT_DOUBLE_EQ(c.margin_gain_vs_current, c.l2_projected_group_margin - current.l2_projected_group_margin);
    if (k > 0) {
      EXPECT_GE(pareto_score(report.candidates[k - 1]), pareto_score(c));
    }
    // Each variant's figures are those of a full planning run of its own copy.
    const auto own = planner::try_execute_full_project_planning(
        pareto_variant_request(request, c.main_contractor_code, c.objective, c.prefer_high_deduction_mode), entities);
    ASSERT_THAT(own, testing_support::IsOk());
    // Exact equality is intended: a candidate's figures must be the very doubles that a separate
    // planning run of the same variant produces, not close approximations.
    EXPECT_EQ(own->l2_total_group_tax_cash, c.l2_total_group_tax_cash);
    EXPECT_EQ(own->l2_projected_group_margin, c.l2_projected_group_margin);
    EXPECT_EQ(own->total_carryover_digested, c.total_carryover_digested);
    EXPECT_EQ(own->overall_score, c.overall_score);
    EXPECT_EQ(plan_hub_share(*own), c.hub_share);
  }
  ASSERT_GE(report.shadow_prices.size(), 1u);
  EXPECT_EQ(report.shadow_prices[0].parameter, "子项目系统内承接比例 +5% 参数差分边际效应");
  EXPECT_EQ(report.shadow_prices[0].scope, "全部内部子项目工作包");
  // The number of sensitivities depends on which reruns are feasible, so beyond the first entry
  // this checks only that each one present has an explanation.
  for (const auto& s : report.shadow_prices) EXPECT_FALSE(s.explanation.empty());
  // Deterministic: the same inputs give the same report.
  EXPECT_EQ(run_pareto_joint_optimization(request, entities, current), report);
}

TEST_F(ParetoSearch, HalfSizeRequestSelectsEightOfManyAndSwitchesToA11) {
  request = service_fixtures::half_size_request();
  const auto report = run_pareto_joint_optimization(request, entities, plan());
  EXPECT_GT(report.enumerated_count, 8u);
  ASSERT_EQ(report.candidates.size(), 8u);
  EXPECT_EQ(report.candidates.back().rank, 8u);
  // Variants planned side by side land in their own places: each candidate
  // carries the figures of its own full planning run, and reruns agree.
  for (const auto& c : report.candidates) {
    // If two variants were written to each other's place, the contractor, objective and mode
    // stored in a candidate would no longer reproduce its tax and margin here.
    const auto own = planner::try_execute_full_project_planning(
        pareto_variant_request(request, c.main_contractor_code, c.objective, c.prefer_high_deduction_mode), entities);
    ASSERT_THAT(own, testing_support::IsOk());
    EXPECT_EQ(own->l2_total_group_tax_cash, c.l2_total_group_tax_cash) << c.summary_label;
    EXPECT_EQ(own->l2_projected_group_margin, c.l2_projected_group_margin) << c.summary_label;
  }
  EXPECT_EQ(run_pareto_joint_optimization(request, entities, plan()), report);
  // All three reruns are feasible at this size, and they come in a fixed order: internal ratio,
  // deduction mode, then the switch to A11 at index 2.
  ASSERT_EQ(report.shadow_prices.size(), 3u);
  const ShadowPriceSensitivity& a11 = report.shadow_prices[2];
  EXPECT_EQ(a11.parameter, "主承包商切换至 A11（岚序钢构科技有限公司 · 存量留抵 24.30 万元）");
  EXPECT_EQ(a11.scope, "主包从 A06 切换至 A11");
  // clang-format off
  EXPECT_EQ(a11.explanation.rfind("从 A11（岚序钢构科技有限公司）当前留抵 24.30 万元进行模拟，主包切换后 L2 税负变化 ", 0), 0u);
  // The explanation is checked at its start and near its end, leaving the computed deltas in the
  // middle open. The snapshot version is derived from the same entity list, so a changed seed does
  // not break this line.
  EXPECT_NE(a11.explanation.find("万；数据来源=" + planner::entity_snapshot_version(entities) + "；仍须审核资格与凭证。"),
            std::string::npos);
  // clang-format on
}

TEST_F(ParetoSearch, NoSwitchRerunWhenAlreadyA11OrWithoutA11) {
  // Main contractor already A11, or no A11 in the list: never that rerun
  // (at half size the switch is feasible otherwise).
  request = service_fixtures::half_size_request();
  auto as_a11 = request;
  as_a11.main_contractor_code = "A11";
  auto without = entities;
  std::erase_if(without, [](const domain::InternalEntity& e) { return e.code == "A11"; });
  // Each pair is planned with its own request and entity list, because the current plan handed to
  // the search must belong to the inputs it is compared with.
  for (const auto& [req, ents] : {std::pair{as_a11, entities}, std::pair{request, without}}) {
    const auto r = run_pareto_joint_optimization(req, ents, planner::execute_full_project_planning(req, ents));
    EXPECT_LE(r.shadow_prices.size(), 2u);
    for (const auto& s : r.shadow_prices) EXPECT_EQ(s.parameter.find("主承包商切换至"), std::string::npos);
  }
}

TEST_F(ParetoSearch, InfeasibleCurrentPlanGivesZeroDeltasAndNoSensitivity) {
  planner::NewProjectPlanResponse infeasible = plan();
  // Only the flag is cleared and the figures stay filled in, so the zero deltas must come from the
  // search reading the flag rather than from empty figures. Candidates are still searched for,
  // since they do not depend on the current plan.
  infeasible.is_feasible = false;
  const auto report = run_pareto_joint_optimization(request, entities, infeasible);
  ASSERT_FALSE(report.candidates.empty());
  for (const auto& c : report.candidates) {
    EXPECT_EQ(c.tax_saving_vs_current, 0.0);
    EXPECT_EQ(c.margin_gain_vs_current, 0.0);
  }
  EXPECT_TRUE(report.shadow_prices.empty());
}

TEST_F(ParetoSearch, NoMainContractorWithRoom) {
  // Revenue one above capacity leaves every class-A entity with no room, so no variant is planned
  // at all.
  for (auto& e : entities)
    if (e.role == domain::BusinessRole::A) e.current_recognized_revenue = e.annual_capacity_limit + 1.0;
  const auto current = plan();
  const auto report = run_pareto_joint_optimization(request, entities, current);
  EXPECT_TRUE(report.candidates.empty());
  EXPECT_EQ(report.enumerated_count, 0u);
  EXPECT_EQ(report.pareto_count, 0u);
  // The sensitivities come from the current request and not from the candidates, so a feasible
  // current plan still yields some. Whether it is feasible with full entities is left open here.
  if (current.is_feasible) {
    EXPECT_FALSE(report.shadow_prices.empty());
  }
}

TEST_F(ParetoSearch, AllMaterialPackagesRemoveTheSecondModeAsNearDuplicate) {
  // The mode is applied to non-material packages, so now both modes of a variant plan identically.
  // The twins tie in score, the stable sort keeps the high-deduction one first because it was
  // enumerated first, and selection drops the other. An even count shows that both had been
  // enumerated.
  for (auto& p : request.sub_projects) p.category = domain::SubProjectCategory::Material;
  const auto report = run_pareto_joint_optimization(request, entities, plan());
  ASSERT_FALSE(report.candidates.empty());
  EXPECT_EQ(report.enumerated_count % 2, 0u);  // both modes enumerated
  for (const auto& c : report.candidates) EXPECT_TRUE(c.prefer_high_deduction_mode) << c.summary_label;
}

TEST_F(ParetoSearch, InvalidRequestEnumeratesNothing) {
  request.sub_projects[0].total_amount_gross = 1e12;  // packages above the contract
  const auto current = plan();
  ASSERT_FALSE(current.is_feasible);
  const auto report = run_pareto_joint_optimization(request, entities, current);
  // An empty report means no candidates, zero counts and no sensitivities: the variants inherit
  // the oversized package and fail too.
  EXPECT_EQ(report, AlgorithmicOptimizationReport{});
}

// [SECTION] The search against a straightforward search

// The search as written out step by step: every variant a full planning
// call of its own copy, every rerun a full planning call.
AlgorithmicOptimizationReport straightforward_search(const planner::NewProjectPlanRequest& request,
                                                     const std::vector<domain::InternalEntity>& entities,
                                                     const planner::NewProjectPlanResponse& current) {
  // The order of objectives and modes is part of the result: it decides which of two equally
  // scored variants comes first after the stable sort, and so which near duplicate survives.
  const planner::PlanningObjective objectives[] = {
      planner::PlanningObjective::Balanced, planner::PlanningObjective::TaxMin, planner::PlanningObjective::ProfitMax,
      planner::PlanningObjective::RiskConcentration};
  AlgorithmicOptimizationReport report;
  std::vector<ParetoCandidateSolution> variants;
  for (const std::size_t index : pareto_main_contractor_candidates(request, entities)) {
    const domain::InternalEntity& e = entities[index];
    for (const auto objective : objectives) {
      for (const bool mode : {true, false}) {
        const auto plan = planner::try_execute_full_project_planning(
            pareto_variant_request(request, e.code, objective, mode), entities);
        // A variant that returns an error or an infeasible plan is skipped, so enumerated_count is
        // the number of feasible variants, not of planning calls.
        if (!plan.ok() || !plan->is_feasible) continue;
        ParetoCandidateSolution v;
        v.main_contractor_code = e.code;
        v.main_contractor_name = e.name;
        v.objective_label = pareto_objective_label(objective);
        v.deduction_chain_label = deduction_chain_label(mode);
        v.l2_total_group_tax_cash = plan->l2_total_group_tax_cash;
        v.effective_group_tax_burden_rate = plan->effective_group_tax_burden_rate;
        v.l2_projected_group_margin = plan->l2_projected_group_margin;
        v.total_carryover_digested = plan->total_carryover_digested;
        v.hub_share = plan_hub_share(*plan);
        v.overall_score = plan->overall_score;
        // Without a feasible current plan there is nothing to compare with, and the two deltas
        // keep their default of zero.
        if (current.is_feasible) {
          v.tax_saving_vs_current = current.l2_total_group_tax_cash - plan->l2_total_group_tax_cash;
          v.margin_gain_vs_current = plan->l2_projected_group_margin - current.l2_projected_group_margin;
        }
        v.prefer_high_deduction_mode = mode;
        v.objective = objective;
        variants.push_back(std::move(v));
      }
    }
  }
  report.enumerated_count = variants.size();
  // Marking must precede sorting because the score includes the bonus for optimal variants, and
  // selection must follow sorting because it ranks by position and keeps the earlier of two near
  // duplicates.
  report.pareto_count = mark_pareto_optimal(variants);
  sort_by_pareto_score(variants);
  report.candidates = select_pareto_candidates(variants);
  if (!current.is_feasible) return report;

  // Converts a difference to units of ten thousand, rerun minus current: 1,012,000 against
  // 1,000,000 gives 1.2. A negative tax delta is thus a saving, the opposite sign to
  // tax_saving_vs_current.
  auto wan = [](double rerun, double now) { return (rerun - now) / 10000.0; };
  // A rerun's entry with its deltas, when its plan is feasible.
  struct Rerun {
    planner::NewProjectPlanResponse plan;
    ShadowPriceSensitivity entry;
  };
  // An infeasible rerun yields no value, so its entry is left out of the report and later entries
  // move up.
  auto rerun = [&](const planner::NewProjectPlanRequest& copy) -> std::optional<Rerun> {
    Rerun r{planner::execute_full_project_planning(copy, entities), {}};
    if (!r.plan.is_feasible) return std::nullopt;
    r.entry.tax_delta_wan = wan(r.plan.l2_total_group_tax_cash, current.l2_total_group_tax_cash);
    r.entry.margin_delta_wan = wan(r.plan.l2_projected_group_margin, current.l2_projected_group_margin);
    return r;
  };
  planner::NewProjectPlanRequest ratio = request;
  // Adds five percentage points, not five percent of the ratio, and stops at 1.0: 0.45 becomes
  // 0.50, while 0.98 becomes 1.0.
  for (auto& p : ratio.sub_projects) p.internal_ratio = std::min(p.internal_ratio + 0.05, 1.0);
  if (auto r = rerun(ratio)) {
    ShadowPriceSensitivity& s = r->entry;
    s.parameter = "子项目系统内承接比例 +5% 参数差分边际效应";
    s.scope = "全部内部子项目工作包";
    s.explanation = "将各子项目内部承接比例上调 5%，可额外消化留抵 " +
                    text::fixed(wan(r->plan.total_carryover_digested, current.total_carryover_digested), 2) +
                    " 万，集团 L2 穿透净余量变化 " + text::signed_fixed(s.margin_delta_wan, 2) + " 万";
    report.shadow_prices.push_back(s);
  }
  planner::NewProjectPlanRequest flipped = request;
  // Material packages keep their mode, as they do in pareto_variant_request.
  for (auto& p : flipped.sub_projects)
    if (p.category != domain::SubProjectCategory::Material)
      p.prefer_high_deduction_mode = !p.prefer_high_deduction_mode;
  if (auto r = rerun(flipped)) {
    ShadowPriceSensitivity& s = r->entry;
    s.parameter = "分包/劳务/租赁专票税率模式切换 (9%/13% vs 3%/9%)";
    s.scope = "主包销项抵扣税盾 vs 子项增值税差额";
    s.explanation =
        s.tax_delta_wan < 0
            ? "切换子项目计税模式可进一步降低集团 L2 合并税负 " + text::fixed(-s.tax_delta_wan, 2) +
                  " 万，提升穿透净余量 " + text::signed_fixed(s.margin_delta_wan, 2) + " 万"
            : "当前专票税率组合已处于较优区间（若反向切换将增加集团税负 +" + text::fixed(s.tax_delta_wan, 2) + " 万）";
    report.shadow_prices.push_back(s);
  }
  const auto a11 = std::find_if(entities.begin(), entities.end(), [](const auto& e) { return e.code == "A11"; });
  // The iterator is read only inside this branch, after the check against end(), because the
  // entity list may lack A11.
  if (request.main_contractor_code != "A11" && a11 != entities.end()) {
    planner::NewProjectPlanRequest moved = request;
    moved.main_contractor_code = "A11";
    if (auto r = rerun(moved)) {
      ShadowPriceSensitivity& s = r->entry;
      const std::string carry = text::fixed(a11->vat_credit_carryover / 10000.0, 2);
      s.parameter = "主承包商切换至 A11（" + a11->name + " · 存量留抵 " + carry + " 万元）";
      s.scope = "主包从 " + request.main_contractor_code + " 切换至 A11";
      s.explanation = "从 A11（" + a11->name + "）当前留抵 " + carry + " 万元进行模拟，主包切换后 L2 税负变化 " +
                      text::signed_fixed(s.tax_delta_wan, 2) + " 万，净余量变化 " +
                      text::signed_fixed(s.margin_delta_wan, 2) +
                      " 万；数据来源=" + planner::entity_snapshot_version(entities) + "；仍须审核资格与凭证。";
      report.shadow_prices.push_back(s);
    }
  }
  return report;
}

TEST(ParetoSearchPaths, EqualsTheStraightforwardSearch) {
  std::vector<generated_requests::PlanningCase> cases{generated_requests::every_class_a_qualifies()};
  // The fixed seed makes the 60 generated cases the same in every run, so a mismatch can be
  // reproduced, and the trace names the project it came from.
  generated_requests::CaseGenerator gen(0x5eed0201);
  for (int i = 0; i < 60; ++i) cases.push_back(gen.next());
  std::size_t compared_variants = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.project_code);
    const auto current = planner::execute_full_project_planning(c.request, c.entities);
    const AlgorithmicOptimizationReport want = straightforward_search(c.request, c.entities, current);
    EXPECT_EQ(run_pareto_joint_optimization(c.request, c.entities, current), want);
    compared_variants += want.enumerated_count;
  }
  EXPECT_GT(compared_variants, 200u);  // the cases reach the variant search, not only validation
}

// Whether the search spreads its variants over threads or not, the report
// is the same: here once as the machine allows and once pinned to one core.
TEST(ParetoSearchPaths, OneCoreGivesTheSameReport) {
  const generated_requests::PlanningCase c = generated_requests::every_class_a_qualifies();
  const auto current = planner::execute_full_project_planning(c.request, c.entities);
  const AlgorithmicOptimizationReport spread = run_pareto_joint_optimization(c.request, c.entities, current);
  // 80 is what ten main contractors give with four objectives and two modes, all feasible. That is
  // enough work for spreading over threads to matter.
  EXPECT_EQ(spread.enumerated_count, 80u);

  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  // Takes the first core the process may use rather than core 0, since a restricted environment
  // may not allow core 0 and setting the mask would then fail.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  // The mask applies to the calling thread and is inherited by threads it starts afterwards, so
  // workers created during the second run share the one core.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const AlgorithmicOptimizationReport pinned = run_pareto_joint_optimization(c.request, c.entities, current);
  // The old mask goes back before the reports are compared, so a mismatch does not leave later
  // tests in this process pinned.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, spread);
}

}  // namespace
}  // namespace ai
