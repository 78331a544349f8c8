// The data agent's conversations as the chat store keeps them. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {

// One cited record of an answer. `kind` is "entity", "existing_project",
// "saved_archive" or "active_sandbox"; `target_id` the cited thing's id.
struct AgentCitation {
  std::string kind;
  std::string target_id;
  std::string label;

  bool operator==(const AgentCitation&) const = default;
};

// One conversation; time stamps are local "%Y-%m-%d %H:%M:%S".
struct AgentChatSession {
  std::int64_t id = 0;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::uint64_t message_count = 0;

  bool operator==(const AgentChatSession&) const = default;
};

// One message of a conversation; `role` is "user" or "assistant" (other
// texts are stored unchanged).
struct AgentChatMessage {
  std::int64_t id = 0;
  std::int64_t session_id = 0;
  std::string role;
  std::string content;
  std::optional<std::string> data_card;
  std::optional<std::string> source_model;
  std::vector<AgentCitation> citations;
  std::string created_at;

  bool operator==(const AgentChatMessage&) const = default;
};

inline constexpr const char kDefaultChatTitle[] = "新问数对话";

// The compact JSON array stored in citations_json: one object per citation
// with "kind", "target_id", "label" in this order; "[]" for none. Never fails.
std::string citations_to_json(const std::vector<AgentCitation>& citations);

// Reads citations_json: an array of objects, each with the three keys as
// texts (other keys ignored). Anything else gives an empty list. Never fails.
std::vector<AgentCitation> citations_from_json(const std::string& text);

}  // namespace db
