// The data session: opening the database after sign-in, loading every list,
// the read-only protection state and locking.
#include <algorithm>

#include "main/shell/app_state.h"

namespace app {

void QorvTaxPlannerApp::open_business_data() {
  if (!signed_in()) return;
  db.reset();
  db_fault_message.reset();
  entities.clear();
  existing_projects.clear();
  saved_plans.clear();
  ai_endpoints.clear();

  auto opened = env_.services.open_store(resolve_db_path());
  if (!opened.ok()) {
    const std::string text = "SQLite 打开失败：" + opened.error() + "；不切换其他数据库或内存数据，禁止保存与归档";
    db_fault_message = text;
    status_message = text;
    return;
  }
  db = std::move(opened).value();

  if (const common::Status loaded = reload_database_state(); !loaded.ok()) {
    const std::string text = "已登录，但数据库记录无效/旧凭证待迁移：" + loaded.error() + "；只读保护，不允许保存";
    db_fault_message = text;
    status_message = text;
    return;
  }
  store_review_without_model();
  status_message = "本机用户 " + local_auth->username().value_or("") + " 已登录 · 数据库完整性核验通过";
}

void QorvTaxPlannerApp::store_review_without_model() {
  if (current_plan && optimization_report) {
    planning_review = env_.services.review_plan({}, *current_plan, *optimization_report);
  }
}

common::Status QorvTaxPlannerApp::reload_database_state() {
  if (!db) return common::fail("SQLite 未连接");

  auto loaded_entities = db->list_entities();
  if (!loaded_entities.ok()) return common::fail("企业记录读取失败：" + loaded_entities.error());
  auto loaded_projects = db->list_existing_projects();
  if (!loaded_projects.ok()) return common::fail("存量项目读取失败：" + loaded_projects.error());
  auto loaded_plans = db->query_saved_scenarios(false);
  if (!loaded_plans.ok()) {
    loaded_plans = db->query_saved_scenarios(true);
    if (!loaded_plans.ok()) return common::fail("归档读取失败：" + loaded_plans.error());
  }
  auto loaded_endpoints = db->list_ai_endpoints();
  if (!loaded_endpoints.ok()) return common::fail("端点/Keychain 读取失败：" + loaded_endpoints.error());

  std::vector<AgentChatSession> sessions;
  if (auto listed = db->list_agent_sessions(); listed.ok()) sessions = std::move(*listed);

  std::optional<std::int64_t> chosen;
  if (current_agent_session_id &&
      std::any_of(sessions.begin(), sessions.end(),
                  [&](const AgentChatSession& s) { return s.id == *current_agent_session_id; })) {
    chosen = current_agent_session_id;
  } else if (!sessions.empty()) {
    chosen = sessions.front().id;
  }
  std::vector<AgentChatMessage> messages;
  if (chosen) {
    if (auto listed = db->list_agent_messages(*chosen); listed.ok()) messages = std::move(*listed);
  }

  entities = std::move(*loaded_entities);
  existing_projects = std::move(*loaded_projects);
  saved_plans = std::move(*loaded_plans);
  ai_endpoints = std::move(*loaded_endpoints);
  agent_sessions = std::move(sessions);
  current_agent_session_id = chosen;
  agent_messages = std::move(messages);
  // Conversations come from the database again; those held in memory end.
  memory_agent_messages.clear();
  db_fault_message.reset();
  recalculate_plan();
  return common::Status::Ok();
}

void QorvTaxPlannerApp::lock_session() {
  cancel_all_jobs_including_install();
  local_auth->lock();
  db.reset();
  db_fault_message.reset();

  entities.clear();
  existing_projects.clear();
  saved_plans.clear();
  list_views = {};
  ai_endpoints.clear();
  agent_sessions.clear();
  agent_messages.clear();
  memory_agent_messages.clear();
  current_agent_session_id.reset();
  agent_question.clear();

  entity_edit_draft.reset();
  endpoint_edit_draft.reset();
  // A confirmation asked before the lock is not carried into the next session.
  endpoint_reset_confirm_open = false;

  planning_review.reset();
  ai_answer.clear();
  ai_answer_engine.reset();
  contract_import_result.reset();
  current_plan.reset();
  optimization_report.reset();

  contract_picker_rx.reset();
  offline_package_picker_rx.reset();

  github_token_input.clear();
  login_password.clear();
  login_password_confirm.clear();
  change_pw_old.clear();
  change_pw_new.clear();
  change_pw_confirm.clear();
  ai_send_consent = false;
  password_dialog_open = false;

  status_message = "本机会话已锁定，所有后台结果将被拒绝应用";
}

void QorvTaxPlannerApp::migrate_legacy_endpoints_action() {
  if (!db) return;
  auto migrated = db->migrate_legacy_endpoints();
  if (!migrated.ok()) {
    status_message = "端点迁移失败，仍为只读保护状态：" + migrated.error();
    return;
  }
  if (const common::Status reloaded = reload_database_state(); !reloaded.ok()) {
    status_message = "凭证迁移后主数据校验失败，仍为只读状态：" + reloaded.error();
    return;
  }
  status_message = "已备份并完成 " + std::to_string(*migrated) + " 条端点迁移，主数据重新校验通过";
}

bool QorvTaxPlannerApp::save_endpoint_draft(const AiModelEndpoint& edited) {
  if (db_fault_message) {
    status_message = "数据库只读，端点未保存：" + *db_fault_message;
    return false;
  }
  if (const common::Status url = env_.services.validate_endpoint_url(edited.endpoint_url); !url.ok()) {
    status_message = "端点地址不安全，拒绝保存：" + url.error();
    return false;
  }
  if (!db) {
    status_message = "数据库未打开；端点配置未保存";
    return false;
  }
  if (const common::Status saved = db->save_ai_endpoint(edited); !saved.ok()) {
    status_message = "端点保存失败：" + saved.error();
    return false;
  }
  auto listed = db->list_ai_endpoints();
  if (!listed.ok()) {
    status_message = "端点保存失败：" + listed.error();
    return false;
  }
  ai_endpoints = std::move(*listed);
  endpoint_edit_draft.reset();
  status_message = "端点与 Keychain 凭证已保存；可点击测试（后台运行）";
  return true;
}

}  // namespace app
