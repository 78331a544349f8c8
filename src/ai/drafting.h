// Natural-language project drafting: one free sentence about a new contract
// becomes a draft for the plan sandbox (amount, flags, objective, four work
// packages by project type, a main contractor). The text is read with fixed
// keyword rules; a model, when one answers, only adds an explanation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat_client.h"
#include "domain/endpoint.h"
#include "domain/entity.h"
#include "planner/request.h"

namespace ai {

struct AiNaturalLanguageProjectDraft {
  std::string status;                     // "OK", "ALGO_OPTIMIZED" or "INFEASIBLE"
  std::optional<std::string> model_name;  // set only with "OK"
  std::string project_name;
  std::string project_code;          // always "QORV-2026-AI01"
  std::string main_contractor_code;  // empty when infeasible
  std::vector<planner::SubProjectInput> sub_projects;
  std::string message;
  double contract_gross_wan = 0.0;
  double main_vat_rate = 0.09;
  bool is_cross_region = false;
  planner::PlanningObjective objective = planner::PlanningObjective::Balanced;
};

enum class DraftProjectType { kSteel, kMunicipal, kGeneral };

// [SECTION] The keyword rules, each pure
// The amount in 万: the number before the first "亿" (× 10000, when above 0
// and below 1000); only without "亿", the number before the first "万" when at
// least 300; else 10500.
double draft_amount_wan(std::string_view text);
bool draft_is_cross_region(std::string_view text);
DraftProjectType draft_project_type(std::string_view text);
planner::PlanningObjective draft_objective(std::string_view text);
// The four packages of the type, amounts = amount × 10000 × share, whole yuan.
std::vector<planner::SubProjectInput> draft_work_packages(DraftProjectType type, double amount_wan);
// The trimmed text up to the first "，", "。", "," or ";", at most 28
// characters; "AI 智能筹划新立项总承包工程" for a text of 3 bytes or fewer.
std::string draft_project_name(std::string_view text);

// The main contractor for a drafted request; empty when no variant is
// feasible. Any thread.
using MainContractorChooser =
    std::function<std::string(const planner::NewProjectPlanRequest&, const std::vector<domain::InternalEntity>&)>;
// The main contractor of the first candidate of the Pareto search on the
// request, planned once as the reference plan; empty without candidates.
std::string choose_main_contractor_by_pareto(const planner::NewProjectPlanRequest& request,
                                             const std::vector<domain::InternalEntity>& entities);

struct DraftingOptions {
  // When the caller already knows the amount (the contract reading), it is
  // used as is instead of being read from the description again.
  std::optional<double> known_contract_wan;
  MainContractorChooser choose_main_contractor = choose_main_contractor_by_pareto;
};

// The draft. Never fails: unreadable numbers keep the default amount, no
// feasible main contractor gives "INFEASIBLE", failing endpoints give
// "ALGO_OPTIMIZED". Blocks on model calls when endpoints are given; job
// threads only. Cancelled through the context: the "ALGO_OPTIMIZED" draft.
AiNaturalLanguageProjectDraft ai_generate_project_from_natural_language(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const std::vector<domain::InternalEntity>& entities, std::string_view description,
    const DraftingOptions& options = {});
AiNaturalLanguageProjectDraft ai_generate_project_from_natural_language(
    const std::vector<domain::AiModelEndpoint>& endpoints, const std::vector<domain::InternalEntity>& entities,
    std::string_view description);

}  // namespace ai
