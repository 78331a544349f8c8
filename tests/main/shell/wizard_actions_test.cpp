// The project builder's actions and figures against a real provisioned
// database with the real engine and Pareto search; the recalculations are
// counted around the real planning service.
#include "main/shell/wizard_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "domain/seeds.h"
#include "support/wizard_fixture.h"

namespace app {
namespace {

using ui_style::StatusKind;

// CountedPlanning supplies app() and the recalculations counter the tests compare against. Several
// tests expect an exact count without resetting it first, so the fixture must hand over the app
// with the counter at zero. Tests that loop over cases reuse one app and reset the counter
// themselves.
class WizardActionsTest : public ::testing::Test, public testing::CountedPlanning {
 protected:
  // The candidate functions return positions into the entity list, not entities. Turning them into
  // codes keeps their order and makes a failure readable. The positions must stem from
  // app().entities itself, since they index it unchecked.
  std::vector<std::string> codes(const std::vector<std::size_t>& positions) {
    std::vector<std::string> out;
    for (std::size_t i : positions) out.push_back(app().entities[i].code);
    return out;
  }
};

TEST_F(WizardActionsTest, StepButtonsMoveWithinTheFourStepsAndNeverRecalculate) {
  // Back stops at 0 and forward stops at 3. The row starting at 7 shows that an index past the
  // last step is not pulled back to 3: back takes one off and gives 6, forward leaves 7 alone.
  struct Case {
    std::size_t from;
    std::size_t back;
    std::size_t forward;
  } cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 1, 3}, {3, 2, 3}, {7, 6, 7}};
  QorvTaxPlannerApp& a = app();
  for (const Case& c : cases) {
    a.wizard_step = c.from;
    wizard_step_back(a);
    EXPECT_EQ(a.wizard_step, c.back) << c.from;
    // The back step has already moved the index, so the start is set again before going forward.
    a.wizard_step = c.from;
    wizard_step_forward(a);
    EXPECT_EQ(a.wizard_step, c.forward) << c.from;
  }
  // One check covers all ten moves, as the counter is not reset between cases.
  EXPECT_EQ(recalculations, 0);
}

TEST_F(WizardActionsTest, AnEditRecalculatesOnceAndNoEditNever) {
  QorvTaxPlannerApp& a = app();
  finish_wizard_edit(a, false);
  EXPECT_EQ(recalculations, 0);
  // The changed name lets the last check tell a new plan from the one that existed before the
  // edit.
  a.project_name += "A";
  finish_wizard_edit(a, true);
  EXPECT_EQ(recalculations, 1);
  EXPECT_EQ(a.current_plan->project_name, a.project_name);
}

TEST_F(WizardActionsTest, CandidateListsKeepIndependentEntitiesOfTheClassInListOrder) {
  // A04 is a branch of A03: never a main contractor nor a candidate.
  EXPECT_EQ(codes(main_contractor_candidates(app().entities)),
            (std::vector<std::string>{"A01", "A02", "A03", "A05", "A06", "A07", "A08", "A09", "A10", "A11"}));
  // Subcontract packages draw on the same entities as the main contractor, so the two lists must
  // agree in content and order.
  EXPECT_EQ(codes(package_candidates(app().entities, SubProjectCategory::Subcontract)),
            codes(main_contractor_candidates(app().entities)));
  EXPECT_EQ(codes(package_candidates(app().entities, SubProjectCategory::Labor)),
            (std::vector<std::string>{"C01", "C02"}));
  EXPECT_EQ(codes(package_candidates(app().entities, SubProjectCategory::Equipment)),
            (std::vector<std::string>{"D01", "D02", "D03"}));
  EXPECT_EQ(package_candidates(app().entities, SubProjectCategory::Material).size(), 10u);
  // An empty entity list gives an empty result instead of failing.
  EXPECT_TRUE(main_contractor_candidates({}).empty());
}

TEST(WizardTextsTest, EntityOptionsAndRemainingCapacity) {
  InternalEntity e;
  e.code = "B03";
  e.name = "建材公司";
  e.annual_capacity_limit = 50000000.0;
  // Room is capacity minus recognized revenue, shown in 万 (10,000 yuan): 50,000,000 - 12,000,000 =
  // 38,000,000 yuan, which prints as 3,800.00.
  e.current_recognized_revenue = 12000000.0;
  EXPECT_EQ(entity_option_text(e), "B03 · 建材公司");
  EXPECT_EQ(candidate_option_text(e), "B03 · 建材公司 (剩余容量: 3,800.00 万)");
  // Revenue beyond the capacity leaves nothing, never a negative room.
  e.current_recognized_revenue = 60000000.0;
  EXPECT_EQ(candidate_option_text(e), "B03 · 建材公司 (剩余容量: 0.00 万)");
}

