// The value trees of edge records as a saved plan stores them (the compact
// dump, keys sorted), byte for byte, and the fingerprint of the built-in
// entities that every plan made on them carries. Each tree also reads back
// to the same tree where its numbers are finite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "domain/seeds.h"
#include "planner/plan.h"
#include "planner/request.h"
#include "planner/snapshot_version.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::SubProjectCategory;
using nlohmann::json;
using planner::PlanningObjective;
using planner::SimplifiedTaxBasis;
using testing_support::FailsWith;
using testing_support::IsOk;

// The largest finite double still has a JSON number, printed as 1.7976931348623157e+308, so
// records holding it must read back. It marks the last value before the one below, which has none.
constexpr double kMax = std::numeric_limits<double>::max();
// JSON has no way to write infinity, so the dump shows null in its place. Put into a required
// number, it makes the record unreadable, which is what the cases with reads_back set to false
// expect.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One expected record with its type erased: the tree and the read-back function hide which record
// class it came from, so requests, ledgers and plans can share one vector and one check function.
struct Golden {
  // Goes into the trace of a failed check, so it should be unique within the run; the texts
  // themselves are too long to tell the cases apart at a glance.
  std::string label;
  // Taken from the record when the case is built. The read-back starts from this tree and not from
  // the text, so parsing JSON text is no part of these checks.
  json tree;
  // deserialize, then serialize again
  std::function<common::Result<json>(const json&)> read_back;
  // The complete expected dump, compared as bytes. It serves twice: for the first serialization
  // and, where the record reads back, for the second one.
  std::string text;
  // Only a required number matters here. An optional figure that is not finite is also written as
  // null, but null is its normal absent form, so such a record still reads back and gives the same
  // text.
  bool reads_back = true;  // false: a required number is not finite and is written as null
};

// Builds a case from any record type that has serialize() and a static deserialize() returning a
// result. The record is serialized at once, so the caller may change or drop it afterwards. R is
// used inside the lambda, which captures nothing and therefore holds no reference to the record.
template <class R>
Golden golden(std::string label, const R& record, std::string text, bool reads_back = true) {
  return {std::move(label), record.serialize(),
          [](const json& tree) -> common::Result<json> {
            // Goes through the typed record on purpose: a member that serialize writes but
            // deserialize forgets falls back to its default here, and the second dump then differs
            // from the text whenever the case gave that member another value.
            auto back = R::deserialize(tree);
            // The failure is handed on unchanged, since check compares its message. The result
            // holds a record while the lambda returns one holding a tree, so the result itself
            // cannot be returned.
            if (!back.ok()) return back.failure();
            return back->serialize();
          },
          std::move(text), reads_back};
}

// [SECTION] Edge records
// The texts list one member a line. DEL and U+FFFD (the replacement of
// invalid UTF-8) are written as byte escapes so that they show.

planner::SubProjectInput package(const char* id, SubProjectCategory category, double gross) {
  // The id doubles as the name, so a special character passed as id shows up in two members of the
  // text. The preferred codes and the deduction flag are left at their defaults, an empty list and
  // false, unless a caller sets them afterwards.
  planner::SubProjectInput p;
  p.id = id;
  p.name = id;
  p.category = category;
  p.total_amount_gross = gross;
  p.internal_ratio = 0.6;
  p.max_single_entity_share = 1.0;
  return p;
}

// Category, role and gross amount are the only things that vary; the rest is fixed so that the
// expected texts differ in few lines. Members not set here, such as vat_amount and the capacities,
// appear as 0.0 although a rate and an amount are present, which shows that serializing derives
// nothing.
planner::EntityAllocationItem allocation(SubProjectCategory category, BusinessRole role, double gross) {
  planner::EntityAllocationItem a;
  a.sub_project_id = "S1";
  a.sub_project_name = "主体";
  a.category = category;
  a.entity_code = "X01";
  a.entity_name = "甲";
  a.entity_role = role;
  a.restructure_role = "集中往来主体";
  a.allocated_gross = gross;
  // Keep this as a single division. The quotient is not exact, and its last printed digit is part
  // of the texts: 300000 gives 275229.3577981651. An equivalent formula that rounds differently
  // could change that digit.
  a.allocated_net = gross / 1.09;
  a.share_in_internal = 0.5;
  a.invoice_vat_rate = 0.09;
  a.match_score = 0.875;
  a.rationale = "理由";
  return a;
}

