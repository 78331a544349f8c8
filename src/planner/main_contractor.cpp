// [SECTION] Conditions
// [SECTION] Main contractor VAT, prepayment, credit and tax cash
// [SECTION] The ledger
#include "planner/main_contractor.h"

#include <cmath>
#include <optional>

#include "common/text.h"
#include "planner/eligibility.h"
#include "planner/money.h"

namespace planner {

using money::cents;
using money::exact;
using money::kZero;
using money::report;

namespace {

// An absent text counts the same as a blank one, so a condition built on this needs a value with
// real content.
bool blank(const std::optional<std::string>& text) { return !text || common::is_blank(*text); }

// isfinite rejects NaN and both infinities before the sign is looked at; zero passes.
bool finite_non_negative(double value) { return std::isfinite(value) && value >= 0; }

// A figure that reaches the ledger as a double and is read back from it.
Decimal through_double(const Decimal& value) { return exact(report(value)); }

}  // namespace

// [SECTION] Conditions

EvidenceConditions evidence_conditions(const NewProjectPlanRequest& request) {
  // These flags gate the later reads of the optional amounts in settle_main_contractor, so
  // loosening one here can leave a dereference there without a value.
  const TaxEvidenceInput& e = request.tax_evidence;
  EvidenceConditions c;
  // The bound is strict: 0.03 selects the simplified method, while 0.05 itself and 0.09 select the
  // general one.
  c.simplified = request.main_vat_rate < 0.05;
  c.both_period_amounts = e.period_gross_receipts.has_value() && e.qualifying_subcontract_paid_gross.has_value();
  // Completeness asks for the manual confirmation, a tax period, a subcontract reference and both
  // amounts together. It decides whether a figure counts as regulatory or simulated, not whether
  // it is computed.
  c.evidence_complete = e.amount_evidence_confirmed && !blank(e.tax_period) && !blank(e.subcontract_evidence_ref) &&
                        c.both_period_amounts;
  // both_period_amounts has to be tested first: the short circuit keeps the two dereferences from
  // touching an empty optional. A negative or non-finite amount makes the prepayment not
  // computable instead of producing a figure.
  c.prepayment_computable = request.is_cross_region && c.both_period_amounts &&
                            finite_non_negative(*e.period_gross_receipts) &&
                            finite_non_negative(*e.qualifying_subcontract_paid_gross);
  c.period_simplified = c.simplified && c.both_period_amounts;
  // An amount without a voucher reference is not proof, and section C then treats the paid
  // prepayment as zero.
  c.paid_prepayment_proven = e.prepayment_paid_gross.has_value() && !blank(e.prepayment_voucher_ref);
  c.simplified_without_subcontract = c.simplified && !e.qualifying_subcontract_paid_gross.has_value();
  return c;
}

// [SECTION] Main contractor VAT, prepayment, credit and tax cash

MainContractorOutcome settle_main_contractor(const NewProjectPlanRequest& request, const AllocationOutcome& allocation,
                                             const std::string& snapshot_version, RunDetail detail) {
  const TaxEvidenceInput& evidence = request.tax_evidence;
  // The allocation must have its main contractor set, since the pointer is dereferenced without a
  // check.
  const domain::InternalEntity& main = *allocation.main;
  const Decimal& gross = allocation.contract_gross;
  const Decimal rate = exact(request.main_vat_rate);

  MainContractorOutcome out;
  // `c` is a reference into `out`, so the caller receives exactly the flags this run branched on.
  const EvidenceConditions& c = out.conditions = evidence_conditions(request);

  // A. The main contractor's own VAT.
  Decimal vat_before_carryover;
  // The simplified method taxes the contract less the paid subcontracts and uses neither input VAT
  // nor carry-over. With gross 1,030,000, paid 515,000 and rate 0.03, the base is 515,000, 500,000
  // without tax, and the VAT 15,000.
  if (c.simplified) {
    out.main_input_vat = kZero;
    const Decimal paid_subcontracts =
        evidence.qualifying_subcontract_paid_gross ? dec2(*evidence.qualifying_subcontract_paid_gross) : kZero;
    // Payments above the contract gross give zero VAT, not a negative amount. Rounding to cents
    // happens once, after the multiplication.
    vat_before_carryover = cents(money::max(gross - paid_subcontracts, kZero) / (money::kOne + rate) * rate);
    out.main_carryover_used = kZero;
  } else {
    // The general method sets input VAT against output VAT first and draws on the carry-over only
    // for what is left. Output 90,000 less input 60,000 leaves 30,000; a carry-over of 20,000 is
    // then used in full and 10,000 stays payable.
    out.main_input_vat = cents(allocation.internal_input_vat_sum + allocation.external_input_vat_sum);
    vat_before_carryover = money::max(allocation.main_output_vat - out.main_input_vat, kZero);
    // When input VAT covers the output VAT the remainder is zero, so the stored carry-over is left
    // untouched.
    out.main_carryover_used = cents(money::min(vat_before_carryover, exact(main.vat_credit_carryover)));
  }
  out.carryover_digested = allocation.carryover_used_sum + out.main_carryover_used;
  out.main_net_vat_payable = cents(vat_before_carryover - out.main_carryover_used);
  // Surtax follows the VAT after carry-over, so each yuan of carry-over used lowers it too. Stamp
  // duty below depends on the contract gross alone.
  out.main_surtax = cents(out.main_net_vat_payable * money::kSurtax);
  out.main_stamp_duty = cents(gross * exact(main.stamp_duty_rate));

  // B. Cross-region prepayment from the period's receipts less paid subcontracts.
  std::optional<Decimal> calculated_prepayment;
  // Filled together with the prepayment, under the same flag that later guards the ledger's
  // dereferences.
  std::optional<Decimal> negative_carryforward;
  if (c.prepayment_computable) {
    const Decimal receipts = dec2(*evidence.period_gross_receipts);
    const Decimal paid = dec2(*evidence.qualifying_subcontract_paid_gross);
    // At most one of the base and the carryforward is above zero. Receipts of 300,000 against
    // 500,000 paid give a zero prepayment and carry 200,000 forward.
    const Decimal base = money::max(receipts - paid, kZero);
    // The divisor and rate are fixed per method and do not follow `rate`. Under the general
    // method, receipts of 1,090,000 less 545,000 paid give 545,000 / 1.09 * 2% = 10,000.
    calculated_prepayment =
        c.simplified ? cents(base / money::kGross103 * money::kRate3) : cents(base / money::kGross109 * money::kRate2);
    negative_carryforward = money::max(paid - receipts, kZero);
    out.main_prepayment_vat = report(dec2(report(*calculated_prepayment)));
  }

  // C. Period VAT and the credit of a proven paid prepayment.
  std::optional<Decimal> period_simplified_vat;
  if (c.period_simplified) {
    const Decimal base =
        money::max(exact(*evidence.period_gross_receipts) - exact(*evidence.qualifying_subcontract_paid_gross), kZero);
    period_simplified_vat = cents(base / (money::kOne + rate) * rate);
  }
  // The period's VAT replaces the whole-contract VAT only when the evidence is complete; until
  // then the credit is measured against the contract figure. Testing period_simplified first
  // protects the dereference.
  const Decimal vat_due =
      through_double(c.period_simplified && c.evidence_complete ? *period_simplified_vat : out.main_net_vat_payable);
  const Decimal paid_prepayment =
      through_double(c.paid_prepayment_proven ? dec2(*evidence.prepayment_paid_gross) : kZero);
  // The credit is the lower of VAT due and prepayment paid. Due 10,000 and paid 15,000 give a
  // credit of 10,000, nothing further to pay and 5,000 carried forward; paid 6,000 leaves 4,000 to
  // pay and nothing to carry.
  const Decimal credit = through_double(cents(money::min(vat_due, paid_prepayment)));
  const Decimal vat_after_credit = through_double(cents(vat_due - credit));
  const Decimal prepayment_carryforward = through_double(cents(paid_prepayment - credit));

  // D. Group tax cash.
  const Decimal main_cash = cents(out.main_net_vat_payable + paid_prepayment - credit);
  // main_cash adds the prepayment actually paid and takes off the credit, so the same money is not
  // counted twice. Net VAT 10,000, paid 15,000 and credit 10,000 give 15,000 of cash out.
  out.group_tax_cash = cents(main_cash + out.main_surtax + out.main_stamp_duty + allocation.item_tax_sum);

  // Each figure that group_metrics reads is set by now; what follows only fills the ledger.
  if (detail == RunDetail::FiguresOnly) return out;

  // [SECTION] The ledger
  TaxEvidenceLedger& ledger = out.ledger;
  ledger.tax_method_status = c.simplified ? assess_simplified_tax(evidence).display()
                                          : "一般计税9%；不因甲供关键词自动切换；如欲简易须补证据并人工确认";
  ledger.policy_source = "财政部/税务总局2026年第10号(五-六)、第14号(四/五/二十七/二十八条)";
  ledger.entity_snapshot_version = snapshot_version;
  // Stays false even with complete evidence: the ledger is never marked as ready to file.
  ledger.filing_ready = false;
  // The rate is recorded for a cross-region project even when missing amounts prevent the
  // prepayment itself.
  if (request.is_cross_region) ledger.prepayment_rate = c.simplified ? 0.03 : 0.02;
  if (c.prepayment_computable) {
    ledger.calculated_prepayment = report(*calculated_prepayment);
    ledger.negative_subcontract_deduction_carryforward = report(*negative_carryforward);
  }
  // Without proof these fields keep their defaults, so an unproven payment is not recorded as a
  // paid amount of zero.
  if (c.paid_prepayment_proven) {
    ledger.actual_prepayment_paid = report(paid_prepayment);
    ledger.prepayment_credit_applied = report(credit);
    ledger.prepayment_carryforward = report(prepayment_carryforward);
    ledger.vat_after_prepayment_credit = report(vat_after_credit);
  }

  const std::string period_text = evidence.tax_period ? *evidence.tax_period : "缺失";
  const std::string subcontract_ref = evidence.subcontract_evidence_ref ? *evidence.subcontract_evidence_ref : "";
  const char* confirmed = evidence.amount_evidence_confirmed ? "true" : "false";

  // The figure goes to the regulatory column when the evidence backs it, else to the simulated one.
  auto line = [](std::string label, std::optional<double> figure, bool backed, std::string basis) {
    // A row gets its figure in one column at most; with no figure, neither column is written and
    // the basis text still explains the line.
    TaxLedgerLine row;
    row.label = std::move(label);
    if (figure) (backed ? row.regulatory_amount : row.simulated_amount) = figure;
    row.evidence = std::move(basis);
    return row;
  };
  // The flag is needed besides the optional because paid_prepayment and the values derived from it
  // are plain decimals, which hold a number even when nothing was proven.
  auto figure_if = [](bool present, const std::optional<Decimal>& value) -> std::optional<double> {
    if (!present || !value) return std::nullopt;
    return report(*value);
  };

  // Only under the simplified method with complete evidence is vat_due the period's own VAT.
  // Otherwise the credit was measured against the whole contract and must stay in the simulated
  // column.
  const bool credit_backed = c.simplified && c.evidence_complete && c.paid_prepayment_proven;
  ledger.lines.clear();
  ledger.lines.push_back(line("主包全合同增值税（规划测算，非当期申报额）", report(out.main_net_vat_payable), false,
                              c.simplified_without_subcontract
                                  ? "缺全合同已支付合规分包款，暂按未扣除金额测算；禁止申报"
                                  : "全合同口径不同于纳税义务发生期次；禁止直接申报"));
  ledger.lines.push_back(line(
      "当期简易差额应纳增值税（如适用）", figure_if(c.period_simplified, period_simplified_vat), c.evidence_complete,
      "税期=" + period_text + "; 已支付合规分包款证据=" + subcontract_ref + "; 复核=" + confirmed));
  ledger.lines.push_back(line(std::string("当期异地预缴应预征（") + (c.simplified ? "3%" : "2%") + "）",
                              figure_if(c.prepayment_computable, calculated_prepayment), c.evidence_complete,
                              "按当期含税价款及实际支付分包款；税期=" + period_text + "; 证据=" + subcontract_ref));
  // Passing true is enough here, because the figure is present only when an amount and a voucher
  // reference both exist.
  ledger.lines.push_back(
      line("已实际预缴（须凭完税凭证）", figure_if(c.paid_prepayment_proven, paid_prepayment), true,
           evidence.prepayment_voucher_ref ? *evidence.prepayment_voucher_ref : "未取得预缴完税凭证"));
  ledger.lines.push_back(line("本期已预缴税款抵缴", figure_if(c.paid_prepayment_proven, credit), credit_backed,
                              "取当期应纳额与凭证实缴额孰低，原已预缴不重复加征"));
  ledger.lines.push_back(line("抵缴后仍需缴纳的增值税", figure_if(c.paid_prepayment_proven, vat_after_credit),
                              credit_backed, "应纳税额-本期可抵缴（按期次核对）"));
  ledger.lines.push_back(line("剩余预缴结转下期抵减", figure_if(c.paid_prepayment_proven, prepayment_carryforward),
                              true, "2026年第14号公告第二十七条；凭证及项目分别登记"));
  ledger.lines.push_back(line("当期分包款超额扣除结转下期预缴",
                              figure_if(c.prepayment_computable, negative_carryforward), c.evidence_complete,
                              "2026年第14号公告第五条；负数结转下期继续扣除"));
  return out;
}

}  // namespace planner