TEST_F(WizardActionsTest, AddingNumbersFromTheCountSelectsAndRecalculates) {
  QorvTaxPlannerApp& a = app();
  // Starting from a selection that is neither the first nor the last package shows that adding
  // moves it to the new one.
  a.selected_package_index = 1;
  add_work_package(a);
  // The plan starts with four packages, so the new one is number 5 in both identifier and name,
  // while its position is 4. The assertion stops the test before back() and the later checks run
  // on a list of another length.
  ASSERT_EQ(a.sub_projects.size(), 5u);
  const SubProjectInput& p = a.sub_projects.back();
  EXPECT_EQ(p.id, "SUB-05");
  EXPECT_EQ(p.name, "新工作包 5");
  EXPECT_EQ(p.category, SubProjectCategory::Material);
  EXPECT_EQ(p.total_amount_gross, 100000.0);
  EXPECT_EQ(p.internal_ratio, 0.8);
  EXPECT_EQ(p.max_single_entity_share, 0.5);
  EXPECT_TRUE(p.prefer_high_deduction_mode);
  EXPECT_TRUE(p.preferred_entity_codes.empty());
  EXPECT_EQ(a.selected_package_index, 4u);
  EXPECT_EQ(recalculations, 1);
  // Five summaries prove that the recalculation ran after the package was added; a plan computed
  // before it would cover four.
  EXPECT_EQ(a.current_plan->sub_project_summaries.size(), 5u);
}

TEST_F(WizardActionsTest, RemovingClampsTheSelectionAndRecalculates) {
  // Removals run one after another, and each position refers to the list as already shortened, so
  // four times 0 empties it. A selection past the end drops to the last package: with three left,
  // 3 becomes 2. An empty list selects 0. Position 4 of four packages is ignored and does not
  // recalculate.
  struct Case {
    const char* name;
    std::vector<std::size_t> removals;
    std::size_t selected_before;
    std::size_t packages_after;
    std::size_t selected_after;
    int recalculations;
  } cases[] = {
      {"second of four, last selected", {1}, 3, 3, 2, 1},
      {"last while selected", {3}, 3, 3, 2, 1},
      {"first, first selected", {0}, 0, 3, 0, 1},
      {"every package", {0, 0, 0, 0}, 2, 0, 0, 4},
      {"out of range", {4}, 1, 4, 1, 0},
  };
  for (const Case& c : cases) {
    QorvTaxPlannerApp& a = app();
    // The cases share one app, so the four packages are restored before each. The counter is
    // cleared afterwards so that only the removals are counted.
    testing::use_feasible_plan(a);
    recalculations = 0;
    a.selected_package_index = c.selected_before;
    for (std::size_t position : c.removals) remove_work_package(a, position);
    EXPECT_EQ(a.sub_projects.size(), c.packages_after) << c.name;
    EXPECT_EQ(a.selected_package_index, c.selected_after) << c.name;
    EXPECT_EQ(recalculations, c.recalculations) << c.name;
  }
}

TEST_F(WizardActionsTest, AddingAfterARemovalCanRepeatAnIdentifierStillInUse) {
  QorvTaxPlannerApp& a = app();
  // Three packages remain and the former fourth moves to position 2. The next number is taken from
  // the count, 3 + 1 = 4.
  remove_work_package(a, 1);
  add_work_package(a);
  ASSERT_EQ(a.sub_projects.size(), 4u);
  EXPECT_EQ(a.sub_projects[2].id, "SUB-04");
  EXPECT_EQ(a.sub_projects[3].id, "SUB-04");
  EXPECT_EQ(a.sub_projects[3].name, "新工作包 4");
  // The engine refuses the repeated identifier; the review step shows why.
  ASSERT_TRUE(a.current_plan->validation_error.has_value());
  EXPECT_EQ(*a.current_plan->validation_error, "子项目 ID 重复/为空或名称为空：SUB-04");
  // The plan has no summaries; the editor stays on the new package.
  EXPECT_EQ(a.selected_package_index, 3u);
}

