// The data question agent: one question of a data-agent conversation turned
// into ledger slices computed from a snapshot of the stored data (keyword
// routing, entity and project matching, years, the current sandbox), sent
// with the conversation to the callable model endpoints, or answered
// locally from the matching slices. Every reply carries the evidence card,
// its source label and at most 8 citations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/chat_client.h"
#include "ai/pareto.h"
#include "data_agent/archive_meta.h"
#include "db/app_database.h"
#include "db/chat_records.h"
#include "domain/endpoint.h"
#include "domain/entity.h"
#include "planner/plan.h"

namespace data_agent {

struct AgentSystemSnapshot {
  std::vector<domain::InternalEntity> entities;
  std::vector<domain::ExistingProject> existing_projects;
  std::vector<db::SavedPlanRecord> saved_plans;  // newest first
  // The dates already read from the payloads; rows it does not cover are
  // read during the turn.
  std::shared_ptr<const ArchiveIndex> archive_index;
  std::optional<planner::NewProjectPlanResponse> active_plan;
  std::optional<ai::AlgorithmicOptimizationReport> optimization_report;
  std::vector<domain::AiModelEndpoint> endpoints;  // the allowed ones; empty without consent
  bool allow_external = false;
};

struct AgentTurnReply {
  std::string content;
  std::optional<std::string> data_card;
  std::string source_model;
  std::vector<AgentCitation> citations;

  bool operator==(const AgentTurnReply&) const = default;
};

inline constexpr const char kLocalAgentLabel[] = "本地确定性全域台账检索引擎 (0ms 离线精确核验)";

// The slices of one turn, before any model call. Pure; any thread.
struct AgentSlices {
  std::vector<std::string> sections;  // all of them, the overview first: what the model sees
  std::string evidence_card;          // the focus sections joined, else the overview
  std::vector<AgentCitation> citations;
};
AgentSlices build_agent_slices(const AgentSystemSnapshot& snapshot, const std::vector<db::AgentChatMessage>& history,
                               const std::string& question);

// The endpoints of the snapshot the turn may call: enabled and on a plain
// loopback address, or every enabled one with allow_external.
std::vector<domain::AiModelEndpoint> callable_agent_endpoints(const AgentSystemSnapshot& snapshot);

// The messages sent to the model: the system prompt, the last 6 history
// messages (each cut to 600 characters) and the slices with the question.
std::vector<ai::ChatMessage> agent_model_messages(const std::vector<std::string>& sections,
                                                  const std::vector<db::AgentChatMessage>& history,
                                                  const std::string& trimmed_question);

// The reply. Never fails: a failing (or cancelled, through the context)
// model call gives the local answer with the same card and citations.
// Blocks on model calls when an endpoint is callable (job threads only
// then); otherwise it does no I/O.
AgentTurnReply run_data_agent_turn(const ai::ChatContext& ctx, const AgentSystemSnapshot& snapshot,
                                   const std::vector<db::AgentChatMessage>& history, const std::string& question);
AgentTurnReply run_data_agent_turn(const AgentSystemSnapshot& snapshot,
                                   const std::vector<db::AgentChatMessage>& history, const std::string& question);

}  // namespace data_agent
