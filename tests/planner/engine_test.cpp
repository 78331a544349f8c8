/*
 * Checks the planning engine at three depths: the main contractor's tax settlement fed with
 * hand-set sums, the score and metrics of a plan, and the public entry points run on whole
 * requests. The settlement tests skip the allocation loop, so each figure can be followed from a
 * few inputs to the result fields and the eight ledger lines. The later tests build a request and
 * an entity list from the fixtures, run the engine, and compare plans, warnings and error texts.
 * Result wrappers are asserted to be OK before they are dereferenced. Chinese messages are mostly
 * compared verbatim, so rewording one in the engine means editing it here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "domain/seeds.h"
#include "engine_fixtures.h"
#include "planner/engine.h"
#include "planner/main_contractor.h"
#include "planner/metrics.h"
#include "planner/snapshot_version.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::SubProjectCategory;
using engine_fixtures::entity;
using engine_fixtures::group;
using engine_fixtures::package;
using planner::Decimal;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;
using testing::ElementsAre;
using testing::Optional;
using testing_support::FailsWith;
using testing_support::IsOk;

// The parse result is dereferenced without a check, so pass only literals that parse. Taking text
// keeps expected amounts exact, where a double such as 1834.95 would already be an approximation.
Decimal money(const char* text) { return *Decimal::parse(text); }

// [SECTION] Main contractor VAT, prepayment and ledger

// The main contractor phase fed with chosen loop sums.
struct MainPhase {
  // Starts as a 9 % request that is not cross-region and has empty tax evidence. Each test changes
  // just the inputs it is about, and may change them again between two calls of run().
  NewProjectPlanRequest request = engine_fixtures::request();
  domain::InternalEntity main = entity("M01", BusinessRole::A);
  planner::AllocationOutcome loop;

  // The sums agree at 3 %: 100000.00 net plus 3000.00 VAT is 103000.00 gross. Stamp duty is
  // switched off because the fixture entity has a rate of 0.0003, which would otherwise add
  // another term to the expected tax cash.
  MainPhase() {
    main.stamp_duty_rate = 0;
    loop.contract_gross = money("103000.00");
    loop.contract_net = money("100000.00");
    loop.main_output_vat = money("3000.00");
  }
  // The pointer to the main entity is set on each call, not in the constructor. A copied MainPhase
  // would otherwise still point at the entity inside the object it was copied from, and changes to
  // its own entity would have no effect.
  planner::MainContractorOutcome run() {
    loop.main = &main;
    return planner::settle_main_contractor(request, loop, "VERSION");
  }
  // The 3 % rate alone selects the simplified method; there is no separate switch for it in the
  // request.
  void simplified() { request.main_vat_rate = 0.03; }
  // The subcontract amount set here has two uses. It reduces the period receipts for the
  // prepayment and the period VAT, and under the simplified method it also reduces the whole
  // contract amount. A test that sets it therefore moves the main contractor's net VAT as well.
  void period(double receipts, double subcontracts) {
    request.tax_evidence.period_gross_receipts = receipts;
    request.tax_evidence.qualifying_subcontract_paid_gross = subcontracts;
  }
  // With these three fields set, computed period amounts appear in the regulatory column of the
  // ledger. Until then they are reported as simulated amounts, and taking back the confirmation
  // alone is enough to return them there.
  void complete_evidence() {
    request.tax_evidence.amount_evidence_confirmed = true;
    request.tax_evidence.tax_period = "2026-03";
    request.tax_evidence.subcontract_evidence_ref = "SUB-EV";
  }
};

std::optional<double> reg(const planner::MainContractorOutcome& m, int line) {
  return m.ledger.lines.at(line - 1).regulatory_amount;
}
std::optional<double> sim(const planner::MainContractorOutcome& m, int line) {
  return m.ledger.lines.at(line - 1).simulated_amount;
}

// Output 1000 less inputs of 200 + 100 leaves 700, and the carryover of 500 brings that down to
// 200 payable. The surtax is 12 % of the payable VAT: 200 × 0.12 = 24.
TEST(MainContractor, GeneralMethodUsesOwnCarryover) {
  MainPhase p;
  p.loop.main_output_vat = money("1000.00");
  p.loop.internal_input_vat_sum = money("200.00");
  p.loop.external_input_vat_sum = money("100.00");
  p.main.vat_credit_carryover = 500;
  const auto m = p.run();
  EXPECT_EQ(m.main_input_vat, money("300.00"));
  EXPECT_EQ(m.main_carryover_used, money("500.00"));
  EXPECT_EQ(m.main_net_vat_payable, money("200.00"));
  EXPECT_EQ(m.main_surtax, money("24.00"));
  EXPECT_EQ(m.ledger.tax_method_status, "一般计税9%；不因甲供关键词自动切换；如欲简易须补证据并人工确认");

  // Inputs are now 1200 + 100 = 1300 against an output of 1000, so nothing is payable before the
  // carryover is looked at. The 500 must stay unused; reporting it as used would overstate the
  // digested credit.
  p.loop.internal_input_vat_sum = money("1200.00");
  const auto over = p.run();
  EXPECT_EQ(over.main_net_vat_payable, money("0"));
  EXPECT_EQ(over.main_carryover_used, money("0"));
  EXPECT_EQ(over.main_surtax, money("0"));
}

// The carryover of 500 and the input of 200 are set so that a leak from the general method would
// show up as a payable amount below 3000.
TEST(MainContractor, SimplifiedMethodIgnoresCarryoverAndInputs) {
  MainPhase p;
  p.simplified();
  p.main.vat_credit_carryover = 500;
  p.loop.internal_input_vat_sum = money("200.00");
  const auto m = p.run();
  EXPECT_EQ(m.main_input_vat, money("0"));
  EXPECT_EQ(m.main_carryover_used, money("0"));
  EXPECT_EQ(m.main_net_vat_payable, money("3000.00"));  // 103000 ÷ 1.03 × 0.03
  EXPECT_TRUE(m.conditions.simplified_without_subcontract);
  EXPECT_EQ(m.ledger.lines[0].evidence, "缺全合同已支付合规分包款，暂按未扣除金额测算；禁止申报");
  EXPECT_EQ(m.ledger.tax_method_status, "待人工确认：缺合同签订日期");

  // The paid subcontracts of 200000 exceed the contract of 103000. The base would be negative, so
  // the payable VAT stops at zero, and the evidence text changes because a subcontract amount is
  // now present.
  p.request.tax_evidence.qualifying_subcontract_paid_gross = 200000;
  const auto above = p.run();
  EXPECT_EQ(above.main_net_vat_payable, money("0"));
  EXPECT_EQ(above.ledger.lines[0].evidence, "全合同口径不同于纳税义务发生期次；禁止直接申报");
}

TEST(MainContractor, CrossRegionPrepaymentByMethod) {
  MainPhase general;
  general.request.is_cross_region = true;
  // General method: (100000 − 40000) ÷ 1.09 × 0.02 = 1100.92. The 9 % rate takes the tax out of
  // the gross difference, and the separate 2 % rate gives the prepayment.
  general.period(100000, 40000);
  const auto g = general.run();
  EXPECT_EQ(g.main_prepayment_vat, 1100.92);
  EXPECT_THAT(g.ledger.prepayment_rate, Optional(0.02));
  EXPECT_THAT(g.ledger.calculated_prepayment, Optional(1100.92));
  EXPECT_THAT(g.ledger.negative_subcontract_deduction_carryforward, Optional(0.0));
  EXPECT_EQ(g.ledger.lines[2].label, "当期异地预缴应预征（2%）");
  EXPECT_THAT(sim(g, 3), Optional(1100.92));  // evidence not complete
  EXPECT_EQ(reg(g, 3), std::nullopt);

  // The copy takes over the cross-region flag and the period amounts, so the tax method is the one
  // difference. The result is (100000 − 40000) ÷ 1.03 × 0.03 = 1747.57. The copy must be made
  // before the period amounts of the first object are changed below.
  MainPhase simplified = general;
  simplified.simplified();
  const auto s = simplified.run();
  EXPECT_EQ(s.main_prepayment_vat, 1747.57);
  EXPECT_THAT(s.ledger.prepayment_rate, Optional(0.03));
  EXPECT_EQ(s.ledger.lines[2].label, "当期异地预缴应预征（3%）");

  general.period(100000, 120000);
  general.complete_evidence();
  const auto negative = general.run();
  EXPECT_THAT(negative.ledger.calculated_prepayment, Optional(0.0));
  EXPECT_THAT(negative.ledger.negative_subcontract_deduction_carryforward, Optional(20000.0));
  EXPECT_THAT(reg(negative, 8), Optional(20000.0));
  EXPECT_THAT(reg(negative, 3), Optional(0.0));
}

// Subcontracts are given but period receipts are not. The rate is still known from the tax method,
// while amounts that depend on the receipts stay empty and are not replaced by figures taken from
// the contract. The plain field main_prepayment_vat cannot be empty, so it reads 0; the ledger
// optionals tell unknown from zero.
TEST(MainContractor, CrossRegionWithoutPeriodAmountsComputesNothing) {
  MainPhase p;
  p.request.is_cross_region = true;
  p.request.tax_evidence.qualifying_subcontract_paid_gross = 40000;
  const auto m = p.run();
  EXPECT_FALSE(m.conditions.prepayment_computable);
  EXPECT_THAT(m.ledger.prepayment_rate, Optional(0.02));
  EXPECT_EQ(m.ledger.calculated_prepayment, std::nullopt);
  EXPECT_EQ(m.ledger.negative_subcontract_deduction_carryforward, std::nullopt);
  EXPECT_EQ(m.main_prepayment_vat, 0);
  for (int line : {3, 8}) {
    EXPECT_EQ(reg(m, line), std::nullopt);
    EXPECT_EQ(sim(m, line), std::nullopt);
  }
}

TEST(MainContractor, PeriodSimplifiedVatWithoutCrossRegion) {
  MainPhase p;
  p.simplified();
  p.period(100000, 40000);
  const auto m = p.run();
  EXPECT_EQ(m.ledger.prepayment_rate, std::nullopt);
  EXPECT_EQ(m.ledger.calculated_prepayment, std::nullopt);
  EXPECT_THAT(sim(m, 2), Optional(1747.57));
  EXPECT_EQ(reg(m, 2), std::nullopt);
  EXPECT_EQ(m.ledger.lines[1].evidence, "税期=缺失; 已支付合规分包款证据=; 复核=false");

  // The amount stays 1747.57 and just its column changes, so completing the evidence decides how
  // the figure may be read and not how it is computed.
  p.complete_evidence();
  const auto complete = p.run();
  EXPECT_THAT(reg(complete, 2), Optional(1747.57));
  EXPECT_EQ(complete.ledger.lines[1].evidence, "税期=2026-03; 已支付合规分包款证据=SUB-EV; 复核=true");
}

TEST(MainContractor, PaidPrepaymentNeedsAVoucher) {
  MainPhase p;
  p.request.tax_evidence.prepayment_paid_gross = 500;
  p.request.tax_evidence.prepayment_voucher_ref = "   ";
  const auto m = p.run();
  EXPECT_FALSE(m.conditions.paid_prepayment_proven);
  for (int line = 4; line <= 7; ++line) {
    EXPECT_EQ(reg(m, line), std::nullopt) << line;
    EXPECT_EQ(sim(m, line), std::nullopt) << line;
  }
  EXPECT_EQ(m.ledger.lines[3].evidence, "   ");
  EXPECT_EQ(m.ledger.actual_prepayment_paid, std::nullopt);

  p.request.tax_evidence.prepayment_voucher_ref.reset();
  EXPECT_EQ(p.run().ledger.lines[3].evidence, "未取得预缴完税凭证");
}

TEST(MainContractor, ProvenPrepaymentIsCreditedAndCarriedForward) {
  MainPhase p;
  p.simplified();
  p.request.is_cross_region = true;
  p.period(100000, 40000);
  p.complete_evidence();
  p.request.tax_evidence.prepayment_paid_gross = 3000;
  p.request.tax_evidence.prepayment_voucher_ref = "VOUCHER-7";
  p.request.tax_evidence.qualifying_subcontract_paid_gross = 40000;
  // A non-zero sum from the allocated items, so that the cash total below shows whether it was
  // added.
  p.loop.item_tax_sum = money("10.00");
  const auto m = p.run();
  // Of the 3000 paid, 1747.57 covers the period VAT in full and leaves 0 to pay, and 3000 −
  // 1747.57 = 1252.43 is carried forward. The credit is measured against the period VAT, not
  // against the whole-contract VAT of 1834.95.
  EXPECT_THAT(m.ledger.actual_prepayment_paid, Optional(3000.0));
  EXPECT_THAT(m.ledger.prepayment_credit_applied, Optional(1747.57));
  EXPECT_THAT(m.ledger.vat_after_prepayment_credit, Optional(0.0));
  EXPECT_THAT(m.ledger.prepayment_carryforward, Optional(1252.43));
  EXPECT_THAT(reg(m, 4), Optional(3000.0));
  EXPECT_THAT(reg(m, 5), Optional(1747.57));
  EXPECT_THAT(reg(m, 6), Optional(0.0));
  EXPECT_THAT(reg(m, 7), Optional(1252.43));
  EXPECT_EQ(m.ledger.lines[3].evidence, "VOUCHER-7");
  // Main net VAT payable: (103000 − 40000) ÷ 1.03 × 0.03 = 1834.95; cash adds the 1252.43 left.
  EXPECT_EQ(m.main_net_vat_payable, money("1834.95"));
  EXPECT_EQ(m.group_tax_cash, money("1834.95") + money("1252.43") + m.main_surtax + money("10.00"));

  // The same proof under the general method: the credit is a simulation.
  p.request.main_vat_rate = 0.09;
  const auto general = p.run();
  EXPECT_EQ(reg(general, 5), std::nullopt);
  EXPECT_TRUE(sim(general, 5).has_value());
  EXPECT_TRUE(sim(general, 6).has_value());
  EXPECT_TRUE(reg(general, 7).has_value());
}

TEST(MainContractor, UnconfirmedAmountsAreSimulated) {
  MainPhase p;
  p.simplified();
  p.request.is_cross_region = true;
  p.period(100000, 120000);
  p.complete_evidence();
  p.request.tax_evidence.amount_evidence_confirmed = false;
  const auto m = p.run();
  for (int line : {2, 3, 8}) {
    EXPECT_EQ(reg(m, line), std::nullopt) << line;
    EXPECT_TRUE(sim(m, line).has_value()) << line;
  }
}

TEST(MainContractor, LedgerAlwaysHasEightLinesAndIsNeverReadyForFiling) {
  MainPhase p;
  const auto m = p.run();
  ASSERT_EQ(m.ledger.lines.size(), 8u);
  EXPECT_FALSE(m.ledger.filing_ready);
  EXPECT_EQ(m.ledger.entity_snapshot_version, "VERSION");
  EXPECT_EQ(m.ledger.policy_source, "财政部/税务总局2026年第10号(五-六)、第14号(四/五/二十七/二十八条)");
  EXPECT_TRUE(sim(m, 1).has_value());
  // clang-format off
  const char* labels[] = {"主包全合同增值税（规划测算，非当期申报额）", "当期简易差额应纳增值税（如适用）",
                          "当期异地预缴应预征（2%）", "已实际预缴（须凭完税凭证）", "本期已预缴税款抵缴",
                          "抵缴后仍需缴纳的增值税", "剩余预缴结转下期抵减", "当期分包款超额扣除结转下期预缴"};
  // clang-format on
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.ledger.lines[i].label, labels[i]);
}

// [SECTION] Score and metrics

TEST(PlanScore, ClampsAndRounds) {
  // The rows fit 78 + 65 × s + 4 × c. Here s is savings ÷ contract held between −0.2 and 0.35, and
  // c is the carryover in millions, at most 1.5. The first row gives 78 + 22.75 + 6 = 106.75,
  // which is cut to 99.5. Any unplaced amount overrides the sum with 0.
  struct Case {
    double savings, contract, carryover;
    bool all_allocated;
    double score;
  };
  const Case cases[] = {
      {500000, 1000000, 2000000, true, 99.5},  // s 0.35, c 1.5: raw 106.75
      {-1000000, 1000000, 0, true, 65.0},      // s −0.2
      {-1000000, 1000000, 0, false, 0.0},      // anything unplaced
      {0, 0.5, 0, true, 78.0},                 // contract below 1 divides by 1
      {-5000, 100000, 100000, true, 75.2},     // s −0.05: 74.75 + 0.4 = 75.15 -> 75.2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(planner::plan_score(c.savings, c.contract, c.carryover, c.all_allocated), c.score)
        << c.savings << " " << c.contract << " " << c.carryover;
  }
}

// With no packages the ratio has a zero total to divide by and must come out as 0. The main
// contractor still gets an impact row, and the plan is feasible because nothing is left unplaced.
// The contract of 1,090,000 is 1,000,000 net plus 90,000 VAT.
TEST(PlanMetrics, WithoutPackages) {
  const NewProjectPlanRequest r = engine_fixtures::request(1090000.0);
  const auto plan = planner::try_run_planning_for_objective(r, group(), PlanningObjective::Balanced);
  ASSERT_THAT(plan, IsOk());
  EXPECT_EQ(plan->total_subprojects_gross, 0);
  EXPECT_EQ(plan->l2_system_external_real_cost, 0);
  EXPECT_EQ(plan->overall_internal_ratio, 0);
  EXPECT_EQ(plan->baseline_all_external_cost_and_tax, 100800);  // 90000 × 1.12
  EXPECT_EQ(plan->l1_total_contract_volume, 1090000);
  ASSERT_EQ(plan->entity_impacts.size(), 1u);
  EXPECT_EQ(plan->entity_impacts[0].sub_project_count, 0u);
  EXPECT_TRUE(plan->is_feasible);
  EXPECT_THAT(plan->compliance_warnings,
              ElementsAre("【四流合一硬门禁】主包单位 M01 公司 与 0 "
                          "家系统内承接公司签署内部合同后，必须确保合同流、发票流、公户资金流、"
                          "过磅/签收/考勤物流 100% 闭环一致。",
                          "【留抵模拟消化】本次根据主体当前台账及子项抵扣假设，模拟使用存量留抵 0.00 "
                          "万元；实际可抵扣及税负须据当期凭证确认。",
                          testing::StartsWith("【2026税务证据】"), testing::StartsWith("【估算假设与不确定性】")));
}

TEST(PlanMetrics, ImpactRowsCapacityWarningsAndWarningOrder) {
  NewProjectPlanRequest r = engine_fixtures::request(10900000.0);
  r.is_cross_region = true;
  domain::InternalEntity c01 = entity("C01", BusinessRole::C);
  c01.annual_capacity_limit = 1000000;
  c01.current_recognized_revenue = 430000;                        // + 500000 net = 93 %
  domain::InternalEntity other = entity("c01", BusinessRole::C);  // differs only in case; no room, no work
  other.annual_capacity_limit = 0;
  std::vector<domain::InternalEntity> list = group({c01, other});
  // The main contractor is at index 0 because group() puts it first. The contract of 10,900,000
  // adds 10,000,000 net to the 10,000,000 already recognised.
  list[0].annual_capacity_limit = 20000000;
  list[0].current_recognized_revenue = 10000000;  // + 10,000,000 net: fully used
  list[0].net_position = -5;
  // The labor package of 515000 becomes 515000 ÷ 1.03 = 500000 net on C01. Package X finds no
  // taker among these entities, so one run covers both the unplaced package warning and the
  // infeasible plan warning.
  r.sub_projects = {package("L1", SubProjectCategory::Labor, 515000),
                    package("X", SubProjectCategory::Subcontract, 1000)};

  const auto plan = planner::try_run_planning_for_objective(r, list, PlanningObjective::TaxMin);
  ASSERT_THAT(plan, IsOk());
  // Only the main contractor and C01 have rows, while the carryover snapshot below holds all three
  // entities. Matching codes without regard to case could mix up C01 and c01 here.
  ASSERT_EQ(plan->entity_impacts.size(), 2u);
  const auto& main = plan->entity_impacts[0];
  EXPECT_TRUE(main.is_main_contractor);
  // The main contractor's row counts the packages of the request, including the one that was not
  // placed; the row of C01 counts what it received.
  EXPECT_EQ(main.sub_project_count, 2u);
  EXPECT_EQ(main.capacity_utilization_after, 1.0);  // 20,000,000 / 20,000,000
  EXPECT_EQ(main.net_position, -5);
  const auto& row = plan->entity_impacts[1];
  EXPECT_EQ(row.entity_code, "C01");
  EXPECT_EQ(row.sub_project_count, 1u);
  EXPECT_EQ(row.added_net_revenue, 500000);
  EXPECT_EQ(row.revenue_after, 930000);
  EXPECT_DOUBLE_EQ(row.capacity_utilization_after, 0.93);
  // The request still says Balanced; the objective passed as an argument is the one that counts.
  EXPECT_EQ(plan->objective, PlanningObjective::TaxMin);
  EXPECT_EQ(plan->entity_carryover_snapshot.size(), 3u);

  const std::vector<std::string>& w = plan->compliance_warnings;
  // The order is part of the contract: notes on the plan come first, then the prepayment note, and
  // last the capacity warnings in the order of the impact rows. The entry at index 1, the
  // carryover note, is not checked here.
  ASSERT_EQ(w.size(), 9u);
  EXPECT_THAT(w[0], testing::HasSubstr("与 1 家系统内承接公司"));
  EXPECT_THAT(w[2], testing::StartsWith("【内部拆分不可行】子项目 X"));
  EXPECT_THAT(w[3], testing::StartsWith("【2026税务证据】"));
  EXPECT_THAT(w[4], testing::StartsWith("【估算假设与不确定性】"));
  EXPECT_THAT(w[5], testing::StartsWith("【不可行·禁用于定案】"));
  // clang-format off
  EXPECT_EQ(w[6], "【跨区域预缴待证据】主包 M01 公司 适用 2% 预征率，但缺当期含税价款或实际已支付合规分包款；不允许按总合同额或内部比例代算。");
  EXPECT_EQ(w[7], "【承载容量预警】M01 公司 (M01) 承接后年度容量使用率达 100.0%，建议关注后续开票峰值与上游进项匹配节奏。");
  EXPECT_EQ(w[8], "【承载容量预警】C01 公司 (C01) 承接后年度容量使用率达 93.0%，建议关注后续开票峰值与上游进项匹配节奏。");
  // clang-format on
}

// The warning states the prepayment in units of 10,000 yuan, so 1100.92 is printed as 0.11. Its
// last sentence marks the figure as simulated because the evidence was not completed.
TEST(PlanMetrics, ComputedCrossRegionPrepaymentWarning) {
  NewProjectPlanRequest r = engine_fixtures::request(1090000.0);
  r.is_cross_region = true;
  r.tax_evidence.period_gross_receipts = 100000;
  r.tax_evidence.qualifying_subcontract_paid_gross = 40000;
  const auto plan = planner::try_run_planning_for_objective(r, group(), PlanningObjective::Balanced);
  ASSERT_THAT(plan, IsOk());
  EXPECT_EQ(plan->main_prepayment_vat, 1100.92);
  EXPECT_THAT(
      plan->compliance_warnings,
      testing::Contains("【跨区域预缴·非申报】主包 M01 公司 按 2% 预征率、当期实际含税价款减已支付分包款计得 0.11 "
                        "万元；凭证及纳税义务时间须核验，预缴/抵缴分别登记。未完成证据审核，属模拟值。"));
}

// [SECTION] Entry points

TEST(EntryPoints, InvalidRequestGivesTheInfeasiblePlan) {
  NewProjectPlanRequest r = engine_fixtures::request();
  r.project_name = "";
  r.objective = PlanningObjective::ProfitMax;
  EXPECT_THAT(planner::try_execute_full_project_planning(r, group()), FailsWith("项目名称与项目编号不能为空"));
  EXPECT_THAT(planner::try_run_planning_for_objective(r, group(), PlanningObjective::Balanced),
              FailsWith("项目名称与项目编号不能为空"));

  const NewProjectPlanResponse plan = planner::execute_full_project_planning(r, group());
  EXPECT_EQ(plan.validation_error, std::optional<std::string>("项目名称与项目编号不能为空"));
  EXPECT_EQ(plan.main_contractor_name, "校验失败（不可行）");
  EXPECT_EQ(plan.main_contractor_code, "M01");
  EXPECT_EQ(plan.project_code, "T-001");
  EXPECT_EQ(plan.objective, PlanningObjective::ProfitMax);
  EXPECT_FALSE(plan.is_feasible);
  EXPECT_EQ(plan.contract_gross_amount, 0);
  EXPECT_EQ(plan.overall_score, 0);
  EXPECT_TRUE(plan.alternative_scenarios.empty());
  EXPECT_TRUE(plan.sub_project_summaries.empty());
  EXPECT_TRUE(plan.entity_impacts.empty());
  EXPECT_TRUE(plan.entity_carryover_snapshot.empty());
  EXPECT_TRUE(plan.entity_snapshot_version.empty());
  EXPECT_TRUE(plan.tax_ledger.lines.empty());
  EXPECT_THAT(plan.compliance_warnings, ElementsAre("【不可行·未执行测算】项目名称与项目编号不能为空"));
}

// 105,000,000 ÷ 1.09 = 96,330,275.23 net, above the 51,600,000.00 left to A06. The fixture's own
// contract of 56,000,000 is 51,376,146.79 net and just fits, so raising that contract or changing
// the seed figures of A06 can break the other tests that use it.
TEST(EntryPoints, DemonstrationRequestExceedsTheMainContractorsCapacity) {
  NewProjectPlanRequest r = engine_fixtures::demonstration_request();
  r.contract_gross_amount = 105000000.0;
  EXPECT_THAT(r.validate(domain::seed_26_entities()),
              FailsWith("主包 A06 容量不足：需要不含税 96330275.23 元，剩余 51600000.00 元"));
}

TEST(EntryPoints, FourObjectiveComparison) {
  NewProjectPlanRequest r = engine_fixtures::demonstration_request();
  // ProfitMax is third in the comparison, so a plan that wrongly took its figures from the first
  // row would be noticed wherever the objectives differ.
  r.objective = PlanningObjective::ProfitMax;
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  const auto planned = planner::try_execute_full_project_planning(r, seeds);
  ASSERT_THAT(planned, IsOk());
  const NewProjectPlanResponse& plan = *planned;
  EXPECT_EQ(plan.objective, PlanningObjective::ProfitMax);
  EXPECT_TRUE(plan.is_feasible);
  EXPECT_EQ(plan.entity_snapshot_version, planner::entity_snapshot_version(seeds));
  EXPECT_EQ(plan.tax_ledger.entity_snapshot_version, plan.entity_snapshot_version);
  ASSERT_EQ(plan.alternative_scenarios.size(), 4u);
  const PlanningObjective order[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                     PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
  const char* labels[] = {"综合平衡方案 (Balanced)", "税务现金流最低 (Tax Min)", "集团留存利润最大 (Profit Max)",
                          "风控与往来集中度最优 (Risk & Hub)"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plan.alternative_scenarios[i].objective, order[i]);
    EXPECT_EQ(plan.alternative_scenarios[i].objective_label, labels[i]);
  }
  // Index 2 is the row of the requested objective and must agree with the plan it belongs to,
  // field by field.
  const planner::ScenarioComparisonRow& own = plan.alternative_scenarios[2];
  EXPECT_EQ(own.is_feasible, plan.is_feasible);
  EXPECT_EQ(own.unallocated_internal_gross, plan.total_unallocated_internal_gross);
  EXPECT_EQ(own.overall_internal_ratio, plan.overall_internal_ratio);
  EXPECT_EQ(own.total_internal_gross, plan.total_internal_allocated_gross);
  EXPECT_EQ(own.l2_external_real_cost, plan.l2_system_external_real_cost);
  EXPECT_EQ(own.l2_total_group_tax_cash, plan.l2_total_group_tax_cash);
  EXPECT_EQ(own.total_carryover_digested, plan.total_carryover_digested);
  EXPECT_EQ(own.l2_projected_group_margin, plan.l2_projected_group_margin);
  EXPECT_EQ(own.effective_tax_rate, plan.effective_group_tax_burden_rate);
  EXPECT_EQ(own.overall_score, plan.overall_score);

  // Every row repeats the headline of a complete run under its objective.
  for (int i = 0; i < 4; ++i) {
    // The argument order[i] overrides the ProfitMax stored in the request, so the same request
    // serves all four runs.
    const auto run = planner::try_run_planning_for_objective(r, seeds, order[i]);
    ASSERT_THAT(run, IsOk());
    const planner::ScenarioComparisonRow& row = plan.alternative_scenarios[i];
    EXPECT_EQ(row.is_feasible, run->is_feasible);
    EXPECT_EQ(row.unallocated_internal_gross, run->total_unallocated_internal_gross);
    EXPECT_EQ(row.overall_internal_ratio, run->overall_internal_ratio);
    EXPECT_EQ(row.total_internal_gross, run->total_internal_allocated_gross);
    EXPECT_EQ(row.l2_external_real_cost, run->l2_system_external_real_cost);
    EXPECT_EQ(row.l2_total_group_tax_cash, run->l2_total_group_tax_cash);
    EXPECT_EQ(row.total_carryover_digested, run->total_carryover_digested);
    EXPECT_EQ(row.l2_projected_group_margin, run->l2_projected_group_margin);
    EXPECT_EQ(row.effective_tax_rate, run->effective_group_tax_burden_rate);
    EXPECT_EQ(row.overall_score, run->overall_score);
  }

  // A single run keeps the objective passed in and has no comparison.
  const auto single = planner::try_run_planning_for_objective(r, seeds, PlanningObjective::TaxMin);
  ASSERT_THAT(single, IsOk());
  EXPECT_EQ(single->objective, PlanningObjective::TaxMin);
  EXPECT_TRUE(single->alternative_scenarios.empty());
  EXPECT_EQ(single->l2_total_group_tax_cash, plan.alternative_scenarios[1].l2_total_group_tax_cash);
}

// Sums are built in Decimal after rounding to two places, since adding the doubles could drift by
// fractions of a cent and fail the exact comparisons. The package total is (36 + 22 + 8.5 + 15.5)
// million × 0.6 = 49,200,000.
TEST(EntryPoints, PlanFiguresAddUp) {
  const NewProjectPlanRequest r = engine_fixtures::demonstration_request();
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  const NewProjectPlanResponse plan = planner::execute_full_project_planning(r, seeds);
  // The message dereferences the optional, which works because the assertion evaluates it just
  // when the check fails, and then a value is present.
  ASSERT_FALSE(plan.validation_error.has_value()) << *plan.validation_error;
  ASSERT_EQ(plan.sub_project_summaries.size(), 4u);
  Decimal internal, external, total;
  for (std::size_t i = 0; i < plan.sub_project_summaries.size(); ++i) {
    const auto& s = plan.sub_project_summaries[i];
    // One entity may hold at most its share of the planned internal amount, for example 65 % for
    // SUB-02. Reading the share from r.sub_projects[i] relies on the summaries keeping the order
    // of the request.
    const Decimal share_cap = (planner::dec2(s.planned_internal_gross_amount) *
                               Decimal::from_double(r.sub_projects[i].max_single_entity_share))
                                  .round_dp(2);
    Decimal items;
    for (const auto& item : s.allocations) {
      items += Decimal::from_double(item.allocated_gross).round_dp(2);
      EXPECT_GE(item.capacity_after, 0);
      EXPECT_LE(planner::dec2(item.allocated_gross), share_cap) << item.entity_code;
      // The main contractor must not receive packages from its own contract.
      EXPECT_NE(item.entity_code, "A06");
    }
    EXPECT_EQ(items, Decimal::from_double(s.internal_gross_amount).round_dp(2)) << s.sub_project_id;
    EXPECT_EQ(s.assigned_entity_count, s.allocations.size());
    internal += Decimal::from_double(s.internal_gross_amount).round_dp(2);
    external += Decimal::from_double(s.external_gross_amount).round_dp(2);
    total += Decimal::from_double(s.total_amount_gross).round_dp(2);
  }
  EXPECT_EQ(internal, planner::dec2(plan.total_internal_allocated_gross));
  EXPECT_EQ(external, planner::dec2(plan.total_external_allocated_gross));
  EXPECT_EQ(total, planner::dec2(plan.total_subprojects_gross));
  EXPECT_EQ(total, money("49200000.00"));
  EXPECT_EQ(plan.entity_impacts[0].entity_code, "A06");
  // Branch A04 is excluded; the hub preference is set.
  for (const auto& row : plan.entity_impacts) EXPECT_NE(row.entity_code, "A04");
}

// Only the main contractor is in the list, so the whole 250000 stays unplaced. That is a valid
// result with is_feasible false, not an error, and the amount goes into the label as 25.00 units
// of 10,000 yuan.
TEST(EntryPoints, InfeasibleRunsGetTheNoteInTheirLabel) {
  NewProjectPlanRequest r = engine_fixtures::request(1090000.0);
  r.sub_projects = {package("S1", SubProjectCategory::Subcontract, 250000)};
  const auto plan = planner::try_execute_full_project_planning(r, group());
  ASSERT_THAT(plan, IsOk());
  ASSERT_EQ(plan->alternative_scenarios.size(), 4u);
  EXPECT_EQ(plan->alternative_scenarios[0].objective_label,
            "综合平衡方案 (Balanced)（不可行：系统内未分配 25.00 万元）");
  EXPECT_FALSE(plan->alternative_scenarios[0].is_feasible);
  EXPECT_EQ(plan->alternative_scenarios[0].unallocated_internal_gross, 250000);
}

TEST(EntryPoints, AmountsBeyondTheDecimalRangeStopTheRun) {
  // Every amount is holdable, but the contract plus the internal turnover is not.
  NewProjectPlanRequest r = engine_fixtures::request(7.5e28);
  r.sub_projects = {package("M1", SubProjectCategory::Material, 7.5e28)};
  std::vector<domain::InternalEntity> list = group({entity("B01", BusinessRole::B)});
  // Capacities are raised far enough that validation passes and lack of room cannot be the reason
  // for stopping. The failure comes from 7.5e28 + 7.5e28 = 1.5e29 during the run.
  for (auto& e : list) e.annual_capacity_limit = 7.9e28;
  ASSERT_THAT(r.validate(list), IsOk());
  EXPECT_THAT(planner::try_run_planning_for_objective(r, list, PlanningObjective::Balanced),
              FailsWith("测算金额超出精确小数范围，已停止本次测算"));
  const NewProjectPlanResponse plan = planner::execute_full_project_planning(r, list);
  EXPECT_EQ(plan.validation_error, std::optional<std::string>("测算金额超出精确小数范围，已停止本次测算"));
  EXPECT_FALSE(plan.is_feasible);
}

TEST(EntryPoints, CallerListIsNeverChanged) {
  const NewProjectPlanRequest r = engine_fixtures::demonstration_request();
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  // The copies are the point: the call must leave both as they were.
  std::vector<domain::InternalEntity> list = seeds;  // NOLINT(performance-unnecessary-copy-initialization)
  const NewProjectPlanRequest copy = r;              // NOLINT(performance-unnecessary-copy-initialization)
  (void)planner::execute_full_project_planning(r, list);
  EXPECT_EQ(list, seeds);
  EXPECT_EQ(r, copy);
}

// The request and the entities are shared by reference and only read. A difference between the
// texts would point to state shared between runs or to an output order that is not fixed.
TEST(EntryPoints, SamePlanOnSeveralThreads) {
  const NewProjectPlanRequest r = engine_fixtures::demonstration_request();
  const std::vector<domain::InternalEntity> seeds = domain::seed_26_entities();
  const std::string expected = planner::execute_full_project_planning(r, seeds).serialize().dump();
  constexpr int kThreads = 6;
  // Sized before the threads start, so the vector does not reallocate while they write. Each
  // thread writes to its own element and needs no lock.
  std::vector<std::string> texts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) texts[t] = planner::execute_full_project_planning(r, seeds).serialize().dump();
    });
  }
  // All threads must be joined before the texts are read, and a std::thread destroyed while still
  // joinable ends the program.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : texts) EXPECT_EQ(text, expected);
}

}  // namespace