TEST_F(WizardActionsTest, SelectingAndRemovalRequestsRecalculateOnlyWhenTheyChangeInputs) {
  QorvTaxPlannerApp& a = app();
  select_work_package(a, 2);
  EXPECT_EQ(a.selected_package_index, 2u);
  // A default RemoveRequest asks for no removal, so the flag alone decides whether the plan is
  // recalculated.
  finish_package_step(a, RemoveRequest{}, false);
  EXPECT_EQ(recalculations, 0);
  finish_package_step(a, RemoveRequest{}, true);
  // The counter runs on through this test: 1 here and 2 after the removal are totals, so each call
  // adds exactly one.
  EXPECT_EQ(recalculations, 1);
  // A removal recalculates once, even when the editor changed something too.
  finish_package_step(a, RemoveRequest{true, 2}, true);
  EXPECT_EQ(recalculations, 2);
  EXPECT_EQ(a.sub_projects.size(), 3u);
}

TEST(WizardPackageEditsTest, PreferredEntitiesAndAmountInWan) {
  SubProjectInput p;
  // B01 is listed twice on purpose, to show that adding leaves existing duplicates alone while
  // removing takes out both.
  p.preferred_entity_codes = {"B01", "B02", "B01"};
  EXPECT_TRUE(set_preferred_entity(p, "B03", true));
  EXPECT_EQ(p.preferred_entity_codes, (std::vector<std::string>{"B01", "B02", "B01", "B03"}));
  // Unticking drops every occurrence; codes of other classes stay.
  EXPECT_TRUE(set_preferred_entity(p, "B01", false));
  EXPECT_EQ(p.preferred_entity_codes, (std::vector<std::string>{"B02", "B03"}));
  // The return value tells whether the list changed. C01 is not in it, so unticking it reports
  // false, and a caller can skip the recalculation.
  EXPECT_FALSE(set_preferred_entity(p, "C01", false));

  set_package_amount_wan(p, 0.0);
  EXPECT_EQ(p.total_amount_gross, 0.0);
  // The argument is in 万 and the stored amount in yuan: 1234.5 x 10,000 = 12,345,000.
  set_package_amount_wan(p, 1234.5);
  EXPECT_EQ(p.total_amount_gross, 12345000.0);
}