// Requests from empty to full, then with numbers JSON cannot hold, then with awkward characters,
// and last the evidence record on its own. Between them the cases write the four objectives and
// the four bases for the simplified method that appear in this test.
std::vector<Golden> request_goldens() {
  std::vector<Golden> cases;
  // Pins the form of an untouched request. Absent optional values are written as null and not left
  // out, empty lists as [], and choices by name. A member added to the request has to be added to
  // each request text at its alphabetical place.
  cases.push_back(golden("request_default", planner::NewProjectPlanRequest{},
                         R"({"contract_gross_amount":0.0,)"
                         R"("exclude_non_independent_branch":false,)"
                         R"("is_cross_region":false,)"
                         R"("main_contractor_code":"",)"
                         R"("main_vat_rate":0.0,)"
                         R"("objective":"balanced",)"
                         R"("prioritize_hub_entities":false,)"
                         R"("project_code":"",)"
                         R"("project_name":"",)"
                         R"("sub_projects":[],)"
                         R"("tax_evidence":{"amount_evidence_confirmed":false,)"
                         R"("contract_signed_date":null,)"
                         R"("manually_confirmed":false,)"
                         R"("period_gross_receipts":null,)"
                         R"("pre2026_already_applied_simplified":false,)"
                         R"("prepayment_paid_gross":null,)"
                         R"("prepayment_voucher_ref":null,)"
                         R"("qualification_evidence_ref":null,)"
                         R"("qualifying_subcontract_paid_gross":null,)"
                         R"("simplified_basis":"none",)"
                         R"("subcontract_evidence_ref":null,)"
                         R"("tax_period":null}})"));

  // Fills the request and its evidence completely and gives every package amount a different
  // extreme, so that number formatting and member coverage are tested together. A member dropped
  // on reading would come back as its default and change the text.
  planner::NewProjectPlanRequest every_category;
  every_category.project_name = "滨江综合管廊";
  every_category.project_code = "QORV-2026-101";
  every_category.main_contractor_code = "A06";
  // Fifteen digits before the point is the longest whole number that these texts show in plain
  // form, 999999999999999.0. The 1e15 of package S2 is just one larger and already appears as
  // 1e+15, so the pair marks the change of notation.
  every_category.contract_gross_amount = 999999999999999.0;
  every_category.main_vat_rate = 0.09;
  every_category.is_cross_region = true;
  every_category.objective = PlanningObjective::TaxMin;
  every_category.exclude_non_independent_branch = true;
  every_category.prioritize_hub_entities = true;
  // The four packages carry a half, the first amount in exponent form, the smallest normal double
  // and the largest finite one. The smallest, 2.2250738585072014e-308, needs 17 digits to read
  // back as the same value.
  every_category.sub_projects = {package("S1", SubProjectCategory::Subcontract, 5000000.5),
                                 package("S2", SubProjectCategory::Material, 1e15),
                                 package("S3", SubProjectCategory::Labor, std::numeric_limits<double>::min()),
                                 package("S4", SubProjectCategory::Equipment, kMax)};
  // The codes come out in the order given here. Only the keys of objects are sorted in the dump;
  // the order of a list is data and has to survive.
  every_category.sub_projects[0].preferred_entity_codes = {"A01", "A03"};
  // Set on one package only, so that a flag read from the wrong place or stuck at its default
  // shows against the three others.
  every_category.sub_projects[0].prefer_high_deduction_mode = true;
  // The sign of a negative zero must be kept as -0.0. Comparing numbers would not notice its loss,
  // because -0.0 == 0.0 is true; comparing texts does.
  every_category.sub_projects[1].internal_ratio = -0.0;
  // The smallest power of ten shown in plain form, 0.0001. One step further down, the 1e-5 in the
  // full plan below is written as 1e-05.
  every_category.sub_projects[2].max_single_entity_share = 1e-4;
  // A reference into the request, so the assignments below fill its own evidence and not a copy.
  // Every member of the evidence is set, which leaves no null in the text.
  planner::TaxEvidenceInput& full = every_category.tax_evidence;
  full.contract_signed_date = "2026-01-15";
  full.simplified_basis = SimplifiedTaxBasis::LaborOnly;
  full.qualification_evidence_ref = "QE-1";
  full.manually_confirmed = true;
  full.pre2026_already_applied_simplified = true;
  full.tax_period = "2026-02";
  full.period_gross_receipts = 321000.25;
  // A present zero is not the same as an absent figure: this must be written as 0.0 and not as
  // null, and must still be present after reading back.
  full.qualifying_subcontract_paid_gross = 0.0;
  // The same rule for texts: an empty reference that is present is written as \"\", while an
  // absent one is null. Treating empty as absent would change this line of the text.
  full.subcontract_evidence_ref = "";
  full.amount_evidence_confirmed = true;
  // A small number in exponent form. The exponent is written with at least two digits, so 2.5e-7
  // becomes 2.5e-07.
  full.prepayment_paid_gross = 2.5e-7;
  full.prepayment_voucher_ref = "PV-9";
  // The adjacent literals join into one string without any space or line break between them, as
  // the compact dump requires. Where one package ends and the next begins, the last member of the
  // first and the first member of the second share a line.
  cases.push_back(golden("request_every_category_and_full_evidence", every_category,
                         R"({"contract_gross_amount":999999999999999.0,)"
                         R"("exclude_non_independent_branch":true,)"
                         R"("is_cross_region":true,)"
                         R"("main_contractor_code":"A06",)"
                         R"("main_vat_rate":0.09,)"
                         R"("objective":"tax_min",)"
                         R"("prioritize_hub_entities":true,)"
                         R"("project_code":"QORV-2026-101",)"
                         R"("project_name":"滨江综合管廊",)"
                         R"("sub_projects":[{"category":"subcontract",)"
                         R"("id":"S1",)"
                         R"("internal_ratio":0.6,)"
                         R"("max_single_entity_share":1.0,)"
                         R"("name":"S1",)"
                         R"("prefer_high_deduction_mode":true,)"
                         R"("preferred_entity_codes":["A01",)"
                         R"("A03"],)"
                         R"("total_amount_gross":5000000.5},{"category":"material",)"
                         R"("id":"S2",)"
                         R"("internal_ratio":-0.0,)"
                         R"("max_single_entity_share":1.0,)"
                         R"("name":"S2",)"
                         R"("prefer_high_deduction_mode":false,)"
                         R"("preferred_entity_codes":[],)"
                         R"("total_amount_gross":1e+15},{"category":"labor",)"
                         R"("id":"S3",)"
                         R"("internal_ratio":0.6,)"
                         R"("max_single_entity_share":0.0001,)"
                         R"("name":"S3",)"
                         R"("prefer_high_deduction_mode":false,)"
                         R"("preferred_entity_codes":[],)"
                         R"("total_amount_gross":2.2250738585072014e-308},{"category":"equipment",)"
                         R"("id":"S4",)"
                         R"("internal_ratio":0.6,)"
                         R"("max_single_entity_share":1.0,)"
                         R"("name":"S4",)"
                         R"("prefer_high_deduction_mode":false,)"
                         R"("preferred_entity_codes":[],)"
                         R"("total_amount_gross":1.7976931348623157e+308}],)"
                         R"("tax_evidence":{"amount_evidence_confirmed":true,)"
                         R"("contract_signed_date":"2026-01-15",)"
                         R"("manually_confirmed":true,)"
                         R"("period_gross_receipts":321000.25,)"
                         R"("pre2026_already_applied_simplified":true,)"
                         R"("prepayment_paid_gross":2.5e-07,)"
                         R"("prepayment_voucher_ref":"PV-9",)"
                         R"("qualification_evidence_ref":"QE-1",)"
                         R"("qualifying_subcontract_paid_gross":0.0,)"
                         R"("simplified_basis":"labor_only",)"
                         R"("subcontract_evidence_ref":"",)"
                         R"("tax_period":"2026-02"}})"));

  // Two numbers that are not finite, one required and one optional, to show that both are written
  // as null but only the first one stops the record from being read back.
  planner::NewProjectPlanRequest not_finite;
  not_finite.objective = PlanningObjective::ProfitMax;
  // The contract amount is a required number, so the null written for it cannot be read as a
  // value. This member alone is the reason the case is built with reads_back set to false.
  not_finite.contract_gross_amount = kInf;
  not_finite.tax_evidence.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
  // This figure is optional: its null reads back as absent and would cause no failure by itself.
  // The distinction between \"not a number\" and \"not given\" is gone once the record is written.
  not_finite.tax_evidence.period_gross_receipts = std::nan("");
  // The final argument false makes check expect the error about null where a number is needed, in
  // place of a second dump. The text is still compared in full, so the form of an unreadable
  // record is pinned as well.
  cases.push_back(golden("request_not_finite", not_finite,
                         R"({"contract_gross_amount":null,)"
                         R"("exclude_non_independent_branch":false,)"
                         R"("is_cross_region":false,)"
                         R"("main_contractor_code":"",)"
                         R"("main_vat_rate":0.0,)"
                         R"("objective":"profit_max",)"
                         R"("prioritize_hub_entities":false,)"
                         R"("project_code":"",)"
                         R"("project_name":"",)"
                         R"("sub_projects":[],)"
                         R"("tax_evidence":{"amount_evidence_confirmed":false,)"
                         R"("contract_signed_date":null,)"
                         R"("manually_confirmed":false,)"
                         R"("period_gross_receipts":null,)"
                         R"("pre2026_already_applied_simplified":false,)"
                         R"("prepayment_paid_gross":null,)"
                         R"("prepayment_voucher_ref":null,)"
                         R"("qualification_evidence_ref":null,)"
                         R"("qualifying_subcontract_paid_gross":null,)"
                         R"("simplified_basis":"owner_supplied",)"
                         R"("subcontract_evidence_ref":null,)"
                         R"("tax_period":null}})",
                         false));

  // Strings that need care in JSON: quotes, backslashes, control characters, text outside ASCII
  // and bytes that are not valid UTF-8. They are spread over plain members, list elements and
  // optional members, since each of these is written from its own place in the record.
  planner::NewProjectPlanRequest texts;
  texts.project_name = "滨江\"综合\"管廊\\一期\n";
  // The byte ff occurs in no valid UTF-8 text. The dump puts U+FFFD in its place and goes on, so a
  // bad byte in a project code does not keep the plan from being written. The space after it also
  // ends the hex escape in the source.
  texts.project_code = "bad \xff code";
  texts.main_contractor_code = std::string("\0\x1f", 2);
  texts.objective = PlanningObjective::RiskConcentration;
  // The tab ends up in both id and name, since package uses its first argument for the two. It is
  // written as the short escape \\t.
  texts.sub_projects = {package("包\t1", SubProjectCategory::Labor, 1.0)};
  // The last code ends after two bytes of a three-byte character. The expected text has one U+FFFD
  // for the cut sequence as a whole, not one for each leftover byte, and the closing quote after
  // it is kept.
  texts.sub_projects[0].preferred_entity_codes = {"C\"1", "中文", "cut \xe4\xb8"};
  texts.tax_evidence.simplified_basis = SimplifiedTaxBasis::Pre2026Transition;
  // DEL is a control character, but JSON does not require it to be escaped, and the dump passes it
  // through as the single byte 7f.
  texts.tax_evidence.qualification_evidence_ref = "凭证/2025\x7f";
  // The bytes ef bf bd and 7f sit in ordinary literals between the raw ones, because a raw string
  // would keep the backslash sequences as typed. Reading back succeeds: the replaced characters
  // are valid by the second dump or are replaced again in the same way, so the text stays the
  // same.
  cases.push_back(golden("request_texts_with_escapes_and_non_ascii", texts,
                         R"({"contract_gross_amount":0.0,)"
                         R"("exclude_non_independent_branch":false,)"
                         R"("is_cross_region":false,)"
                         R"("main_contractor_code":"\u0000\u001f",)"
                         R"("main_vat_rate":0.0,)"
                         R"("objective":"risk_concentration",)"
                         R"("prioritize_hub_entities":false,)"
                         R"("project_code":"bad )"
                         "\xef\xbf\xbd"
                         R"( code",)"
                         R"("project_name":"滨江\"综合\"管廊\\一期\n",)"
                         R"("sub_projects":[{"category":"labor",)"
                         R"("id":"包\t1",)"
                         R"("internal_ratio":0.6,)"
                         R"("max_single_entity_share":1.0,)"
                         R"("name":"包\t1",)"
                         R"("prefer_high_deduction_mode":false,)"
                         R"("preferred_entity_codes":["C\"1",)"
                         R"("中文",)"
                         R"("cut )"
                         "\xef\xbf\xbd"
                         R"("],)"
                         R"("total_amount_gross":1.0}],)"
                         R"("tax_evidence":{"amount_evidence_confirmed":false,)"
                         R"("contract_signed_date":null,)"
                         R"("manually_confirmed":false,)"
                         R"("period_gross_receipts":null,)"
                         R"("pre2026_already_applied_simplified":false,)"
                         R"("prepayment_paid_gross":null,)"
                         R"("prepayment_voucher_ref":null,)"
                         R"("qualification_evidence_ref":"凭证/2025)"
                         "\x7f"
                         R"(",)"
                         R"("qualifying_subcontract_paid_gross":null,)"
                         R"("simplified_basis":"pre2026_transition",)"
                         R"("subcontract_evidence_ref":null,)"
                         R"("tax_period":null}})"));

  // The evidence record written by itself and not inside a request. Its text has the same members
  // as the nested object in the request texts and ends with one brace where those end with two.
  // The two members set here show that a choice and a flag can be given while every optional value
  // stays absent.
  planner::TaxEvidenceInput only_required;
  only_required.simplified_basis = SimplifiedTaxBasis::OwnerSupplied;
  only_required.amount_evidence_confirmed = true;
  cases.push_back(golden("evidence_without_optional_values", only_required,
                         R"({"amount_evidence_confirmed":true,)"
                         R"("contract_signed_date":null,)"
                         R"("manually_confirmed":false,)"
                         R"("period_gross_receipts":null,)"
                         R"("pre2026_already_applied_simplified":false,)"
                         R"("prepayment_paid_gross":null,)"
                         R"("prepayment_voucher_ref":null,)"
                         R"("qualification_evidence_ref":null,)"
                         R"("qualifying_subcontract_paid_gross":null,)"
                         R"("simplified_basis":"owner_supplied",)"
                         R"("subcontract_evidence_ref":null,)"
                         R"("tax_period":null})"));
  return cases;
}

