/*
 * Judges tax evidence by a chain of early returns, so the first check that fails supplies the
 * single reason. Date, confirmation and reference are checked before the basis is looked at, so no
 * later branch can grant eligibility while one of them is missing. display() then puts the label
 * of the outcome in front of that reason.
 */
#include "planner/eligibility.h"

#include "common/text.h"
#include "planner/validation.h"

namespace planner {

namespace {

constexpr CalendarDate kPolicyEffective{2026, 1, 1};

SimpleTaxEligibility outcome(SimpleTaxEligibility::Outcome kind, const char* reason) {
  return SimpleTaxEligibility{kind, reason};
}

}  // namespace

std::string SimpleTaxEligibility::display() const {
  switch (outcome) {
    case Outcome::Eligible: return "已具资格（仍须申报复核）：" + reason;
    case Outcome::NeedsReview: return "待人工确认：" + reason;
    case Outcome::Ineligible: return "不可适用简易：" + reason;
  }
  return reason;
}

SimpleTaxEligibility assess_simplified_tax(const TaxEvidenceInput& evidence) {
  using Outcome = SimpleTaxEligibility::Outcome;
  if (!evidence.contract_signed_date || common::is_blank(*evidence.contract_signed_date)) {
    return outcome(Outcome::NeedsReview, "缺合同签订日期");
  }
  const std::optional<CalendarDate> signed_on = parse_calendar_date(*evidence.contract_signed_date);
  if (!signed_on) return outcome(Outcome::NeedsReview, "签订日期应为 YYYY-MM-DD 且真实有效");
  if (!evidence.manually_confirmed) return outcome(Outcome::NeedsReview, "资格证据未经人工确认");
  if (!evidence.qualification_evidence_ref || common::is_blank(*evidence.qualification_evidence_ref)) {
    return outcome(Outcome::NeedsReview, "缺少资格证明/原简易计税凭证索引");
  }

  // Strict comparison: a contract signed on 2025-12-31 counts as old, one signed on 2026-01-01 as
  // new.
  const bool before_policy = *signed_on < kPolicyEffective;
  // With earlier use claimed, every basis but None qualifies here, even OwnerSupplied, which
  // cannot become Eligible further down.
  if (before_policy && evidence.pre2026_already_applied_simplified) {
    if (evidence.simplified_basis != SimplifiedTaxBasis::None) {
      return outcome(Outcome::Eligible, "2026年前已适用简易的存量项目过渡");
    }
    return outcome(Outcome::NeedsReview, "须确认原项目依据与适用简易的历史事实");
  }

  switch (evidence.simplified_basis) {
    case SimplifiedTaxBasis::None: return outcome(Outcome::NeedsReview, "未提供符合条件的清包工或过渡资格依据");
    case SimplifiedTaxBasis::LaborOnly: return outcome(Outcome::Eligible, "清包工经审核选择适用简易");
    // Neither basis suffices alone: a 2025 contract ends in NeedsReview, a 2026 one in Ineligible.
    case SimplifiedTaxBasis::OwnerSupplied:
    case SimplifiedTaxBasis::Pre2026Transition: break;
  }
  if (before_policy) {
    return outcome(Outcome::NeedsReview, "旧合同不能单独认定过渡；须证明2026年前已实际适用简易");
  }
  return outcome(Outcome::Ineligible, "2026年新签甲供工程不得仅凭甲供申请3%；过渡仅限此前已实际适用简易项目");
}

}  // namespace planner
