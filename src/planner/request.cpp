#include "planner/request.h"

#include "common/json_reader.h"

namespace planner {

namespace json = common::json;

namespace {

const json::EnumCodec<PlanningObjective>& objective_codec() {
  static const json::EnumCodec<PlanningObjective> codec{{PlanningObjective::Balanced, "balanced"},
                                                        {PlanningObjective::TaxMin, "tax_min"},
                                                        {PlanningObjective::ProfitMax, "profit_max"},
                                                        {PlanningObjective::RiskConcentration, "risk_concentration"}};
  return codec;
}

const json::EnumCodec<SimplifiedTaxBasis>& basis_codec() {
  static const json::EnumCodec<SimplifiedTaxBasis> codec{{SimplifiedTaxBasis::None, "none"},
                                                         {SimplifiedTaxBasis::LaborOnly, "labor_only"},
                                                         {SimplifiedTaxBasis::OwnerSupplied, "owner_supplied"},
                                                         {SimplifiedTaxBasis::Pre2026Transition, "pre2026_transition"}};
  return codec;
}

}  // namespace

// [SECTION] Enumerations

const char* objective_json_name(PlanningObjective objective) { return objective_codec().name(objective); }

const char* objective_debug_name(PlanningObjective objective) {
  switch (objective) {
    case PlanningObjective::Balanced: return "Balanced";
    case PlanningObjective::TaxMin: return "TaxMin";
    case PlanningObjective::ProfitMax: return "ProfitMax";
    case PlanningObjective::RiskConcentration: return "RiskConcentration";
  }
  return "";
}

const char* simplified_basis_json_name(SimplifiedTaxBasis basis) { return basis_codec().name(basis); }

nlohmann::json to_json(PlanningObjective objective) { return objective_codec().write(objective); }
nlohmann::json to_json(SimplifiedTaxBasis basis) { return basis_codec().write(basis); }

common::Status read_value(const json::Node& node, PlanningObjective& out) { return objective_codec().read(node, out); }
common::Status read_value(const json::Node& node, SimplifiedTaxBasis& out) { return basis_codec().read(node, out); }

// [SECTION] SubProjectInput

nlohmann::json SubProjectInput::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["id"] = json::string(id);
  o["name"] = json::string(name);
  o["category"] = domain::to_json(category);
  o["total_amount_gross"] = json::number(total_amount_gross);
  o["internal_ratio"] = json::number(internal_ratio);
  o["prefer_high_deduction_mode"] = prefer_high_deduction_mode;
  o["preferred_entity_codes"] = json::strings(preferred_entity_codes);
  o["max_single_entity_share"] = json::number(max_single_entity_share);
  return o;
}

common::Status read_value(const json::Node& node, SubProjectInput& out) {
  using S = SubProjectInput;
  static const json::RecordReader<S> reader(
      "SubProjectInput",
      {json::field("id", &S::id), json::field("name", &S::name), json::field("category", &S::category),
       json::field("total_amount_gross", &S::total_amount_gross), json::field("internal_ratio", &S::internal_ratio),
       json::field("prefer_high_deduction_mode", &S::prefer_high_deduction_mode),
       json::field("preferred_entity_codes", &S::preferred_entity_codes),
       json::field("max_single_entity_share", &S::max_single_entity_share)});
  return reader.read(node, out);
}

common::Result<SubProjectInput> SubProjectInput::deserialize(const nlohmann::json& value) {
  return json::read_tree<SubProjectInput>(value);
}

// [SECTION] TaxEvidenceInput