// The smaller records that a finished plan is made of, each tested alone. A fault in one of them
// shows here under its own label, where in the full plan it would be one difference in a very long
// text.
std::vector<Golden> detail_goldens() {
  std::vector<Golden> cases;
  // The members are filled by position: label, regulatory amount, simulated amount, evidence. The
  // empty braces leave both amounts absent, which gives null. Swapping the two amounts in the
  // struct would still compile here, and this case would not notice, since both are null; the next
  // one would.
  cases.push_back(golden("ledger_line_absent_figures", planner::TaxLedgerLine{"预缴", {}, {}, ""},
                         R"({"evidence":"",)"
                         R"("label":"预缴",)"
                         R"("regulatory_amount":null,)"
                         R"("simulated_amount":null})"));
  // Different values in the two amounts tell them apart: the negative zero has to appear as the
  // regulatory amount and the lowest finite double as the simulated one. The evidence text checks
  // that a carriage return and a line feed each keep their own escape.
  cases.push_back(golden("ledger_line_figures", planner::TaxLedgerLine{"l", -0.0, -kMax, "依据\r\n"},
                         R"({"evidence":"依据\r\n",)"
                         R"("label":"l",)"
                         R"("regulatory_amount":-0.0,)"
                         R"("simulated_amount":-1.7976931348623157e+308})"));
  // In an untouched ledger every figure is null and not 0.0, so a reader can tell a figure that
  // was not worked out from one that came to zero. Texts are empty, the list is [] and the ledger
  // is not ready for filing.
  cases.push_back(golden("ledger_default", planner::TaxEvidenceLedger{},
                         R"({"actual_prepayment_paid":null,)"
                         R"("calculated_prepayment":null,)"
                         R"("entity_snapshot_version":"",)"
                         R"("filing_ready":false,)"
                         R"("lines":[],)"
                         R"("negative_subcontract_deduction_carryforward":null,)"
                         R"("policy_source":"",)"
                         R"("prepayment_carryforward":null,)"
                         R"("prepayment_credit_applied":null,)"
                         R"("prepayment_rate":null,)"
                         R"("tax_method_status":"",)"
                         R"("vat_after_prepayment_credit":null})"));

  // Every member set, with a different number form in each figure, so that two figures exchanged
  // on writing or reading cannot give the expected text by chance. The figures do not have to fit
  // together: the record stores them and checks no relation between them.
  planner::TaxEvidenceLedger ledger;
  ledger.tax_method_status = "一般计税";
  ledger.policy_source = "财税〔2016〕36号";
  // Carried as plain text: the same bytes come out in the dump, and nothing in the ledger computes
  // or checks them.
  ledger.entity_snapshot_version = "InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0";
  ledger.filing_ready = true;
  ledger.prepayment_rate = 0.02;
  ledger.calculated_prepayment = 1234.56;
  // A payment of zero that was stated, to be kept apart from the null of a payment that is not
  // known.
  ledger.actual_prepayment_paid = 0.0;
  // A whole number far beyond the plain form. It is written as 1e+21, with a plus sign and without
  // a decimal point, and still reads back as a double.
  ledger.prepayment_credit_applied = 1e21;
  // A present optional figure that is not a number. It is written as null and comes back as
  // absent, and absent is written as null again, so the second dump equals the first and the case
  // keeps its default of reading back.
  ledger.prepayment_carryforward = std::nan("");
  // The smallest positive double. One digit, 5e-324, is enough to identify it, which shows that
  // the dump writes the shortest digits that read back to the same value and not a fixed number of
  // them.
  ledger.vat_after_prepayment_credit = std::numeric_limits<double>::denorm_min();
  ledger.negative_subcontract_deduction_carryforward = -1.5;
  // The two lines have opposite amounts absent, so an exchange of the columns would show. The sum
  // 0.1 + 0.2 is not the double nearest to 0.3 and must keep all its digits, 0.30000000000000004;
  // shortened to 0.3 it would read back as a different number.
  ledger.lines = {{"预缴", std::nullopt, 1234.56, "依据"}, {"差额", 0.1 + 0.2, std::nullopt, ""}};
  // The order of the ledger lines is kept as filled in, while the members within each line are
  // sorted, so evidence comes before label in the text although the struct starts with the label.
  cases.push_back(golden("ledger_every_figure", ledger,
                         R"({"actual_prepayment_paid":0.0,)"
                         R"("calculated_prepayment":1234.56,)"
                         R"("entity_snapshot_version":"InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0",)"
                         R"("filing_ready":true,)"
                         R"("lines":[{"evidence":"依据",)"
                         R"("label":"预缴",)"
                         R"("regulatory_amount":null,)"
                         R"("simulated_amount":1234.56},{"evidence":"",)"
                         R"("label":"差额",)"
                         R"("regulatory_amount":0.30000000000000004,)"
                         R"("simulated_amount":null}],)"
                         R"("negative_subcontract_deduction_carryforward":-1.5,)"
                         R"("policy_source":"财税〔2016〕36号",)"
                         R"("prepayment_carryforward":null,)"
                         R"("prepayment_credit_applied":1e+21,)"
                         R"("prepayment_rate":0.02,)"
                         R"("tax_method_status":"一般计税",)"
                         R"("vat_after_prepayment_credit":5e-324})"));

  // Filled by position as code, name and amount. One third prints as 0.3333333333333333, sixteen
  // digits, which already identifies the double. The quote inside the code checks that short
  // identifiers are escaped like any other text.
  cases.push_back(golden("carryover_snapshot", planner::EntityCarryoverSnapshot{"A\"01", "甲公司", 1.0 / 3},
                         R"({"carryover_gross":0.3333333333333333,)"
                         R"("code":"A\"01",)"
                         R"("name":"甲公司"})"));

  // The roles, the counts and the texts below are matched by index: entry i of each belongs to
  // case i. Inserting a case means changing all three, the loop bound and the conditions in the
  // loop that name an index.
  const BusinessRole roles[] = {BusinessRole::A, BusinessRole::B, BusinessRole::C, BusinessRole::D};
  // The last count is the largest unsigned 64-bit value, 18446744073709551615. It does not fit a
  // signed 64-bit integer, and a double could not hold it exactly, so the case fails if the count
  // passes through either of them on the way out or back.
  const std::uint64_t counts[] = {0, 1, 2, std::numeric_limits<std::uint64_t>::max()};
  // Apart from the margin of the last entry, the texts differ only in added amount, code, role,
  // main contractor flag and count. The other members repeat on purpose, so a change to the
  // summary has to be made in all four.
  const char* const impact_texts[] = {R"({"added_gross_amount":0.0,)"
                                      R"("added_input_vat":0.0,)"
                                      R"("added_net_revenue":0.0,)"
                                      R"("added_output_vat":0.0,)"
                                      R"("capacity_limit":0.0,)"
                                      R"("capacity_utilization_after":0.523951,)"
                                      R"("carryover_utilized":0.0,)"
                                      R"("entity_code":"A01",)"
                                      R"("entity_name":"公司",)"
                                      R"("is_main_contractor":true,)"
                                      R"("net_position":-26639253.0,)"
                                      R"("net_vat_payable":0.0,)"
                                      R"("other_taxes_payable":0.0,)"
                                      R"("projected_entity_margin":12.5,)"
                                      R"("restructure_role":"单一往来",)"
                                      R"("revenue_after":0.0,)"
                                      R"("revenue_before":0.0,)"
                                      R"("role":"A",)"
                                      R"("sub_project_count":0})",
                                      R"({"added_gross_amount":300000.0,)"
                                      R"("added_input_vat":0.0,)"
                                      R"("added_net_revenue":0.0,)"
                                      R"("added_output_vat":0.0,)"
                                      R"("capacity_limit":0.0,)"
                                      R"("capacity_utilization_after":0.523951,)"
                                      R"("carryover_utilized":0.0,)"
                                      R"("entity_code":"B01",)"
                                      R"("entity_name":"公司",)"
                                      R"("is_main_contractor":false,)"
                                      R"("net_position":-26639253.0,)"
                                      R"("net_vat_payable":0.0,)"
                                      R"("other_taxes_payable":0.0,)"
                                      R"("projected_entity_margin":12.5,)"
                                      R"("restructure_role":"单一往来",)"
                                      R"("revenue_after":0.0,)"
                                      R"("revenue_before":0.0,)"
                                      R"("role":"B",)"
                                      R"("sub_project_count":1})",
                                      R"({"added_gross_amount":600000.0,)"
                                      R"("added_input_vat":0.0,)"
                                      R"("added_net_revenue":0.0,)"
                                      R"("added_output_vat":0.0,)"
                                      R"("capacity_limit":0.0,)"
                                      R"("capacity_utilization_after":0.523951,)"
                                      R"("carryover_utilized":0.0,)"
                                      R"("entity_code":"C01",)"
                                      R"("entity_name":"公司",)"
                                      R"("is_main_contractor":false,)"
                                      R"("net_position":-26639253.0,)"
                                      R"("net_vat_payable":0.0,)"
                                      R"("other_taxes_payable":0.0,)"
                                      R"("projected_entity_margin":12.5,)"
                                      R"("restructure_role":"单一往来",)"
                                      R"("revenue_after":0.0,)"
                                      R"("revenue_before":0.0,)"
                                      R"("role":"C",)"
                                      R"("sub_project_count":2})",
                                      R"({"added_gross_amount":900000.0,)"
                                      R"("added_input_vat":0.0,)"
                                      R"("added_net_revenue":0.0,)"
                                      R"("added_output_vat":0.0,)"
                                      R"("capacity_limit":0.0,)"
                                      R"("capacity_utilization_after":0.523951,)"
                                      R"("carryover_utilized":0.0,)"
                                      R"("entity_code":"D01",)"
                                      R"("entity_name":"公司",)"
                                      R"("is_main_contractor":false,)"
                                      R"("net_position":-26639253.0,)"
                                      R"("net_vat_payable":0.0,)"
                                      R"("other_taxes_payable":0.0,)"
                                      R"("projected_entity_margin":null,)"
                                      R"("restructure_role":"单一往来",)"
                                      R"("revenue_after":0.0,)"
                                      R"("revenue_before":0.0,)"
                                      R"("role":"D",)"
                                      R"("sub_project_count":18446744073709551615})"};
  // One impact summary for each role. The members not assigned in the loop stay at zero and are
  // listed in the texts as 0.0, which also proves that zero figures are not left out.
  for (int i = 0; i < 4; ++i) {
    planner::EntityImpactSummary impact;
    // Role name and number form the code, so role A gives A01 and role D gives D01. The same code
    // goes into the label of the case, which tells the four apart in a failure message.
    impact.entity_code = std::string(domain::business_role_name(roles[i])) + "01";
    impact.entity_name = "公司";
    impact.role = roles[i];
    impact.restructure_role = "单一往来";
    // True for the first case only, so both values of the flag are written at least once.
    impact.is_main_contractor = i == 0;
    impact.sub_project_count = counts[i];
    // Gives 0, 300000, 600000 and 900000. The products are exact, so the texts need no long
    // fractions.
    impact.added_gross_amount = 300000.0 * i;
    impact.capacity_utilization_after = 0.523951;
    // A negative whole amount keeps the .0 that marks it as a floating-point number, so it is not
    // read back as an integer type.
    impact.net_position = -26639253.0;
    // The margin is a required number, so an infinite one is written as null and the record can no
    // longer be read. Only the last case has it, and the condition in the call below must name the
    // same index.
    impact.projected_entity_margin = i == 3 ? kInf : 12.5;
    cases.push_back(golden("impact_role_" + impact.entity_code, impact, impact_texts[i], i != 3));
  }

  // Order matters: the objective at index i has its text at index i in the array below.
  const PlanningObjective objectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                          PlanningObjective::ProfitMax, PlanningObjective::RiskConcentration};
  // The label and the objective are separate members: the objective is written in its lower-case
  // form, such as tax_min, while the label is whatever text the row was given.
  const char* const scenario_texts[] = {R"({"effective_tax_rate":0.0123,)"
                                        R"("is_feasible":true,)"
                                        R"("l2_external_real_cost":0.0,)"
                                        R"("l2_projected_group_margin":0.0,)"
                                        R"("l2_total_group_tax_cash":0.0,)"
                                        R"("objective":"balanced",)"
                                        R"("objective_label":"Balanced",)"
                                        R"("overall_internal_ratio":0.6,)"
                                        R"("overall_score":81.25,)"
                                        R"("total_carryover_digested":0.0,)"
                                        R"("total_internal_gross":0.0,)"
                                        R"("unallocated_internal_gross":0.0})",
                                        R"({"effective_tax_rate":0.0123,)"
                                        R"("is_feasible":false,)"
                                        R"("l2_external_real_cost":0.0,)"
                                        R"("l2_projected_group_margin":0.0,)"
                                        R"("l2_total_group_tax_cash":0.0,)"
                                        R"("objective":"tax_min",)"
                                        R"("objective_label":"TaxMin",)"
                                        R"("overall_internal_ratio":0.6,)"
                                        R"("overall_score":82.25,)"
                                        R"("total_carryover_digested":0.0,)"
                                        R"("total_internal_gross":0.0,)"
                                        R"("unallocated_internal_gross":3.0})",
                                        R"({"effective_tax_rate":0.0123,)"
                                        R"("is_feasible":true,)"
                                        R"("l2_external_real_cost":0.0,)"
                                        R"("l2_projected_group_margin":0.0,)"
                                        R"("l2_total_group_tax_cash":0.0,)"
                                        R"("objective":"profit_max",)"
                                        R"("objective_label":"ProfitMax",)"
                                        R"("overall_internal_ratio":0.6,)"
                                        R"("overall_score":83.25,)"
                                        R"("total_carryover_digested":0.0,)"
                                        R"("total_internal_gross":0.0,)"
                                        R"("unallocated_internal_gross":6.0})",
                                        R"({"effective_tax_rate":0.0123,)"
                                        R"("is_feasible":false,)"
                                        R"("l2_external_real_cost":0.0,)"
                                        R"("l2_projected_group_margin":0.0,)"
                                        R"("l2_total_group_tax_cash":0.0,)"
                                        R"("objective":"risk_concentration",)"
                                        R"("objective_label":"RiskConcentration",)"
                                        R"("overall_internal_ratio":0.6,)"
                                        R"("overall_score":84.25,)"
                                        R"("total_carryover_digested":0.0,)"
                                        R"("total_internal_gross":0.0,)"
                                        R"("unallocated_internal_gross":9.0})"};
  // Each row takes its varying values from the index, so a text can be checked by hand: row 2 is
  // feasible, has 6.0 unallocated and scores 83.25.
  for (int i = 0; i < 4; ++i) {
    planner::ScenarioComparisonRow row;
    row.objective = objectives[i];
    // The debug name fills the label here just to have a different text in each row. Elsewhere in
    // this test the label is a Chinese phrase, and the record accepts both, because it does not
    // derive the label from the objective.
    row.objective_label = planner::objective_debug_name(objectives[i]);
    // Alternates between true and false. Together with the next line it gives a feasible row with
    // an unallocated amount, a combination the record stores without objecting.
    row.is_feasible = i % 2 == 0;
    row.unallocated_internal_gross = 3.0 * i;
    row.overall_internal_ratio = 0.6;
    row.effective_tax_rate = 0.0123;
    // A quarter and a small whole number are exact in binary, so the scores print as short as they
    // look: 81.25, 82.25, 83.25 and 84.25.
    row.overall_score = 81.25 + i;
    // Uses the name as written in JSON, so the label of a failing case matches the objective seen
    // in its text.
    cases.push_back(
        golden(std::string("scenario_") + planner::objective_json_name(objectives[i]), row, scenario_texts[i]));
  }
  return cases;
}

