// [SECTION] Field tables
// [SECTION] Result detail records
// [SECTION] Plan response records

#include "planner/plan.h"

#include "common/field_table.h"
#include "common/json_reader.h"

namespace planner {

namespace json = common::json;

namespace {

// [SECTION] Field tables

// The records' fields in declaration order: the reader and the value tree
// both follow these.
using L = TaxLedgerLine;
// clang-format off
using LedgerLineFields = json::FieldTable<"TaxLedgerLine",
    json::Entry<"label", &L::label>,
    json::Entry<"regulatory_amount", &L::regulatory_amount>,
    json::Entry<"simulated_amount", &L::simulated_amount>,
    json::Entry<"evidence", &L::evidence>>;
// clang-format on

using G = TaxEvidenceLedger;
// clang-format off
using LedgerFields = json::FieldTable<"TaxEvidenceLedger",
    json::Entry<"tax_method_status", &G::tax_method_status>,
    json::Entry<"policy_source", &G::policy_source>,
    json::Entry<"entity_snapshot_version", &G::entity_snapshot_version>,
    json::Entry<"filing_ready", &G::filing_ready>,
    json::Entry<"prepayment_rate", &G::prepayment_rate>,
    json::Entry<"calculated_prepayment", &G::calculated_prepayment>,
    json::Entry<"actual_prepayment_paid", &G::actual_prepayment_paid>,
    json::Entry<"prepayment_credit_applied", &G::prepayment_credit_applied>,
    json::Entry<"prepayment_carryforward", &G::prepayment_carryforward>,
    json::Entry<"vat_after_prepayment_credit", &G::vat_after_prepayment_credit>,
    json::Entry<"negative_subcontract_deduction_carryforward", &G::negative_subcontract_deduction_carryforward>,
    json::Entry<"lines", &G::lines>>;
// clang-format on

using C = EntityCarryoverSnapshot;
// clang-format off
using CarryoverFields = json::FieldTable<"EntityCarryoverSnapshot",
    json::Entry<"code", &C::code>,
    json::Entry<"name", &C::name>,
    json::Entry<"carryover_gross", &C::carryover_gross>>;
// clang-format on

using I = EntityImpactSummary;
// clang-format off
using ImpactFields = json::FieldTable<"EntityImpactSummary",
    json::Entry<"entity_code", &I::entity_code>,
    json::Entry<"entity_name", &I::entity_name>,
    json::Entry<"role", &I::role>,
    json::Entry<"restructure_role", &I::restructure_role>,
    json::Entry<"is_main_contractor", &I::is_main_contractor>,
    json::Entry<"sub_project_count", &I::sub_project_count>,
    json::Entry<"added_gross_amount", &I::added_gross_amount>,
    json::Entry<"added_net_revenue", &I::added_net_revenue>,
    json::Entry<"revenue_before", &I::revenue_before>,
    json::Entry<"revenue_after", &I::revenue_after>,
    json::Entry<"capacity_limit", &I::capacity_limit>,
    json::Entry<"capacity_utilization_after", &I::capacity_utilization_after>,
    json::Entry<"added_output_vat", &I::added_output_vat>,
    json::Entry<"added_input_vat", &I::added_input_vat>,
    json::Entry<"carryover_utilized", &I::carryover_utilized>,
    json::Entry<"net_vat_payable", &I::net_vat_payable>,
    json::Entry<"other_taxes_payable", &I::other_taxes_payable>,
    json::Entry<"projected_entity_margin", &I::projected_entity_margin>,
    json::Entry<"net_position", &I::net_position>>;
// clang-format on

using S = ScenarioComparisonRow;
// clang-format off
using ScenarioFields = json::FieldTable<"ScenarioComparisonRow",
    json::Entry<"objective", &S::objective>,
    json::Entry<"objective_label", &S::objective_label>,
    json::Entry<"is_feasible", &S::is_feasible, json::kWithDefault>,
    json::Entry<"unallocated_internal_gross", &S::unallocated_internal_gross, json::kWithDefault>,
    json::Entry<"overall_internal_ratio", &S::overall_internal_ratio>,
    json::Entry<"total_internal_gross", &S::total_internal_gross>,
    json::Entry<"l2_external_real_cost", &S::l2_external_real_cost>,
    json::Entry<"l2_total_group_tax_cash", &S::l2_total_group_tax_cash>,
    json::Entry<"total_carryover_digested", &S::total_carryover_digested>,
    json::Entry<"l2_projected_group_margin", &S::l2_projected_group_margin>,
    json::Entry<"effective_tax_rate", &S::effective_tax_rate>,
    json::Entry<"overall_score", &S::overall_score>>;
// clang-format on

using A = EntityAllocationItem;
// clang-format off
using AllocationFields = json::FieldTable<"EntityAllocationItem",
    json::Entry<"sub_project_id", &A::sub_project_id>,
    json::Entry<"sub_project_name", &A::sub_project_name>,
    json::Entry<"category", &A::category>,
    json::Entry<"entity_code", &A::entity_code>,
    json::Entry<"entity_name", &A::entity_name>,
    json::Entry<"entity_role", &A::entity_role>,
    json::Entry<"restructure_role", &A::restructure_role>,
    json::Entry<"allocated_gross", &A::allocated_gross>,
    json::Entry<"allocated_net", &A::allocated_net>,
    json::Entry<"share_in_internal", &A::share_in_internal>,
    json::Entry<"invoice_vat_rate", &A::invoice_vat_rate>,
    json::Entry<"vat_amount", &A::vat_amount>,
    json::Entry<"estimated_upstream_input_vat", &A::estimated_upstream_input_vat>,
    json::Entry<"utilized_credit_carryover", &A::utilized_credit_carryover>,
    json::Entry<"net_vat_payable", &A::net_vat_payable>,
    json::Entry<"surtax_payable", &A::surtax_payable>,
    json::Entry<"stamp_duty", &A::stamp_duty>,
    json::Entry<"estimated_external_cost", &A::estimated_external_cost>,
    json::Entry<"capacity_before", &A::capacity_before>,
    json::Entry<"capacity_after", &A::capacity_after>,
    json::Entry<"match_score", &A::match_score>,
    json::Entry<"rationale", &A::rationale>>;
// clang-format on

using M = SubProjectPlanSummary;
// clang-format off
using SummaryFields = json::FieldTable<"SubProjectPlanSummary",
    json::Entry<"sub_project_id", &M::sub_project_id>,
    json::Entry<"sub_project_name", &M::sub_project_name>,
    json::Entry<"category", &M::category>,
    json::Entry<"category_label", &M::category_label>,
    json::Entry<"total_amount_gross", &M::total_amount_gross>,
    json::Entry<"internal_ratio", &M::internal_ratio>,
    json::Entry<"internal_gross_amount", &M::internal_gross_amount>,
    json::Entry<"planned_internal_gross_amount", &M::planned_internal_gross_amount, json::kWithDefault>,
    json::Entry<"unallocated_internal_gross_amount", &M::unallocated_internal_gross_amount, json::kWithDefault>,
    json::Entry<"external_gross_amount", &M::external_gross_amount>,
    json::Entry<"is_feasible", &M::is_feasible, json::kWithDefault>,
    json::Entry<"internal_input_vat_for_main", &M::internal_input_vat_for_main>,
    json::Entry<"external_input_vat_for_main", &M::external_input_vat_for_main>,
    json::Entry<"assigned_entity_count", &M::assigned_entity_count>,
    json::Entry<"allocations", &M::allocations>>;
// clang-format on

using P = NewProjectPlanResponse;
// clang-format off
using PlanFields = json::FieldTable<"NewProjectPlanResponse",
    json::Entry<"project_name", &P::project_name>,
    json::Entry<"project_code", &P::project_code>,
    json::Entry<"objective", &P::objective>,
    json::Entry<"main_contractor_code", &P::main_contractor_code>,
    json::Entry<"main_contractor_name", &P::main_contractor_name>,
    json::Entry<"contract_gross_amount", &P::contract_gross_amount>,
    json::Entry<"contract_net_revenue", &P::contract_net_revenue>,
    json::Entry<"main_output_vat", &P::main_output_vat>,
    json::Entry<"total_subprojects_gross", &P::total_subprojects_gross>,
    json::Entry<"total_internal_allocated_gross", &P::total_internal_allocated_gross>,
    json::Entry<"total_unallocated_internal_gross", &P::total_unallocated_internal_gross, json::kWithDefault>,
    json::Entry<"is_feasible", &P::is_feasible, json::kWithDefault>,
    json::Entry<"validation_error", &P::validation_error, json::kWithDefault>,
    json::Entry<"total_external_allocated_gross", &P::total_external_allocated_gross>,
    json::Entry<"overall_internal_ratio", &P::overall_internal_ratio>,
    json::Entry<"main_input_vat_from_internal", &P::main_input_vat_from_internal>,
    json::Entry<"main_input_vat_from_external", &P::main_input_vat_from_external>,
    json::Entry<"main_carryover_utilized", &P::main_carryover_utilized>,
    json::Entry<"main_net_vat_payable", &P::main_net_vat_payable>,
    json::Entry<"main_prepayment_vat", &P::main_prepayment_vat>,
    json::Entry<"tax_ledger", &P::tax_ledger, json::kWithDefault>,
    json::Entry<"entity_carryover_snapshot", &P::entity_carryover_snapshot, json::kWithDefault>,
    json::Entry<"entity_snapshot_version", &P::entity_snapshot_version, json::kWithDefault>,
    json::Entry<"l1_total_contract_volume", &P::l1_total_contract_volume>,
    json::Entry<"l2_system_external_real_cost", &P::l2_system_external_real_cost>,
    json::Entry<"total_carryover_digested", &P::total_carryover_digested>,
    json::Entry<"l2_total_group_tax_cash", &P::l2_total_group_tax_cash>,
    json::Entry<"baseline_all_external_cost_and_tax", &P::baseline_all_external_cost_and_tax>,
    json::Entry<"estimated_group_net_savings", &P::estimated_group_net_savings>,
    json::Entry<"l2_projected_group_margin", &P::l2_projected_group_margin>,
    json::Entry<"effective_group_tax_burden_rate", &P::effective_group_tax_burden_rate>,
    json::Entry<"overall_score", &P::overall_score>,
    json::Entry<"sub_project_summaries", &P::sub_project_summaries>,
    json::Entry<"entity_impacts", &P::entity_impacts>,
    json::Entry<"alternative_scenarios", &P::alternative_scenarios>,
    json::Entry<"compliance_warnings", &P::compliance_warnings>>;
// clang-format on

}  // namespace

// [SECTION] Result detail records

nlohmann::json TaxLedgerLine::serialize() const { return LedgerLineFields::tree<nlohmann::json>(*this); }

// Reads one line when it is an element of `lines` in the tax ledger. The definition has to stay in
// this file, because the field tables sit in the unnamed namespace above and no other source file
// can name them.
common::Status read_value(const json::Node& node, TaxLedgerLine& out) { return LedgerLineFields::read(node, out); }

// Takes a tree that is already parsed, not JSON text. The array form goes by position: label,
// regulatory_amount, simulated_amount, evidence. The object that serialize returns has its keys
// sorted instead, so they iterate as evidence, label, regulatory_amount, simulated_amount. Putting
// those values into an array in iteration order would therefore not give a readable array form.
common::Result<TaxLedgerLine> TaxLedgerLine::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxLedgerLine>(value);
}

