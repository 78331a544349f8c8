// The gate for the 3 % simplified VAT method under the rules in force from
// 2026-01-01: judges the tax evidence of a request. Pure; any thread.
#pragma once

#include <string>

#include "planner/request.h"

namespace planner {

// Outcome of the gate with its reason; never stored.
struct SimpleTaxEligibility {
  enum class Outcome {
    Eligible,     // the simplified method may be used; the filing is still reviewed
    NeedsReview,  // evidence incomplete or awaiting a person's confirmation
    Ineligible,   // the simplified method may not be used
  };

  Outcome outcome = Outcome::NeedsReview;
  std::string reason;

  bool is_eligible() const { return outcome == Outcome::Eligible; }

  // The display text: "已具资格（仍须申报复核）：{}", "待人工确认：{}" or
  // "不可适用简易：{}" with the reason in place of the placeholder.
  std::string display() const;

  bool operator==(const SimpleTaxEligibility&) const = default;
};

// Judges the evidence; never fails (incomplete or unreadable evidence gives
// NeedsReview with its reason). May be called from any thread.
SimpleTaxEligibility assess_simplified_tax(const TaxEvidenceInput& tax_evidence);

}  // namespace planner