// Works from the inside out: single allocations, then the summary of a package holding
// allocations, then a plan holding that summary. A difference in an inner record therefore shows
// first in its own short case and again in the longer ones.
std::vector<Golden> plan_goldens() {
  std::vector<Golden> cases;
  // Categories, roles and texts run in parallel by index: subcontract goes with A, material with
  // B, labor with C and equipment with D. The record itself does not enforce this pairing; it
  // writes category and role as two separate members.
  const SubProjectCategory categories[] = {SubProjectCategory::Subcontract, SubProjectCategory::Material,
                                           SubProjectCategory::Labor, SubProjectCategory::Equipment};
  const BusinessRole roles[] = {BusinessRole::A, BusinessRole::B, BusinessRole::C, BusinessRole::D};
  // The four texts differ in category, role, gross and net amount only. Everything else comes from
  // the allocation helper, so a change to a fixed value there has to be repeated in each of them
  // and in the two larger texts further down.
  const char* const allocation_texts[] = {R"({"allocated_gross":100000.0,)"
                                          R"("allocated_net":91743.11926605504,)"
                                          R"("capacity_after":0.0,)"
                                          R"("capacity_before":0.0,)"
                                          R"("category":"subcontract",)"
                                          R"("entity_code":"X01",)"
                                          R"("entity_name":"甲",)"
                                          R"("entity_role":"A",)"
                                          R"("estimated_external_cost":0.0,)"
                                          R"("estimated_upstream_input_vat":0.0,)"
                                          R"("invoice_vat_rate":0.09,)"
                                          R"("match_score":0.875,)"
                                          R"("net_vat_payable":0.0,)"
                                          R"("rationale":"理由",)"
                                          R"("restructure_role":"集中往来主体",)"
                                          R"("share_in_internal":0.5,)"
                                          R"("stamp_duty":0.0,)"
                                          R"("sub_project_id":"S1",)"
                                          R"("sub_project_name":"主体",)"
                                          R"("surtax_payable":0.0,)"
                                          R"("utilized_credit_carryover":0.0,)"
                                          R"("vat_amount":0.0})",
                                          R"({"allocated_gross":200000.0,)"
                                          R"("allocated_net":183486.2385321101,)"
                                          R"("capacity_after":0.0,)"
                                          R"("capacity_before":0.0,)"
                                          R"("category":"material",)"
                                          R"("entity_code":"X01",)"
                                          R"("entity_name":"甲",)"
                                          R"("entity_role":"B",)"
                                          R"("estimated_external_cost":0.0,)"
                                          R"("estimated_upstream_input_vat":0.0,)"
                                          R"("invoice_vat_rate":0.09,)"
                                          R"("match_score":0.875,)"
                                          R"("net_vat_payable":0.0,)"
                                          R"("rationale":"理由",)"
                                          R"("restructure_role":"集中往来主体",)"
                                          R"("share_in_internal":0.5,)"
                                          R"("stamp_duty":0.0,)"
                                          R"("sub_project_id":"S1",)"
                                          R"("sub_project_name":"主体",)"
                                          R"("surtax_payable":0.0,)"
                                          R"("utilized_credit_carryover":0.0,)"
                                          R"("vat_amount":0.0})",
                                          R"({"allocated_gross":300000.0,)"
                                          R"("allocated_net":275229.3577981651,)"
                                          R"("capacity_after":0.0,)"
                                          R"("capacity_before":0.0,)"
                                          R"("category":"labor",)"
                                          R"("entity_code":"X01",)"
                                          R"("entity_name":"甲",)"
                                          R"("entity_role":"C",)"
                                          R"("estimated_external_cost":0.0,)"
                                          R"("estimated_upstream_input_vat":0.0,)"
                                          R"("invoice_vat_rate":0.09,)"
                                          R"("match_score":0.875,)"
                                          R"("net_vat_payable":0.0,)"
                                          R"("rationale":"理由",)"
                                          R"("restructure_role":"集中往来主体",)"
                                          R"("share_in_internal":0.5,)"
                                          R"("stamp_duty":0.0,)"
                                          R"("sub_project_id":"S1",)"
                                          R"("sub_project_name":"主体",)"
                                          R"("surtax_payable":0.0,)"
                                          R"("utilized_credit_carryover":0.0,)"
                                          R"("vat_amount":0.0})",
                                          R"({"allocated_gross":400000.0,)"
                                          R"("allocated_net":366972.4770642202,)"
                                          R"("capacity_after":0.0,)"
                                          R"("capacity_before":0.0,)"
                                          R"("category":"equipment",)"
                                          R"("entity_code":"X01",)"
                                          R"("entity_name":"甲",)"
                                          R"("entity_role":"D",)"
                                          R"("estimated_external_cost":0.0,)"
                                          R"("estimated_upstream_input_vat":0.0,)"
                                          R"("invoice_vat_rate":0.09,)"
                                          R"("match_score":0.875,)"
                                          R"("net_vat_payable":0.0,)"
                                          R"("rationale":"理由",)"
                                          R"("restructure_role":"集中往来主体",)"
                                          R"("share_in_internal":0.5,)"
                                          R"("stamp_duty":0.0,)"
                                          R"("sub_project_id":"S1",)"
                                          R"("sub_project_name":"主体",)"
                                          R"("surtax_payable":0.0,)"
                                          R"("utilized_credit_carryover":0.0,)"
                                          R"("vat_amount":0.0})"};
  // The factor i + 1 avoids a zero amount in the first case. The amounts run from 100000 to
  // 400000, and the net amount of each is the gross divided by 1.09, such as 366972.4770642202 for
  // the last one.
  for (int i = 0; i < 4; ++i) {
    const planner::EntityAllocationItem a = allocation(categories[i], roles[i], 100000.0 * (i + 1));
    cases.push_back(
        golden(std::string("allocation_") + domain::sub_project_category_name(categories[i]), a, allocation_texts[i]));
  }

  // An untouched summary is marked as not feasible, and its category is written as subcontract,
  // because a choice always has some value and no null form. Its label is nevertheless empty: it
  // is not filled in from the category.
  cases.push_back(golden("summary_default", planner::SubProjectPlanSummary{},
                         R"({"allocations":[],)"
                         R"("assigned_entity_count":0,)"
                         R"("category":"subcontract",)"
                         R"("category_label":"",)"
                         R"("external_gross_amount":0.0,)"
                         R"("external_input_vat_for_main":0.0,)"
                         R"("internal_gross_amount":0.0,)"
                         R"("internal_input_vat_for_main":0.0,)"
                         R"("internal_ratio":0.0,)"
                         R"("is_feasible":false,)"
                         R"("planned_internal_gross_amount":0.0,)"
                         R"("sub_project_id":"",)"
                         R"("sub_project_name":"",)"
                         R"("total_amount_gross":0.0,)"
                         R"("unallocated_internal_gross_amount":0.0})"));
  // Used twice: tested alone just below and then copied into the full plan. A change here has to
  // be made in both expected texts.
  planner::SubProjectPlanSummary summary;
  summary.sub_project_id = "S1";
  summary.sub_project_name = "劳务";
  summary.category = SubProjectCategory::Labor;
  // The label ends with a closing parenthesis, and in the dump a quote follows it directly. That
  // pair would end a plain raw string too early, so the expected texts use the delimiter j for
  // this one line.
  summary.category_label = "建筑施工劳务分包 (C类)";
  summary.total_amount_gross = 1000000.0;
  summary.internal_ratio = 0.6;
  // Chosen to fit together: 0.6 of 1,000,000 is 600,000, which equals the planned amount and
  // leaves the unallocated amount at 0.0. The record does not compute any of this, so the
  // agreement has to be kept by hand.
  summary.internal_gross_amount = 600000.0;
  summary.planned_internal_gross_amount = 600000.0;
  summary.is_feasible = true;
  // Has 17 significant digits, the most a double can need. Losing the last one on writing would
  // give a neighbouring value after reading back.
  summary.internal_input_vat_for_main = 17475.728155339806;
  // Set to the largest unsigned value although the list below has two entries: the count is a
  // stored member and is not taken from the length of the list.
  summary.assigned_entity_count = std::numeric_limits<std::uint64_t>::max();
  // Two equal allocations for the same entity. The list must keep both, in order, without merging
  // them, and their 300,000 each add up to the internal amount above.
  summary.allocations = {allocation(SubProjectCategory::Labor, BusinessRole::C, 300000.0),
                         allocation(SubProjectCategory::Labor, BusinessRole::C, 300000.0)};
  // The first text with objects in a list within an object. The brackets close on the line of the
  // last member, so the end of the second allocation and the end of the list appear together as
  // }].
  cases.push_back(golden("summary_with_allocations", summary,
                         R"({"allocations":[{"allocated_gross":300000.0,)"
                         R"("allocated_net":275229.3577981651,)"
                         R"("capacity_after":0.0,)"
                         R"("capacity_before":0.0,)"
                         R"("category":"labor",)"
                         R"("entity_code":"X01",)"
                         R"("entity_name":"甲",)"
                         R"("entity_role":"C",)"
                         R"("estimated_external_cost":0.0,)"
                         R"("estimated_upstream_input_vat":0.0,)"
                         R"("invoice_vat_rate":0.09,)"
                         R"("match_score":0.875,)"
                         R"("net_vat_payable":0.0,)"
                         R"("rationale":"理由",)"
                         R"("restructure_role":"集中往来主体",)"
                         R"("share_in_internal":0.5,)"
                         R"("stamp_duty":0.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"主体",)"
                         R"("surtax_payable":0.0,)"
                         R"("utilized_credit_carryover":0.0,)"
                         R"("vat_amount":0.0},{"allocated_gross":300000.0,)"
                         R"("allocated_net":275229.3577981651,)"
                         R"("capacity_after":0.0,)"
                         R"("capacity_before":0.0,)"
                         R"("category":"labor",)"
                         R"("entity_code":"X01",)"
                         R"("entity_name":"甲",)"
                         R"("entity_role":"C",)"
                         R"("estimated_external_cost":0.0,)"
                         R"("estimated_upstream_input_vat":0.0,)"
                         R"("invoice_vat_rate":0.09,)"
                         R"("match_score":0.875,)"
                         R"("net_vat_payable":0.0,)"
                         R"("rationale":"理由",)"
                         R"("restructure_role":"集中往来主体",)"
                         R"("share_in_internal":0.5,)"
                         R"("stamp_duty":0.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"主体",)"
                         R"("surtax_payable":0.0,)"
                         R"("utilized_credit_carryover":0.0,)"
                         R"("vat_amount":0.0}],)"
                         R"("assigned_entity_count":18446744073709551615,)"
                         R"("category":"labor",)"
                         R"j("category_label":"建筑施工劳务分包 (C类)",)j"
                         R"("external_gross_amount":0.0,)"
                         R"("external_input_vat_for_main":0.0,)"
                         R"("internal_gross_amount":600000.0,)"
                         R"("internal_input_vat_for_main":17475.728155339806,)"
                         R"("internal_ratio":0.6,)"
                         R"("is_feasible":true,)"
                         R"("planned_internal_gross_amount":600000.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"劳务",)"
                         R"("total_amount_gross":1000000.0,)"
                         R"("unallocated_internal_gross_amount":0.0})"));

  // An empty plan still writes its tax ledger in full, as an object with null figures, and not as
  // null. The validation error is optional and is null as long as there is none, while the lists
  // are written as [].
  cases.push_back(golden("plan_default", planner::NewProjectPlanResponse{},
                         R"({"alternative_scenarios":[],)"
                         R"("baseline_all_external_cost_and_tax":0.0,)"
                         R"("compliance_warnings":[],)"
                         R"("contract_gross_amount":0.0,)"
                         R"("contract_net_revenue":0.0,)"
                         R"("effective_group_tax_burden_rate":0.0,)"
                         R"("entity_carryover_snapshot":[],)"
                         R"("entity_impacts":[],)"
                         R"("entity_snapshot_version":"",)"
                         R"("estimated_group_net_savings":0.0,)"
                         R"("is_feasible":false,)"
                         R"("l1_total_contract_volume":0.0,)"
                         R"("l2_projected_group_margin":0.0,)"
                         R"("l2_system_external_real_cost":0.0,)"
                         R"("l2_total_group_tax_cash":0.0,)"
                         R"("main_carryover_utilized":0.0,)"
                         R"("main_contractor_code":"",)"
                         R"("main_contractor_name":"",)"
                         R"("main_input_vat_from_external":0.0,)"
                         R"("main_input_vat_from_internal":0.0,)"
                         R"("main_net_vat_payable":0.0,)"
                         R"("main_output_vat":0.0,)"
                         R"("main_prepayment_vat":0.0,)"
                         R"("objective":"balanced",)"
                         R"("overall_internal_ratio":0.0,)"
                         R"("overall_score":0.0,)"
                         R"("project_code":"",)"
                         R"("project_name":"",)"
                         R"("sub_project_summaries":[],)"
                         R"("tax_ledger":{"actual_prepayment_paid":null,)"
                         R"("calculated_prepayment":null,)"
                         R"("entity_snapshot_version":"",)"
                         R"("filing_ready":false,)"
                         R"("lines":[],)"
                         R"("negative_subcontract_deduction_carryforward":null,)"
                         R"("policy_source":"",)"
                         R"("prepayment_carryforward":null,)"
                         R"("prepayment_credit_applied":null,)"
                         R"("prepayment_rate":null,)"
                         R"("tax_method_status":"",)"
                         R"("vat_after_prepayment_credit":null},)"
                         R"("total_carryover_digested":0.0,)"
                         R"("total_external_allocated_gross":0.0,)"
                         R"("total_internal_allocated_gross":0.0,)"
                         R"("total_subprojects_gross":0.0,)"
                         R"("total_unallocated_internal_gross":0.0,)"
                         R"("validation_error":null})"));

  // Every list of the plan gets at least one entry, and the nested ledger gets one line, so that
  // each kind of inner record is written from inside a plan. Members left alone stay at their
  // defaults and appear in the text as 0.0, false or null.
  planner::NewProjectPlanResponse plan;
  plan.project_name = "项目\"一\"";
  plan.project_code = "P-1";
  plan.objective = PlanningObjective::RiskConcentration;
  plan.main_contractor_code = "A06";
  plan.main_contractor_name = "甲";
  // The three amounts agree: 1,000,000 net and 90,000 of output VAT make 1,090,000 gross. Some of
  // the later totals do not agree with the summary, such as 300,000 internal here against 600,000
  // there, and the record writes both as given.
  plan.contract_gross_amount = 1090000.0;
  plan.contract_net_revenue = 1000000.0;
  plan.main_output_vat = 90000.0;
  plan.total_subprojects_gross = 500000.0;
  plan.total_internal_allocated_gross = 300000.0;
  plan.total_unallocated_internal_gross = 12.34;
  // A present error is written as text. The line break in it is escaped, while the full-width
  // colon stays as raw UTF-8. Nothing ties it to the other members: the plan keeps its figures and
  // lists next to the error.
  plan.validation_error = "校验失败：\n第 1 行";
  plan.overall_internal_ratio = 0.6;
  // The first power of ten below the plain form: 1e-05, where the 1e-4 of the request case above
  // is still written as 0.0001.
  plan.main_prepayment_vat = 1e-5;
  // Only the method and one line are set in the nested ledger. Its own snapshot version stays
  // empty although the plan has one below, which shows that the two are separate members and
  // neither is copied to the other.
  plan.tax_ledger.tax_method_status = "简易计税";
  plan.tax_ledger.lines = {{"预缴", std::nullopt, 1234.56, "依据"}};
  // Filled by position as code, name and amount. The second entry has a zero amount and must stay
  // in the list, since an entity without carryover is not dropped on writing.
  plan.entity_carryover_snapshot = {{"A01", "甲", 1500.0}, {"B01", "乙", 0.0}};
  plan.entity_snapshot_version = "InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0";
  // Checks the sign of zero once more, now on a member of the plan itself; on reading back, the
  // -0.0 has to survive through the plan's own code.
  plan.l2_projected_group_margin = -0.0;
  plan.effective_group_tax_burden_rate = 0.0123;
  plan.overall_score = 81.25;
  // Copies the summary built above, which puts allocations three levels deep: plan, package
  // summary, allocation. The inner text is the same as in the case of the summary alone.
  plan.sub_project_summaries = {summary};
  planner::EntityImpactSummary impact;
  // The entity name is left unset on purpose and appears as an empty string, because required
  // texts have no null form.
  impact.entity_code = "C01";
  impact.role = BusinessRole::C;
  impact.sub_project_count = 2;
  plan.entity_impacts = {impact};
  planner::ScenarioComparisonRow row;
  row.objective = PlanningObjective::TaxMin;
  // A label in Chinese next to the objective tax_min: one is display text, the other the fixed
  // name that is read back into the objective.
  row.objective_label = "税负最低";
  plan.alternative_scenarios = {row};
  // The empty warning in the middle must be kept, so the list still has three entries. The last
  // one ends with the first byte of a two-byte character; with nothing after it, that byte becomes
  // a single U+FFFD.
  plan.compliance_warnings = {"【2026税务证据】", "", "bad \xc3"};
  // The nested records are sorted within themselves and the plan is sorted around them, so
  // tax_ledger stands between the package summaries and the totals. The expected text repeats the
  // summary and allocation texts from above and has to be changed along with them.
  cases.push_back(golden("plan_every_list", plan,
                         R"({"alternative_scenarios":[{"effective_tax_rate":0.0,)"
                         R"("is_feasible":false,)"
                         R"("l2_external_real_cost":0.0,)"
                         R"("l2_projected_group_margin":0.0,)"
                         R"("l2_total_group_tax_cash":0.0,)"
                         R"("objective":"tax_min",)"
                         R"("objective_label":"税负最低",)"
                         R"("overall_internal_ratio":0.0,)"
                         R"("overall_score":0.0,)"
                         R"("total_carryover_digested":0.0,)"
                         R"("total_internal_gross":0.0,)"
                         R"("unallocated_internal_gross":0.0}],)"
                         R"("baseline_all_external_cost_and_tax":0.0,)"
                         R"("compliance_warnings":["【2026税务证据】",)"
                         R"("",)"
                         R"("bad )"
                         "\xef\xbf\xbd"
                         R"("],)"
                         R"("contract_gross_amount":1090000.0,)"
                         R"("contract_net_revenue":1000000.0,)"
                         R"("effective_group_tax_burden_rate":0.0123,)"
                         R"("entity_carryover_snapshot":[{"carryover_gross":1500.0,)"
                         R"("code":"A01",)"
                         R"("name":"甲"},{"carryover_gross":0.0,)"
                         R"("code":"B01",)"
                         R"("name":"乙"}],)"
                         R"("entity_impacts":[{"added_gross_amount":0.0,)"
                         R"("added_input_vat":0.0,)"
                         R"("added_net_revenue":0.0,)"
                         R"("added_output_vat":0.0,)"
                         R"("capacity_limit":0.0,)"
                         R"("capacity_utilization_after":0.0,)"
                         R"("carryover_utilized":0.0,)"
                         R"("entity_code":"C01",)"
                         R"("entity_name":"",)"
                         R"("is_main_contractor":false,)"
                         R"("net_position":0.0,)"
                         R"("net_vat_payable":0.0,)"
                         R"("other_taxes_payable":0.0,)"
                         R"("projected_entity_margin":0.0,)"
                         R"("restructure_role":"",)"
                         R"("revenue_after":0.0,)"
                         R"("revenue_before":0.0,)"
                         R"("role":"C",)"
                         R"("sub_project_count":2}],)"
                         R"("entity_snapshot_version":"InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0",)"
                         R"("estimated_group_net_savings":0.0,)"
                         R"("is_feasible":false,)"
                         R"("l1_total_contract_volume":0.0,)"
                         R"("l2_projected_group_margin":-0.0,)"
                         R"("l2_system_external_real_cost":0.0,)"
                         R"("l2_total_group_tax_cash":0.0,)"
                         R"("main_carryover_utilized":0.0,)"
                         R"("main_contractor_code":"A06",)"
                         R"("main_contractor_name":"甲",)"
                         R"("main_input_vat_from_external":0.0,)"
                         R"("main_input_vat_from_internal":0.0,)"
                         R"("main_net_vat_payable":0.0,)"
                         R"("main_output_vat":90000.0,)"
                         R"("main_prepayment_vat":1e-05,)"
                         R"("objective":"risk_concentration",)"
                         R"("overall_internal_ratio":0.6,)"
                         R"("overall_score":81.25,)"
                         R"("project_code":"P-1",)"
                         R"("project_name":"项目\"一\"",)"
                         R"("sub_project_summaries":[{"allocations":[{"allocated_gross":300000.0,)"
                         R"("allocated_net":275229.3577981651,)"
                         R"("capacity_after":0.0,)"
                         R"("capacity_before":0.0,)"
                         R"("category":"labor",)"
                         R"("entity_code":"X01",)"
                         R"("entity_name":"甲",)"
                         R"("entity_role":"C",)"
                         R"("estimated_external_cost":0.0,)"
                         R"("estimated_upstream_input_vat":0.0,)"
                         R"("invoice_vat_rate":0.09,)"
                         R"("match_score":0.875,)"
                         R"("net_vat_payable":0.0,)"
                         R"("rationale":"理由",)"
                         R"("restructure_role":"集中往来主体",)"
                         R"("share_in_internal":0.5,)"
                         R"("stamp_duty":0.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"主体",)"
                         R"("surtax_payable":0.0,)"
                         R"("utilized_credit_carryover":0.0,)"
                         R"("vat_amount":0.0},{"allocated_gross":300000.0,)"
                         R"("allocated_net":275229.3577981651,)"
                         R"("capacity_after":0.0,)"
                         R"("capacity_before":0.0,)"
                         R"("category":"labor",)"
                         R"("entity_code":"X01",)"
                         R"("entity_name":"甲",)"
                         R"("entity_role":"C",)"
                         R"("estimated_external_cost":0.0,)"
                         R"("estimated_upstream_input_vat":0.0,)"
                         R"("invoice_vat_rate":0.09,)"
                         R"("match_score":0.875,)"
                         R"("net_vat_payable":0.0,)"
                         R"("rationale":"理由",)"
                         R"("restructure_role":"集中往来主体",)"
                         R"("share_in_internal":0.5,)"
                         R"("stamp_duty":0.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"主体",)"
                         R"("surtax_payable":0.0,)"
                         R"("utilized_credit_carryover":0.0,)"
                         R"("vat_amount":0.0}],)"
                         R"("assigned_entity_count":18446744073709551615,)"
                         R"("category":"labor",)"
                         R"j("category_label":"建筑施工劳务分包 (C类)",)j"
                         R"("external_gross_amount":0.0,)"
                         R"("external_input_vat_for_main":0.0,)"
                         R"("internal_gross_amount":600000.0,)"
                         R"("internal_input_vat_for_main":17475.728155339806,)"
                         R"("internal_ratio":0.6,)"
                         R"("is_feasible":true,)"
                         R"("planned_internal_gross_amount":600000.0,)"
                         R"("sub_project_id":"S1",)"
                         R"("sub_project_name":"劳务",)"
                         R"("total_amount_gross":1000000.0,)"
                         R"("unallocated_internal_gross_amount":0.0}],)"
                         R"("tax_ledger":{"actual_prepayment_paid":null,)"
                         R"("calculated_prepayment":null,)"
                         R"("entity_snapshot_version":"",)"
                         R"("filing_ready":false,)"
                         R"("lines":[{"evidence":"依据",)"
                         R"("label":"预缴",)"
                         R"("regulatory_amount":null,)"
                         R"("simulated_amount":1234.56}],)"
                         R"("negative_subcontract_deduction_carryforward":null,)"
                         R"("policy_source":"",)"
                         R"("prepayment_carryforward":null,)"
                         R"("prepayment_credit_applied":null,)"
                         R"("prepayment_rate":null,)"
                         R"("tax_method_status":"简易计税",)"
                         R"("vat_after_prepayment_credit":null},)"
                         R"("total_carryover_digested":0.0,)"
                         R"("total_external_allocated_gross":0.0,)"
                         R"("total_internal_allocated_gross":300000.0,)"
                         R"("total_subprojects_gross":500000.0,)"
                         R"("total_unallocated_internal_gross":12.34,)"
                         R"("validation_error":"校验失败：\n第 1 行"})"));
  return cases;
}

