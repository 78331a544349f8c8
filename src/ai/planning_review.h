// The planning review: a structured report on the current plan and its
// Pareto report (recommended objective and main contractor, summary,
// reasons, findings), the one-click adjustments computed from the report
// alone, and a log of the endpoints tried. The first model that answers
// writes the text; without one the local engine does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_client.h"
#include "ai/pareto.h"
#include "domain/endpoint.h"
#include "planner/plan.h"

namespace ai {

struct AiFinding {
  std::string severity;  // capitals, e.g. "INFO", "WARN"
  std::string category;
  std::string title;
  std::string detail;

  bool operator==(const AiFinding&) const = default;
};

// One button of the review; every absent field leaves the sandbox as is.
struct AiActionableAdjustment {
  std::string title;
  std::string detail;
  std::optional<std::string> main_contractor_code;
  std::optional<double> internal_ratio_delta;  // added to every package's internal ratio
  double expected_tax_delta_wan = 0.0;         // expected reduction of L2 tax cash, 万
  double expected_margin_delta_wan = 0.0;      // expected change of L2 margin, 万
  std::optional<bool> prefer_high_deduction_mode;
  std::optional<planner::PlanningObjective> objective;

  bool operator==(const AiActionableAdjustment&) const = default;
};

struct AiAttemptLog {
  std::string endpoint_name;
  std::string endpoint_url;
  std::string model_name;
  std::string status;   // "ERROR" or "SUCCESS"
  std::string message;  // the client's failure text, or "推理成功 ({}ms)"
  std::uint64_t elapsed_ms = 0;

  bool operator==(const AiAttemptLog&) const = default;
};

struct AiPlanningReviewResult {
  std::string status;  // "OK" (a model answered) or "ALGO_FALLBACK"
  std::optional<std::string> endpoint_name;
  std::optional<std::string> model_name;
  std::string recommended_objective_code;  // "BALANCED", "TAX_MIN", ...
  std::string recommended_main_contractor_code;
  std::string executive_summary;
  std::vector<std::string> why_recommended;
  std::vector<AiFinding> findings;
  std::vector<AiActionableAdjustment> actionable_adjustments;  // at most 3
  std::string reasoning_text;
  std::vector<AiAttemptLog> attempts;

  bool operator==(const AiPlanningReviewResult&) const = default;
};

// "BALANCED", "TAX_MIN", "PROFIT_MAX", "RISK_CONCENTRATION".
const char* objective_code(planner::PlanningObjective objective);

// The apply-first, lowest-tax and internal-ratio +5 % adjustments, each
// when its condition holds, in this order. Pure; any thread.
std::vector<AiActionableAdjustment> planning_review_adjustments(const planner::NewProjectPlanResponse& plan,
                                                                const AlgorithmicOptimizationReport& report);

// The user text sent to the model. Pure; any thread.
std::string planning_review_user_text(const planner::NewProjectPlanResponse& plan,
                                      const AlgorithmicOptimizationReport& report);

// "{code} {name} {万}万元" for each listed code with an entry in the plan's
// carry-over snapshot, joined with "；"; "本轮无可用主体留抵快照" when none.
std::string describe_entity_carryover_snapshot(const planner::NewProjectPlanResponse& plan,
                                               const std::vector<std::string>& codes);

// The local engine's review (status "ALGO_FALLBACK", no attempts). Pure.
AiPlanningReviewResult local_planning_review(const planner::NewProjectPlanResponse& plan,
                                             const AlgorithmicOptimizationReport& report);

// The review. Never fails: a reply that is not JSON is still used (as free
// text); with no answering endpoint the local engine's result carries the
// failure log. Blocks on model calls when endpoints are given (job threads
// only then); with an empty list it does no I/O and may run on the UI thread.
// Cancelled through the context: the local engine's result with the
// attempts made before.
AiPlanningReviewResult run_ai_planning_review_with_failover(const ChatContext& ctx,
                                                            const std::vector<domain::AiModelEndpoint>& endpoints,
                                                            const planner::NewProjectPlanResponse& plan,
                                                            const AlgorithmicOptimizationReport& report);
AiPlanningReviewResult run_ai_planning_review_with_failover(const std::vector<domain::AiModelEndpoint>& endpoints,
                                                            const planner::NewProjectPlanResponse& plan,
                                                            const AlgorithmicOptimizationReport& report);

}  // namespace ai