// Nested records are written in full: `lines` becomes an array with one object per line, in vector
// order. A change to LedgerLineFields therefore also changes this tree, and the plan's tree, which
// holds the ledger under `tax_ledger`.
nlohmann::json TaxEvidenceLedger::serialize() const { return LedgerFields::tree<nlohmann::json>(*this); }

// Goes through the twelve entries of the ledger's table. The last one, `lines`, is a vector of
// records and so depends on the TaxLedgerLine reader above. The header declares that overload
// ahead of the tables, so its place in this file does not matter.
common::Status read_value(const json::Node& node, TaxEvidenceLedger& out) { return LedgerFields::read(node, out); }

common::Result<TaxEvidenceLedger> TaxEvidenceLedger::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxEvidenceLedger>(value);
}

nlohmann::json EntityCarryoverSnapshot::serialize() const { return CarryoverFields::tree<nlohmann::json>(*this); }

// Serves the elements of the plan's `entity_carryover_snapshot`. The table has three entries with
// the amount last, so the array form is code, name, carryover_gross.
common::Status read_value(const json::Node& node, EntityCarryoverSnapshot& out) {
  return CarryoverFields::read(node, out);
}

common::Result<EntityCarryoverSnapshot> EntityCarryoverSnapshot::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityCarryoverSnapshot>(value);
}

