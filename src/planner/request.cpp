/*
 * Converts the planning request, its work packages and its tax evidence to JSON value trees and
 * back. Two codecs pair enum values with their JSON strings, and three field tables pair record
 * members with their keys. Serializing walks a record's table to build the tree, and the
 * read_value overloads hand a node to the same table, so both directions share one list of names.
 * A member left out of its table would be neither written nor read, yet the defaulted operator==
 * would still compare it. The codecs are the only shared state, built on first use and handed out
 * as const.
 */
#include "planner/request.h"

#include "common/field_table.h"
#include "common/json_reader.h"
#include "common/never_destroyed.h"

namespace planner {

namespace json = common::json;

namespace {

const json::EnumCodec<PlanningObjective>& objective_codec() {
  // A function-local static is initialised once, on the first call, and the language makes
  // concurrent first calls wait for it. Job threads may therefore call this without a lock of
  // their own.
  static const common::NeverDestroyed<json::EnumCodec<PlanningObjective>> codec(
      json::EnumCodec<PlanningObjective>{{PlanningObjective::Balanced, "balanced"},
                                         {PlanningObjective::TaxMin, "tax_min"},
                                         {PlanningObjective::ProfitMax, "profit_max"},
                                         {PlanningObjective::RiskConcentration, "risk_concentration"}});
  // The reference is to the one static codec, so callers may hold on to it between calls.
  return *codec;
}

// Same pattern as objective_codec. The strings are the stored form: changing "labor_only" here
// would stop saved plans that contain it from matching LaborOnly.
const json::EnumCodec<SimplifiedTaxBasis>& basis_codec() {
  static const common::NeverDestroyed<json::EnumCodec<SimplifiedTaxBasis>> codec(
      json::EnumCodec<SimplifiedTaxBasis>{{SimplifiedTaxBasis::None, "none"},
                                          {SimplifiedTaxBasis::LaborOnly, "labor_only"},
                                          {SimplifiedTaxBasis::OwnerSupplied, "owner_supplied"},
                                          {SimplifiedTaxBasis::Pre2026Transition, "pre2026_transition"}});
  return *codec;
}

// The records' fields in declaration order: the reader and the value tree
// both follow these.
using S = SubProjectInput;
// clang-format off
using SubProjectFields = json::FieldTable<"SubProjectInput",
    json::Entry<"id", &S::id>,
    json::Entry<"name", &S::name>,
    json::Entry<"category", &S::category>,
    json::Entry<"total_amount_gross", &S::total_amount_gross>,
    json::Entry<"internal_ratio", &S::internal_ratio>,
    json::Entry<"prefer_high_deduction_mode", &S::prefer_high_deduction_mode>,
    json::Entry<"preferred_entity_codes", &S::preferred_entity_codes>,
    json::Entry<"max_single_entity_share", &S::max_single_entity_share>>;
// clang-format on

using T = TaxEvidenceInput;
// clang-format off
using TaxEvidenceFields = json::FieldTable<"TaxEvidenceInput",
    json::Entry<"contract_signed_date", &T::contract_signed_date>,
    json::Entry<"simplified_basis", &T::simplified_basis>,
    json::Entry<"qualification_evidence_ref", &T::qualification_evidence_ref>,
    json::Entry<"manually_confirmed", &T::manually_confirmed>,
    json::Entry<"pre2026_already_applied_simplified", &T::pre2026_already_applied_simplified>,
    json::Entry<"tax_period", &T::tax_period>,
    json::Entry<"period_gross_receipts", &T::period_gross_receipts>,
    json::Entry<"qualifying_subcontract_paid_gross", &T::qualifying_subcontract_paid_gross>,
    json::Entry<"subcontract_evidence_ref", &T::subcontract_evidence_ref>,
    json::Entry<"amount_evidence_confirmed", &T::amount_evidence_confirmed>,
    json::Entry<"prepayment_paid_gross", &T::prepayment_paid_gross>,
    json::Entry<"prepayment_voucher_ref", &T::prepayment_voucher_ref>>;
// clang-format on

using R = NewProjectPlanRequest;
// clang-format off
using RequestFields = json::FieldTable<"NewProjectPlanRequest",
    json::Entry<"project_name", &R::project_name>,
    json::Entry<"project_code", &R::project_code>,
    json::Entry<"main_contractor_code", &R::main_contractor_code>,
    json::Entry<"contract_gross_amount", &R::contract_gross_amount>,
    json::Entry<"main_vat_rate", &R::main_vat_rate>,
    json::Entry<"is_cross_region", &R::is_cross_region>,
    json::Entry<"objective", &R::objective>,
    json::Entry<"exclude_non_independent_branch", &R::exclude_non_independent_branch>,
    json::Entry<"prioritize_hub_entities", &R::prioritize_hub_entities>,
    json::Entry<"sub_projects", &R::sub_projects>,
    json::Entry<"tax_evidence", &R::tax_evidence, json::kWithDefault>>;
// clang-format on

}  // namespace

// [SECTION] Enumerations

const char* objective_json_name(PlanningObjective objective) { return objective_codec().name(objective); }

// Spelled out apart from the codec because these names follow the enumerators, not the JSON:
// TaxMin gives "TaxMin" here and "tax_min" there. A new enumerator needs an entry in both places.
const char* objective_debug_name(PlanningObjective objective) {
  switch (objective) {
    case PlanningObjective::Balanced: return "Balanced";
    case PlanningObjective::TaxMin: return "TaxMin";
    case PlanningObjective::ProfitMax: return "ProfitMax";
    case PlanningObjective::RiskConcentration: return "RiskConcentration";
  }
  // Reached only for a value outside the four enumerators, such as one cast from 7. The result is
  // then an empty string, never null, so it can still be printed.
  return "";
}

const char* simplified_basis_json_name(SimplifiedTaxBasis basis) { return basis_codec().name(basis); }

// Writing and reading an enum use the same codec, so a TaxMin written as "tax_min" is read back
// through the very pair that produced it.
nlohmann::json to_json(PlanningObjective objective) { return objective_codec().write(objective); }
nlohmann::json to_json(SimplifiedTaxBasis basis) { return basis_codec().write(basis); }

common::Status read_value(const json::Node& node, PlanningObjective& out) { return objective_codec().read(node, out); }
common::Status read_value(const json::Node& node, SimplifiedTaxBasis& out) { return basis_codec().read(node, out); }

// [SECTION] SubProjectInput

nlohmann::json SubProjectInput::serialize() const { return SubProjectFields::tree<nlohmann::json>(*this); }

// Reads one package through the table that serialize uses. The array form has no keys, so there
// the order of the table's entries decides which member an element fills.
common::Status read_value(const json::Node& node, SubProjectInput& out) { return SubProjectFields::read(node, out); }

// Returns the record by value or a failure, so a caller never has to pass in a half-filled object.
common::Result<SubProjectInput> SubProjectInput::deserialize(const nlohmann::json& value) {
  return json::read_tree<SubProjectInput>(value);
}

// [SECTION] TaxEvidenceInput

nlohmann::json TaxEvidenceInput::serialize() const { return TaxEvidenceFields::tree<nlohmann::json>(*this); }

common::Status read_value(const json::Node& node, TaxEvidenceInput& out) { return TaxEvidenceFields::read(node, out); }

common::Result<TaxEvidenceInput> TaxEvidenceInput::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxEvidenceInput>(value);
}

// [SECTION] NewProjectPlanRequest

nlohmann::json NewProjectPlanRequest::serialize() const { return RequestFields::tree<nlohmann::json>(*this); }

// The request nests other records: sub_projects and tax_evidence have read_value overloads of
// their own for their nested values.
common::Status read_value(const json::Node& node, NewProjectPlanRequest& out) { return RequestFields::read(node, out); }

// Covers the JSON form only. Rules on amounts, rates and entities are left to validate, so a
// request that was read successfully can still be refused there.
common::Result<NewProjectPlanRequest> NewProjectPlanRequest::deserialize(const nlohmann::json& value) {
  return json::read_tree<NewProjectPlanRequest>(value);
}

// Returning by value copies the vector with its strings and code lists, so later changes to either
// list do not reach the other. An empty list gives an empty list.
std::vector<SubProjectInput> clone_sub_projects(const std::vector<SubProjectInput>& packages) { return packages; }

}  // namespace planner