nlohmann::json TaxEvidenceInput::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["contract_signed_date"] = json::text(contract_signed_date);
  o["simplified_basis"] = to_json(simplified_basis);
  o["qualification_evidence_ref"] = json::text(qualification_evidence_ref);
  o["manually_confirmed"] = manually_confirmed;
  o["pre2026_already_applied_simplified"] = pre2026_already_applied_simplified;
  o["tax_period"] = json::text(tax_period);
  o["period_gross_receipts"] = json::number(period_gross_receipts);
  o["qualifying_subcontract_paid_gross"] = json::number(qualifying_subcontract_paid_gross);
  o["subcontract_evidence_ref"] = json::text(subcontract_evidence_ref);
  o["amount_evidence_confirmed"] = amount_evidence_confirmed;
  o["prepayment_paid_gross"] = json::number(prepayment_paid_gross);
  o["prepayment_voucher_ref"] = json::text(prepayment_voucher_ref);
  return o;
}

common::Status read_value(const json::Node& node, TaxEvidenceInput& out) {
  using T = TaxEvidenceInput;
  static const json::RecordReader<T> reader(
      "TaxEvidenceInput",
      {json::field("contract_signed_date", &T::contract_signed_date),
       json::field("simplified_basis", &T::simplified_basis),
       json::field("qualification_evidence_ref", &T::qualification_evidence_ref),
       json::field("manually_confirmed", &T::manually_confirmed),
       json::field("pre2026_already_applied_simplified", &T::pre2026_already_applied_simplified),
       json::field("tax_period", &T::tax_period), json::field("period_gross_receipts", &T::period_gross_receipts),
       json::field("qualifying_subcontract_paid_gross", &T::qualifying_subcontract_paid_gross),
       json::field("subcontract_evidence_ref", &T::subcontract_evidence_ref),
       json::field("amount_evidence_confirmed", &T::amount_evidence_confirmed),
       json::field("prepayment_paid_gross", &T::prepayment_paid_gross),
       json::field("prepayment_voucher_ref", &T::prepayment_voucher_ref)});
  return reader.read(node, out);
}

common::Result<TaxEvidenceInput> TaxEvidenceInput::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxEvidenceInput>(value);
}

// [SECTION] NewProjectPlanRequest

nlohmann::json NewProjectPlanRequest::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["project_name"] = json::string(project_name);
  o["project_code"] = json::string(project_code);
  o["main_contractor_code"] = json::string(main_contractor_code);
  o["contract_gross_amount"] = json::number(contract_gross_amount);
  o["main_vat_rate"] = json::number(main_vat_rate);
  o["is_cross_region"] = is_cross_region;
  o["objective"] = to_json(objective);
  o["exclude_non_independent_branch"] = exclude_non_independent_branch;
  o["prioritize_hub_entities"] = prioritize_hub_entities;
  nlohmann::json packages = nlohmann::json::array();
  for (const SubProjectInput& package : sub_projects) packages.push_back(package.serialize());
  o["sub_projects"] = std::move(packages);
  o["tax_evidence"] = tax_evidence.serialize();
  return o;
}

common::Status read_value(const json::Node& node, NewProjectPlanRequest& out) {
  using R = NewProjectPlanRequest;
  static const json::RecordReader<R> reader(
      "NewProjectPlanRequest",
      {json::field("project_name", &R::project_name), json::field("project_code", &R::project_code),
       json::field("main_contractor_code", &R::main_contractor_code),
       json::field("contract_gross_amount", &R::contract_gross_amount), json::field("main_vat_rate", &R::main_vat_rate),
       json::field("is_cross_region", &R::is_cross_region), json::field("objective", &R::objective),
       json::field("exclude_non_independent_branch", &R::exclude_non_independent_branch),
       json::field("prioritize_hub_entities", &R::prioritize_hub_entities),
       json::field("sub_projects", &R::sub_projects), json::field("tax_evidence", &R::tax_evidence).with_default()});
  return reader.read(node, out);
}

common::Result<NewProjectPlanRequest> NewProjectPlanRequest::deserialize(const nlohmann::json& value) {
  return json::read_tree<NewProjectPlanRequest>(value);
}

std::vector<SubProjectInput> clone_sub_projects(const std::vector<SubProjectInput>& packages) { return packages; }

}  // namespace planner
