// Requests, plans and reports for the AI service tests.
#pragma once

#include <string>
#include <vector>

#include "ai/pareto.h"
#include "domain/entity.h"
#include "domain/seeds.h"
#include "planner/plan.h"
#include "planner/request.h"
#include "support/endpoints.h"
#include "support/packages.h"

namespace service_fixtures {

using testing_support::package;

// The demonstration project (5600 万) with its four packages at 60 %, which
// the seed entities plan feasibly.
inline planner::NewProjectPlanRequest feasible_request() {
  using C = domain::SubProjectCategory;
  // The packages add up to 49,200,000, below the contract of 56,000,000; a request whose packages
  // exceed the contract is infeasible. Tests rely on the order too: the package at index 0 is the
  // Material one with its high-deduction flag set, and those after it are not Material.
  planner::NewProjectPlanRequest r;
  r.project_name = "智能制造产业园二期总承包工程";
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = 56000000.0;
  r.main_vat_rate = 0.09;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  r.sub_projects = {package("SUB-01", C::Material, 21600000.0, 0.85, 0.45, true),
                    package("SUB-02", C::Labor, 13200000.0, 0.9, 0.65, false),
                    package("SUB-03", C::Equipment, 5100000.0, 0.85, 0.55, true),
                    package("SUB-04", C::Subcontract, 9300000.0, 0.8, 0.5, true)};
  return r;
}

// The same project at half size, which six class-A entities can take on.
inline planner::NewProjectPlanRequest half_size_request() {
  planner::NewProjectPlanRequest r = feasible_request();
  // Contract and packages are halved together, to 28,000,000 and 24,600,000, so the proportions
  // hold while the net amount a main contractor needs room for drops by half.
  r.contract_gross_amount /= 2;
  for (auto& p : r.sub_projects) p.total_amount_gross /= 2;
  return r;
}

// A plan with only the figures the services read.
inline planner::NewProjectPlanResponse plan_figures(double tax, double margin, double carry, bool feasible = true) {
  // There are no sub-project summaries, so plan_hub_share gives 0 for this plan although its
  // internal total is 20,000,000. The snapshot version is a fixed text, not computed from
  // entities, which keeps expected output stable.
  planner::NewProjectPlanResponse p;
  p.project_name = "测试工程";
  p.project_code = "QORV-T-01";
  p.main_contractor_code = "A06";
  p.main_contractor_name = "岚序建工集团有限公司";
  p.contract_gross_amount = 56000000.0;
  p.total_internal_allocated_gross = 20000000.0;
  p.overall_internal_ratio = 0.5;
  p.main_input_vat_from_internal = 1230000.0;
  p.total_carryover_digested = carry;
  p.l2_total_group_tax_cash = tax;
  p.effective_group_tax_burden_rate = 0.0321;
  p.l2_projected_group_margin = margin;
  p.is_feasible = feasible;
  p.entity_snapshot_version = "InternalEntitySnapshot/fnv1a64:0000000000000001/n=26";
  return p;
}

inline ai::ParetoCandidateSolution candidate(const std::string& code, double tax, double margin, double carry,
                                             double hub = 0.0) {
  // Rank, score, deltas and the optimal flag stay at their defaults; tests that need them set them
  // or run the step that does. The objective field is not set either, only its label, so a test
  // that reads the objective has to assign it.
  ai::ParetoCandidateSolution c;
  c.main_contractor_code = code;
  c.main_contractor_name = code + " 公司";
  c.objective_label = "综合平衡";
  c.deduction_chain_label = ai::deduction_chain_label(true);
  c.l2_total_group_tax_cash = tax;
  c.l2_projected_group_margin = margin;
  c.total_carryover_digested = carry;
  c.hub_share = hub;
  c.prefer_high_deduction_mode = true;
  return c;
}

using testing_support::local_endpoint;

}  // namespace service_fixtures
