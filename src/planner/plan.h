// The plan records: the result detail records (ledger, carry-over
// snapshot, entity impacts, comparison rows) and the plan response with its
// work-package summaries and allocation items, with their JSON value-tree
// forms. Plain values; every function here is pure and may be called from a
// job thread.
//
// Each record: `serialize` gives an object with every field (absent values
// and non-finite numbers as null; keys sorted by the tree) and never fails;
// `deserialize` reads the object or array form, or fails with the reader's
// text naming "struct X" / "struct X with N elements"; `clone` is a deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"
#include "domain/entity.h"
#include "planner/request.h"

namespace planner {

// [SECTION] Result detail records

struct TaxLedgerLine {
  std::string label;
  // Empty means that there is no figure, which differs from 0.0. In the value tree an empty amount
  // and a non-finite one both become null, so the two cannot be told apart there.
  std::optional<double> regulatory_amount;
  std::optional<double> simulated_amount;
  std::string evidence;

  // Compares member by member with no tolerance for doubles: an amount computed as 0.1 + 0.2 is
  // not equal to 0.3. An empty optional is not equal to one that holds 0.0.
  bool operator==(const TaxLedgerLine&) const = default;
  // A plain copy is deep here because the members own their contents. A pointer or reference
  // member would break that for this record and for those that contain it.
  TaxLedgerLine clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<TaxLedgerLine> deserialize(const nlohmann::json& value);
};

// The default ledger: empty texts, `filing_ready` false, no figures, no lines.
struct TaxEvidenceLedger {
  std::string tax_method_status;
  std::string policy_source;
  std::string entity_snapshot_version;
  // Starts false, so a ledger counts as ready only after code has set it explicitly.
  bool filing_ready = false;
  // This figure and the six after it are optional, so a ledger can leave a figure out without
  // claiming that it is zero. Check for a value before doing arithmetic with one.
  std::optional<double> prepayment_rate;
  std::optional<double> calculated_prepayment;
  std::optional<double> actual_prepayment_paid;
  std::optional<double> prepayment_credit_applied;
  std::optional<double> prepayment_carryforward;
  std::optional<double> vat_after_prepayment_credit;
  std::optional<double> negative_subcontract_deduction_carryforward;
  // Order matters: operator== compares the lines pairwise, so two ledgers with the same lines in a
  // different order are unequal.
  std::vector<TaxLedgerLine> lines;

  bool operator==(const TaxEvidenceLedger&) const = default;
  TaxEvidenceLedger clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<TaxEvidenceLedger> deserialize(const nlohmann::json& value);
};

// The amount is a plain double, unlike the ledger's optional figures, so a record left unfilled
// looks the same as one with a carry-over of zero.
struct EntityCarryoverSnapshot {
  std::string code;
  std::string name;
  double carryover_gross = 0.0;

  bool operator==(const EntityCarryoverSnapshot&) const = default;
  EntityCarryoverSnapshot clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<EntityCarryoverSnapshot> deserialize(const nlohmann::json& value);
};

struct EntityImpactSummary {
  std::string entity_code;
  std::string entity_name;
  // The initial value is a real role, not a marker for "unset". A record whose role was never
  // filled in therefore reads as role A.
  domain::BusinessRole role = domain::BusinessRole::A;
  std::string restructure_role;
  bool is_main_contractor = false;
  // Unsigned, so subtracting a larger count wraps around: 1 - 2 gives 18446744073709551615, not
  // -1.
  std::uint64_t sub_project_count = 0;
  double added_gross_amount = 0.0;
  double added_net_revenue = 0.0;
  double revenue_before = 0.0;
  double revenue_after = 0.0;
  double capacity_limit = 0.0;
  double capacity_utilization_after = 0.0;
  double added_output_vat = 0.0;
  double added_input_vat = 0.0;
  double carryover_utilized = 0.0;
  double net_vat_payable = 0.0;
  double other_taxes_payable = 0.0;
  double projected_entity_margin = 0.0;
  double net_position = 0.0;

  // A NaN in one of the figures makes the record unequal even to its own clone, because NaN does
  // not compare equal to itself.
  bool operator==(const EntityImpactSummary&) const = default;
  EntityImpactSummary clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<EntityImpactSummary> deserialize(const nlohmann::json& value);
};

// A flat row with the key figures of one objective. The plan lists such rows in
// `alternative_scenarios` instead of nesting whole plans, which keeps the plan type from
// containing itself.
struct ScenarioComparisonRow {
  PlanningObjective objective = PlanningObjective::Balanced;
  std::string objective_label;
  // False until set, so a default row reads as not feasible although its unallocated amount is
  // 0.0. The flag is stored and not derived from that amount.
  bool is_feasible = false;
  double unallocated_internal_gross = 0.0;
  double overall_internal_ratio = 0.0;
  double total_internal_gross = 0.0;
  double l2_external_real_cost = 0.0;
  double l2_total_group_tax_cash = 0.0;
  double total_carryover_digested = 0.0;
  double l2_projected_group_margin = 0.0;
  double effective_tax_rate = 0.0;
  double overall_score = 0.0;

