// [SECTION] Result detail records
// [SECTION] Plan response records

#include "planner/plan.h"

#include "common/json_reader.h"

namespace planner {

namespace json = common::json;

namespace {

template <class T>
nlohmann::json array_of(const std::vector<T>& rows) {
  nlohmann::json out = nlohmann::json::array();
  for (const T& row : rows) out.push_back(row.serialize());
  return out;
}

}  // namespace

// [SECTION] Result detail records

nlohmann::json TaxLedgerLine::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["label"] = json::string(label);
  o["regulatory_amount"] = json::number(regulatory_amount);
  o["simulated_amount"] = json::number(simulated_amount);
  o["evidence"] = json::string(evidence);
  return o;
}

common::Status read_value(const json::Node& node, TaxLedgerLine& out) {
  using L = TaxLedgerLine;
  static const json::RecordReader<L> reader(
      "TaxLedgerLine", {json::field("label", &L::label), json::field("regulatory_amount", &L::regulatory_amount),
                        json::field("simulated_amount", &L::simulated_amount), json::field("evidence", &L::evidence)});
  return reader.read(node, out);
}

common::Result<TaxLedgerLine> TaxLedgerLine::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxLedgerLine>(value);
}

nlohmann::json TaxEvidenceLedger::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["tax_method_status"] = json::string(tax_method_status);
  o["policy_source"] = json::string(policy_source);
  o["entity_snapshot_version"] = json::string(entity_snapshot_version);
  o["filing_ready"] = filing_ready;
  o["prepayment_rate"] = json::number(prepayment_rate);
  o["calculated_prepayment"] = json::number(calculated_prepayment);
  o["actual_prepayment_paid"] = json::number(actual_prepayment_paid);
  o["prepayment_credit_applied"] = json::number(prepayment_credit_applied);
  o["prepayment_carryforward"] = json::number(prepayment_carryforward);
  o["vat_after_prepayment_credit"] = json::number(vat_after_prepayment_credit);
  o["negative_subcontract_deduction_carryforward"] = json::number(negative_subcontract_deduction_carryforward);
  o["lines"] = array_of(lines);
  return o;
}

common::Status read_value(const json::Node& node, TaxEvidenceLedger& out) {
  using L = TaxEvidenceLedger;
  static const json::RecordReader<L> reader(
      "TaxEvidenceLedger",
      {json::field("tax_method_status", &L::tax_method_status), json::field("policy_source", &L::policy_source),
       json::field("entity_snapshot_version", &L::entity_snapshot_version),
       json::field("filing_ready", &L::filing_ready), json::field("prepayment_rate", &L::prepayment_rate),
       json::field("calculated_prepayment", &L::calculated_prepayment),
       json::field("actual_prepayment_paid", &L::actual_prepayment_paid),
       json::field("prepayment_credit_applied", &L::prepayment_credit_applied),
       json::field("prepayment_carryforward", &L::prepayment_carryforward),
       json::field("vat_after_prepayment_credit", &L::vat_after_prepayment_credit),
       json::field("negative_subcontract_deduction_carryforward", &L::negative_subcontract_deduction_carryforward),
       json::field("lines", &L::lines)});
  return reader.read(node, out);
}

common::Result<TaxEvidenceLedger> TaxEvidenceLedger::deserialize(const nlohmann::json& value) {
  return json::read_tree<TaxEvidenceLedger>(value);
}

nlohmann::json EntityCarryoverSnapshot::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["code"] = json::string(code);
  o["name"] = json::string(name);
  o["carryover_gross"] = json::number(carryover_gross);
  return o;
}

common::Status read_value(const json::Node& node, EntityCarryoverSnapshot& out) {
  using S = EntityCarryoverSnapshot;
  static const json::RecordReader<S> reader("EntityCarryoverSnapshot",
                                            {json::field("code", &S::code), json::field("name", &S::name),
                                             json::field("carryover_gross", &S::carryover_gross)});
  return reader.read(node, out);
}

