// Small entity lists and requests for the engine tests.
#pragma once

#include <string>
#include <vector>

#include "domain/entity.h"
#include "planner/request.h"
#include "support/entities.h"
#include "support/packages.h"

namespace engine_fixtures {

// An independent entity of the given class with ample capacity, no
// carry-over, standard rates and middling evidence.
inline domain::InternalEntity entity(const std::string& code, domain::BusinessRole role) {
  domain::InternalEntity e = testing_support::entity(code, code + " 公司", role);
  e.segment = "测试";
  e.legal_rep = "测试";
  e.credit_code = "000000000000000000";
  e.registered_capital_wan = 1000;
  e.region = "成都市";
  e.restructure_role = "单一往来";
  e.target_counterparty_limit = 1;
  e.primary_vat_rate = 0.09;
  e.cit_rate = 0.25;
  e.stamp_duty_rate = 0.0003;
  e.annual_capacity_limit = 100000000;
  e.external_cost_penetration_ratio = 0.7;
  e.evidence_quality = 0.9;
  e.risk_score = 0.2;
  return e;
}

using testing_support::package;

// A 9 % request with main contractor "M01" and no packages.
inline planner::NewProjectPlanRequest request(double contract = 1090000.0) {
  planner::NewProjectPlanRequest r;
  r.project_name = "测试项目";
  r.project_code = "T-001";
  r.main_contractor_code = "M01";
  r.contract_gross_amount = contract;
  r.main_vat_rate = 0.09;
  r.is_cross_region = false;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = false;
  r.prioritize_hub_entities = false;
  r.sub_projects = {};
  r.tax_evidence = planner::TaxEvidenceInput{};
  return r;
}

// The main contractor "M01" (class A) followed by the given entities.
inline std::vector<domain::InternalEntity> group(std::vector<domain::InternalEntity> others = {}) {
  std::vector<domain::InternalEntity> list{entity("M01", domain::BusinessRole::A)};
  for (auto& e : others) list.push_back(std::move(e));
  return list;
}

// The demonstration request made feasible for the seed entities: contract
// 56,000,000 yuan and every package at 60 % of its demonstration amount.
inline planner::NewProjectPlanRequest demonstration_request() {
  planner::NewProjectPlanRequest r = request(56000000.0);
  r.project_name = "智能制造产业园二期总承包工程";
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_code = "A06";
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  auto add = [&](const char* id, const char* name, domain::SubProjectCategory category, double amount, double ratio,
                 double share, bool high) {
    planner::SubProjectInput p = package(id, category, amount, ratio, share);
    p.name = name;
    p.prefer_high_deduction_mode = high;
    r.sub_projects.push_back(p);
  };
  using C = domain::SubProjectCategory;
  add("SUB-01", "钢筋、型钢及大宗水泥建材集采包", C::Material, 36000000.0 * 0.6, 0.85, 0.45, true);
  add("SUB-02", "主体结构与二次结构专业施工劳务包", C::Labor, 22000000.0 * 0.6, 0.9, 0.65, false);
  add("SUB-03", "塔吊、施工升降机及土石方重型机械租赁包", C::Equipment, 8500000.0 * 0.6, 0.85, 0.55, true);
  add("SUB-04", "变配电安装与建筑智能化弱电专业分包包", C::Subcontract, 15500000.0 * 0.6, 0.8, 0.5, true);
  return r;
}

}  // namespace engine_fixtures
