// [SECTION] Sandbox moves
// [SECTION] Hub editors and quick choices
// [SECTION] Endpoint pool
// [SECTION] Data-agent conversations
#include "main/shell/ai_actions.h"

#include <algorithm>
#include <limits>

#include "db/app_database.h"
#include "main/shell/snapshot_actions.h"
#include "main/shell/wizard_actions.h"

namespace app {

// [SECTION] Sandbox moves

void write_deduction_mode(std::vector<SubProjectInput>& packages, bool mode) {
  // Material packages are passed over, so one call can leave a mixed list. With the demonstration
  // packages and mode false, SUB-01 (Material) keeps its true while SUB-02 to SUB-04 all end at
  // false.
  for (SubProjectInput& package : packages) {
    if (package.category != domain::SubProjectCategory::Material) package.prefer_high_deduction_mode = mode;
  }
}

void apply_pareto_candidate(QorvTaxPlannerApp& app, const std::string& main_contractor_code,
                            PlanningObjective objective, bool prefer_high_deduction_mode) {
  // The three sandbox fields are written before anything is computed, because recalculate_plan
  // takes no arguments and has to find them in the state.
  app.main_contractor_code = main_contractor_code;
  app.objective = objective;
  write_deduction_mode(app.sub_projects, prefer_high_deduction_mode);
  app.recalculate_plan();
  // Must follow the recalculation: trigger_ai_review copies current_plan and optimization_report
  // into its job when it is called, so a review started earlier would judge the sandbox as it was
  // before the switch.
  app.trigger_ai_review();
  // Written last because trigger_ai_review sets a status line of its own, which would otherwise
  // replace this one.
  app.status_message =
      "已切换至帕累托优选方案：主包 " + main_contractor_code + " + " + planner::objective_debug_name(objective);
}

void apply_review_adjustment(QorvTaxPlannerApp& app, const ai::AiActionableAdjustment& adjustment) {
  // An absent field leaves its part of the sandbox as it is, so an adjustment may change just one
  // setting.
  if (adjustment.main_contractor_code) app.main_contractor_code = *adjustment.main_contractor_code;
  if (adjustment.objective) app.objective = *adjustment.objective;
  if (adjustment.prefer_high_deduction_mode)
    write_deduction_mode(app.sub_projects, *adjustment.prefer_high_deduction_mode);
  // Unlike the deduction mode, the delta goes to material packages too. With a delta of 0.1, a
  // ratio of 0.85 becomes 0.95, 0.9 becomes 1.0, and 0.95 is held at 1.0.
  if (adjustment.internal_ratio_delta) {
    for (SubProjectInput& package : app.sub_projects) {
      package.internal_ratio = std::min(package.internal_ratio + *adjustment.internal_ratio_delta, 1.0);
    }
  }
  app.recalculate_plan();
  app.trigger_ai_review();
  app.status_message = "已一键应用筹划调优动作：" + adjustment.title;
}

// [SECTION] Hub editors and quick choices

void nl_project_text_edited(QorvTaxPlannerApp& app) { app.cancel_job(JobKind::Project); }

void hub_question_edited(QorvTaxPlannerApp& app) {
  // Cancelling is what keeps the answer empty: the pump skips a message whose job is no longer
  // current, so a late reply to the old question cannot fill the field again.
  app.cancel_job(JobKind::Qa);
  app.ai_answer.clear();
}

void draft_from_example(QorvTaxPlannerApp& app, std::string description) {
  // Replaced before the trigger, which reads nl_project_text itself and copies the trimmed text
  // into the job.
  app.nl_project_text = std::move(description);
  app.trigger_ai_nl_project_draft();
}

void ask_preset_question(QorvTaxPlannerApp& app, std::string question) {
  // The trigger takes the question from app.ai_question, so the preset text has to be there first;
  // it also stays in the input field.
  app.ai_question = std::move(question);
  app.trigger_ai_qa();
}

// [SECTION] Endpoint pool

void edit_endpoint(QorvTaxPlannerApp& app, const AiModelEndpoint& endpoint) { app.endpoint_edit_draft = endpoint; }

void confirm_endpoint_reset(QorvTaxPlannerApp& app) {
  // Closed before the checks, so the row goes away on each path, including a refusal or a failed
  // reset.
  app.endpoint_reset_confirm_open = false;
  if (app.db_fault_message) {
    app.status_message = "数据库故障/只读，重置已拒绝";
    return;
  }
  if (!app.db) return;
  // The first callback does the database change and gets the snapshot's path; the second receives
  // the Status it returned and brings the state and the status line up to date.
  change_after_snapshot<common::Status>(
      app, {SnapshotPurpose::EndpointReset, "before_endpoint_reset", "默认端点未重置"},
      [](BusinessStore& store, const std::filesystem::path& snapshot) { return store.reset_ai_endpoints(snapshot); },
      [](QorvTaxPlannerApp& app, const common::Status& reset) {
        if (!reset.ok()) {
          app.status_message = "端点重置/读取失败：" + reset.error();
          return;
        }
        // The reset changes the stored pool, not app.ai_endpoints, so the list is read back. If
        // that read fails, the old list stays in memory and the status line carries the error.
        auto listed = app.db->list_ai_endpoints();
        if (!listed.ok()) {
          app.status_message = "端点重置/读取失败：" + listed.error();
          return;
        }
        app.ai_endpoints = std::move(*listed);
        app.status_message = "已备份并重置默认端点";
      });
}

void migrate_endpoints_from_pool(QorvTaxPlannerApp& app) {
  // The first text introduces a failed migration, the second a migration that went through but
  // whose re-read failed. The lambda builds the success line from the row count, so 3 rows give
  // "逐条迁移 3 个旧端点…".
  migrate_endpoints_after_snapshot(
      app, {"迁移失败，未解除只读状态：", "迁移完成但主数据核验失败，仍只读：", [](std::size_t rows) {
              return "逐条迁移 " + std::to_string(rows) + " 个旧端点，已备份并恢复正常数据视图";
            }});
}

// [SECTION] Data-agent conversations

namespace {

// A failed read gives an empty list, the same as a conversation without messages; callers that
// must tell the two apart have to ask the store themselves.
std::vector<AgentChatMessage> messages_or_none(BusinessStore& store, std::int64_t id) {
  auto listed = store.list_agent_messages(id);
  return listed.ok() ? std::move(*listed) : std::vector<AgentChatMessage>{};
}

// Looks the id up with find, which adds no empty entry for an unknown id, and returns a copy, so
// the page's messages are separate from the stored ones.
std::vector<AgentChatMessage> memory_messages_of(const QorvTaxPlannerApp& app, std::int64_t id) {
  const auto it = app.memory_agent_messages.find(id);
  return it != app.memory_agent_messages.end() ? it->second : std::vector<AgentChatMessage>{};
}

}  // namespace

// The dereference of app.db counts on agent_chat_in_memory() being true whenever there is no
// database.
void select_agent_session(QorvTaxPlannerApp& app, std::int64_t id) {
  app.current_agent_session_id = id;
  // Memory ids may repeat stored ones: the database would answer for another
  // conversation.
  app.agent_messages = app.agent_chat_in_memory() ? memory_messages_of(app, id) : messages_or_none(*app.db, id);
}

void delete_agent_session_action(QorvTaxPlannerApp& app, std::int64_t id) {
  // Deleting a conversation other than the open one changes the list but leaves the current id and
  // its messages alone.
  const bool was_current = app.current_agent_session_id == id;
  if (app.db && !app.db_fault_message) {
    // A store that is not backed by an AppDatabase gives null here. That is turned into a failed
    // Status, so it takes the same path as a failed delete: reported, with the lists untouched.
    db::AppDatabase* database = app.db->app_database();
    const common::Status deleted =
        database ? database->delete_agent_session(id) : common::Status(common::fail("数据库不支持删除会话"));
    if (!deleted.ok()) {
      app.status_message = "问数会话删除失败：" + deleted.error();
      return;
    }
    // The list is read again rather than edited in place. If the read fails it becomes empty, and
    // a deleted current conversation is then treated as the last one: no current id and no
    // messages.
    auto listed = app.db->list_agent_sessions();
    app.agent_sessions = listed.ok() ? std::move(*listed) : std::vector<AgentChatSession>{};
    if (was_current) {
      if (app.agent_sessions.empty()) {
        app.current_agent_session_id.reset();
        app.agent_messages.clear();
      } else {
        app.current_agent_session_id = app.agent_sessions.front().id;
        app.agent_messages = messages_or_none(*app.db, app.agent_sessions.front().id);
      }
    }
    app.status_message = "已删除该问数会话记录";
    return;
  }
  // The memory branch, taken without a database or in the protection state. The list entry and the
  // messages are kept apart under the same id, so both must go; messages left behind would show up
  // again if the id were selected.
  std::erase_if(app.agent_sessions, [id](const AgentChatSession& s) { return s.id == id; });
  app.memory_agent_messages.erase(id);
  if (was_current) {
    if (app.agent_sessions.empty()) {
      app.current_agent_session_id.reset();
      app.agent_messages.clear();
    } else {
      app.current_agent_session_id = app.agent_sessions.front().id;
      app.agent_messages = memory_messages_of(app, app.agent_sessions.front().id);
    }
  }
}

std::optional<std::int64_t> parse_archive_id(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Catches the empty text as well as a lone "+" or "-", which would otherwise come out as 0.
  if (i == text.size()) return std::nullopt;
  // Accumulated as a negative number so that the minimum fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // Blanks, separators and a second sign end the parse as well, so " 7" and "1,000" give none.
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests for overflow before the multiplication. Division truncates towards zero, so for digit
    // 8 the bound is -922337203685477580, and that prefix may still take the 8 to reach the
    // minimum; for digit 9 the bound is -922337203685477579, and the same prefix is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    // For "42" the value goes 0, -4, -42 and is negated at the end; for "-42" it is returned as it
    // stands.
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart in 64 bits, so "9223372036854775808" without a minus
  // gives none; negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

void open_agent_citation(QorvTaxPlannerApp& app, const AgentCitation& citation) {
  if (citation.kind == "entity") {
    app.selected_entity_code = citation.target_id;
    app.entity_search_text = citation.target_id;
    app.page = NavPage::EntityDirectory;
    app.status_message = "已定位关联法人：" + citation.label;
    return;
  }
  if (citation.kind == "existing_project") {
    const auto& projects = app.existing_projects;
    // The first project whose code equals the target, or whose name contains it, wins; list order
    // decides between several matches.
    const auto it = std::find_if(projects.begin(), projects.end(), [&](const ExistingProject& p) {
      return p.code == citation.target_id || p.name.find(citation.target_id) != std::string::npos;
    });
    // Without a match the earlier selection stays, and the page still opens with the citation's
    // label on the status line.
    if (it != projects.end()) app.selected_project_index = static_cast<std::size_t>(it - projects.begin());
    app.page = NavPage::ExistingProjects;
    app.status_message = "已跳转存量项目台账：" + citation.label;
    return;
  }
  if (citation.kind == "saved_archive") {
    // An id that does not parse leaves the selected archive unchanged; the archive page opens all
    // the same.
    if (const auto id = parse_archive_id(citation.target_id)) app.selected_archive_id = *id;
    app.page = NavPage::SavedArchives;
    app.status_message = "已定位归档方案：" + citation.label;
    return;
  }
  app.page = NavPage::Results;
  app.status_message = "已跳转当前沙盘结果：" + citation.label;
}

void run_agent_page_requests(QorvTaxPlannerApp& app, const AgentPageRequests& requests) {
  // Consent is applied first so that the new choice is in place before a question from the same
  // frame is submitted.
  if (requests.consent) set_ai_send_consent(app, *requests.consent);
  if (requests.new_session) app.create_new_agent_session_action();
  if (requests.select) select_agent_session(app, *requests.select);
  if (requests.remove) delete_agent_session_action(app, *requests.remove);
  // A template click wins over the send button when both arrive in one frame, so at most one
  // question is submitted.
  if (requests.template_question) {
    app.submit_data_agent_question(*requests.template_question);
  } else if (requests.send) {
    app.submit_data_agent_question(std::nullopt);
  }
  // Last, because it changes the page and writes the status line, which should outlast what the
  // steps above reported.
  if (requests.citation) open_agent_citation(app, *requests.citation);
}

}  // namespace app
