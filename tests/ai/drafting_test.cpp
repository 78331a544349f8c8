/*
 * Checks how a project draft is made from one sentence of Chinese text: the text yields amount,
 * region flag and objective, a search picks the main contractor, and a model may then supply the
 * explanation. The first test repeats the search by hand and compares the results. The others
 * replace it through the choose_main_contractor option, so that they depend on the model outcome
 * or the amount alone. Status and message have to agree with the path taken: OK with a model's
 * answer, ALGO_OPTIMIZED without one, INFEASIBLE when no contractor is found.
 */
#include "ai/drafting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ai/pareto.h"
#include "domain/seeds.h"
#include "planner/engine.h"
#include "support/model_outcomes.h"

namespace ai {
namespace {

// The draft's main contractor is the first Pareto candidate of the drafted
// request, while objective and packages stay those of the text.
TEST(Drafting, MainContractorFromTheFirstParetoCandidate) {
  const auto entities = domain::seed_26_entities();
  // Each clause feeds one part of the draft: the name and the steel type, 2800万, the cross-region
  // flag, and the TaxMin objective.
  const std::string text = "某某产业园钢构厂房，约2800万，跨省施工，节税优先";
  const AiNaturalLanguageProjectDraft draft = ai_generate_project_from_natural_language({}, entities, text);

  // Has to match the request that the drafting builds internally, or the two searches could rank
  // differently. A06 is just the starting contractor, and the search may replace it.
  planner::NewProjectPlanRequest request;
  request.project_name = "AI智能立项工程";
  request.project_code = "QORV-2026-AI01";
  request.main_contractor_code = "A06";
  // Converts 万 to yuan: 2800 × 10000 = 28,000,000. The work packages below take the amount in 万.
  request.contract_gross_amount = 2800.0 * 10000.0;
  request.main_vat_rate = 0.09;
  request.is_cross_region = true;
  request.exclude_non_independent_branch = true;
  request.prioritize_hub_entities = true;
  request.objective = planner::PlanningObjective::TaxMin;
  request.sub_projects = draft_work_packages(DraftProjectType::kSteel, 2800.0);
  const auto report =
      run_pareto_joint_optimization(request, entities, planner::execute_full_project_planning(request, entities));
  // Fatal, because front() on an empty list is undefined behavior.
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
  EXPECT_EQ(draft.message,
            "【组合枚举策略 自然语言解析 + 帕累托前沿寻优完成】已自动识别合同规模 2800 万元，从 10 家独立 A "
            "类总包中优选出【" +
                draft.main_contractor_code +
                "】作为主包法人，并按黄金抵扣税盾比例生成 4 个专业子项目工作包（已自动应用到沙盘）。");
}

// The explanation comes from the answering model; a failing endpoint leaves
// the draft of the search without a word about the failure.
TEST(Drafting, MessagePerEndpointOutcome) {
  const auto entities = domain::seed_26_entities();
  DraftingOptions options;
  // A fixed choice takes the place of the search, so what varies between the outcomes is the
  // explanation, and the text can name A11 in advance.
  options.choose_main_contractor = [](const planner::NewProjectPlanRequest&,
                                      const std::vector<domain::InternalEntity>&) { return std::string("A11"); };
  for (const auto& o : testing_support::model_outcomes("选A11因留抵充足")) {
    SCOPED_TRACE(o.what);
    const testing_support::ScriptedModel model(o);
    const AiNaturalLanguageProjectDraft draft =
        ai_generate_project_from_natural_language(model.ctx, model.endpoints, entities, "厂房约8000万", options);
    EXPECT_EQ(draft.main_contractor_code, "A11");
    if (o.answers) {
      EXPECT_EQ(draft.status, "OK");
      EXPECT_EQ(draft.model_name, "auto/m-E");
      EXPECT_EQ(draft.message, "【AI 模型 (auto/m-E) + 帕累托运筹联合立项完成】选A11因留抵充足");
    } else {
      // Covers both a failing endpoint and a missing one; the contractor stays A11 in either case.
      EXPECT_EQ(draft.status, "ALGO_OPTIMIZED");
      EXPECT_FALSE(draft.model_name);
      EXPECT_EQ(
          draft.message,
          "【组合枚举策略 自然语言解析 + 帕累托前沿寻优完成】已自动识别合同规模 8000 万元，从 10 家独立 A "
          "类总包中优选出【A11】作为主包法人，并按黄金抵扣税盾比例生成 4 个专业子项目工作包（已自动应用到沙盘）。");
    }
  }
}

// The amounts in the draft texts went through a 64-byte buffer, which cut
// amounts of 61 digits and more.
TEST(Drafting, HugeAmountsKeepEveryDigitInTheTexts) {
  const auto entities = domain::seed_26_entities();
  const double amount_wan = 1e70;
  char expected[128];
  std::snprintf(expected, sizeof expected, "%.2f", amount_wan);
  // 1e70 has 71 digits before the point, plus ".00" makes 74 characters, which fits the 128-byte
  // buffer with its terminator.
  ASSERT_EQ(std::string(expected).size(), 74u);

  DraftingOptions options;
  // The text "厂房" carries no amount, so the option supplies it.
  options.known_contract_wan = amount_wan;
  // An empty code stands for "no contractor found" and must lead to INFEASIBLE.
  options.choose_main_contractor = [](const planner::NewProjectPlanRequest&,
                                      const std::vector<domain::InternalEntity>&) { return std::string(); };
  const AiNaturalLanguageProjectDraft infeasible =
      ai_generate_project_from_natural_language(default_chat_context(), {}, entities, "厂房", options);
  EXPECT_EQ(infeasible.status, "INFEASIBLE");
  EXPECT_THAT(infeasible.message, testing::HasSubstr("合同金额 " + std::string(expected) + " 万元"));

  options.choose_main_contractor = [](const planner::NewProjectPlanRequest&,
                                      const std::vector<domain::InternalEntity>&) { return std::string("A06"); };
  const AiNaturalLanguageProjectDraft drafted =
      ai_generate_project_from_natural_language(default_chat_context(), {}, entities, "厂房", options);
  // This message prints the amount without decimals, unlike the infeasible one, so the expected
  // text is formatted again.
  std::snprintf(expected, sizeof expected, "%.0f", amount_wan);
  EXPECT_THAT(drafted.message, testing::HasSubstr("合同规模 " + std::string(expected) + " 万元"));
}

}  // namespace
}  // namespace ai