common::Result<EntityCarryoverSnapshot> EntityCarryoverSnapshot::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityCarryoverSnapshot>(value);
}

nlohmann::json EntityImpactSummary::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["entity_code"] = json::string(entity_code);
  o["entity_name"] = json::string(entity_name);
  o["role"] = domain::to_json(role);
  o["restructure_role"] = json::string(restructure_role);
  o["is_main_contractor"] = is_main_contractor;
  o["sub_project_count"] = sub_project_count;
  o["added_gross_amount"] = json::number(added_gross_amount);
  o["added_net_revenue"] = json::number(added_net_revenue);
  o["revenue_before"] = json::number(revenue_before);
  o["revenue_after"] = json::number(revenue_after);
  o["capacity_limit"] = json::number(capacity_limit);
  o["capacity_utilization_after"] = json::number(capacity_utilization_after);
  o["added_output_vat"] = json::number(added_output_vat);
  o["added_input_vat"] = json::number(added_input_vat);
  o["carryover_utilized"] = json::number(carryover_utilized);
  o["net_vat_payable"] = json::number(net_vat_payable);
  o["other_taxes_payable"] = json::number(other_taxes_payable);
  o["projected_entity_margin"] = json::number(projected_entity_margin);
  o["net_position"] = json::number(net_position);
  return o;
}

common::Status read_value(const json::Node& node, EntityImpactSummary& out) {
  using I = EntityImpactSummary;
  static const json::RecordReader<I> reader(
      "EntityImpactSummary",
      {json::field("entity_code", &I::entity_code), json::field("entity_name", &I::entity_name),
       json::field("role", &I::role), json::field("restructure_role", &I::restructure_role),
       json::field("is_main_contractor", &I::is_main_contractor),
       json::field("sub_project_count", &I::sub_project_count),
       json::field("added_gross_amount", &I::added_gross_amount),
       json::field("added_net_revenue", &I::added_net_revenue), json::field("revenue_before", &I::revenue_before),
       json::field("revenue_after", &I::revenue_after), json::field("capacity_limit", &I::capacity_limit),
       json::field("capacity_utilization_after", &I::capacity_utilization_after),
       json::field("added_output_vat", &I::added_output_vat), json::field("added_input_vat", &I::added_input_vat),
       json::field("carryover_utilized", &I::carryover_utilized), json::field("net_vat_payable", &I::net_vat_payable),
       json::field("other_taxes_payable", &I::other_taxes_payable),
       json::field("projected_entity_margin", &I::projected_entity_margin),
       json::field("net_position", &I::net_position)});
  return reader.read(node, out);
}

common::Result<EntityImpactSummary> EntityImpactSummary::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityImpactSummary>(value);
}

nlohmann::json ScenarioComparisonRow::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["objective"] = to_json(objective);
  o["objective_label"] = json::string(objective_label);
  o["is_feasible"] = is_feasible;
  o["unallocated_internal_gross"] = json::number(unallocated_internal_gross);
  o["overall_internal_ratio"] = json::number(overall_internal_ratio);
  o["total_internal_gross"] = json::number(total_internal_gross);
  o["l2_external_real_cost"] = json::number(l2_external_real_cost);
  o["l2_total_group_tax_cash"] = json::number(l2_total_group_tax_cash);
  o["total_carryover_digested"] = json::number(total_carryover_digested);
  o["l2_projected_group_margin"] = json::number(l2_projected_group_margin);
  o["effective_tax_rate"] = json::number(effective_tax_rate);
  o["overall_score"] = json::number(overall_score);
  return o;
}