TEST(WizardReconciliationTest, DifferenceWithinOneCentIsBalanced) {
  // Only the amounts matter to the reconciliation, so every other field keeps its default.
  auto packages = [](const std::vector<double>& amounts) {
    std::vector<SubProjectInput> out;
    for (double v : amounts) {
      SubProjectInput p;
      p.total_amount_gross = v;
      out.push_back(p);
    }
    return out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The contract is in 万 and the packages in yuan, so 1.0 stands against 10,000 yuan. 9999.99 is
  // one cent short and balances; 9999.98 is two cents short and does not, although its difference
  // still prints as 0.00 万. Packages of 12,000 yuan give -2,000, shown as -0.20. The four large
  // packages sum to 82,000,000, leaving 23,000,000 of 105,000,000, or 2,300.00 万. A NaN contract
  // must never count as balanced.
  struct Case {
    double contract_wan;
    std::vector<double> amounts;
    bool balanced;
    StatusKind kind;
    std::string text;
  } cases[] = {
      {1.0, {9999.99}, true, StatusKind::Completed, "工作包总和与合同金额完全勾稽守恒"},
      {1.0, {9999.98}, false, StatusKind::ToCheck, "存在未拆分差额 0.00 万（需人工核对）"},
      {1.0, {9999.995}, true, StatusKind::Completed, "工作包总和与合同金额完全勾稽守恒"},
      {1.0, {6000.0, 6000.0}, false, StatusKind::ToCheck, "存在未拆分差额 -0.20 万（需人工核对）"},
      {10500.0,
       {36000000.0, 22000000.0, 8500000.0, 15500000.0},
       false,
       StatusKind::ToCheck,
       "存在未拆分差额 2,300.00 万（需人工核对）"},
      {0.0, {}, true, StatusKind::Completed, "工作包总和与合同金额完全勾稽守恒"},
      {nan, {}, false, StatusKind::ToCheck, "存在未拆分差额 — 金额无效（需人工核对）"},
      // A cent short of 10500 万 is not exactly 0.01 in binary either.
      {10500.0, {104999999.99}, true, StatusKind::Completed, "工作包总和与合同金额完全勾稽守恒"},
      {10500.0, {104999999.98}, false, StatusKind::ToCheck, "存在未拆分差额 0.00 万（需人工核对）"},
  };
  for (const Case& c : cases) {
    const PackageReconciliation r = reconcile_packages(c.contract_wan, packages(c.amounts));
    EXPECT_EQ(r.balanced, c.balanced) << c.contract_wan << " " << r.difference;
    // The line is built from the reconciliation result alone, so kind and text must follow its
    // balanced flag and not the rounded figure.
    const ReconciliationLine line = reconciliation_line(r);
    EXPECT_EQ(line.kind, c.kind) << c.contract_wan;
    EXPECT_EQ(line.text, c.text) << c.contract_wan;
  }
  // 5,000 + 2,500 yuan is 0.75 万 against a contract of 1.50 万. The totals are given in the same
  // unit although the inputs are not.
  const ReconciliationLine totals = reconciliation_line(reconcile_packages(1.5, packages({5000.0, 2500.0})));
  EXPECT_EQ(totals.totals, "子项合计: 0.75 万 | 合同总额: 1.50 万");
}

TEST_F(WizardActionsTest, ReviewFiguresOfTheSandbox) {
  // The first three packages add up to 39,900,000 yuan, so a fourth of 16,100,000 meets the
  // 56,000,000 contract exactly. Half a cent less still balances, 2,000 yuan more gives -0.20 万,
  // and a fourth of 9,300,000 leaves 6,800,000, or 680.00 万.
  struct Case {
    double rate;
    double contract_wan;
    double last_package;  // yuan, replaces the fourth package's amount
    std::string rate_text;
    std::string difference;
    std::string difference_sub;
    ui_style::Color accent;
  } cases[] = {
      {0.09, 5600.0, 9300000.0 + 6800000.0, "基准税率: 9%", "0.00 万", "完全平衡守恒", ui_style::SUCCESS},
      {0.03, 5600.0, 9300000.0 + 6800000.0 - 0.005, "基准税率: 3%", "0.00 万", "完全平衡守恒", ui_style::SUCCESS},
      {0.09, 5600.0, 9300000.0 + 6800000.0 + 2000.0, "基准税率: 9%", "-0.20 万", "存在未拆分差额", ui_style::ERROR},
      {0.09, 5600.0, 9300000.0, "基准税率: 9%", "680.00 万", "存在未拆分差额", ui_style::ERROR},
  };
  for (const Case& c : cases) {
    QorvTaxPlannerApp& a = app();
    a.main_vat_rate = c.rate;
    a.contract_amount_wan = c.contract_wan;
    a.sub_projects[3].total_amount_gross = c.last_package;
    const ReviewFigures f = review_figures(a);
    EXPECT_EQ(f.main_contractor.value, "A06 公司");
    EXPECT_EQ(f.main_contractor.sub, "A类独立法人接单");
    EXPECT_EQ(f.contract.value, "5,600.00 万");
    EXPECT_EQ(f.contract.sub, c.rate_text);
    EXPECT_EQ(f.package_total.sub, "工作包数量: 4 个");
    EXPECT_EQ(f.difference.value, c.difference) << c.last_package;
    EXPECT_EQ(f.difference.sub, c.difference_sub) << c.last_package;
    EXPECT_EQ(f.difference.accent, c.accent) << c.last_package;
    EXPECT_EQ(f.narrow_contract_line, "主包: A06 · 合同: 5,600.00 万");
  }
  // This relies on the last case, which leaves the fourth package at 9,300,000: 39,900,000 +
  // 9,300,000 = 49,200,000 yuan, or 4,920.00 万. Reordering the cases would change the expected
  // text.
  EXPECT_EQ(review_figures(app()).narrow_total_line, "工作包合计: 4,920.00 万 (4项)");
  // The title counts from one and pads to two digits, so position 0 reads 01.
  EXPECT_EQ(review_package_title(0, app().sub_projects[0]), "01. 钢筋、型钢及大宗水泥建材集采包");
  // 85.5 percent gives 86 whether halves go up or to the even neighbour. Only 12.5 below tells the
  // two apart, as rounding up would give 13.
  EXPECT_EQ(internal_share_text(0.855), "内部占比 86% | ");
  EXPECT_EQ(internal_share_text(0.125), "内部占比 12% | ");  // ties to even
}

// The banner has four outcomes: none without a plan, Completed for a feasible one, Failure with
// the engine's own message for a validation error, and ToCheck for a plan that has neither an
// error nor a feasible result.
TEST_F(WizardActionsTest, ReviewBannerFollowsTheLastPlan) {
  QorvTaxPlannerApp& a = app();
  EXPECT_FALSE(review_banner(std::nullopt).has_value());
  ASSERT_TRUE(a.current_plan->is_feasible);
  auto banner = review_banner(a.current_plan);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->kind, StatusKind::Completed);
  EXPECT_EQ(banner->text, "已通过计算引擎全部硬性校验，主体容量与资质规则守恒通过。");

  // An empty project name makes the engine refuse the request. Clearing the field does not touch
  // the plan, so the recalculation is called explicitly.
  a.project_name.clear();
  a.recalculate_plan();
  banner = review_banner(a.current_plan);
  ASSERT_TRUE(banner && a.current_plan->validation_error);
  EXPECT_EQ(banner->kind, StatusKind::Failure);
  EXPECT_EQ(banner->text, *a.current_plan->validation_error);

  // A default response is not feasible and carries no error, which is exactly the ToCheck case.
  NewProjectPlanResponse infeasible;
  EXPECT_EQ(review_banner(infeasible)->kind, StatusKind::ToCheck);
  EXPECT_EQ(review_banner(infeasible)->text, "存在分配容量不足或比例约束，当前方案未达到全局可行定案标准。");
}