// Each case is checked in two steps: the tree against the text, then the tree read into a record
// and written again against the same text. The second step finds members that are written
// correctly but lost or changed on reading.
void check(const std::vector<Golden>& cases) {
  for (const Golden& c : cases) {
    // Adds the label to each failure inside the loop body. The expectations are the same lines of
    // code for every case, so without it a report would not tell which record was meant.
    SCOPED_TRACE(c.label);
    // A failed comparison does not stop the loop, so one run reports all differing records. That
    // helps after a change to a shared inner record, which alters several texts at once.
    EXPECT_EQ(common::json::dump(c.tree), c.text);
    // The result has to be kept, because the branches below need both its state and its value.
    auto back = c.read_back(c.tree);
    if (c.reads_back) {
      EXPECT_THAT(back, IsOk());
      // The expectation above reports a failed read but lets the function go on, so the value may
      // be taken only after this check; without it, a record that does not read back would be
      // accessed as if it had a value.
      if (back.ok()) {
        // Compares texts and not trees, for two reasons: equal trees could still differ in the
        // sign of a zero, and the text is what a saved plan has to reproduce after it is loaded
        // and saved again.
        EXPECT_EQ(common::json::dump(*back), c.text);
      }
    } else {
      // The exact wording is part of the expectation. It makes sure that reading fails because of
      // the null in place of the number and not for some other reason, such as a missing member or
      // an unknown name.
      EXPECT_THAT(back, FailsWith("invalid type: null, expected f64"));
    }
  }
}

// [SECTION] Tests

TEST(RecordGoldenTest, RequestRecords) { check(request_goldens()); }

// Runs the ledger, carryover, impact and scenario records. It is kept apart from the plan test so
// that a filter can run the small records alone.
TEST(RecordGoldenTest, ResultDetailRecords) { check(detail_goldens()); }

// Runs allocations, package summaries and whole plans. When this test fails together with the one
// before it, the smaller texts there are the easier place to find the difference.
TEST(RecordGoldenTest, PlanRecords) { check(plan_goldens()); }

// Pins one fixed value for the built-in entities, so that a change to them, or to the way the
// fingerprint is made, cannot go unnoticed.
TEST(RecordGoldenTest, FingerprintOfTheBuiltInEntities) {
  // If this text changes, new plans carry a different version than the ones already saved. A
  // failure after editing the built-in entities is therefore expected and calls for a new value; a
  // failure without such an edit means that the fingerprint itself has changed.
  EXPECT_EQ(planner::entity_snapshot_version(domain::seed_26_entities()),
            "InternalEntitySnapshot/fnv1a64:b34f24ef5e308b77/n=26");
}

}  // namespace
