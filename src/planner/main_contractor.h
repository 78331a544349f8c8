// The main contractor's VAT, the cross-region prepayment with the credit of a
// paid prepayment, the group's tax cash and the tax evidence ledger: the
// second phase of one engine run. Pure; any thread.
#pragma once

#include <string>

#include "planner/allocation.h"
#include "planner/decimal.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace planner {

// Conditions on the request's evidence, computed once per run.
struct EvidenceConditions {
  bool simplified = false;           // main VAT rate below 0.05
  bool both_period_amounts = false;  // receipts and subcontract payments given
  bool evidence_complete = false;
  bool prepayment_computable = false;
  bool period_simplified = false;
  bool paid_prepayment_proven = false;
  bool simplified_without_subcontract = false;
};

EvidenceConditions evidence_conditions(const NewProjectPlanRequest& request);

struct MainContractorOutcome {
  EvidenceConditions conditions;
  Decimal main_input_vat;
  Decimal main_carryover_used;
  Decimal main_net_vat_payable;
  Decimal main_surtax;
  Decimal main_stamp_duty;
  Decimal carryover_digested;  // Ce + the main contractor's own use, not rounded
  double main_prepayment_vat = 0;
  Decimal group_tax_cash;  // rounded
  TaxEvidenceLedger ledger;
};

// Computes the phase from the request and the package loop's sums.
// `snapshot_version` is the fingerprint of the entity list the run received.
// With FiguresOnly the ledger stays empty. Throws DecimalError when an
// amount leaves the decimal range.
MainContractorOutcome settle_main_contractor(const NewProjectPlanRequest& request, const AllocationOutcome& allocation,
                                             const std::string& snapshot_version, RunDetail detail = RunDetail::Plan);

}  // namespace planner