TEST_F(WizardActionsTest, GenerateOpensTheResultsUnlessTheNewPlanIsRefused) {
  // The width matters only when the plan is refused: both layouts then stay on the builder, but
  // just the narrow one copies the error into the status line.
  struct Case {
    const char* name;
    bool empty_name;
    bool narrow;
    bool opens_results;
    bool status_is_the_error;
  } cases[] = {
      {"feasible", false, false, true, false},
      {"feasible, narrow", false, true, true, false},
      {"validation error", true, false, false, false},
      {"validation error, narrow", true, true, false, true},
  };
  for (const Case& c : cases) {
    QorvTaxPlannerApp& a = app();
    testing::use_feasible_plan(a);
    a.project_name = c.empty_name ? "" : "新项目";
    a.page = NavPage::ProjectBuilder;
    a.wizard_step = 3;
    // Tab 2 and the old status text are markers. They show whether generating reset the tab to 0
    // or left it alone, and whether it wrote a message.
    a.results_tab = 2;
    a.status_message = "之前";
    recalculations = 0;
    generate_plan(a, c.narrow);
    EXPECT_EQ(recalculations, 1) << c.name;
    EXPECT_EQ(a.page, c.opens_results ? NavPage::Results : NavPage::ProjectBuilder) << c.name;
    EXPECT_EQ(a.results_tab, c.opens_results ? 0u : 2u) << c.name;
    EXPECT_EQ(a.wizard_step, 3u) << c.name;
    // The checks below dereference the plan, and the last one also its error, so a missing plan
    // has to end the test here.
    ASSERT_TRUE(a.current_plan) << c.name;
    EXPECT_EQ(a.current_plan->validation_error.has_value(), c.empty_name) << c.name;
    EXPECT_EQ(a.status_message, c.status_is_the_error ? *a.current_plan->validation_error : "之前") << c.name;
  }
}

// A validation error, not infeasibility, is what keeps the user on the builder. A plan that is
// merely infeasible is still shown, with a ToCheck banner.
TEST_F(WizardActionsTest, AnInfeasiblePlanWithoutErrorStillOpensTheResults) {
  QorvTaxPlannerApp& a = app();
  // Every package fully inside the group with a tiny share per entity leaves
  // internal amounts without a taker.
  for (SubProjectInput& p : a.sub_projects) {
    // With everything kept internal and a tenth per entity, a package needs at least ten takers.
    // The two labor entities, for example, could cover only 20 percent of a labor package.
    p.internal_ratio = 1.0;
    p.max_single_entity_share = 0.1;
  }
  generate_plan(a, false);
  ASSERT_TRUE(a.current_plan);
  // The error is dereferenced only when the check fails, because the streamed message is not
  // evaluated otherwise. On success the optional is empty and is never read.
  EXPECT_FALSE(a.current_plan->validation_error.has_value()) << *a.current_plan->validation_error;
  EXPECT_FALSE(a.current_plan->is_feasible);
  EXPECT_EQ(review_banner(a.current_plan)->kind, StatusKind::ToCheck);
  EXPECT_EQ(a.page, NavPage::Results);
}