// The tree holds just what ImpactFields lists. A member added to the struct without an entry there
// still compiles and still counts in operator== and clone, but it would be missing here and not be
// read back, so a record could come back from a round trip unequal to itself.
nlohmann::json EntityImpactSummary::serialize() const { return ImpactFields::tree<nlohmann::json>(*this); }

common::Status read_value(const json::Node& node, EntityImpactSummary& out) { return ImpactFields::read(node, out); }

// In the array form the nineteen values are matched by position, so the order of the table is part
// of the format. Inserting an entry before sub_project_count, the sixth, would move
// added_gross_amount from seventh to eighth place, and arrays written in the old order would no
// longer fit.
common::Result<EntityImpactSummary> EntityImpactSummary::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityImpactSummary>(value);
}

// The keys are the row's own and differ in part from the plan's for similar figures:
// `effective_tax_rate` here against `effective_group_tax_burden_rate` there,
// `l2_external_real_cost` against `l2_system_external_real_cost`. Code that handles both trees
// cannot share one set of key names.
nlohmann::json ScenarioComparisonRow::serialize() const { return ScenarioFields::tree<nlohmann::json>(*this); }

// Two of the twelve entries, is_feasible and unallocated_internal_gross, carry json::kWithDefault
// in the table and the other ten do not. The marker is set per entry, so it has to be kept when an
// entry is moved or renamed.
common::Status read_value(const json::Node& node, ScenarioComparisonRow& out) {
  return ScenarioFields::read(node, out);
}

