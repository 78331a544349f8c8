// The demonstration project of the plan sandbox as a planning request, for the
// benchmarks: contract `contract_yuan`, every package at `scale` of its
// demonstration amount, the four packages `copies` times over.
#pragma once

#include <string>

#include "domain/entity.h"
#include "planner/request.h"

namespace bench_support {

inline constexpr double kDemonstrationContractYuan = 105000000.0;  // 10500 万
inline constexpr double kFeasibleContractYuan = 56000000.0;        // 5600 万

inline planner::NewProjectPlanRequest demonstration_request(double contract_yuan, double scale, int copies = 1) {
  using C = domain::SubProjectCategory;
  const auto package = [](std::string id, const char* name, C category, double amount, double internal_ratio,
                          double max_share, bool high_mode) {
    planner::SubProjectInput p;
    p.id = std::move(id);
    p.name = name;
    p.category = category;
    p.total_amount_gross = amount;
    p.internal_ratio = internal_ratio;
    p.prefer_high_deduction_mode = high_mode;
    p.max_single_entity_share = max_share;
    return p;
  };
  planner::NewProjectPlanRequest r;
  r.project_name = "智能制造产业园二期总承包工程";
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = contract_yuan;
  r.main_vat_rate = 0.09;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  for (int i = 0; i < copies; ++i) {
    const std::string n = copies == 1 ? "" : "-" + std::to_string(i + 1);
    r.sub_projects.push_back(package("SUB-01" + n, "钢筋、型钢及大宗水泥建材集采包", C::Material,
                                     36000000.0 * scale, 0.85, 0.45, true));
    r.sub_projects.push_back(package("SUB-02" + n, "主体结构与二次结构专业施工劳务包", C::Labor,
                                     22000000.0 * scale, 0.9, 0.65, false));
    r.sub_projects.push_back(package("SUB-03" + n, "塔吊、施工升降机及土石方重型机械租赁包", C::Equipment,
                                     8500000.0 * scale, 0.85, 0.55, true));
    r.sub_projects.push_back(package("SUB-04" + n, "变配电安装与建筑智能化弱电专业分包包", C::Subcontract,
                                     15500000.0 * scale, 0.8, 0.5, true));
  }
  return r;
}

}  // namespace bench_support
