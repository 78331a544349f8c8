#include "ai/drafting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/pareto.h"
#include "domain/seeds.h"
#include "planner/engine.h"

namespace ai {
namespace {

// The draft's main contractor is the first Pareto candidate of the drafted
// request, while objective and packages stay those of the text.
TEST(Drafting, MainContractorFromTheFirstParetoCandidate) {
  const auto entities = domain::seed_26_entities();
  const std::string text = "某某产业园钢构厂房，约2800万，跨省施工，节税优先";
  const AiNaturalLanguageProjectDraft draft = ai_generate_project_from_natural_language({}, entities, text);

  planner::NewProjectPlanRequest request;
  request.project_name = "AI智能立项工程";
  request.project_code = "QORV-2026-AI01";
  request.main_contractor_code = "A06";
  request.contract_gross_amount = 2800.0 * 10000.0;
  request.main_vat_rate = 0.09;
  request.is_cross_region = true;
  request.exclude_non_independent_branch = true;
  request.prioritize_hub_entities = true;
  request.objective = planner::PlanningObjective::TaxMin;
  request.sub_projects = draft_work_packages(DraftProjectType::kSteel, 2800.0);
  const auto report =
      run_pareto_joint_optimization(request, entities, planner::execute_full_project_planning(request, entities));
  ASSERT_FALSE(report.candidates.empty());

  EXPECT_EQ(draft.status, "ALGO_OPTIMIZED");
  EXPECT_EQ(draft.main_contractor_code, report.candidates.front().main_contractor_code);
  EXPECT_EQ(draft.project_name, "某某产业园钢构厂房");
  EXPECT_EQ(draft.project_code, "QORV-2026-AI01");
  EXPECT_EQ(draft.contract_gross_wan, 2800.0);
  EXPECT_EQ(draft.main_vat_rate, 0.09);
  EXPECT_TRUE(draft.is_cross_region);
  EXPECT_EQ(draft.objective, planner::PlanningObjective::TaxMin);
  EXPECT_EQ(draft.sub_projects, request.sub_projects);
  EXPECT_FALSE(draft.model_name);
  EXPECT_EQ(draft.message, "【组合枚举策略 自然语言解析 + 帕累托前沿寻优完成】已自动识别合同规模 2800 万元，从 10 家独立 A 类总包中优选出【" +
                               draft.main_contractor_code +
                               "】作为主包法人，并按黄金抵扣税盾比例生成 4 个专业子项目工作包（已自动应用到沙盘）。");
}

}  // namespace
}  // namespace ai
