/*
 * Exercises the planning request and plan records as JSON: what serialize writes, what deserialize
 * accepts, and the exact message it fails with. Two fixture builders supply filled records.
 * Round-trip tests send them through text and back, while table-driven tests take a fresh
 * serialized tree, apply one edit from a case, and expect either a successful read or a given
 * failure text. Helpers turn a tree into the positional array form, which follows declaration
 * order, whereas the object form is written with sorted keys. The last test covers the version
 * string computed from an entity list, where order and content both matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "domain/seeds.h"
#include "planner/plan.h"
#include "planner/request.h"
#include "planner/snapshot_version.h"
#include "support/result_matchers.h"

namespace {

using nlohmann::json;
using planner::NewProjectPlanRequest;
using planner::NewProjectPlanResponse;
using planner::PlanningObjective;
using testing_support::FailsWith;
using testing_support::IsOk;

// [SECTION] Fixtures

NewProjectPlanRequest sample_request() {
  // The base for the request tests, which edit a copy or its tree. The numbers must stay finite: a
  // non-finite amount is written as null, and NaN never compares equal to itself, so the
  // round-trip comparison would fail.
  NewProjectPlanRequest r;
  // The embedded quotes and non-ASCII characters make the text round trip depend on correct JSON
  // escaping and UTF-8 handling.
  r.project_name = "滨江\"综合\"管廊";
  r.project_code = "QORV-2026-101";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = 12345678.91;
  r.main_vat_rate = 0.09;
  r.is_cross_region = true;
  r.objective = PlanningObjective::ProfitMax;
  r.prioritize_hub_entities = true;
  // Both packages are filled by position, so reordering the fields of the package type changes
  // what these values mean. One has two preferred codes and the other an empty list, so both
  // shapes go through the round trip. Cases below index packages 0 and 1, so two must remain.
  r.sub_projects.push_back(
      {"S1", "主体", domain::SubProjectCategory::Subcontract, 5000000.5, 0.6, true, {"A01", "A03"}, 0.7});
  r.sub_projects.push_back({"S2", "材料", domain::SubProjectCategory::Material, 1000000.0, 0.0, false, {}, 1.0});
  r.tax_evidence.contract_signed_date = "2026-01-15";
  r.tax_evidence.simplified_basis = planner::SimplifiedTaxBasis::OwnerSupplied;
  r.tax_evidence.manually_confirmed = true;
  r.tax_evidence.tax_period = "2026-02";
  r.tax_evidence.period_gross_receipts = 321000.25;
  r.tax_evidence.prepayment_paid_gross = 0.0;
  return r;
}

// The base for the plan tests. Each nested list that the cases below reach through index 0 gets at
// least one element here. Several fields also hold non-default values, such as is_feasible true
// and 12.34 unallocated, so that a test which erases the key can tell a default from a leftover.
NewProjectPlanResponse sample_plan() {
  NewProjectPlanResponse p;
  p.project_name = "项目";
  p.project_code = "P-1";
  p.objective = PlanningObjective::TaxMin;
  p.main_contractor_code = "A06";
  p.main_contractor_name = "甲";
  // The money figures agree with each other: 1,000,000 net plus 90,000 VAT gives 1,090,000 gross,
  // and the ratio of 0.6 is 300,000 internal over 500,000 of subprojects.
  p.contract_gross_amount = 1090000.0;
  p.contract_net_revenue = 1000000.0;
  p.main_output_vat = 90000.0;
  p.total_subprojects_gross = 500000.0;
  p.total_internal_allocated_gross = 300000.0;
  p.total_unallocated_internal_gross = 12.34;
  p.is_feasible = true;
  p.overall_internal_ratio = 0.6;
  p.tax_ledger.tax_method_status = "一般计税";
  // To the record this is plain text that is carried along. It has the value that the version test
  // at the end expects for an empty entity list.
  p.tax_ledger.entity_snapshot_version = "InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0";
  p.tax_ledger.prepayment_rate = 0.02;
  // The empty second value is the regulatory amount and 1234.56 is the simulated one. Having one
  // absent and one present lets the text checks see both a null and a number in the same row.
  p.tax_ledger.lines.push_back({"预缴", std::nullopt, 1234.56, "依据"});
  p.entity_carryover_snapshot.push_back({"A01", "甲", 1500.0});
  p.entity_snapshot_version = "v";
  p.overall_score = 81.25;
  planner::SubProjectPlanSummary s;
  s.sub_project_id = "S1";
  s.category = domain::SubProjectCategory::Labor;
  s.category_label = "建筑施工劳务分包 (C类)";
  s.assigned_entity_count = 1;
  s.is_feasible = true;
  s.planned_internal_gross_amount = 7.5;
  planner::EntityAllocationItem a;
  a.sub_project_id = "S1";
  a.entity_code = "C01";
  a.entity_role = domain::BusinessRole::C;
  a.allocated_gross = 300000.0;
  a.match_score = 0.875;
  a.rationale = "理由";
  // The allocation is copied into the summary and the summary then into the plan, so each must be
  // complete before its push_back; later edits to the local objects would not reach the plan.
  s.allocations.push_back(a);
  p.sub_project_summaries.push_back(s);
  planner::EntityImpactSummary i;
  i.entity_code = "C01";
  i.role = domain::BusinessRole::C;
  i.sub_project_count = 2;
  i.net_position = -26639253.0;
  p.entity_impacts.push_back(i);
  planner::ScenarioComparisonRow row;
  row.objective = PlanningObjective::RiskConcentration;
  row.objective_label = "风险";
  row.is_feasible = true;
  row.unallocated_internal_gross = 3.0;
  p.alternative_scenarios.push_back(row);
  p.compliance_warnings = {"【2026税务证据】", "【估算假设与不确定性】"};
  return p;
}

// Each fixture through stored text and back, as a saved plan does.
json through_text(const json& value) { return json::parse(value.dump()); }

// [SECTION] Request records

TEST(RequestRecordTest, RoundTripsThroughTreeAndText) {
  // Exact equality on doubles works here because the JSON library prints enough digits to restore
  // the same value when the text is parsed.
  const NewProjectPlanRequest r = sample_request();
  auto back = NewProjectPlanRequest::deserialize(through_text(r.serialize()));
  // ASSERT rather than EXPECT, because the next line dereferences the result and must not run
  // after a failed read. The same order is kept wherever a result is dereferenced.
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, r);
  EXPECT_EQ(r.clone(), r);
}

TEST(RequestRecordTest, WritesEveryFieldWithSortedKeysAndNulls) {
  NewProjectPlanRequest r = sample_request();
  // An infinite required amount and a NaN optional one are both written as null, but they differ
  // when read back, which the end of this test checks.
  r.contract_gross_amount = std::numeric_limits<double>::infinity();
  r.tax_evidence.period_gross_receipts = std::nan("");
  const json tree = r.serialize();
  // These key counts match the element counts in the array-form messages: 11 for the request, 12
  // for the evidence and 8 for a package. Adding a field means updating the counts, the key list
  // in request_array and the expected messages together.
  EXPECT_EQ(tree.size(), 11u);
  EXPECT_EQ(tree["tax_evidence"].size(), 12u);
  EXPECT_EQ(tree["sub_projects"][0].size(), 8u);
  const std::string text = tree.dump();
  // Pins the sorted order, since project_name is declared first yet contract_gross_amount leads
  // the text. It also shows that a flag the fixture leaves alone is still written out.
  EXPECT_THAT(text, testing::StartsWith("{\"contract_gross_amount\":null,\"exclude_non_independent_branch\":false,"));
  EXPECT_THAT(text, testing::HasSubstr("\"objective\":\"profit_max\""));
  EXPECT_THAT(text, testing::HasSubstr("\"category\":\"subcontract\""));
  EXPECT_THAT(text, testing::HasSubstr("\"simplified_basis\":\"owner_supplied\""));
  // An optional value that was not set keeps its key with a null instead of being left out.
  EXPECT_THAT(text, testing::HasSubstr("\"qualification_evidence_ref\":null"));
  EXPECT_THAT(text, testing::HasSubstr("\"period_gross_receipts\":null"));
  // A whole amount keeps its decimal point in the text, so it parses again as a floating point
  // number and not as an integer.
  EXPECT_THAT(text, testing::HasSubstr("\"total_amount_gross\":1000000.0"));

  // A non-finite required amount cannot be read back; a non-finite optional one reads absent.
  EXPECT_THAT(NewProjectPlanRequest::deserialize(tree), FailsWith("invalid type: null, expected f64"));
  // Reading the evidence alone avoids the failure on the request's amount, so the null optional
  // can be seen to read as absent.
  auto evidence = planner::TaxEvidenceInput::deserialize(tree["tax_evidence"]);
  ASSERT_THAT(evidence, IsOk());
  EXPECT_EQ(evidence->period_gross_receipts, std::nullopt);
}

// One row of a table-driven test: edit changes a freshly serialized tree in place and may even
// replace the whole tree. The type is shared by the request and plan suites, which differ only in
// the record they serialize and read.
struct TreeCase {
  const char* label;
  std::function<void(json&)> edit;
  const char* failure;  // nullptr: reads
};

// The label becomes part of the test name, so GoogleTest requires it to be unique within its suite
// and made of letters, digits and underscores only.
std::string case_name(const testing::TestParamInfo<TreeCase>& info) { return info.param.label; }

class RequestTreeTest : public testing::TestWithParam<TreeCase> {};

// The edited tree goes straight to deserialize without passing through text, so the reader sees
// the very JSON types that the edit stored. Each case starts from a new tree, so edits cannot
// affect one another.
TEST_P(RequestTreeTest, ReadsOrFails) {
  json tree = sample_request().serialize();
  GetParam().edit(tree);
  auto r = NewProjectPlanRequest::deserialize(tree);
  if (GetParam().failure == nullptr) {
    EXPECT_THAT(r, IsOk());
  } else {
    EXPECT_THAT(r, FailsWith(GetParam().failure));
  }
}

// The request's fields in declaration order, for the array form.
json request_array(const json& tree, std::size_t count) {
  // The order is what matters here, as the array form has no names and a swapped pair would put a
  // value in the wrong field. Each key must exist in the tree, because looking up a missing key
  // through a const json is undefined.
  static const char* const keys[] = {
      "project_name",    "project_code", "main_contractor_code",           "contract_gross_amount",   "main_vat_rate",
      "is_cross_region", "objective",    "exclude_non_independent_branch", "prioritize_hub_entities", "sub_projects",
      "tax_evidence"};
  json array = json::array();
  // Positions past the eleventh are padded with 0, so a count of 12 yields an array that is one
  // too long. A count below 11 cuts fields off the end. The literal 11 must equal the number of
  // keys above.
  for (std::size_t i = 0; i < count; ++i) array.push_back(i < 11 ? tree[keys[i]] : json(0));
  return array;
}

// An absent tax_evidence is accepted but a null one is a type error, so the default applies only
// to a missing key. The array cases agree: 10 elements lack just the evidence and read, while 9
// also lack sub_projects, which has no default, and fail. Variant names must match the written
// lower-case form exactly.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestTreeTest,
    testing::Values(
        TreeCase{"tax_evidence_null_is_wrong_type", [](json& t) { t["tax_evidence"] = nullptr; },
                 "invalid type: null, expected struct TaxEvidenceInput"},
        TreeCase{"evidence_flag_missing", [](json& t) { t["tax_evidence"].erase("manually_confirmed"); },
                 "missing field `manually_confirmed`"},
        TreeCase{"objective_debug_name", [](json& t) { t["objective"] = "Balanced"; },
                 "unknown variant `Balanced`, expected one of `balanced`, `tax_min`, `profit_max`, "
                 "`risk_concentration`"},
        TreeCase{"objective_number", [](json& t) { t["objective"] = 1; },
                 "invalid type: integer `1`, expected string or map"},
        TreeCase{"objective_empty_map", [](json& t) { t["objective"] = json::object(); },
                 "invalid value: map, expected map with a single key"},
        TreeCase{"basis_unknown", [](json& t) { t["tax_evidence"]["simplified_basis"] = "None"; },
                 "unknown variant `None`, expected one of `none`, `labor_only`, `owner_supplied`, "
                 "`pre2026_transition`"},
        TreeCase{"missing_name_first_in_declaration_order",
                 [](json& t) {
                   // Two required keys are removed and sub_projects goes first, yet the message
                   // names project_name. Missing keys are therefore reported in declaration order,
                   // not in the order of removal.
                   t.erase("sub_projects");
                   t.erase("project_name");
                 },
                 "missing field `project_name`"},
        TreeCase{"extra_keys_everywhere",
                 [](json& t) {
                   // Unknown keys are skipped at the top level, in the evidence and in a package.
                   // "Id" counts as unknown because key matching is case-sensitive, so its null
                   // does not disturb the real id.
                   t["remark"] = {1, 2};
                   t["tax_evidence"]["x"] = json::object();
                   t["sub_projects"][0]["Id"] = nullptr;
                 },
                 nullptr},
        TreeCase{"sub_projects_object", [](json& t) { t["sub_projects"] = json::object(); },
                 "invalid type: map, expected a sequence"},
        TreeCase{"package_missing_id", [](json& t) { t["sub_projects"][1].erase("id"); }, "missing field `id`"},
        TreeCase{"package_category_capitalised", [](json& t) { t["sub_projects"][0]["category"] = "Material"; },
                 "unknown variant `Material`, expected one of `subcontract`, `material`, `labor`, `equipment`"},
        TreeCase{"package_codes_not_strings", [](json& t) { t["sub_projects"][0]["preferred_entity_codes"] = {1}; },
                 "invalid type: integer `1`, expected a string"},
        TreeCase{"flag_null", [](json& t) { t["is_cross_region"] = nullptr; },
                 "invalid type: null, expected a boolean"},
        TreeCase{"record_as_string", [](json& t) { t = "x"; },
                 "invalid type: string \"x\", expected struct NewProjectPlanRequest"},
        TreeCase{"array_form_without_evidence", [](json& t) { t = request_array(t, 10); }, nullptr},
        TreeCase{"array_form_too_short", [](json& t) { t = request_array(t, 9); },
                 "invalid length 9, expected struct NewProjectPlanRequest with 11 elements"},
        TreeCase{"array_form_too_long", [](json& t) { t = request_array(t, 12); },
                 "invalid length 12, expected fewer elements in array"},
        TreeCase{"package_array_form_short",
                 [](json& t) { t["sub_projects"][0] = {"S", "n", "labor", 1, 0.5, true, json::array()}; },
                 "invalid length 7, expected struct SubProjectInput with 8 elements"},
        TreeCase{"evidence_array_form_short",
                 [](json& t) {
                   // Eleven of the twelve positions are filled. In array form the last one has no
                   // default, so the read stops at length 11 even though the elements before it
                   // are valid.
                   t["tax_evidence"] = {nullptr, "none",  nullptr, false, false,  nullptr,
                                        nullptr, nullptr, nullptr, false, nullptr};
                 },
                 "invalid length 11, expected struct TaxEvidenceInput with 12 elements"}),
    case_name);

TEST(RequestRecordTest, DefaultsAndAcceptedForms) {
  json tree = sample_request().serialize();
  tree.erase("tax_evidence");
  // The nested braces build the object {"tax_min": null}. A variant may be given as a map with
  // that single key as well as a plain string; an empty map fails in the cases above.
  tree["objective"] = {{"tax_min", nullptr}};
  // An integer is accepted where a floating point amount is expected, so 1200000 reads as
  // 1200000.0.
  tree["contract_gross_amount"] = 1200000;
  auto r = NewProjectPlanRequest::deserialize(tree);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->tax_evidence, planner::TaxEvidenceInput{});
  EXPECT_EQ(r->objective, PlanningObjective::TaxMin);
  EXPECT_EQ(r->contract_gross_amount, 1200000.0);

  // Only four of the twelve evidence keys are given. The other eight may be missing and must then
  // equal the values of a default-constructed record, which is why the expected record starts from
  // one.
  auto evidence = planner::TaxEvidenceInput::deserialize({{"simplified_basis", "labor_only"},
                                                          {"manually_confirmed", true},
                                                          {"pre2026_already_applied_simplified", false},
                                                          {"amount_evidence_confirmed", true}});
  ASSERT_THAT(evidence, IsOk());
  planner::TaxEvidenceInput expected;
  expected.simplified_basis = planner::SimplifiedTaxBasis::LaborOnly;
  expected.manually_confirmed = true;
  expected.amount_evidence_confirmed = true;
  EXPECT_EQ(*evidence, expected);

  // With all eleven elements present, the array form must give the same record as the object form,
  // which also checks the key order in request_array.
  auto from_array = NewProjectPlanRequest::deserialize(request_array(sample_request().serialize(), 11));
  ASSERT_THAT(from_array, IsOk());
  EXPECT_EQ(*from_array, sample_request());
}

// The debug and JSON spellings are separate sets. Only the JSON one can be read back, as the case
// with "Balanced" shows, so the two functions must not be interchanged when writing a record.
TEST(RequestRecordTest, EnumerationNames) {
  EXPECT_STREQ(planner::objective_debug_name(PlanningObjective::RiskConcentration), "RiskConcentration");
  EXPECT_STREQ(planner::objective_json_name(PlanningObjective::TaxMin), "tax_min");
  EXPECT_STREQ(planner::simplified_basis_json_name(planner::SimplifiedTaxBasis::Pre2026Transition),
               "pre2026_transition");
}

TEST(RequestRecordTest, InvalidUtf8IsReplacedSoDumpingCannotThrow) {
  NewProjectPlanRequest r = sample_request();
  // The three bad inputs sit in a plain string, a list element and an optional field, since each
  // has to be cleaned on its way into the tree. The JSON library's dump throws on invalid UTF-8 by
  // default, so cleaning must happen before it.
  r.project_name = "bad\xff";
  r.sub_projects[0].preferred_entity_codes = {"A0\xc3"};
  r.tax_evidence.tax_period = "\xfe";
  std::string text;
  EXPECT_NO_THROW(text = r.serialize().dump());
  auto back = NewProjectPlanRequest::deserialize(json::parse(text));
  ASSERT_THAT(back, IsOk());
  // Each stray byte becomes U+FFFD, which is EF BF BD in UTF-8, and the valid text before it is
  // kept. The change is permanent, so such a record does not compare equal after a round trip.
  EXPECT_EQ(back->project_name, "bad\xEF\xBF\xBD");
  EXPECT_EQ(back->sub_projects[0].preferred_entity_codes[0], "A0\xEF\xBF\xBD");
  EXPECT_EQ(back->tax_evidence.tax_period, "\xEF\xBF\xBD");

  NewProjectPlanResponse p = sample_plan();
  // The plan is checked at two depths, in a top-level list and in an allocation nested inside a
  // summary. Only the absence of a throw is tested here.
  p.compliance_warnings.push_back("\x80");
  p.sub_project_summaries[0].allocations[0].rationale = "\xff";
  EXPECT_NO_THROW(text = p.serialize().dump());
}

// [SECTION] Plan records

TEST(PlanRecordTest, RoundTripsThroughTreeAndText) {
  const NewProjectPlanResponse p = sample_plan();
  auto back = NewProjectPlanResponse::deserialize(through_text(p.serialize()));
  ASSERT_THAT(back, IsOk());
  EXPECT_EQ(*back, p);
  EXPECT_EQ(p.clone(), p);
}

TEST(PlanRecordTest, WritesEveryFieldSortedWithNulls) {
  NewProjectPlanResponse p = sample_plan();
  p.main_output_vat = std::nan("");
  const json tree = p.serialize();
  // As with the request, these counts are the lengths quoted in the array-form failures below, for
  // example 36 for the plan and 12 for a scenario, so a new field changes both places.
  EXPECT_EQ(tree.size(), 36u);
  EXPECT_EQ(tree["sub_project_summaries"][0].size(), 15u);
  EXPECT_EQ(tree["sub_project_summaries"][0]["allocations"][0].size(), 22u);
  EXPECT_EQ(tree["tax_ledger"].size(), 12u);
  EXPECT_EQ(tree["entity_impacts"][0].size(), 19u);
  EXPECT_EQ(tree["alternative_scenarios"][0].size(), 12u);
  EXPECT_EQ(tree["entity_carryover_snapshot"][0].size(), 3u);
  const std::string text = tree.dump();
  EXPECT_THAT(text, testing::StartsWith("{\"alternative_scenarios\":[{\"effective_tax_rate\":0.0,"));
  // validation_error sorts last among the plan's keys, and being unset it closes the text as a
  // null.
  EXPECT_THAT(text, testing::EndsWith(",\"validation_error\":null}"));
  EXPECT_THAT(
      text, testing::HasSubstr(
                "{\"evidence\":\"依据\",\"label\":\"预缴\",\"regulatory_amount\":null,\"simulated_amount\":1234.56}"));
  EXPECT_THAT(text, testing::HasSubstr("\"main_output_vat\":null"));
  EXPECT_THAT(text, testing::HasSubstr("\"assigned_entity_count\":1,"));
  EXPECT_THAT(text, testing::HasSubstr("\"entity_role\":\"C\""));
  EXPECT_THAT(text, testing::HasSubstr("\"objective\":\"risk_concentration\""));
  // A plan holding a non-finite required amount can be written but not read: NaN became null in
  // the tree, and null is no f64.
  EXPECT_THAT(NewProjectPlanResponse::deserialize(tree), FailsWith("invalid type: null, expected f64"));
}

// The plan's fields in declaration order, for the array form.
const std::vector<const char*>& plan_keys() {
  // clang-format off
  static const std::vector<const char*> keys = {
      "project_name", "project_code", "objective", "main_contractor_code", "main_contractor_name",
      "contract_gross_amount", "contract_net_revenue", "main_output_vat", "total_subprojects_gross",
      "total_internal_allocated_gross", "total_unallocated_internal_gross", "is_feasible", "validation_error",
      "total_external_allocated_gross", "overall_internal_ratio", "main_input_vat_from_internal",
      "main_input_vat_from_external", "main_carryover_utilized", "main_net_vat_payable", "main_prepayment_vat",
      "tax_ledger", "entity_carryover_snapshot", "entity_snapshot_version", "l1_total_contract_volume",
      "l2_system_external_real_cost", "total_carryover_digested", "l2_total_group_tax_cash",
      "baseline_all_external_cost_and_tax", "estimated_group_net_savings", "l2_projected_group_margin",
      "effective_group_tax_burden_rate", "overall_score", "sub_project_summaries", "entity_impacts",
      "alternative_scenarios", "compliance_warnings"};
  // clang-format on
  return keys;
}

// The count chooses the shape: 36 gives a complete plan, fewer drops fields from the end, and more
// pads with 0. The tree must contain each key that is copied.
json plan_array(const json& tree, std::size_t count) {
  json array = json::array();
  for (std::size_t i = 0; i < count; ++i) array.push_back(i < plan_keys().size() ? tree[plan_keys()[i]] : json(0));
  return array;
}

class PlanTreeTest : public testing::TestWithParam<TreeCase> {};

// Works like the request version, but on a plan tree; array cases rebuild that tree in the order
// given by plan_keys.
TEST_P(PlanTreeTest, ReadsOrFails) {
  json tree = sample_plan().serialize();
  GetParam().edit(tree);
  auto p = NewProjectPlanResponse::deserialize(tree);
  if (GetParam().failure == nullptr) {
    EXPECT_THAT(p, IsOk());
  } else {
    EXPECT_THAT(p, FailsWith(GetParam().failure));
  }
}

// These three return references into the tree, so assigning through them edits it in place. They
// rely on the fixture putting an element at index 0 of each list.
json& impact(json& t) { return t["entity_impacts"][0]; }
json& scenario(json& t) { return t["alternative_scenarios"][0]; }
json& summary(json& t) { return t["sub_project_summaries"][0]; }

// Counts need an integer value, so 3.0 fails although it is whole, and -1 fails on range. In array
// form, missing positions with a default are filled until one without is reached: 10 plan elements
// leave indexes 10 to 12 to defaults, so the message says 13. With 35 elements only
// compliance_warnings is missing, and it has no default.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTreeTest,
    testing::Values(TreeCase{"is_feasible_null", [](json& t) { t["is_feasible"] = nullptr; },
                             "invalid type: null, expected a boolean"},
                    TreeCase{"tax_ledger_null", [](json& t) { t["tax_ledger"] = nullptr; },
                             "invalid type: null, expected struct TaxEvidenceLedger"},
                    TreeCase{"validation_error_number", [](json& t) { t["validation_error"] = 1; },
                             "invalid type: integer `1`, expected a string"},
                    TreeCase{"count_fraction", [](json& t) { summary(t)["assigned_entity_count"] = 3.0; },
                             "invalid type: floating point `3.0`, expected u64"},
                    TreeCase{"count_negative", [](json& t) { impact(t)["sub_project_count"] = -1; },
                             "invalid value: integer `-1`, expected u64"},
                    TreeCase{"count_half", [](json& t) { impact(t)["sub_project_count"] = 3.5; },
                             "invalid type: floating point `3.5`, expected u64"},
                    TreeCase{"impact_key_in_other_case",
                             [](json& t) {
                               // The value is copied under a capitalised key before the original
                               // is erased. The reader ignores "Role" and reports the lower-case
                               // key as missing.
                               impact(t)["Role"] = impact(t)["role"];
                               impact(t).erase("role");
                             },
                             "missing field `role`"},
                    TreeCase{"text_field_null", [](json& t) { t["tax_ledger"]["lines"][0]["label"] = nullptr; },
                             "invalid type: null, expected a string"},
                    TreeCase{"lines_object", [](json& t) { t["tax_ledger"]["lines"] = json::object(); },
                             "invalid type: map, expected a sequence"},
                    TreeCase{"impact_element_string", [](json& t) { impact(t) = "x"; },
                             "invalid type: string \"x\", expected struct EntityImpactSummary"},
                    TreeCase{"ledger_missing_filing_ready", [](json& t) { t["tax_ledger"].erase("filing_ready"); },
                             "missing field `filing_ready`"},
                    TreeCase{"scenario_missing_score", [](json& t) { scenario(t).erase("overall_score"); },
                             "missing field `overall_score`"},
                    TreeCase{"snapshot_row_short_array",
                             [](json& t) {
                               // A flat list of strings and numbers in braces becomes a JSON
                               // array, so this replaces the object row with its array form, one
                               // element short.
                               t["entity_carryover_snapshot"][0] = {"A01", "n"};
                             },
                             "invalid length 2, expected struct EntityCarryoverSnapshot with 3 elements"},
                    TreeCase{"snapshot_row_long_array",
                             [](json& t) {
                               t["entity_carryover_snapshot"][0] = {"A01", "n", 1, 2};
                             },
                             "invalid length 4, expected fewer elements in array"},
                    TreeCase{"scenario_array_of_two",
                             [](json& t) {
                               // Two elements are supplied but the message says 4, because the
                               // next two positions take defaults and the fifth has none.
                               scenario(t) = {"balanced", "x"};
                             },
                             "invalid length 4, expected struct ScenarioComparisonRow with 12 elements"},
                    TreeCase{"scenario_array_of_four",
                             [](json& t) {
                               // Here the two positions that can default are given explicitly, so
                               // the read stops at the same place and gives the same message as
                               // the shorter array.
                               scenario(t) = {"balanced", "x", true, 1.5};
                             },
                             "invalid length 4, expected struct ScenarioComparisonRow with 12 elements"},
                    TreeCase{"two_bad_values_first_key_wins",
                             [](json& t) {
                               // Both values are wrong, but values are read in the tree's sorted
                               // key order, so added_gross_amount is reached before role and its
                               // error is returned.
                               impact(t)["role"] = 5;
                               impact(t)["added_gross_amount"] = "x";
                             },
                             "invalid type: string \"x\", expected f64"},
                    TreeCase{"bad_value_beats_missing_key",
                             [](json& t) {
                               // Values are checked while the present keys are read, and missing
                               // keys only afterwards. The bad role is therefore reported even
                               // though entity_code is gone too.
                               impact(t).erase("entity_code");
                               impact(t)["role"] = "E";
                             },
                             "unknown variant `E`, expected one of `A`, `B`, `C`, `D`"},
                    TreeCase{"allocations_object", [](json& t) { summary(t)["allocations"] = json::object(); },
                             "invalid type: map, expected a sequence"},
                    TreeCase{"allocation_missing_rationale",
                             [](json& t) { summary(t)["allocations"][0].erase("rationale"); },
                             "missing field `rationale`"},
                    TreeCase{"allocation_role_lower",
                             [](json& t) { summary(t)["allocations"][0]["entity_role"] = "c"; },
                             "unknown variant `c`, expected one of `A`, `B`, `C`, `D`"},
                    TreeCase{"plan_as_string", [](json& t) { t = "x"; },
                             "invalid type: string \"x\", expected struct NewProjectPlanResponse"},
                    TreeCase{"summary_as_number", [](json& t) { summary(t) = 1; },
                             "invalid type: integer `1`, expected struct SubProjectPlanSummary"},
                    TreeCase{"array_of_36", [](json& t) { t = plan_array(t, 36); }, nullptr},
                    TreeCase{"array_of_35", [](json& t) { t = plan_array(t, 35); },
                             "invalid length 35, expected struct NewProjectPlanResponse with 36 elements"},
                    TreeCase{"array_of_10_defaults_then_fails_at_13", [](json& t) { t = plan_array(t, 10); },
                             "invalid length 13, expected struct NewProjectPlanResponse with 36 elements"},
                    TreeCase{"array_of_37", [](json& t) { t = plan_array(t, 37); },
                             "invalid length 37, expected fewer elements in array"}),
    case_name);

// Stored plans may lack these keys, so they must stay optional on reading. Making one of them
// required would turn such plans into read failures.
TEST(PlanRecordTest, OlderPlanWithoutLaterKeysReadsWithDefaults) {
  json tree = sample_plan().serialize();
  for (const char* key : {"total_unallocated_internal_gross", "is_feasible", "validation_error", "tax_ledger",
                          "entity_carryover_snapshot", "entity_snapshot_version"})
    tree.erase(key);
  for (const char* key : {"planned_internal_gross_amount", "unallocated_internal_gross_amount", "is_feasible"})
    summary(tree).erase(key);
  for (const char* key : {"is_feasible", "unallocated_internal_gross"}) scenario(tree).erase(key);
  // Resembles a real key but is not one, and must be skipped without being taken for tax_ledger.
  tree["tax_ledger_note"] = "ignored";

  auto p = NewProjectPlanResponse::deserialize(tree);
  ASSERT_THAT(p, IsOk());
  // The fixture had true here, so false proves the default was applied. Likewise the unallocated
  // total falls from 12.34 to 0.0 and the version from "v" to an empty string.
  EXPECT_FALSE(p->is_feasible);
  EXPECT_EQ(p->total_unallocated_internal_gross, 0.0);
  EXPECT_EQ(p->validation_error, std::nullopt);
  EXPECT_EQ(p->tax_ledger, planner::TaxEvidenceLedger{});
  EXPECT_TRUE(p->entity_carryover_snapshot.empty());
  EXPECT_EQ(p->entity_snapshot_version, "");
  const planner::SubProjectPlanSummary& s = p->sub_project_summaries[0];
  EXPECT_FALSE(s.is_feasible);
  EXPECT_EQ(s.planned_internal_gross_amount, 0.0);
  EXPECT_EQ(s.unallocated_internal_gross_amount, 0.0);
  EXPECT_FALSE(p->alternative_scenarios[0].is_feasible);
  EXPECT_EQ(p->alternative_scenarios[0].unallocated_internal_gross, 0.0);
}

TEST(PlanRecordTest, OptionalValuesAndStoredTextQuirks) {
  json tree = sample_plan().serialize();
  tree["validation_error"] = "校验失败";
  tree["contract_gross_amount"] = 1090000;
  // Erasing the key and storing null have the same result for an optional figure: simulated_amount
  // is now missing, regulatory_amount was written as null, and both read as absent.
  tree["tax_ledger"]["lines"][0].erase("simulated_amount");
  auto p = NewProjectPlanResponse::deserialize(tree);
  ASSERT_THAT(p, IsOk());
  EXPECT_EQ(p->validation_error, "校验失败");
  EXPECT_EQ(p->contract_gross_amount, 1090000.0);
  EXPECT_EQ(p->tax_ledger.lines[0].simulated_amount, std::nullopt);
  EXPECT_EQ(p->tax_ledger.lines[0].regulatory_amount, std::nullopt);

  // A member repeated in the stored text takes its last value.
  std::string text = sample_plan().serialize().dump();
  // Position 1 is just after the opening brace and size minus 1 just before the closing one. The
  // text then holds overall_score three times, as "bad", 81.25 and 5. Parsing keeps the last, so
  // the string never reaches the plan reader, which would have rejected it.
  text.insert(1, "\"overall_score\":\"bad\",");
  text.insert(text.size() - 1, ",\"overall_score\":5");
  auto repeated = NewProjectPlanResponse::deserialize(json::parse(text));
  ASSERT_THAT(repeated, IsOk());
  EXPECT_EQ(repeated->overall_score, 5.0);
}

TEST(PlanRecordTest, DetailRecordsInArrayForm) {
  // Nested records accept the array form on their own as well, with the same widening of the
  // integer 100 to 100.0.
  auto snapshot = planner::EntityCarryoverSnapshot::deserialize({"A01", "name", 100});
  ASSERT_THAT(snapshot, IsOk());
  EXPECT_EQ(*snapshot, (planner::EntityCarryoverSnapshot{"A01", "name", 100.0}));

  auto line = planner::TaxLedgerLine::deserialize({"l", nullptr, 2, "e"});
  ASSERT_THAT(line, IsOk());
  EXPECT_EQ(line->simulated_amount, 2.0);
  // The optional figures have no array default.
  EXPECT_THAT(planner::TaxLedgerLine::deserialize({"l", nullptr}),
              FailsWith("invalid length 2, expected struct TaxLedgerLine with 4 elements"));
  EXPECT_THAT(planner::TaxEvidenceLedger::deserialize({"s", "p", "v", false}),
              FailsWith("invalid length 4, expected struct TaxEvidenceLedger with 12 elements"));
  EXPECT_THAT(planner::EntityAllocationItem::deserialize(json::array()),
              FailsWith("invalid length 0, expected struct EntityAllocationItem with 22 elements"));
  // Seven elements are given and the message says 9: positions 7 and 8 take defaults, and the next
  // one has none.
  EXPECT_THAT(planner::SubProjectPlanSummary::deserialize({"S1", "n", "labor", "l", 1, 0.5, 1}),
              FailsWith("invalid length 9, expected struct SubProjectPlanSummary with 15 elements"));
  EXPECT_THAT(planner::EntityImpactSummary::deserialize({"A01"}),
              FailsWith("invalid length 1, expected struct EntityImpactSummary with 19 elements"));
}

// [SECTION] Entity snapshot version

TEST(SnapshotVersionTest, IdentifiesTheListContent) {
  // Fixes the exact output for an empty list, so a change to the hash, the prefix or the layout
  // shows up here. The part after n= is the number of entities.
  EXPECT_EQ(planner::entity_snapshot_version({}), "InternalEntitySnapshot/fnv1a64:09612b07b5ecb5a5/n=0");

  auto entities = domain::seed_26_entities();
  const std::string base = planner::entity_snapshot_version(entities);
  // The pattern must match the whole string: sixteen lower-case hex digits, so leading zeros are
  // kept, and then the count of 26 from the seed list.
  EXPECT_THAT(base, testing::MatchesRegex("InternalEntitySnapshot/fnv1a64:[0-9a-f]{16}/n=26"));

  auto swapped = entities;
  // Swapping two entities leaves the count alone but must change the hash, so callers that compare
  // versions need to pass the list in a stable order.
  std::swap(swapped[0], swapped[1]);
  const std::string swapped_version = planner::entity_snapshot_version(swapped);
  EXPECT_NE(swapped_version, base);
  EXPECT_THAT(swapped_version, testing::EndsWith("/n=26"));

  auto changed = entities;
  // One small change to a single number in one entity is enough to give a different version.
  changed[5].risk_score += 0.01;
  EXPECT_NE(planner::entity_snapshot_version(changed), base);

  // Non-finite numbers are all written as null, so they do not differ.
  auto nan = entities;
  auto inf = entities;
  nan[0].debt_balance = std::nan("");
  inf[0].debt_balance = std::numeric_limits<double>::infinity();
  EXPECT_EQ(planner::entity_snapshot_version(nan), planner::entity_snapshot_version(inf));
}

}  // namespace