// The caller gets either a row or the reader's error in the Result, so the Result has to be
// checked before the row is used.
common::Result<ScenarioComparisonRow> ScenarioComparisonRow::deserialize(const nlohmann::json& value) {
  return json::read_tree<ScenarioComparisonRow>(value);
}

// [SECTION] Plan response records

nlohmann::json EntityAllocationItem::serialize() const { return AllocationFields::tree<nlohmann::json>(*this); }

// Allocation items are not direct members of the plan. A full read reaches them at the third
// level, from the plan to `sub_project_summaries` to `allocations`, and comes through here for the
// items of each summary.
common::Status read_value(const json::Node& node, EntityAllocationItem& out) {
  return AllocationFields::read(node, out);
}

// An item read on its own still tells which work package it belongs to, since it carries
// sub_project_id, sub_project_name and category itself. Reading does not compare these with the
// copies in the enclosing summary.
common::Result<EntityAllocationItem> EntityAllocationItem::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityAllocationItem>(value);
}

// Items are written whole inside `allocations`, including the work-package fields they share with
// the summary. A summary with three allocations thus holds its sub_project_id four times in the
// tree, and a rename done on the tree has to touch all four.
nlohmann::json SubProjectPlanSummary::serialize() const { return SummaryFields::tree<nlohmann::json>(*this); }

common::Status read_value(const json::Node& node, SubProjectPlanSummary& out) { return SummaryFields::read(node, out); }

// Stored figures are taken as they stand. A tree with assigned_entity_count 5 and two elements in
// `allocations` gives a record with exactly those values, because the count is an entry of its own
// and is not derived from the array.
common::Result<SubProjectPlanSummary> SubProjectPlanSummary::deserialize(const nlohmann::json& value) {
  return json::read_tree<SubProjectPlanSummary>(value);
}

// Writes the ledger, snapshots, summaries with their items, impacts and scenario rows into one
// tree. The tree owns its values, so later changes to the plan do not show in it. Keys come out
// sorted, not in the order of the table.
nlohmann::json NewProjectPlanResponse::serialize() const { return PlanFields::tree<nlohmann::json>(*this); }

// The widest table, with 36 entries. It needs the other seven readers of this file: five for its
// direct members, and those for ledger lines and allocation items through the ledger and the
// summaries. Changing one of those tables changes which plans can be read.
common::Status read_value(const json::Node& node, NewProjectPlanResponse& out) { return PlanFields::read(node, out); }

// Restores a plan without running the planner again. Totals, ratios and overall_score come from
// the tree and are not recomputed, so a tree whose amounts were edited by hand yields a plan whose
// totals may no longer match its parts.
common::Result<NewProjectPlanResponse> NewProjectPlanResponse::deserialize(const nlohmann::json& value) {
  return json::read_tree<NewProjectPlanResponse>(value);
}

}  // namespace planner