common::Status read_value(const json::Node& node, ScenarioComparisonRow& out) {
  using S = ScenarioComparisonRow;
  static const json::RecordReader<S> reader(
      "ScenarioComparisonRow",
      {json::field("objective", &S::objective), json::field("objective_label", &S::objective_label),
       json::field("is_feasible", &S::is_feasible).with_default(),
       json::field("unallocated_internal_gross", &S::unallocated_internal_gross).with_default(),
       json::field("overall_internal_ratio", &S::overall_internal_ratio),
       json::field("total_internal_gross", &S::total_internal_gross),
       json::field("l2_external_real_cost", &S::l2_external_real_cost),
       json::field("l2_total_group_tax_cash", &S::l2_total_group_tax_cash),
       json::field("total_carryover_digested", &S::total_carryover_digested),
       json::field("l2_projected_group_margin", &S::l2_projected_group_margin),
       json::field("effective_tax_rate", &S::effective_tax_rate), json::field("overall_score", &S::overall_score)});
  return reader.read(node, out);
}

common::Result<ScenarioComparisonRow> ScenarioComparisonRow::deserialize(const nlohmann::json& value) {
  return json::read_tree<ScenarioComparisonRow>(value);
}

// [SECTION] Plan response records

nlohmann::json EntityAllocationItem::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["sub_project_id"] = json::string(sub_project_id);
  o["sub_project_name"] = json::string(sub_project_name);
  o["category"] = domain::to_json(category);
  o["entity_code"] = json::string(entity_code);
  o["entity_name"] = json::string(entity_name);
  o["entity_role"] = domain::to_json(entity_role);
  o["restructure_role"] = json::string(restructure_role);
  o["allocated_gross"] = json::number(allocated_gross);
  o["allocated_net"] = json::number(allocated_net);
  o["share_in_internal"] = json::number(share_in_internal);
  o["invoice_vat_rate"] = json::number(invoice_vat_rate);
  o["vat_amount"] = json::number(vat_amount);
  o["estimated_upstream_input_vat"] = json::number(estimated_upstream_input_vat);
  o["utilized_credit_carryover"] = json::number(utilized_credit_carryover);
  o["net_vat_payable"] = json::number(net_vat_payable);
  o["surtax_payable"] = json::number(surtax_payable);
  o["stamp_duty"] = json::number(stamp_duty);
  o["estimated_external_cost"] = json::number(estimated_external_cost);
  o["capacity_before"] = json::number(capacity_before);
  o["capacity_after"] = json::number(capacity_after);
  o["match_score"] = json::number(match_score);
  o["rationale"] = json::string(rationale);
  return o;
}

common::Status read_value(const json::Node& node, EntityAllocationItem& out) {
  using A = EntityAllocationItem;
  static const json::RecordReader<A> reader(
      "EntityAllocationItem", {json::field("sub_project_id", &A::sub_project_id),
                               json::field("sub_project_name", &A::sub_project_name),
                               json::field("category", &A::category),
                               json::field("entity_code", &A::entity_code),
                               json::field("entity_name", &A::entity_name),
                               json::field("entity_role", &A::entity_role),
                               json::field("restructure_role", &A::restructure_role),
                               json::field("allocated_gross", &A::allocated_gross),
                               json::field("allocated_net", &A::allocated_net),
                               json::field("share_in_internal", &A::share_in_internal),
                               json::field("invoice_vat_rate", &A::invoice_vat_rate),
                               json::field("vat_amount", &A::vat_amount),
                               json::field("estimated_upstream_input_vat", &A::estimated_upstream_input_vat),
                               json::field("utilized_credit_carryover", &A::utilized_credit_carryover),
                               json::field("net_vat_payable", &A::net_vat_payable),
                               json::field("surtax_payable", &A::surtax_payable),
                               json::field("stamp_duty", &A::stamp_duty),
                               json::field("estimated_external_cost", &A::estimated_external_cost),
                               json::field("capacity_before", &A::capacity_before),
                               json::field("capacity_after", &A::capacity_after),
                               json::field("match_score", &A::match_score),
                               json::field("rationale", &A::rationale)});
  return reader.read(node, out);
}

common::Result<EntityAllocationItem> EntityAllocationItem::deserialize(const nlohmann::json& value) {
  return json::read_tree<EntityAllocationItem>(value);
}

