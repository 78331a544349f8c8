// Lists as long as a user's years of work, for the page benchmarks and the
// tests of long lists: N saved plans, entities, existing projects, Pareto
// candidates, conversations and messages of one conversation. Each copies
// what the program itself produced (the saved plan of the sandbox, the
// seeds, the search's report) and numbers the copies, so every row is
// distinct and the texts have their real lengths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/seeds.h"
#include "main/shell/app_state.h"

namespace app::testing {

// "2026-05-28 20:26:40" moved back by `k` minutes (k below a year).
inline std::string minutes_before(std::size_t k) {
  constexpr std::size_t kMinutesPerDay = std::size_t{24} * 60;
  const std::size_t day = k / kMinutesPerDay, minute = k % kMinutesPerDay;
  char text[32];
  std::snprintf(text, sizeof text, "2026-%02zu-%02zu %02zu:%02zu:40", 1 + (day / 28) % 12, 1 + day % 28, minute / 60,
                minute % 60);
  return text;
}

// `n` saved plans, newest first (ids n … 1), each a copy of the plan the
// sandbox saves through the program's own save call (one real save; the
// copies share its payload). Without a database the copies come from an
// empty record.
inline void save_plans(QorvTaxPlannerApp& app, std::size_t n) {
  SavedPlanRecord model;
  if (app.db) {
    app.save_current_plan();
    if (!app.saved_plans.empty()) model = app.saved_plans.front();
  }
  std::vector<SavedPlanRecord> plans;
  plans.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    SavedPlanRecord r = model;
    r.id = static_cast<std::int64_t>(n - k);
    r.project_name = model.project_name + " 第" + std::to_string(n - k) + "版";
    r.project_code = "QORV-2026-" + std::to_string(n - k);
    r.contract_gross_amount = model.contract_gross_amount + 10000.0 * static_cast<double>(k % 97);
    r.created_at = minutes_before(k);
    plans.push_back(std::move(r));
  }
  app.saved_plans = std::move(plans);
}

// `n` items: `seeds`, then copies of them that `number(item, k)` makes
// distinct (k counts from seeds.size()).
template <class T, class Number>
std::vector<T> numbered_copies(const std::vector<T>& seeds, std::size_t n, const Number& number) {
  std::vector<T> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n && !seeds.empty(); ++k) {
    T item = seeds[k % seeds.size()];
    if (k >= seeds.size()) number(item, k);
    out.push_back(std::move(item));
  }
  return out;
}

// `n` entities: the 26 seeds, then copies of them with the code and name
// numbered ("A01-2", "… 分支2").
inline void make_entities(QorvTaxPlannerApp& app, std::size_t n) {
  const std::vector<InternalEntity> seeds = domain::seed_26_entities();
  app.entities = numbered_copies(seeds, n, [&](InternalEntity& e, std::size_t k) {
    const std::string copy = std::to_string(k / seeds.size() + 1);
    e.code += "-" + copy;
    e.name += " 分支" + copy;
    e.current_recognized_revenue += 1000.0 * static_cast<double>(k % 13);
  });
}

// `n` existing projects: the seeded ones, then numbered copies.
inline void make_projects(QorvTaxPlannerApp& app, std::size_t n) {
  const std::vector<ExistingProject> seeds = domain::seed_existing_projects();
  app.existing_projects = numbered_copies(seeds, n, [&](ExistingProject& p, std::size_t k) {
    p.id = "P" + std::to_string(k + 1);
    p.code += "-" + std::to_string(k + 1);
    p.name += "（" + std::to_string(k / seeds.size() + 1) + "标段）";
    p.contract_total += 10000.0 * static_cast<double>(k % 31);
  });
}

// `n` Pareto candidates: the current report's own, repeated with their
// ranks numbered on. Needs a report with at least one candidate.
inline void make_candidates(QorvTaxPlannerApp& app, std::size_t n) {
  if (!app.optimization_report || app.optimization_report->candidates.empty()) return;
  const std::vector<ai::ParetoCandidateSolution> found = app.optimization_report->candidates;
  std::vector<ai::ParetoCandidateSolution> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    ai::ParetoCandidateSolution c = found[k % found.size()];
    c.rank = k + 1;
    c.is_pareto_optimal = k < found.size() && c.is_pareto_optimal;
    out.push_back(std::move(c));
  }
  app.optimization_report->candidates = std::move(out);
}

// `n` conversations, newest first, the first one current.
inline void make_conversations(QorvTaxPlannerApp& app, std::size_t n) {
  std::vector<AgentChatSession> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    AgentChatSession s;
    s.id = static_cast<std::int64_t>(n - k);
    s.title = "2026 年第 " + std::to_string(n - k) + " 次归档方案税负对比";
    s.created_at = s.updated_at = minutes_before(k);
    s.message_count = 2 * (k % 9) + 2;
    out.push_back(std::move(s));
  }
  app.agent_sessions = std::move(out);
  app.current_agent_session_id = n > 0 ? std::optional<std::int64_t>(app.agent_sessions.front().id) : std::nullopt;
}

// One conversation of `n` messages, questions and answers in turn; the
// answers carry a data card and citations as the agent's do.
inline void make_conversation(QorvTaxPlannerApp& app, std::size_t n) {
  make_conversations(app, 1);
  const std::int64_t session = app.agent_sessions.front().id;
  std::vector<AgentChatMessage> out;
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    AgentChatMessage m;
    m.id = static_cast<std::int64_t>(k + 1);
    m.session_id = session;
    m.created_at = minutes_before(n - k);
    if (k % 2 == 0) {
      m.role = "user";
      m.content = "第 " + std::to_string(k / 2 + 1) +
                  " 问：2026 年归档方案中 L2 集团税负最低的是哪一个？与当前方案相比差多少？";
    } else {
      m.role = "assistant";
      m.content = "按归档记录比较，归档 #" + std::to_string(k) +
                  " 的 L2 集团模拟税费最低，为 312.45 万，比当前方案低 18.20 万；其主包为 A06 岚序建工集团有限公司，"
                  "采用均衡策略与高抵扣计税。以上为管理模拟测算，非税务申报结论，请结合进项发票与合同条款复核。";
      m.data_card = "归档 #" + std::to_string(k) + " · L2 税负 312.45 万 · 净余量 1,204.80 万";
      m.source_model = "本地规则引擎";
      m.citations = {{"saved_plan", std::to_string(k), "归档 #" + std::to_string(k)},
                     {"entity", "A06", "A06 岚序建工集团有限公司"}};
    }
    out.push_back(std::move(m));
  }
  app.agent_messages = std::move(out);
}

}  // namespace app::testing