TEST(WizardGateTest, TextsOfTheSimplifiedMethod) {
  // The closed box and the opened list word the same basis differently, so the two functions
  // cannot replace each other. Wrapping the expected text in std::string makes the comparison one
  // of contents, not of pointers.
  EXPECT_EQ(simplified_basis_closed_text(SimplifiedTaxBasis::LaborOnly), std::string("清包工（需证据）"));
  EXPECT_EQ(simplified_basis_list_text(SimplifiedTaxBasis::LaborOnly), std::string("清包工（需举证）"));
  EXPECT_EQ(simplified_basis_closed_text(SimplifiedTaxBasis::Pre2026Transition), std::string("2026年前已适用简易过渡"));
  EXPECT_EQ(simplified_basis_list_text(SimplifiedTaxBasis::Pre2026Transition), std::string("2026年前过渡"));
  EXPECT_EQ(objective_wizard_text(PlanningObjective::ProfitMax), std::string("模型净余量"));

  // Empty evidence is reported as pending, naming the missing signing date. Once date, reference
  // and confirmation are filled in, the basis decides: LaborOnly qualifies, while OwnerSupplied is
  // refused with the same evidence.
  TaxEvidenceInput ev;
  EXPECT_EQ(simplified_gate_line(ev), "资格评估结果: 待人工确认：缺合同签订日期");
  ev.contract_signed_date = "2026-03-01";
  ev.qualification_evidence_ref = "ZG-01";
  ev.manually_confirmed = true;
  ev.simplified_basis = SimplifiedTaxBasis::LaborOnly;
  EXPECT_EQ(simplified_gate_display(ev), "已具资格（仍须申报复核）：清包工经审核选择适用简易");
  ev.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
  EXPECT_TRUE(simplified_gate_display(ev).starts_with("不可适用简易：")) << simplified_gate_display(ev);
}

TEST_F(WizardActionsTest, ATaxStepChangeFallsBackFromAnUnapprovedThreePercent) {
  QorvTaxPlannerApp& a = app();
  TaxEvidenceInput eligible;
  eligible.contract_signed_date = "2026-03-01";
  eligible.qualification_evidence_ref = "ZG-01";
  eligible.manually_confirmed = true;
  eligible.simplified_basis = SimplifiedTaxBasis::LaborOnly;
  // The rate falls back to 9 % only when three things meet: the step changed something, the rate
  // is 3 %, and the evidence no longer approves it. The fallback and the edit share one
  // recalculation. Without a change even an unapproved 3 % stays as it is.
  struct Case {
    const char* name;
    double rate;
    bool confirmed;
    bool changed;
    double rate_after;
    bool fallback_status;
    int recalculations;
  } cases[] = {
      {"3 % still approved", 0.03, true, true, 0.03, false, 1},
      {"3 % after unticking the confirmation", 0.03, false, true, 0.09, true, 1},
      {"3 % unapproved but nothing changed", 0.03, false, false, 0.03, false, 0},
      {"9 % without approval", 0.09, false, true, 0.09, false, 1},
  };
  for (const Case& c : cases) {
    // The evidence is copied afresh for each case, so a confirmation withdrawn in one does not
    // carry over to the next.
    a.tax_evidence = eligible;
    a.tax_evidence.manually_confirmed = c.confirmed;
    a.main_vat_rate = c.rate;
    a.status_message = "之前";
    recalculations = 0;
    finish_tax_step(a, c.changed);
    EXPECT_EQ(a.main_vat_rate, c.rate_after) << c.name;
    EXPECT_EQ(a.status_message, c.fallback_status ? kSimplifiedFallbackStatus : "之前") << c.name;
    EXPECT_EQ(recalculations, c.recalculations) << c.name;
  }
  // The last case leaves the app at 9 %, and the request built for the engine must carry that same
  // rate.
  EXPECT_EQ(a.build_request().main_vat_rate, 0.09);
}