nlohmann::json SubProjectPlanSummary::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["sub_project_id"] = json::string(sub_project_id);
  o["sub_project_name"] = json::string(sub_project_name);
  o["category"] = domain::to_json(category);
  o["category_label"] = json::string(category_label);
  o["total_amount_gross"] = json::number(total_amount_gross);
  o["internal_ratio"] = json::number(internal_ratio);
  o["internal_gross_amount"] = json::number(internal_gross_amount);
  o["planned_internal_gross_amount"] = json::number(planned_internal_gross_amount);
  o["unallocated_internal_gross_amount"] = json::number(unallocated_internal_gross_amount);
  o["external_gross_amount"] = json::number(external_gross_amount);
  o["is_feasible"] = is_feasible;
  o["internal_input_vat_for_main"] = json::number(internal_input_vat_for_main);
  o["external_input_vat_for_main"] = json::number(external_input_vat_for_main);
  o["assigned_entity_count"] = assigned_entity_count;
  o["allocations"] = array_of(allocations);
  return o;
}

common::Status read_value(const json::Node& node, SubProjectPlanSummary& out) {
  using S = SubProjectPlanSummary;
  static const json::RecordReader<S> reader(
      "SubProjectPlanSummary",
      {json::field("sub_project_id", &S::sub_project_id), json::field("sub_project_name", &S::sub_project_name),
       json::field("category", &S::category), json::field("category_label", &S::category_label),
       json::field("total_amount_gross", &S::total_amount_gross), json::field("internal_ratio", &S::internal_ratio),
       json::field("internal_gross_amount", &S::internal_gross_amount),
       json::field("planned_internal_gross_amount", &S::planned_internal_gross_amount).with_default(),
       json::field("unallocated_internal_gross_amount", &S::unallocated_internal_gross_amount).with_default(),
       json::field("external_gross_amount", &S::external_gross_amount),
       json::field("is_feasible", &S::is_feasible).with_default(),
       json::field("internal_input_vat_for_main", &S::internal_input_vat_for_main),
       json::field("external_input_vat_for_main", &S::external_input_vat_for_main),
       json::field("assigned_entity_count", &S::assigned_entity_count), json::field("allocations", &S::allocations)});
  return reader.read(node, out);
}

common::Result<SubProjectPlanSummary> SubProjectPlanSummary::deserialize(const nlohmann::json& value) {
  return json::read_tree<SubProjectPlanSummary>(value);
}

nlohmann::json NewProjectPlanResponse::serialize() const {
  nlohmann::json o = nlohmann::json::object();
  o["project_name"] = json::string(project_name);
  o["project_code"] = json::string(project_code);
  o["objective"] = to_json(objective);
  o["main_contractor_code"] = json::string(main_contractor_code);
  o["main_contractor_name"] = json::string(main_contractor_name);
  o["contract_gross_amount"] = json::number(contract_gross_amount);
  o["contract_net_revenue"] = json::number(contract_net_revenue);
  o["main_output_vat"] = json::number(main_output_vat);
  o["total_subprojects_gross"] = json::number(total_subprojects_gross);
  o["total_internal_allocated_gross"] = json::number(total_internal_allocated_gross);
  o["total_unallocated_internal_gross"] = json::number(total_unallocated_internal_gross);
  o["is_feasible"] = is_feasible;
  o["validation_error"] = json::text(validation_error);
  o["total_external_allocated_gross"] = json::number(total_external_allocated_gross);
  o["overall_internal_ratio"] = json::number(overall_internal_ratio);
  o["main_input_vat_from_internal"] = json::number(main_input_vat_from_internal);
  o["main_input_vat_from_external"] = json::number(main_input_vat_from_external);
  o["main_carryover_utilized"] = json::number(main_carryover_utilized);
  o["main_net_vat_payable"] = json::number(main_net_vat_payable);
  o["main_prepayment_vat"] = json::number(main_prepayment_vat);
  o["tax_ledger"] = tax_ledger.serialize();
  o["entity_carryover_snapshot"] = array_of(entity_carryover_snapshot);
  o["entity_snapshot_version"] = json::string(entity_snapshot_version);
  o["l1_total_contract_volume"] = json::number(l1_total_contract_volume);
  o["l2_system_external_real_cost"] = json::number(l2_system_external_real_cost);
  o["total_carryover_digested"] = json::number(total_carryover_digested);
  o["l2_total_group_tax_cash"] = json::number(l2_total_group_tax_cash);
  o["baseline_all_external_cost_and_tax"] = json::number(baseline_all_external_cost_and_tax);
  o["estimated_group_net_savings"] = json::number(estimated_group_net_savings);
  o["l2_projected_group_margin"] = json::number(l2_projected_group_margin);
  o["effective_group_tax_burden_rate"] = json::number(effective_group_tax_burden_rate);
  o["overall_score"] = json::number(overall_score);
  o["sub_project_summaries"] = array_of(sub_project_summaries);
  o["entity_impacts"] = array_of(entity_impacts);
  o["alternative_scenarios"] = array_of(alternative_scenarios);
  o["compliance_warnings"] = json::strings(compliance_warnings);
  return o;
}

