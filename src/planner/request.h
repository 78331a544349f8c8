// The planning request: one new contract project as the engine sees it,
// with its work packages and tax evidence, and the JSON value-tree forms
// stored in saved plans. Plain values; every function here is pure and may
// be called from a job thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"
#include "domain/entity.h"

namespace planner {

// [SECTION] Enumerations

enum class PlanningObjective : std::uint8_t { Balanced, TaxMin, ProfitMax, RiskConcentration };

// "balanced", "tax_min", "profit_max", "risk_concentration".
const char* objective_json_name(PlanningObjective objective);
// "Balanced", "TaxMin", "ProfitMax", "RiskConcentration".
const char* objective_debug_name(PlanningObjective objective);

// The ground claimed for the 3 % simplified VAT method.
enum class SimplifiedTaxBasis : std::uint8_t { None, LaborOnly, OwnerSupplied, Pre2026Transition };

// "none", "labor_only", "owner_supplied", "pre2026_transition".
const char* simplified_basis_json_name(SimplifiedTaxBasis basis);

nlohmann::json to_json(PlanningObjective objective);
nlohmann::json to_json(SimplifiedTaxBasis basis);
// The JSON string or a one-member object {"string": null}. Failure: the
// reader's text.
common::Status read_value(const common::json::Node& node, PlanningObjective& out);
common::Status read_value(const common::json::Node& node, SimplifiedTaxBasis& out);

// [SECTION] Records
// Each record: `serialize` gives an object with every field (absent values
// and non-finite numbers as null; keys sorted by the tree) and never fails;
// `deserialize` reads the object or array form, or fails with the reader's
// text naming "struct X" / "struct X with N elements"; `clone` is a deep copy.

struct SubProjectInput {
  std::string id;
  std::string name;
  domain::SubProjectCategory category = domain::SubProjectCategory::Subcontract;
  double total_amount_gross = 0.0;
  double internal_ratio = 0.0;
  bool prefer_high_deduction_mode = false;
  std::vector<std::string> preferred_entity_codes;
  double max_single_entity_share = 0.0;

  bool operator==(const SubProjectInput&) const = default;
  SubProjectInput clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<SubProjectInput> deserialize(const nlohmann::json& value);
};

struct TaxEvidenceInput {
  std::optional<std::string> contract_signed_date;
  SimplifiedTaxBasis simplified_basis = SimplifiedTaxBasis::None;
  std::optional<std::string> qualification_evidence_ref;
  bool manually_confirmed = false;
  bool pre2026_already_applied_simplified = false;
  std::optional<std::string> tax_period;
  std::optional<double> period_gross_receipts;
  std::optional<double> qualifying_subcontract_paid_gross;
  std::optional<std::string> subcontract_evidence_ref;
  bool amount_evidence_confirmed = false;
  std::optional<double> prepayment_paid_gross;
  std::optional<std::string> prepayment_voucher_ref;

  bool operator==(const TaxEvidenceInput&) const = default;
  TaxEvidenceInput clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<TaxEvidenceInput> deserialize(const nlohmann::json& value);
};

struct NewProjectPlanRequest {
  std::string project_name;
  std::string project_code;
  std::string main_contractor_code;
  double contract_gross_amount = 0.0;
  double main_vat_rate = 0.0;
  bool is_cross_region = false;
  PlanningObjective objective = PlanningObjective::Balanced;
  bool exclude_non_independent_branch = false;
  bool prioritize_hub_entities = false;
  std::vector<SubProjectInput> sub_projects;
  TaxEvidenceInput tax_evidence;

  bool operator==(const NewProjectPlanRequest&) const = default;
  NewProjectPlanRequest clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<NewProjectPlanRequest> deserialize(const nlohmann::json& value);

  // Checks the request against the entity list in a fixed rule order.
  // Success: OK. Failure: the first failing rule's message. Changes nothing.
  // (Implemented with the engine's validation rules.)
  common::Status validate(const std::vector<domain::InternalEntity>& entities) const;
};

// Record readers for the machinery (used for nested values, e.g. a request
// inside another record). Failure: the reader's text.
common::Status read_value(const common::json::Node& node, SubProjectInput& out);
common::Status read_value(const common::json::Node& node, TaxEvidenceInput& out);
common::Status read_value(const common::json::Node& node, NewProjectPlanRequest& out);

std::vector<SubProjectInput> clone_sub_projects(const std::vector<SubProjectInput>& packages);

}  // namespace planner