TEST(WizardImportTest, WithdrawingTheConsentDropsEveryRunningJobAndClearsBusy) {
  testing::Harness h;
  h.services.read_contract_baseline = testing::fake_contract_reading;
  QorvTaxPlannerApp& a = h.app();
  // The fake reading would rename the project, so an unchanged name proves that its late result
  // was dropped.
  const std::string name = a.project_name;
  set_ai_send_consent(a, true);
  EXPECT_TRUE(a.ai_send_consent);
  a.import_contract_from_path("/tmp/合同.pdf");
  // The answer text serves as a marker: if this result were applied after the cancellation,
  // ai_answer would no longer be empty.
  a.enqueue_job(JobKind::Qa, [](const std::atomic<bool>&) { return JobResult{QaAnswerDone{"迟到", "x"}}; });
  ASSERT_TRUE(a.contract_import_busy);
  set_ai_send_consent(a, false);
  EXPECT_FALSE(a.ai_send_consent);
  EXPECT_FALSE(a.contract_import_busy);
  EXPECT_FALSE(a.jobs_running());
  // Both jobs run only now, after the consent is gone, so their results arrive late. Pumping has
  // to discard them; without these two calls the checks below would prove nothing.
  h.spawner->run_all();
  a.pump_background_jobs();
  EXPECT_EQ(a.project_name, name);
  EXPECT_EQ(a.ai_answer, "");
  EXPECT_FALSE(import_status_texts(a).has_value());
  // Ticking it back starts nothing.
  set_ai_send_consent(a, true);
  EXPECT_EQ(h.spawner->pending(), 0u);
  EXPECT_FALSE(a.jobs_running());
}

// Withdrawing the consent left the status line on the job it had cancelled
// ("进行中 …") for good.
TEST(WizardImportTest, WithdrawingTheConsentSaysWhatItCancelled) {
  // The status is rewritten only if something was cancelled. An installation survives the
  // withdrawal: alone it leaves the old text, and beside a question it adds the note that it is
  // still in progress. It must stand last in its list, because the check below looks at the last
  // kind.
  struct Case {
    const char* name;
    std::vector<JobKind> running;
    std::string status;
  } cases[] = {
      {"nothing running", {}, "之前"},
      {"a question", {JobKind::Qa}, "已取消后台任务，迟到结果不会应用"},
      {"an installation alone, which it spares", {JobKind::UpdateInstall}, "之前"},
      {"a question and an installation",
       {JobKind::Qa, JobKind::UpdateInstall},
       "已取消后台任务，迟到结果不会应用；更新安装仍在进行"},
  };
  for (const Case& c : cases) {
    testing::Harness h;
    QorvTaxPlannerApp& a = h.app();
    set_ai_send_consent(a, true);
    for (JobKind kind : c.running) a.enqueue_job(kind, [](const std::atomic<bool>&) { return JobResult{JobFailed{}}; });
    // The marker is set after the jobs are queued, since starting a job can write its own progress
    // text to the status line.
    a.status_message = "之前";
    set_ai_send_consent(a, false);
    EXPECT_EQ(a.status_message, c.status) << c.name;
    // The empty check comes first because back() on an empty vector is undefined.
    EXPECT_EQ(a.jobs.is_running(JobKind::UpdateInstall),
              !c.running.empty() && c.running.back() == JobKind::UpdateInstall)
        << c.name;
  }
}

TEST(WizardImportTest, StatusBoxOnceAReadingIsApplied) {
  testing::Harness h;
  h.services.read_contract_baseline = testing::fake_contract_reading;
  QorvTaxPlannerApp& a = h.app();
  EXPECT_FALSE(import_status_texts(a).has_value());
  a.import_contract_from_path("/tmp/合同.pdf");
  // Still running: the card waits for the result.
  EXPECT_FALSE(import_status_texts(a).has_value());
  // Running the job only produces the result; pumping applies it to the app. The status box
  // appears after both.
  h.spawner->run_all();
  a.pump_background_jobs();
  EXPECT_EQ(a.project_name, "导入项目");
  const auto status = import_status_texts(a);
  ASSERT_TRUE(status);
  // The title shows the file name alone, without the directory of the imported path.
  EXPECT_EQ(status->title, "已导入: 合同.pdf");
  EXPECT_EQ(status->detail, "正文提取: 1234 字符 | 状态: 已建立基线");
}

}  // namespace
}  // namespace app