common::Status read_value(const json::Node& node, NewProjectPlanResponse& out) {
  using P = NewProjectPlanResponse;
  static const json::RecordReader<P> reader(
      "NewProjectPlanResponse",
      {json::field("project_name", &P::project_name),
       json::field("project_code", &P::project_code),
       json::field("objective", &P::objective),
       json::field("main_contractor_code", &P::main_contractor_code),
       json::field("main_contractor_name", &P::main_contractor_name),
       json::field("contract_gross_amount", &P::contract_gross_amount),
       json::field("contract_net_revenue", &P::contract_net_revenue),
       json::field("main_output_vat", &P::main_output_vat),
       json::field("total_subprojects_gross", &P::total_subprojects_gross),
       json::field("total_internal_allocated_gross", &P::total_internal_allocated_gross),
       json::field("total_unallocated_internal_gross", &P::total_unallocated_internal_gross).with_default(),
       json::field("is_feasible", &P::is_feasible).with_default(),
       json::field("validation_error", &P::validation_error).with_default(),
       json::field("total_external_allocated_gross", &P::total_external_allocated_gross),
       json::field("overall_internal_ratio", &P::overall_internal_ratio),
       json::field("main_input_vat_from_internal", &P::main_input_vat_from_internal),
       json::field("main_input_vat_from_external", &P::main_input_vat_from_external),
       json::field("main_carryover_utilized", &P::main_carryover_utilized),
       json::field("main_net_vat_payable", &P::main_net_vat_payable),
       json::field("main_prepayment_vat", &P::main_prepayment_vat),
       json::field("tax_ledger", &P::tax_ledger).with_default(),
       json::field("entity_carryover_snapshot", &P::entity_carryover_snapshot).with_default(),
       json::field("entity_snapshot_version", &P::entity_snapshot_version).with_default(),
       json::field("l1_total_contract_volume", &P::l1_total_contract_volume),
       json::field("l2_system_external_real_cost", &P::l2_system_external_real_cost),
       json::field("total_carryover_digested", &P::total_carryover_digested),
       json::field("l2_total_group_tax_cash", &P::l2_total_group_tax_cash),
       json::field("baseline_all_external_cost_and_tax", &P::baseline_all_external_cost_and_tax),
       json::field("estimated_group_net_savings", &P::estimated_group_net_savings),
       json::field("l2_projected_group_margin", &P::l2_projected_group_margin),
       json::field("effective_group_tax_burden_rate", &P::effective_group_tax_burden_rate),
       json::field("overall_score", &P::overall_score),
       json::field("sub_project_summaries", &P::sub_project_summaries),
       json::field("entity_impacts", &P::entity_impacts),
       json::field("alternative_scenarios", &P::alternative_scenarios),
       json::field("compliance_warnings", &P::compliance_warnings)});
  return reader.read(node, out);
}

common::Result<NewProjectPlanResponse> NewProjectPlanResponse::deserialize(const nlohmann::json& value) {
  return json::read_tree<NewProjectPlanResponse>(value);
}

}  // namespace planner
