/*
 * Table-driven tests for the request validator, the calendar date parser and the gate that decides
 * on simplified tax. Both tables work alike: a row starts from input that passes, its lambda
 * spoils or varies a field or two, and the row names the outcome expected. Since the rest of the
 * input stays good, the message identifies the rule that stopped it. The two tables share the
 * eligible evidence, and the gate's reasons reappear inside the validator's messages, so rewording
 * a reason can touch rows in both.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine_fixtures.h"
#include "planner/eligibility.h"
#include "planner/validation.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::SubProjectCategory;
using engine_fixtures::entity;
using engine_fixtures::group;
using engine_fixtures::package;
using planner::NewProjectPlanRequest;
using planner::SimpleTaxEligibility;
using planner::SimplifiedTaxBasis;
using planner::TaxEvidenceInput;
using testing_support::FailsWith;
using testing_support::IsOk;

// Infinity and NaN need rows of their own. NaN compares false with everything, so a check written
// only as `x < 0` or `x > limit` would let it through.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Evidence that the gate accepts: labour-only, confirmed, with a reference.
TaxEvidenceInput eligible_evidence() {
  // Fields not set here keep their defaults. The signing date falls in 2026, so a caller that
  // swaps only the basis to OwnerSupplied already gets a refusal.
  TaxEvidenceInput e;
  e.contract_signed_date = "2026-03-01";
  e.simplified_basis = SimplifiedTaxBasis::LaborOnly;
  e.qualification_evidence_ref = "QUAL-1";
  e.manually_confirmed = true;
  return e;
}

// A row edits the request and the entity list in place, because some rules read only one of them
// and others compare the two.
struct ValidationCase {
  const char* name;
  std::function<void(NewProjectPlanRequest&, std::vector<domain::InternalEntity>&)> change;
  const char* failure;  // nullptr: the request passes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ValidationCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }

class ValidationTable : public testing::TestWithParam<ValidationCase> {};

// Request and entities are built afresh for each row, so no edit leaks into the next one. The edit
// runs before validate(), which sees only the final state.
TEST_P(ValidationTable, FirstFailingRuleDecides) {
  const ValidationCase& c = GetParam();
  // Contract 1,090,000 at 9 %: net 1,000,000.00; one package of 500,000.
  NewProjectPlanRequest request = engine_fixtures::request(1090000.0);
  // P1 leaves 1,090,000 - 500,000 = 590,000 gross unplanned. The package-total rows add exactly
  // that, or one cent more, so changing either amount here breaks them.
  request.sub_projects.push_back(package("P1", SubProjectCategory::Material, 500000.0));
  // Rows address this list by position: l[0] is the main contractor M01 and l[1] is B01. Entities
  // added by a row go after them.
  std::vector<domain::InternalEntity> entities = group({entity("B01", BusinessRole::B)});
  c.change(request, entities);
  if (c.failure == nullptr) {
    EXPECT_THAT(request.validate(entities), IsOk());
  } else {
    EXPECT_THAT(request.validate(entities), FailsWith(c.failure));
  }
}

using R = NewProjectPlanRequest;
using L = std::vector<domain::InternalEntity>;

// The numbered groups follow the order in which the rules are expected to fire. A row that breaks
// two rules at once must therefore name the message of the earlier one.
const ValidationCase kValidationCases[] = {
    {"valid", [](R&, L&) {}, nullptr},
    // 1: names
    {"blank_name_ideographic_space", [](R& r, L&) { r.project_name = "\u3000 "; }, "项目名称与项目编号不能为空"},
    {"empty_code", [](R& r, L&) { r.project_code = ""; }, "项目名称与项目编号不能为空"},
    // 2: contract amount
    {"contract_zero", [](R& r, L&) { r.contract_gross_amount = 0; }, "总包合同含税金额必须是可表示的有限正数"},
    {"contract_negative", [](R& r, L&) { r.contract_gross_amount = -1; }, "总包合同含税金额必须是可表示的有限正数"},
    {"contract_inf", [](R& r, L&) { r.contract_gross_amount = kInf; }, "总包合同含税金额必须是可表示的有限正数"},
    {"contract_nan", [](R& r, L&) { r.contract_gross_amount = kNaN; }, "总包合同含税金额必须是可表示的有限正数"},
    {"contract_1e30", [](R& r, L&) { r.contract_gross_amount = 1e30; }, "总包合同含税金额必须是可表示的有限正数"},
    // 3: rate
    {"rate_near_003_with_eligible_evidence",
     [](R& r, L&) {
       // The rate is matched with a tolerance: 0.03 + 5e-10 still counts as 3 %, while 0.031 in
       // the next row does not. Being taken as 3 % also brings in the eligibility gate, hence the
       // evidence.
       r.main_vat_rate = 0.03 + 5e-10;
       r.tax_evidence = eligible_evidence();
     },
     nullptr},
    {"rate_0031", [](R& r, L&) { r.main_vat_rate = 0.031; }, "总包税率仅支持 0.03 或 0.09"},
    {"rate_006", [](R& r, L&) { r.main_vat_rate = 0.06; }, "总包税率仅支持 0.03 或 0.09"},
    {"rate_nan_before_amount",
     [](R& r, L&) {
       // Breaks two rules on purpose, the rate and the receipts amount. Getting the rate message
       // shows that the rate is checked first.
       r.main_vat_rate = kNaN;
       r.tax_evidence.period_gross_receipts = -1;
     },
     "总包税率仅支持 0.03 或 0.09"},
    // 4: the gate for 3 %
    {"simplified_without_date", [](R& r, L&) { r.main_vat_rate = 0.03; },
     "简易计税资格门禁：待人工确认：缺合同签订日期"},
    {"simplified_owner_supplied_2026",
     [](R& r, L&) {
       r.main_vat_rate = 0.03;
       // Assigns the whole evidence struct, so it has to come before the change of basis, which it
       // would otherwise overwrite. The expected text is a gate prefix followed by the outcome
       // text and the reason, in the form display() gives.
       r.tax_evidence = eligible_evidence();
       r.tax_evidence.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
     },
     "简易计税资格门禁：不可适用简易：2026年新签甲供工程不得仅凭甲供申请3%；过渡仅限此前已实际适用简易项目"},
    {"general_ignores_gate", [](R& r, L&) { r.tax_evidence.manually_confirmed = false; }, nullptr},
    // 5: evidence amounts
    {"receipts_zero", [](R& r, L&) { r.tax_evidence.period_gross_receipts = 0.0; }, nullptr},
    {"receipts_negative_zero", [](R& r, L&) { r.tax_evidence.period_gross_receipts = -0.0; }, nullptr},
    {"receipts_negative", [](R& r, L&) { r.tax_evidence.period_gross_receipts = -0.01; },
     "当期含税价款必须为有限非负数"},
    {"subcontracts_nan", [](R& r, L&) { r.tax_evidence.qualifying_subcontract_paid_gross = kNaN; },
     "实际已付合规分包款必须为有限非负数"},
    {"prepayment_inf", [](R& r, L&) { r.tax_evidence.prepayment_paid_gross = kInf; }, "实际预缴额必须为有限非负数"},
    // 6: signing date
    {"date_empty_text", [](R& r, L&) { r.tax_evidence.contract_signed_date = ""; }, nullptr},
    {"date_feb_30", [](R& r, L&) { r.tax_evidence.contract_signed_date = "2026-02-30"; },
     "合同签订日期必须为有效 YYYY-MM-DD"},
    {"date_spaces", [](R& r, L&) { r.tax_evidence.contract_signed_date = "   "; }, "合同签订日期必须为有效 YYYY-MM-DD"},
    {"date_padded", [](R& r, L&) { r.tax_evidence.contract_signed_date = " 2026-02-03"; },
     "合同签订日期必须为有效 YYYY-MM-DD"},
    // 7: tax period
    {"period_2025_12", [](R& r, L&) { r.tax_evidence.tax_period = "2025-12"; },
     "本次2026税款勾稽仅适用2026-01起所属期，旧所属期须另按原政策复核"},
    {"period_month_13", [](R& r, L&) { r.tax_evidence.tax_period = "2026-13"; }, "纳税所属期应为有效 YYYY-MM"},
    {"period_short", [](R& r, L&) { r.tax_evidence.tax_period = "2026-1"; }, "纳税所属期应为有效 YYYY-MM"},
    {"period_2026_01", [](R& r, L&) { r.tax_evidence.tax_period = "2026-01"; }, nullptr},
    {"period_blank_skipped", [](R& r, L&) { r.tax_evidence.tax_period = " \u3000"; }, nullptr},
    // 8: entities
    {"duplicate_entity_code", [](R&, L& l) { l.push_back(entity("B01", BusinessRole::B)); }, "主体编码为空或重复：B01"},
    {"blank_entity_code", [](R&, L& l) { l.push_back(entity(" ", BusinessRole::B)); }, "主体编码为空或重复： "},
    {"bad_capacity_of_uninvolved_entity",
     [](R&, L& l) {
       // D09 is neither the main contractor nor named by a package, yet its bad capacity fails the
       // request: the whole list is checked, not just the entities in use.
       l.push_back(entity("D09", BusinessRole::D));
       l.back().annual_capacity_limit = kNaN;
     },
     "主体 D09 的年度容量或已确认收入不合法"},
    {"negative_revenue", [](R&, L& l) { l[1].current_recognized_revenue = -1; },
     "主体 B01 的年度容量或已确认收入不合法"},
    // 9, 10: main contractor
    {"main_missing", [](R& r, L&) { r.main_contractor_code = "M01 "; }, "主包主体不存在：M01 "},
    {"main_class_b", [](R& r, L&) { r.main_contractor_code = "B01"; }, "主包 B01 必须是独立法人 A 类主体"},
    {"main_branch", [](R&, L& l) { l[0].is_independent_legal_entity = false; }, "主包 M01 必须是独立法人 A 类主体"},
    // 11: capacity (net 1,000,000.00)
    {"capacity_exact",
     [](R&, L& l) {
       // 1,090,000 / 1.09 = 1,000,000.00 net is needed, and 1,500,000 - 500,000 leaves exactly
       // that. Equality passes.
       l[0].annual_capacity_limit = 1500000;
       l[0].current_recognized_revenue = 500000;
     },
     nullptr},
    {"capacity_one_cent_short",
     [](R&, L& l) {
       // 1,499,999.99 - 500,000 leaves 999,999.99, one cent under the net amount, so this and the
       // row above fix the boundary from both sides.
       l[0].annual_capacity_limit = 1499999.99;
       l[0].current_recognized_revenue = 500000;
     },
     "主包 M01 容量不足：需要不含税 1000000.00 元，剩余 999999.99 元"},
    {"capacity_overdrawn",
     [](R&, L& l) {
       // 100 - 500 is -400, but the message reports the remainder as 0.00: an overdrawn capacity
       // is shown as zero, not as a negative amount.
       l[0].annual_capacity_limit = 100;
       l[0].current_recognized_revenue = 500;
     },
     "主包 M01 容量不足：需要不含税 1000000.00 元，剩余 0.00 元"},
    // 12: packages
    {"package_blank_id", [](R& r, L&) { r.sub_projects[0].id = "\t"; }, "子项目 ID 重复/为空或名称为空：\t"},
    {"package_duplicate_id", [](R& r, L&) { r.sub_projects.push_back(package("P1", SubProjectCategory::Labor, 1)); },
     "子项目 ID 重复/为空或名称为空：P1"},
    {"package_blank_name", [](R& r, L&) { r.sub_projects[0].name = ""; }, "子项目 ID 重复/为空或名称为空：P1"},
    {"package_amount_zero", [](R& r, L&) { r.sub_projects[0].total_amount_gross = 0; }, "子项目 P1 金额必须是有限正数"},
    {"package_amount_nan", [](R& r, L&) { r.sub_projects[0].total_amount_gross = kNaN; },
     "子项目 P1 金额必须是有限正数"},
    {"package_amount_huge", [](R& r, L&) { r.sub_projects[0].total_amount_gross = 1e29; },
     "子项目 P1 金额必须是有限正数"},
    {"ratio_above_one", [](R& r, L&) { r.sub_projects[0].internal_ratio = 1.5; }, "子项目 P1 内部分配比例必须在 0~1"},
    {"ratio_nan", [](R& r, L&) { r.sub_projects[0].internal_ratio = kNaN; }, "子项目 P1 内部分配比例必须在 0~1"},
    {"share_zero_with_ratio",
     [](R& r, L&) {
       // A zero share cap is refused only while some of the package is to be allocated internally.
       // The next row sets the ratio to 0 and the same cap passes.
       r.sub_projects[0].internal_ratio = 0.5;
       r.sub_projects[0].max_single_entity_share = 0;
     },
     "子项目 P1 单主体比例上限不合法"},
    {"share_zero_without_ratio",
     [](R& r, L&) {
       r.sub_projects[0].internal_ratio = 0;
       r.sub_projects[0].max_single_entity_share = 0;
     },
     nullptr},
    // clang-format off
    {"share_above_one", [](R& r, L&) { r.sub_projects[0].max_single_entity_share = 1.01; }, "子项目 P1 单主体比例上限不合法"},
    {"preferred_blank", [](R& r, L&) { r.sub_projects[0].preferred_entity_codes = {"B01", " "}; },
     // clang-format on
     "子项目 P1 的指定候选编码为空或重复"},
    {"preferred_repeated",
     [](R& r, L&) {
       // B01 exists, so the repetition alone causes the failure. Whether a preferred code exists
       // at all is not checked here, as the ZZZ row shows.
       r.sub_projects[0].preferred_entity_codes = {"B01", "B01"};
     },
     "子项目 P1 的指定候选编码为空或重复"},
    {"preferred_unknown_code_not_checked", [](R& r, L&) { r.sub_projects[0].preferred_entity_codes = {"ZZZ"}; },
     nullptr},
    // 13: package total against the contract
    {"packages_equal_contract",
     [](R& r, L&) { r.sub_projects.push_back(package("P2", SubProjectCategory::Labor, 590000)); }, nullptr},
    {"packages_one_cent_over",
     [](R& r, L&) { r.sub_projects.push_back(package("P2", SubProjectCategory::Labor, 590000.01)); },
     "子项目计划合计 1090000.01 元超过总包合同 1090000.00 元"},
    {"packages_sum_beyond_decimal_range",
     [](R& r, L&) {
       // Adds P2 to P5, starting at 2 because P1 is taken and a duplicate id would fail earlier.
       // Each 5e28 is accepted as an amount by itself, but the four add up to 2e29, past the 1e29
       // already refused for a single package. The total cannot be computed, so the message
       // carries no figure for it.
       for (int i = 2; i < 6; ++i) {
         r.sub_projects.push_back(package("P" + std::to_string(i), SubProjectCategory::Labor, 5e28));
       }
     },
     "子项目计划合计超出可计算范围，超过总包合同 1090000.00 元"},
};

// The row name becomes part of the test name, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, ValidationTable, testing::ValuesIn(kValidationCases),
                         [](const testing::TestParamInfo<ValidationCase>& info) { return info.param.name; });

TEST(CalendarDate, ReadsOnlyRealDaysInTheStrictForm) {
  // 2024 is a leap year by the rule of four, and 2000 because it divides by 400. 1900, in the
  // refused list, divides by 100 but not by 400.
  EXPECT_TRUE(planner::parse_calendar_date("2024-02-29"));
  EXPECT_TRUE(planner::parse_calendar_date("2000-02-29"));
  // Several entries are ten characters long, such as "+026-01-01" and "2026-01-0a", so checking
  // the length and the dashes is not enough: each remaining position must be an ASCII digit.
  const char* refused[] = {"2023-02-29", "1900-02-29", "2026-04-31",  "2026-00-10",     "2026-01-00", "2026-1-01",
                           "2026/01/01", "+026-01-01", "2026-01-01 ", "２０２６-01-01", "2026-01-0a", ""};
  for (const char* text : refused) EXPECT_FALSE(planner::parse_calendar_date(text)) << text;
  const auto date = planner::parse_calendar_date("2025-06-30");
  // ASSERT rather than EXPECT, because the lines below dereference the result and must not run
  // when it is empty.
  ASSERT_TRUE(date);
  EXPECT_EQ(date->year, 2025);
  EXPECT_EQ(date->month, 6);
  EXPECT_EQ(date->day, 30);
}

struct GateCase {
  const char* name;
  std::function<void(TaxEvidenceInput&)> change;  // applied to eligible_evidence()
  SimpleTaxEligibility::Outcome outcome;
  // The bare reason, without the outcome text that display() puts before it.
  const char* reason;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateTable : public testing::TestWithParam<GateCase> {};

TEST_P(GateTable, FirstMatchingStepGivesTheOutcome) {
  const GateCase& c = GetParam();
  TaxEvidenceInput evidence = eligible_evidence();
  c.change(evidence);
  const SimpleTaxEligibility result = planner::assess_simplified_tax(evidence);
  EXPECT_EQ(result.outcome, c.outcome);
  // Several steps end in NeedsReview, so the outcome alone would not tell which of them decided.
  // The reason does.
  EXPECT_EQ(result.reason, c.reason);
}

using O = SimpleTaxEligibility::Outcome;
using E = TaxEvidenceInput;

// Sets both facts the transition depends on, an earlier signing date and earlier use. The basis
// remains LaborOnly, so callers choose their own afterwards.
void signed_2025_applied_before(E& e) {
  e.contract_signed_date = "2025-06-30";
  e.pre2026_already_applied_simplified = true;
}

const GateCase kGateCases[] = {
    {"no_date", [](E& e) { e.contract_signed_date.reset(); }, O::NeedsReview, "缺合同签订日期"},
    {"blank_date", [](E& e) { e.contract_signed_date = "\u3000"; }, O::NeedsReview, "缺合同签订日期"},
    {"unreadable_date", [](E& e) { e.contract_signed_date = "2026-02-30"; }, O::NeedsReview,
     "签订日期应为 YYYY-MM-DD 且真实有效"},
    {"not_confirmed_even_if_complete", [](E& e) { e.manually_confirmed = false; }, O::NeedsReview,
     "资格证据未经人工确认"},
    {"no_reference", [](E& e) { e.qualification_evidence_ref = " "; }, O::NeedsReview,
     "缺少资格证明/原简易计税凭证索引"},
    {"pre2026_applied_owner_supplied",
     [](E& e) {
       signed_2025_applied_before(e);
       e.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
     },
     O::Eligible, "2026年前已适用简易的存量项目过渡"},
    {"pre2026_applied_no_basis",
     [](E& e) {
       signed_2025_applied_before(e);
       e.simplified_basis = SimplifiedTaxBasis::None;
     },
     O::NeedsReview, "须确认原项目依据与适用简易的历史事实"},
    {"owner_supplied_signed_2026",
     [](E& e) {
       // The earlier-use flag does not rescue this contract, because its date is still 2026-03-01.
       // The same basis passes above, where the contract was signed in 2025.
       e.pre2026_already_applied_simplified = true;
       e.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
     },
     O::Ineligible, "2026年新签甲供工程不得仅凭甲供申请3%；过渡仅限此前已实际适用简易项目"},
    {"labor_only_signed_2026", [](E&) {}, O::Eligible, "清包工经审核选择适用简易"},
    {"labor_only_signed_2025", [](E& e) { e.contract_signed_date = "2025-01-01"; }, O::Eligible,
     "清包工经审核选择适用简易"},
    {"no_basis_2025_not_applied",
     [](E& e) {
       e.contract_signed_date = "2025-06-30";
       e.simplified_basis = SimplifiedTaxBasis::None;
     },
     O::NeedsReview, "未提供符合条件的清包工或过渡资格依据"},
    {"transition_signed_2025_not_applied",
     [](E& e) {
       // The last day before the cut-off. The date is early enough, but without proof of earlier
       // use the outcome is a review, not a refusal.
       e.contract_signed_date = "2025-12-31";
       e.simplified_basis = SimplifiedTaxBasis::Pre2026Transition;
     },
     O::NeedsReview, "旧合同不能单独认定过渡；须证明2026年前已实际适用简易"},
    {"transition_signed_on_effective_date",
     [](E& e) {
       // The first day of 2026 already counts as new, so even the transition basis with earlier
       // use is refused. With the 2025-12-31 row this pins the cut-off to the day.
       e.contract_signed_date = "2026-01-01";
       e.pre2026_already_applied_simplified = true;
       e.simplified_basis = SimplifiedTaxBasis::Pre2026Transition;
     },
     O::Ineligible, "2026年新签甲供工程不得仅凭甲供申请3%；过渡仅限此前已实际适用简易项目"},
};

INSTANTIATE_TEST_SUITE_P(Steps, GateTable, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase>& info) { return info.param.name; });

TEST(SimpleTaxEligibility, DisplayFillsTheReasonIntoTheOutcomeText) {
  // The extra parentheses are required: the preprocessor does not treat braces as grouping, so the
  // comma inside them would otherwise split the macro's arguments.
  EXPECT_EQ((SimpleTaxEligibility{O::Eligible, "清包工经审核选择适用简易"}.display()),
            "已具资格（仍须申报复核）：清包工经审核选择适用简易");
  EXPECT_EQ((SimpleTaxEligibility{O::NeedsReview, "x"}.display()), "待人工确认：x");
  EXPECT_EQ((SimpleTaxEligibility{O::Ineligible, "y"}.display()), "不可适用简易：y");
}

}  // namespace
