/*
 * Pins the figures by which the internal part of a work package is split among candidate entities,
 * from single functions up to whole engine runs. Amounts go in as decimal text and come back as
 * exact decimals or two-place text, while the engine's response is compared as plain numbers. The
 * early tests call spreading, item tax, VAT rate, weighting, selection and ranking directly. The
 * package table then runs the engine on one or two packages, where carry-over and capacity used by
 * the first must be gone for the second. Candidates are named by their index in the entity list,
 * with the main contractor at index 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine_fixtures.h"
#include "planner/allocation.h"
#include "planner/candidacy.h"
#include "planner/engine.h"
#include "planner/money.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::SubProjectCategory;
using engine_fixtures::entity;
using engine_fixtures::group;
using engine_fixtures::package;
using planner::Decimal;
using planner::PlanningObjective;
using testing_support::IsOk;

// Dereferences the parse result without a check, so the text must be a valid decimal. It also
// serves for weights, which are not amounts.
Decimal money(const char* text) { return *Decimal::parse(text); }

// Comparing as text makes a failed expectation print readable amounts, but differences beyond the
// second decimal place may not show.
std::vector<std::string> texts(const std::vector<Decimal>& values) {
  std::vector<std::string> out;
  for (const Decimal& v : values) out.push_back(planner::money::fixed2(v));
  return out;
}

// [SECTION] Proportional rounds and the greedy pass

struct SpreadCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* internal_part;
  // Runs parallel to caps: entry i of both belongs to candidate i. The order is the ranking, best
  // first, which decides who gets leftover cents.
  std::vector<const char*> weights;
  std::vector<const char*> caps;
  // An amount, not a ratio, and it limits each candidate on top of its own cap: 500.00 out of
  // 1000.00 stands for a half share.
  const char* share_cap;
  std::vector<std::string> placed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would dump the struct's raw bytes.
void PrintTo(const SpreadCase& c, std::ostream* os) { *os << c.name; }

class SpreadTable : public testing::TestWithParam<SpreadCase> {};

TEST_P(SpreadTable, PlacesByWeightWithinEveryCap) {
  const SpreadCase& c = GetParam();
  std::vector<Decimal> weights, caps;
  for (const char* w : c.weights) weights.push_back(money(w));
  for (const char* cap : c.caps) caps.push_back(money(cap));
  EXPECT_EQ(texts(planner::spread_internal_part(money(c.internal_part), weights, caps, money(c.share_cap))), c.placed);
}

// In the worked example the weights sum to 1.25, so the first candidate's proportional part is
// 1000000 / 1.25 = 800000, cut to the share cap of 600000. With caps that are too small the placed
// amounts simply add up to less than the internal part: 50.00 of 100.00. For the floor weight,
// 10000 / 1.0001 rounds to 9999.00 and 1 / 1.0001 rounds to 1.00.
const SpreadCase kSpreadCases[] = {
    // The worked example: round 1 gives 600000/200000, round 2 the rest to the second.
    {"worked_example", "1000000.00", {"1", "0.25"}, {"5000000", "5000000"}, "600000.00", {"600000.00", "400000.00"}},
    {"single_candidate_half_share", "1000.00", {"1"}, {"5000000"}, "500.00", {"500.00"}},
    {"no_candidate", "1000.00", {}, {}, "1000.00", {}},
    // 0.01 left at the start skips the rounds; the greedy pass places it with
    // the first candidate that has room.
    {"one_cent_goes_to_greedy", "0.01", {"1", "1"}, {"0.00", "1"}, "1", {"0.00", "0.01"}},
    {"caps_too_small", "100.00", {"1", "1"}, {"30.00", "20.00"}, "100.00", {"30.00", "20.00"}},
    // Rounding leaves cents that the greedy pass gives to the best-ranked candidate with room.
    {"thirds", "100.00", {"1", "1", "1"}, {"1000", "1000", "1000"}, "100.00", {"33.34", "33.33", "33.33"}},
    // A weight of 0.0001 (the capacity floor) still gets its small share.
    {"floor_weight", "10000.00", {"1", "0.0001"}, {"100000", "100000"}, "10000.00", {"9999.00", "1.00"}},
    {"room_below_one_cent_closed", "10.00", {"1", "1"}, {"0.009", "100"}, "100", {"0.00", "10.00"}},
};

INSTANTIATE_TEST_SUITE_P(Rounds, SpreadTable, testing::ValuesIn(kSpreadCases),
                         [](const testing::TestParamInfo<SpreadCase>& info) { return info.param.name; });

TEST(SpreadInternalPart, RemainderAfterFourRoundsGoesToTheBestRankedWithRoom) {
  // Equal weights; each round one more candidate hits its cap. After round 4
  // 0.40 is left: a fifth round would split it between the last two, the
  // greedy pass gives it all to the better-ranked of them.
  const std::vector<Decimal> weights(6, money("1"));
  // Round 1 offers 200 each and the first stops at 100, leaving 100. Round 2 offers 20 each, the
  // second stops at 210, leaving 10. Round 3 offers 2.50 each, the third stops at 221, leaving
  // 1.50. Round 4 offers 0.50 each, the fourth stops at 222.60, and the last two stand at 223.00
  // with 0.40 left.
  const std::vector<Decimal> caps{money("100"),   money("210"),    money("221"),
                                  money("222.6"), money("100000"), money("100000")};
  const std::vector<Decimal> placed = planner::spread_internal_part(money("1200.00"), weights, caps, money("100000"));
  EXPECT_EQ(texts(placed), (std::vector<std::string>{"100.00", "210.00", "221.00", "222.60", "223.40", "223.00"}));
}

// [SECTION] Item tax figures

TEST(ComputeItemTax, WorkedExampleOfAClassAItem) {
  // The net is 109000 / 1.09, and upstream VAT is 68 % of the 9000 VAT. Carry-over is used up to
  // the smaller of what is available and the pre-credit VAT, here 1000 of 2880. Surtax is 12 % of
  // the VAT payable after that credit, stamp duty is 0.0003 of the gross, and external cost is
  // 0.35 of the net.
  const planner::ItemTaxFigures f =
      planner::compute_item_tax(money("109000.00"), 0.09, BusinessRole::A, 1000, 0.0003, 0.35);
  EXPECT_EQ(f.net, money("100000.00"));
  EXPECT_EQ(f.vat, money("9000.00"));
  EXPECT_EQ(f.upstream_input_vat, money("6120.00"));
  EXPECT_EQ(f.pre_credit_vat, money("2880.00"));
  EXPECT_EQ(f.carryover_used, money("1000.00"));
  EXPECT_EQ(f.vat_payable, money("1880.00"));
  EXPECT_EQ(f.surtax, money("225.60"));
  EXPECT_EQ(f.stamp_duty, money("32.70"));
  EXPECT_EQ(f.external_cost, money("35000.00"));
}

// The expected ratios of upstream VAT to VAT are 68 % for A, 82 % for B, 58 % for D and 18 % for
// C, except that C at 3 % has none while A at 3 % keeps its 68 %.
TEST(ComputeItemTax, UpstreamRatioByClass) {
  struct Case {
    BusinessRole role;
    double rate;
    const char* upstream;
  };
  // 103000 at 3 % has VAT 3000; 109000 at 9 % has 9000; 113000 at 13 % has 13000.
  const Case cases[] = {
      {BusinessRole::C, 0.03, "0.00"},     {BusinessRole::C, 0.09, "1620.00"}, {BusinessRole::A, 0.03, "2040.00"},
      {BusinessRole::B, 0.13, "10660.00"}, {BusinessRole::D, 0.13, "7540.00"},
  };
  for (const Case& c : cases) {
    // Picks the gross whose net is 100000. The exact comparison of doubles holds because the cases
    // use the same literals; a case with a new rate would need its own branch here, or it would
    // fall through to 113000.
    const char* gross = c.rate == 0.03 ? "103000.00" : c.rate == 0.09 ? "109000.00" : "113000.00";
    // Zero carry-over and zero rates leave the upstream figure and the plain difference as the
    // things under test.
    const planner::ItemTaxFigures f = planner::compute_item_tax(money(gross), c.rate, c.role, 0, 0, 0);
    EXPECT_EQ(f.upstream_input_vat, money(c.upstream)) << static_cast<int>(c.role) << " " << c.rate;
    EXPECT_EQ(f.pre_credit_vat, f.vat - f.upstream_input_vat);
  }
}

// The flag raises subcontract and labour from 3 % to 9 % and equipment from 9 % to 13 %, but
// leaves material at 13 %. The rates are compared exactly, so they must come back as these very
// doubles.
TEST(InvoiceVatRate, ByCategoryAndMode) {
  using C = SubProjectCategory;
  EXPECT_EQ(planner::invoice_vat_rate(C::Subcontract, false), 0.03);
  EXPECT_EQ(planner::invoice_vat_rate(C::Subcontract, true), 0.09);
  EXPECT_EQ(planner::invoice_vat_rate(C::Material, false), 0.13);
  EXPECT_EQ(planner::invoice_vat_rate(C::Material, true), 0.13);
  EXPECT_EQ(planner::invoice_vat_rate(C::Labor, false), 0.03);
  EXPECT_EQ(planner::invoice_vat_rate(C::Labor, true), 0.09);
  EXPECT_EQ(planner::invoice_vat_rate(C::Equipment, false), 0.09);
  EXPECT_EQ(planner::invoice_vat_rate(C::Equipment, true), 0.13);
}

// [SECTION] Weights and candidacy

// An entity whose five factors are all 1 for a package of 1,000,000.
domain::InternalEntity strong_entity() {
  // Returned by value, so a test can spoil one factor at a time and leave the others at 1.
  domain::InternalEntity e = entity("A02", BusinessRole::A);
  e.annual_capacity_limit = 5000000;        // capacity factor 1
  e.vat_credit_carryover = 200000;          // carry-over factor 1
  e.external_cost_penetration_ratio = 0.1;  // penetration 1
  e.evidence_quality = 1;
  e.risk_score = 0;   // compliance 1
  e.cit_rate = 0.05;  // tax 1
  return e;
}

TEST(EvaluateEntityWeight, ScoreAndWeightByObjective) {
  const planner::SubProjectInput p = package("P", SubProjectCategory::Subcontract, 1000000.0);
  domain::InternalEntity e = strong_entity();

  const planner::EntityWeight tax_min = planner::evaluate_entity_weight(e, p, PlanningObjective::TaxMin, false);
  EXPECT_EQ(tax_min.weight, Decimal::from_int(1));
  EXPECT_EQ(tax_min.match_score, 93.0);

  e.restructure_role = "集中往来主体";
  const planner::EntityWeight hub = planner::evaluate_entity_weight(e, p, PlanningObjective::TaxMin, true);
  // The boost enters the weight twice: 1.35 × 1.35 = 1.8225. The expected value is built from the
  // product of doubles because the decimal keeps the binary value, and the exact decimal 1.8225
  // could differ from it.
  EXPECT_EQ(hub.weight, Decimal::from_double(1.35 * 1.35));
  EXPECT_EQ(hub.match_score, 99.5);
  // The boost needs both the hub role and the flag. Here the role is present without the flag, and
  // below the flag is set with another role; both give the plain weight of 1.
  EXPECT_EQ(planner::evaluate_entity_weight(e, p, PlanningObjective::TaxMin, false).weight, Decimal::from_int(1));
  e.restructure_role = "单一往来";
  EXPECT_EQ(planner::evaluate_entity_weight(e, p, PlanningObjective::TaxMin, true).weight, Decimal::from_int(1));

  const planner::EntityWeight balanced = planner::evaluate_entity_weight(e, p, PlanningObjective::Balanced, false);
  // Under this objective the weight comes out a hair below 1, so it is held between bounds instead
  // of compared for equality. The score is not affected at its precision.
  EXPECT_LT(balanced.weight, Decimal::from_int(1));
  EXPECT_GT(balanced.weight, *Decimal::parse("0.9999999"));
  EXPECT_EQ(balanced.match_score, 93.0);
}

TEST(EvaluateEntityWeight, CapacityFloorAndWeakCandidates) {
  const planner::SubProjectInput p = package("P", SubProjectCategory::Subcontract, 1000000.0);
  domain::InternalEntity e = strong_entity();
  // Leaves room of exactly 10000, which still counts as exhausted: the weight drops to 0.0001 and
  // the score to 10, however good the other factors are.
  e.current_recognized_revenue = e.annual_capacity_limit - 10000;
  const planner::EntityWeight floor = planner::evaluate_entity_weight(e, p, PlanningObjective::Balanced, false);
  EXPECT_EQ(floor.weight, Decimal::from_parts(1, 4));
  EXPECT_EQ(floor.match_score, 10.0);

  // One cent more room lifts the entity out of the capacity floor, so the ordinary lower limit of
  // 0.01 applies, a hundred times the floor weight.
  e.current_recognized_revenue = e.annual_capacity_limit - 10000.01;
  const planner::EntityWeight above = planner::evaluate_entity_weight(e, p, PlanningObjective::Balanced, false);
  EXPECT_GE(above.weight, Decimal::from_double(0.01));
  EXPECT_GE(above.match_score, 50.0);

  // Every factor at its floor: D = 0.08, so the weight is held at 0.01.
  domain::InternalEntity weak = entity("A03", BusinessRole::A);
  // Must stay above 10000, or the capacity floor would give 0.0001 and the ordinary lower limit of
  // 0.01 would not be reached.
  weak.annual_capacity_limit = 20000;
  weak.external_cost_penetration_ratio = 1.5;
  weak.evidence_quality = 0;
  weak.cit_rate = 0.25;
  const planner::EntityWeight low =
      planner::evaluate_entity_weight(weak, p, PlanningObjective::RiskConcentration, false);
  EXPECT_EQ(low.weight, Decimal::from_double(0.01));
  EXPECT_EQ(low.match_score, 58.0);
}

TEST(EvaluateEntityWeight, SmallPackagesDivideCapacityByOneMillion) {
  domain::InternalEntity e = strong_entity();
  // The package is only 200000, so dividing by its own total would give a full factor and make
  // both entities score the same. Dividing by 1,000,000 gives 0.5, and D = 1 − 0.3 × 0.5 = 0.85.
  e.annual_capacity_limit = 500000;  // rem 500000: factor 0.5 against 1,000,000, 1 against the total
  const auto small = planner::evaluate_entity_weight(e, package("P", SubProjectCategory::Subcontract, 200000.0),
                                                     PlanningObjective::RiskConcentration, false);
  e.annual_capacity_limit = 5000000;
  const auto roomy = planner::evaluate_entity_weight(e, package("P", SubProjectCategory::Subcontract, 200000.0),
                                                     PlanningObjective::RiskConcentration, false);
  // Risk concentration: 0.3 × capacity makes D 0.85 instead of 1.
  EXPECT_LT(small.weight, roomy.weight);
  EXPECT_EQ(roomy.match_score, 93.0);
  // The expected scores fit 55 + 38 × D to one decimal place: 93.0 for D = 1, 87.3 for D = 0.85
  // and 58.0 for D = 0.08.
  EXPECT_EQ(small.match_score, 87.3);
}

TEST(SelectCandidates, ClassMainContractorBranchesAndPreferredCodes) {
  domain::InternalEntity branch_a = entity("A09", BusinessRole::A);
  branch_a.is_independent_legal_entity = false;
  domain::InternalEntity branch_b = entity("B09", BusinessRole::B);
  branch_b.is_independent_legal_entity = false;
  // The group puts M01 in front, so the indices are M01 0, A02 1, A09 2, B01 3, B09 4, C01 5 and
  // D01 6.
  const std::vector<domain::InternalEntity> list =
      group({entity("A02", BusinessRole::A), branch_a, entity("B01", BusinessRole::B), branch_b,
             entity("C01", BusinessRole::C), entity("D01", BusinessRole::D)});
  planner::NewProjectPlanRequest r = engine_fixtures::request();

  using V = std::vector<std::size_t>;
  // Subcontracts go to class A, material to B, labour to C and equipment to D. A branch that is
  // not an independent legal entity is refused for subcontracts even while the exclusion flag is
  // off.
  planner::SubProjectInput sub = package("S", SubProjectCategory::Subcontract, 1000);
  EXPECT_EQ(planner::select_candidates(list, r, sub), (V{1}));  // not M01, not the branch
  planner::SubProjectInput mat = package("M", SubProjectCategory::Material, 1000);
  EXPECT_EQ(planner::select_candidates(list, r, mat), (V{3, 4}));  // branches take materials
  EXPECT_EQ(planner::select_candidates(list, r, package("L", SubProjectCategory::Labor, 1)), (V{5}));
  EXPECT_EQ(planner::select_candidates(list, r, package("E", SubProjectCategory::Equipment, 1)), (V{6}));
  r.exclude_non_independent_branch = true;
  EXPECT_EQ(planner::select_candidates(list, r, mat), (V{3}));

  // None of these codes qualifies: M01 is the main contractor, B01 has the wrong class, ZZZ is
  // unknown and a02 differs in case. The result is empty, with no fallback to the full list of
  // candidates.
  sub.preferred_entity_codes = {"M01", "B01", "ZZZ", "a02"};
  EXPECT_EQ(planner::select_candidates(list, r, sub), (V{}));
  sub.preferred_entity_codes = {"A02"};
  EXPECT_EQ(planner::select_candidates(list, r, sub), (V{1}));
}

TEST(RankCandidates, ByWeightAloneWithStableTies) {
  domain::InternalEntity first = entity("A02", BusinessRole::A);
  domain::InternalEntity twin = entity("A03", BusinessRole::A);
  domain::InternalEntity strong = strong_entity();
  strong.code = "A04";
  const std::vector<domain::InternalEntity> list = group({first, twin, strong});
  // Holds one entry per entity, the main contractor included, because ranking looks figures up by
  // entity index and not by position among the candidates.
  std::vector<planner::WorkingFigures> working;
  for (const auto& e : list) working.push_back({e.current_recognized_revenue, e.vat_credit_carryover});
  const planner::NewProjectPlanRequest r = engine_fixtures::request();
  const planner::SubProjectInput p = package("S", SubProjectCategory::Subcontract, 1000000);
  const auto ranked = planner::rank_candidates(list, working, {1, 2, 3}, p, PlanningObjective::Balanced, r);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].entity_index, 3u);
  // The twins have equal weights, so they must keep the order in which the candidates were passed.
  EXPECT_EQ(ranked[1].entity_index, 1u);
  EXPECT_EQ(ranked[2].entity_index, 2u);
  EXPECT_EQ(ranked[1].weight, ranked[2].weight);

  // The working figures, not the caller's entity, decide: exhausted capacity sinks A04.
  working[3].current_recognized_revenue = strong.annual_capacity_limit;
  const auto reranked = planner::rank_candidates(list, working, {1, 2, 3}, p, PlanningObjective::Balanced, r);
  EXPECT_EQ(reranked[2].entity_index, 3u);
  EXPECT_EQ(reranked[2].match_score, 10.0);
}

// [SECTION] The package loop, through one engine run

struct PackageCase {
  const char* name;
  // Runs before planning and may change both arguments. The list arrives as M01, C01, C02, so l[1]
  // is C01, and pop_back leaves C01 as the single labour candidate.
  std::function<void(planner::NewProjectPlanRequest&, std::vector<domain::InternalEntity>&)> setup;
  // Runs only after the plan has been found to hold a value, so it can read the response directly.
  std::function<void(const planner::NewProjectPlanResponse&)> check;
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageTable : public testing::TestWithParam<PackageCase> {};

TEST_P(PackageTable, Plans) {
  const PackageCase& c = GetParam();
  planner::NewProjectPlanRequest r = engine_fixtures::request(10900000.0);
  std::vector<domain::InternalEntity> list = group({entity("C01", BusinessRole::C), entity("C02", BusinessRole::C)});
  c.setup(r, list);
  // Must be copied after setup, or the case's own changes would look like changes made by the
  // engine. The loop below then shows that planning leaves the caller's carry-over and revenue as
  // they were, although it uses both up along the way.
  const std::vector<domain::InternalEntity> before = list;
  const auto plan = planner::try_run_planning_for_objective(r, list, PlanningObjective::Balanced);
  ASSERT_THAT(plan, IsOk());
  c.check(*plan);
  ASSERT_EQ(list.size(), before.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].vat_credit_carryover, before[i].vat_credit_carryover);
    EXPECT_EQ(list[i].current_recognized_revenue, before[i].current_recognized_revenue);
  }
}

using Req = planner::NewProjectPlanRequest;
using List = std::vector<domain::InternalEntity>;
using Plan = planner::NewProjectPlanResponse;

// The last two arguments of package are the internal ratio and the largest share one entity may
// take of the internal part: 1090000 at ratio 0.5 plans 545000 internally. The cases that omit
// them expect the whole amount to be internal and open to a single entity.
const PackageCase kPackageCases[] = {
    {"ratio_zero_all_external",
     [](Req& r, List&) { r.sub_projects = {package("L1", SubProjectCategory::Labor, 1030000, 0.0, 0.0)}; },
     [](const Plan& p) {
       const auto& s = p.sub_project_summaries.at(0);
       EXPECT_EQ(s.planned_internal_gross_amount, 0);
       // Nothing was planned internally, so nothing is missing, and a summary without allocations
       // still counts as feasible.
       EXPECT_EQ(s.unallocated_internal_gross_amount, 0);
       EXPECT_EQ(s.external_gross_amount, 1030000);
       EXPECT_TRUE(s.is_feasible);
       EXPECT_TRUE(s.allocations.empty());
       EXPECT_EQ(s.external_input_vat_for_main, 25500);  // (1030000 − 1000000) × 0.85
       EXPECT_TRUE(p.is_feasible);
     }},
    {"ratio_one_nothing_external",
     [](Req& r, List&) { r.sub_projects = {package("L1", SubProjectCategory::Labor, 1030000, 1.0, 0.5)}; },
     [](const Plan& p) {
       const auto& s = p.sub_project_summaries.at(0);
       EXPECT_EQ(s.external_gross_amount, 0);
       EXPECT_EQ(s.external_input_vat_for_main, 0);
       EXPECT_EQ(s.internal_gross_amount, 1030000);
       // With a share limit of 0.5 it takes both candidates at their limit, 515000 each, to place
       // the whole amount.
       EXPECT_EQ(s.assigned_entity_count, 2u);
       EXPECT_EQ(s.allocations[0].share_in_internal, 0.5);
       // Labour at 3 %: no upstream input VAT for class C.
       EXPECT_EQ(s.allocations[0].estimated_upstream_input_vat, 0);
       EXPECT_EQ(s.allocations[0].net_vat_payable, s.allocations[0].vat_amount);
     }},
    {"no_candidate_leaves_everything_unplaced",
     [](Req& r, List&) { r.sub_projects = {package("S1", SubProjectCategory::Subcontract, 1090000, 0.5, 1.0)}; },
     [](const Plan& p) {
       const auto& s = p.sub_project_summaries.at(0);
       // The list holds only class C entities besides the main contractor, so a subcontract finds
       // no one. The whole planned part is reported as unplaced, and the plan's score drops to 0.
       EXPECT_EQ(s.unallocated_internal_gross_amount, 545000);
       EXPECT_FALSE(s.is_feasible);
       EXPECT_FALSE(p.is_feasible);
       EXPECT_EQ(p.overall_score, 0);
       EXPECT_THAT(
           p.compliance_warnings,
           testing::Contains("【内部拆分不可行】子项目 S1 (S1 工作包) 计划系统内承接 545000.00 元，实际承接 0.00 "
                             "元，尚有 545000.00 元未分配；须另行外采或调整主体/比例/容量限制。"));
     }},
    {"share_cap_with_single_candidate",
     [](Req& r, List& l) {
       l.pop_back();
       r.sub_projects = {package("L1", SubProjectCategory::Labor, 1030000, 1.0, 0.5)};
     },
     [](const Plan& p) {
       const auto& s = p.sub_project_summaries.at(0);
       // The share limit holds even when no second candidate exists: half of 1030000 stays
       // unplaced instead of going to C01.
       EXPECT_EQ(s.internal_gross_amount, 515000);
       EXPECT_EQ(s.unallocated_internal_gross_amount, 515000);
       EXPECT_EQ(p.total_unallocated_internal_gross, 515000);
     }},
    {"rounded_zero_package_is_skipped_but_counted_for_the_main_row",
     [](Req& r, List&) {
       r.sub_projects = {package("Z", SubProjectCategory::Labor, 0.004),
                         package("L1", SubProjectCategory::Labor, 1000)};
     },
     [](const Plan& p) {
       ASSERT_EQ(p.sub_project_summaries.size(), 1u);
       EXPECT_EQ(p.sub_project_summaries[0].sub_project_id, "L1");
       EXPECT_EQ(p.total_subprojects_gross, 1000);
       // The main contractor's row counts the packages of the request, including Z, whose 0.004
       // rounds to 0.00 and gets no summary.
       EXPECT_EQ(p.entity_impacts.at(0).sub_project_count, 2u);
     }},
    {"carryover_carries_across_packages",
     [](Req& r, List& l) {
       l.pop_back();
       l[1].vat_credit_carryover = 1000;
       // 9 % labour of 21800: VAT 1800, upstream 18 % = 324, pre-credit 1476.
       planner::SubProjectInput first = package("L1", SubProjectCategory::Labor, 21800);
       first.prefer_high_deduction_mode = true;
       r.sub_projects = {first, first};
       r.sub_projects[1].id = "L2";
     },
     [](const Plan& p) {
       // The first package uses all of the 1000, since its pre-credit VAT of 1476 is larger, and
       // pays 1476 − 1000 = 476. The second finds nothing left.
       EXPECT_EQ(p.sub_project_summaries[0].allocations.at(0).utilized_credit_carryover, 1000);
       EXPECT_EQ(p.sub_project_summaries[1].allocations.at(0).utilized_credit_carryover, 0);
       EXPECT_EQ(p.sub_project_summaries[0].allocations[0].net_vat_payable, 476);
       // The snapshot keeps the carry-over from before planning, so it still shows 1000 after all
       // of it has been used.
       EXPECT_EQ(p.entity_carryover_snapshot.at(1).carryover_gross, 1000);
     }},
    {"partial_carryover_leaves_the_rest_for_later",
     [](Req& r, List& l) {
       l.pop_back();
       l[1].vat_credit_carryover = 1000;
       // 3 % labour of 20600: VAT 600, no upstream; then 600 of the 400 left.
       r.sub_projects = {package("L1", SubProjectCategory::Labor, 20600),
                         package("L2", SubProjectCategory::Labor, 20600)};
     },
     [](const Plan& p) {
       EXPECT_EQ(p.sub_project_summaries[0].allocations.at(0).utilized_credit_carryover, 600);
       EXPECT_EQ(p.sub_project_summaries[1].allocations.at(0).utilized_credit_carryover, 400);
       EXPECT_EQ(p.entity_impacts.at(1).carryover_utilized, 1000);
       EXPECT_EQ(p.entity_impacts.at(1).sub_project_count, 2u);
     }},
    {"capacity_shrinks_across_packages",
     [](Req& r, List& l) {
       l.pop_back();
       l[1].annual_capacity_limit = 150000;  // net room 150000, gross cap 154500 at 3 %
       r.sub_projects = {package("L1", SubProjectCategory::Labor, 103000),
                         package("L2", SubProjectCategory::Labor, 103000)};
     },
     [](const Plan& p) {
       // Capacity is counted in net amounts: 103000 gross takes 100000 net and leaves 50000. That
       // room is worth 50000 × 1.03 = 51500 gross, so half of the second package stays unplaced.
       const auto& first = p.sub_project_summaries[0].allocations.at(0);
       EXPECT_EQ(first.capacity_before, 150000);
       EXPECT_EQ(first.capacity_after, 50000);
       const auto& second = p.sub_project_summaries[1].allocations.at(0);
       EXPECT_EQ(second.allocated_gross, 51500);
       EXPECT_EQ(second.capacity_after, 0);
       EXPECT_EQ(p.sub_project_summaries[1].unallocated_internal_gross_amount, 51500);
     }},
    {"one_cent_unplaced_makes_the_plan_infeasible",
     [](Req& r, List& l) {
       l.pop_back();
       l[1].annual_capacity_limit = 999.99;  // gross room 1029.99 at 3 %
       r.sub_projects = {package("L1", SubProjectCategory::Labor, 1030)};
     },
     [](const Plan& p) {
       // There is no tolerance for small shortfalls: 999.99 × 1.03 rounds to 1029.99, and the
       // missing cent alone makes the plan infeasible and its score 0.
       EXPECT_EQ(p.total_unallocated_internal_gross, 0.01);
       EXPECT_FALSE(p.is_feasible);
       EXPECT_EQ(p.overall_score, 0);
       EXPECT_THAT(
           p.compliance_warnings,
           testing::Contains(
               "【不可行·禁用于定案】存在未承接工作包，外采成本与税负尚未补算，集团净余量仅为已承接部分的模拟值。"));
     }},
    {"items_in_ranking_order_and_rationale",
     [](Req& r, List& l) {
       l[2].vat_credit_carryover = 500000;  // C02 outranks C01
       l[2].cit_rate = 0.05;
       r.sub_projects = {package("L1", SubProjectCategory::Labor, 1030000, 1.0, 0.6)};
     },
     [](const Plan& p) {
       const auto& items = p.sub_project_summaries.at(0).allocations;
       ASSERT_EQ(items.size(), 2u);
       // Items follow the ranking and not the order of the entity list, where C02 stands last.
       EXPECT_EQ(items[0].entity_code, "C02");
       EXPECT_EQ(items[1].entity_code, "C01");
       // The 1.80 万元 is the VAT on the item: 618000 / 1.03 = 600000 net, at 3 % is 18000.
       // Remaining capacity is likewise reduced by the net amount.
       EXPECT_EQ(items[0].rationale,
                 "C02 公司（单一往来）：适用 3% 专票，消化存量留抵 1.80 万元，穿透外部成本率 70%，分配后剩余容量 "
                 "9940.0 万元。享 5% 企税优惠。");
       // C02 is held at its share limit, 0.6 × 1030000 = 618000, and the remaining 412000 goes to
       // C01.
       EXPECT_EQ(items[0].allocated_gross, 618000);
       EXPECT_EQ(items[1].allocated_gross, 412000);
       // The full stop is three bytes long in UTF-8, hence the 3. The text must end with it even
       // when the closing clause on the reduced tax rate is absent, as it is for C01.
       EXPECT_EQ(items[1].rationale.substr(items[1].rationale.size() - 3), "。");
       EXPECT_EQ(items[1].rationale.find("享"), std::string::npos);
     }},
};

INSTANTIATE_TEST_SUITE_P(Packages, PackageTable, testing::ValuesIn(kPackageCases),
                         [](const testing::TestParamInfo<PackageCase>& info) { return info.param.name; });

}  // namespace
