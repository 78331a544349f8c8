// Data-agent conversations of any size for page tests and benchmarks: a
// list of N stored conversations and a current one of M messages, questions
// and the local agent's real answers (with their evidence cards and
// citations) in turn, each message text its own.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "data_agent/agent.h"
#include "main/shell/app_state.h"

namespace app::testing {

// `n` conversations, newest first, with titles of varying length (some wrap
// in the list's width).
inline std::vector<AgentChatSession> agent_sessions(std::size_t n) {
  static const std::array<const char*, 4> titles = {"A06 的留抵？", "往来净头寸诊断：哪些主体适合承接往来重组消峰",
                                                    "2026 存量项目汇总", "B 类建材 13% 票源与外部真实成本穿透率"};
  std::vector<AgentChatSession> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    AgentChatSession s;
    s.id = static_cast<std::int64_t>(n - i);
    s.title = std::string(titles[i % titles.size()]) + " #" + std::to_string(n - i);
    s.created_at = "2026-03-18 09:30:02";
    s.updated_at = "2026-03-18 09:41:" + std::to_string(10 + i % 50);
    s.message_count = 2 * (i % 13);
    out.push_back(std::move(s));
  }
  return out;
}

// What the local agent answers from: the application's data, no models.
inline AgentSystemSnapshot local_agent_snapshot(const QorvTaxPlannerApp& app) {
  AgentSystemSnapshot snapshot;
  snapshot.entities = app.entities;
  snapshot.existing_projects = app.existing_projects;
  snapshot.saved_plans = app.saved_plans;
  snapshot.active_plan = app.current_plan;
  snapshot.optimization_report = app.optimization_report;
  return snapshot;
}

// `n` messages of conversation `session_id`: questions and the local
// agent's answers over the application's data, in turn.
inline std::vector<AgentChatMessage> agent_messages(const QorvTaxPlannerApp& app, std::size_t n,
                                                    std::int64_t session_id = 1) {
  static const std::array<const char*, 5> questions = {"A06 的留抵？", "A11 和 B07 当前各有多少留抵税额与剩余容量？",
                                                       "2026 年存量项目税负如何？", "那它的留抵呢？",
                                                       "当前沙盘推荐哪个主包？"};
  const AgentSystemSnapshot snapshot = local_agent_snapshot(app);
  std::vector<AgentTurnReply> replies;
  for (const char* q : questions) replies.push_back(data_agent::run_data_agent_turn(snapshot, {}, q));

  std::vector<AgentChatMessage> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t turn = i / 2;
    AgentChatMessage m;
    m.id = static_cast<std::int64_t>(i + 1);
    m.session_id = session_id;
    m.created_at = "2026-03-18 09:" + std::to_string(10 + turn % 50) + ":5" + std::to_string(i % 10);
    const std::string number = "第 " + std::to_string(turn + 1) + " 问";
    if (i % 2 == 0) {
      m.role = "user";
      m.content = number + "：" + questions[turn % questions.size()];
    } else {
      const AgentTurnReply& r = replies[turn % replies.size()];
      m.role = "assistant";
      m.content = number + "答复。" + r.content;
      m.data_card = r.data_card;
      m.source_model = r.source_model;
      m.citations = r.citations;
    }
    out.push_back(std::move(m));
  }
  return out;
}

// The application with `sessions` listed conversations, the first current
// and holding `messages` messages, on the data-agent page.
inline void use_agent_conversation(QorvTaxPlannerApp& app, std::size_t sessions, std::size_t messages) {
  app.agent_sessions = agent_sessions(sessions);
  app.current_agent_session_id = app.agent_sessions.empty() ? std::optional<std::int64_t>()
                                                            : std::optional<std::int64_t>(app.agent_sessions[0].id);
  app.agent_messages = agent_messages(app, messages, app.current_agent_session_id.value_or(1));
  app.page = NavPage::DataAgent;
}

}  // namespace app::testing
