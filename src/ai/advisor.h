// The advisor: one free question about the current plan and its Pareto
// report, answered by the first model endpoint that replies, else by a
// deterministic rule engine built from the plan and the report alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ai/chat_client.h"
#include "ai/pareto.h"
#include "domain/endpoint.h"
#include "planner/plan.h"

namespace ai {

// The six-line user text sent to the model. Pure; any thread.
std::string advisor_user_text(const planner::NewProjectPlanResponse& plan, const AlgorithmicOptimizationReport& report,
                              const std::string& question);

// The nine-line answer of the local rule engine. Pure; any thread.
std::string advisor_rule_engine_answer(const planner::NewProjectPlanResponse& plan,
                                       const AlgorithmicOptimizationReport& report, const std::string& question);

inline constexpr const char kAdvisorLocalLabel[] = "内置帕累托运筹与税务专家引擎 (0ms)";

// (answer, source label): the first successful reply with
// "{name} · {model} ({ms}ms)", else the rule-engine answer with
// kAdvisorLocalLabel. Never fails; endpoint failures are not reported.
// Blocks on model calls when endpoints are given: job threads only then;
// with an empty list it does no I/O and may run on the UI thread. Cancelled
// through the context: the rule-engine answer.
std::pair<std::string, std::string> ask_ai_tax_advisor_with_failover(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const planner::NewProjectPlanResponse& plan, const AlgorithmicOptimizationReport& report,
    const std::string& question);
std::pair<std::string, std::string> ask_ai_tax_advisor_with_failover(
    const std::vector<domain::AiModelEndpoint>& endpoints, const planner::NewProjectPlanResponse& plan,
    const AlgorithmicOptimizationReport& report, const std::string& question);

}  // namespace ai
