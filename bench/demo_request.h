// The plan sandbox's demonstration project as a planning request, for the
// benchmarks: contract `contract_yuan`, every package at `scale` of its
// demonstration amount, the four packages `copies` times over.
#pragma once

#include <string>
#include <vector>

#include "main/shell/app_state.h"
#include "planner/request.h"

namespace bench_support {

inline constexpr double kDemonstrationContractYuan = 105000000.0;  // 10500 万
inline constexpr double kFeasibleContractYuan = 56000000.0;        // 5600 万

inline planner::NewProjectPlanRequest demonstration_request(double contract_yuan, double scale, int copies = 1) {
  planner::NewProjectPlanRequest r;
  r.project_name = app::kDemoProjectName;
  r.project_code = "QORV-2026-NEW01";
  r.main_contractor_code = "A06";
  r.contract_gross_amount = contract_yuan;
  r.main_vat_rate = 0.09;
  r.objective = planner::PlanningObjective::Balanced;
  r.exclude_non_independent_branch = true;
  r.prioritize_hub_entities = true;
  const std::vector<planner::SubProjectInput> packages = app::demonstration_sub_projects();
  for (int i = 0; i < copies; ++i) {
    for (planner::SubProjectInput p : packages) {
      // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
      if (copies > 1) p.id.append("-").append(std::to_string(i + 1));
      p.total_amount_gross *= scale;
      r.sub_projects.push_back(std::move(p));
    }
  }
  return r;
}

}  // namespace bench_support