  bool operator==(const ScenarioComparisonRow&) const = default;
  ScenarioComparisonRow clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<ScenarioComparisonRow> deserialize(const nlohmann::json& value);
};

// [SECTION] Plan response records

struct EntityAllocationItem {
  // Repeated from the enclosing summary, as are the name and category below, so that an item can
  // be used alone. Whoever changes them in the summary has to change them in its items too.
  std::string sub_project_id;
  std::string sub_project_name;
  domain::SubProjectCategory category = domain::SubProjectCategory::Subcontract;
  std::string entity_code;
  std::string entity_name;
  domain::BusinessRole entity_role = domain::BusinessRole::A;
  std::string restructure_role;
  double allocated_gross = 0.0;
  double allocated_net = 0.0;
  double share_in_internal = 0.0;
  double invoice_vat_rate = 0.0;
  double vat_amount = 0.0;
  double estimated_upstream_input_vat = 0.0;
  double utilized_credit_carryover = 0.0;
  double net_vat_payable = 0.0;
  double surtax_payable = 0.0;
  double stamp_duty = 0.0;
  double estimated_external_cost = 0.0;
  double capacity_before = 0.0;
  double capacity_after = 0.0;
  double match_score = 0.0;
  std::string rationale;

  bool operator==(const EntityAllocationItem&) const = default;
  EntityAllocationItem clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<EntityAllocationItem> deserialize(const nlohmann::json& value);
};

struct SubProjectPlanSummary {
  std::string sub_project_id;
  std::string sub_project_name;
  domain::SubProjectCategory category = domain::SubProjectCategory::Subcontract;
  std::string category_label;
  double total_amount_gross = 0.0;
  double internal_ratio = 0.0;
  double internal_gross_amount = 0.0;
  double planned_internal_gross_amount = 0.0;
  double unallocated_internal_gross_amount = 0.0;
  double external_gross_amount = 0.0;
  bool is_feasible = false;
  double internal_input_vat_for_main = 0.0;
  double external_input_vat_for_main = 0.0;
  // Kept apart from `allocations`: adding or removing an item does not update it.
  std::uint64_t assigned_entity_count = 0;
  std::vector<EntityAllocationItem> allocations;

  bool operator==(const SubProjectPlanSummary&) const = default;
  SubProjectPlanSummary clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<SubProjectPlanSummary> deserialize(const nlohmann::json& value);
};

// Has to come after the other records, since it holds a TaxEvidenceLedger by value and that type
// must be complete at this point.
struct NewProjectPlanResponse {
  std::string project_name;
  std::string project_code;
  PlanningObjective objective = PlanningObjective::Balanced;
  std::string main_contractor_code;
  std::string main_contractor_name;
  double contract_gross_amount = 0.0;
  double contract_net_revenue = 0.0;
  double main_output_vat = 0.0;
  double total_subprojects_gross = 0.0;
  double total_internal_allocated_gross = 0.0;
  double total_unallocated_internal_gross = 0.0;
  bool is_feasible = false;
  // Empty means no message, which is not the same as an empty string. It is independent of
  // is_feasible, so code that sets one has to take care of the other.
  std::optional<std::string> validation_error;
  double total_external_allocated_gross = 0.0;
  double overall_internal_ratio = 0.0;
  double main_input_vat_from_internal = 0.0;
  double main_input_vat_from_external = 0.0;
  double main_carryover_utilized = 0.0;
  double main_net_vat_payable = 0.0;
  double main_prepayment_vat = 0.0;
  // Held by value and not optional, so a plan without tax details still has a ledger, namely the
  // default one, and serialize still writes its object.
  TaxEvidenceLedger tax_ledger;
  std::vector<EntityCarryoverSnapshot> entity_carryover_snapshot;
  // A separate string from the one of the same name inside tax_ledger. Nothing in the record keeps
  // the two equal.
  std::string entity_snapshot_version;
  double l1_total_contract_volume = 0.0;
  double l2_system_external_real_cost = 0.0;
  double total_carryover_digested = 0.0;
  double l2_total_group_tax_cash = 0.0;
  double baseline_all_external_cost_and_tax = 0.0;
  double estimated_group_net_savings = 0.0;
  double l2_projected_group_margin = 0.0;
  double effective_group_tax_burden_rate = 0.0;
  double overall_score = 0.0;
  std::vector<SubProjectPlanSummary> sub_project_summaries;
  std::vector<EntityImpactSummary> entity_impacts;
  std::vector<ScenarioComparisonRow> alternative_scenarios;
  std::vector<std::string> compliance_warnings;

  bool operator==(const NewProjectPlanResponse&) const = default;
  NewProjectPlanResponse clone() const { return *this; }
  nlohmann::json serialize() const;
  static common::Result<NewProjectPlanResponse> deserialize(const nlohmann::json& value);
};

// Record readers for the machinery (nested values). Failure: the reader's text.
common::Status read_value(const common::json::Node& node, TaxLedgerLine& out);
// The overloads stand in the records' own namespace, where argument-dependent lookup can find them
// from templates in common::json. A new record type that is nested in another needs its own
// overload here.
common::Status read_value(const common::json::Node& node, TaxEvidenceLedger& out);
common::Status read_value(const common::json::Node& node, EntityCarryoverSnapshot& out);
common::Status read_value(const common::json::Node& node, EntityImpactSummary& out);
common::Status read_value(const common::json::Node& node, ScenarioComparisonRow& out);
common::Status read_value(const common::json::Node& node, EntityAllocationItem& out);
common::Status read_value(const common::json::Node& node, SubProjectPlanSummary& out);
common::Status read_value(const common::json::Node& node, NewProjectPlanResponse& out);

}  // namespace planner
