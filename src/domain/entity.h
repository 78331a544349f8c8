// The group's master data: internal entities, existing projects and the two
// class enumerations, with their compact JSON texts. Plain values; every
// function here is pure and may be called from a job thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"

namespace domain {

// [SECTION] Enumerations

// The class of an entity; its JSON string and display name are the letter.
enum class BusinessRole : std::uint8_t { A, B, C, D };

// The kind of a work package; an entity takes a package only when its
// BusinessRole has the same index.
enum class SubProjectCategory : std::uint8_t { Subcontract, Material, Labor, Equipment };

// "A", "B", "C", "D" (used in texts like "{}类").
const char* business_role_name(BusinessRole role);
// "subcontract", "material", "labor", "equipment".
const char* sub_project_category_name(SubProjectCategory category);

// The enumerations in a value tree: their JSON strings.
nlohmann::json to_json(BusinessRole role);
nlohmann::json to_json(SubProjectCategory category);

// Readers for the record machinery: the JSON string, or an object with that
// string as its only key and null as its value. Failure: the reader's text
// (e.g. "unknown variant `a`, expected one of `A`, `B`, `C`, `D`").
common::Status read_value(const common::json::Node& node, BusinessRole& out);
common::Status read_value(const common::json::Node& node, SubProjectCategory& out);

// [SECTION] Records

struct InternalEntity {
  std::string code;
  std::string name;
  BusinessRole role = BusinessRole::A;
  std::string segment;
  std::string legal_rep;
  std::string credit_code;
  double registered_capital_wan = 0.0;
  std::string region;
  bool is_independent_legal_entity = true;
  std::optional<std::string> parent_code;
  std::string restructure_role;
  std::uint32_t target_counterparty_limit = 0;
  double debt_balance = 0.0;
  double credit_balance = 0.0;
  double net_position = 0.0;
  double primary_vat_rate = 0.0;
  std::optional<double> alt_vat_rate;
  double cit_rate = 0.0;
  double prepayment_vat_rate = 0.0;
  double stamp_duty_rate = 0.0;
  double current_recognized_revenue = 0.0;
  double current_output_vat = 0.0;
  double current_input_vat = 0.0;
  double vat_credit_carryover = 0.0;
  double current_tax_paid = 0.0;
  double annual_capacity_limit = 0.0;
  double external_cost_penetration_ratio = 0.0;
  double evidence_quality = 0.0;
  double risk_score = 0.0;
  std::string tax_compliance_notes;

  bool operator==(const InternalEntity&) const = default;
  InternalEntity clone() const { return *this; }

  // The compact JSON text: one object, no white space, the 30 keys in
  // declaration order, non-finite numbers and absent values as null.
  // Never fails.
  std::string to_json_text() const;
  // The same members as an ordered value (declaration order).
  nlohmann::ordered_json to_ordered_json() const;

  // One entity from JSON text (object or array form). Failure: the reader's
  // text with " at line {} column {}", e.g. "missing field `risk_score` at ...".
  static common::Result<InternalEntity> from_json_text(std::string_view text);
};

struct ExistingProject {
  std::string id;
  std::string code;
  std::string name;
  std::string main_entity_code;
  std::string main_entity_name;
  double contract_total = 0.0;
  double recognized_revenue = 0.0;
  double internal_trade_volume = 0.0;
  double external_real_cost = 0.0;
  double tax_paid = 0.0;
  std::string status;
  std::optional<std::uint16_t> fiscal_year;

  bool operator==(const ExistingProject&) const = default;
  ExistingProject clone() const { return *this; }

  // The year of the project: `fiscal_year` when it lies in 2000..=2100,
  // else the first "20dd" run with a value in 2015..=2099 found in `code`,
  // then `id`, then `name`; else absent. Never fails.
  std::optional<std::uint16_t> resolved_year() const;

  // Compact JSON text with the 12 keys in declaration order. Never fails.
  std::string to_json_text() const;
  nlohmann::ordered_json to_ordered_json() const;

  // One project from JSON text. Failure: the reader's text with its position.
  static common::Result<ExistingProject> from_json_text(std::string_view text);
};

// Record readers for the machinery (object or array form; repeated field
// keys fail). Failure: the reader's text.
common::Status read_value(const common::json::Node& node, InternalEntity& out);
common::Status read_value(const common::json::Node& node, ExistingProject& out);

// Deep copies of the lists.
std::vector<InternalEntity> clone_entities(const std::vector<InternalEntity>& entities);
std::vector<ExistingProject> clone_projects(const std::vector<ExistingProject>& projects);

// "[" + the entities' compact texts joined by "," + "]"; "[]" for none.
std::string entities_to_json_array_text(const std::vector<InternalEntity>& entities);
// 64-bit FNV-1a of entities_to_json_array_text(entities), computed while
// writing, without materialising the text.
std::uint64_t entities_json_array_fnv1a64(const std::vector<InternalEntity>& entities);

}  // namespace domain
