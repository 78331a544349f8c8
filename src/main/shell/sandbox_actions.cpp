// The plan sandbox actions: request building, recalculation, saved requests,
// saving, contract import and the data-agent actions.
//
// [SECTION] Request building and recalculation
// [SECTION] Saving
// [SECTION] Contract import and drafts
// [SECTION] The data agent
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/fixed_point.h"
#include "common/text.h"
#include "common/wan.h"
#include "main/shell/app_state.h"

namespace app {

// [SECTION] Request building and recalculation

namespace {

// The sandbox fields a request holds as they are, each with its request
// field: the one list both directions go through. The amount, in 万 in the
// sandbox and in yuan in the request, is converted by the callers.
template <class App, class Request, class Visit>
void for_each_plain_field(App& app, Request& request, Visit visit) {
  visit(app.project_name, request.project_name);
  visit(app.project_code, request.project_code);
  visit(app.main_contractor_code, request.main_contractor_code);
  visit(app.main_vat_rate, request.main_vat_rate);
  visit(app.is_cross_region, request.is_cross_region);
  visit(app.objective, request.objective);
  visit(app.exclude_non_independent_branch, request.exclude_non_independent_branch);
  visit(app.prioritize_hub_entities, request.prioritize_hub_entities);
  visit(app.sub_projects, request.sub_projects);
  visit(app.tax_evidence, request.tax_evidence);
}

// The fields a project draft and a contract reading name as a request does.
template <class Source>
void take_named_fields(NewProjectPlanRequest& request, const Source& source) {
  request.project_name = source.project_name;
  request.project_code = source.project_code;
  request.main_contractor_code = source.main_contractor_code;
  request.main_vat_rate = source.main_vat_rate;
  request.is_cross_region = source.is_cross_region;
  request.objective = source.objective;
}

// The smallest contract amount a request carries: one 万.
constexpr double kContractFloorYuan = common::wan_to_yuan(1.0);

}  // namespace

NewProjectPlanRequest QorvTaxPlannerApp::build_request() const {
  NewProjectPlanRequest request;
  for_each_plain_field(*this, request, [](const auto& field, auto& into) { into = field; });
  const double gross = common::wan_to_yuan(contract_amount_wan);
  // Any non-finite product falls back to the floor, like NaN.
  request.contract_gross_amount = std::isfinite(gross) ? std::max(gross, kContractFloorYuan) : kContractFloorYuan;
  return request;
}

void QorvTaxPlannerApp::load_sandbox(const NewProjectPlanRequest& request, std::optional<double> amount_wan) {
  for_each_plain_field(*this, request, [](auto& field, const auto& from) { field = from; });
  contract_amount_wan = amount_wan.value_or(common::yuan_to_wan(request.contract_gross_amount));
  selected_package_index = 0;
}

void QorvTaxPlannerApp::recalculate_plan() {
  cancel_all_jobs();
  planning_review.reset();
  ai_answer.clear();
  ai_answer_engine.reset();
  const NewProjectPlanRequest request = build_request();
  NewProjectPlanResponse plan = env_.services.plan_project(request, entities);
  AlgorithmicOptimizationReport report = env_.services.run_pareto(request, entities, plan);
  // The editor's selection indexes the sandbox's packages: a plan that fails
  // validation has no summaries, and clamping against those would move the
  // editor to another package in the middle of an edit.
  if (selected_package_index >= sub_projects.size()) selected_package_index = 0;
  optimization_report = std::move(report);
  current_plan = std::move(plan);
}

void QorvTaxPlannerApp::apply_saved_request(const NewProjectPlanRequest& request) {
  load_sandbox(request);
  recalculate_plan();
}

// [SECTION] Saving

void QorvTaxPlannerApp::save_current_plan() {
  if (data_loading()) {
    status_message = "数据库仍在打开与核验中，载入完成后才能保存";
    return;
  }
  if (db_fault_message) {
    status_message = "数据库只读/故障，不能保存：" + *db_fault_message;
    return;
  }
  if (!db || !current_plan) {
    status_message = "数据库不可写或尚无规划结果";
    return;
  }
  auto saved = db->save_planning_scenario_with_request(*current_plan, build_request());
  if (!saved.ok()) {
    status_message = "归档写入失败（未声称成功）：" + saved.error();
    return;
  }
  auto listed = db->query_saved_scenarios(true);
  if (!listed.ok()) {
    status_message = "已写入但读取归档失败，请检查数据库：" + listed.error();
    return;
  }
  saved_plans = std::move(*listed);
  refresh_saved_plan_index();
  status_message = "已保存【" + current_plan->project_name + "】至 SQLite，记录 #" + std::to_string(*saved);
}

// [SECTION] Contract import and drafts

void QorvTaxPlannerApp::trigger_import_contract_dialog() {
  if (contract_picker_rx) {
    status_message = "文件选择窗口已打开，请选择要导入的 PDF / DOC / DOCX 合同文件...";
    return;
  }
  status_message = "已打开系统文件选择器（支持 PDF / DOC / DOCX 格式合同）...";
  // A dialog that throws, or a thread refused, closes the channel: the frame loop reports it.
  contract_picker_rx.emplace(spawn_picker(*env_.spawner, env_.services.pick_contract_file));
}

void QorvTaxPlannerApp::import_contract_from_path(const std::string& path) {
  Entities entity_copy = entities;
  contract_import_busy = true;
  status_message = "合同正文提取已提交后台，当前页面仍可编辑";
  enqueue_job(JobKind::Contract,
              [read = env_.services.read_contract_baseline, entity_copy = std::move(entity_copy),
               path](const std::atomic<bool>&) { return JobResult{ContractBaselineDone{read(entity_copy, path)}}; });
}

void QorvTaxPlannerApp::apply_project_draft(const AiNaturalLanguageProjectDraft& draft) {
  // The draft leaves the two branch preferences as they are and starts
  // without tax evidence.
  NewProjectPlanRequest request = build_request();
  take_named_fields(request, draft);
  request.sub_projects = draft.sub_projects;
  request.tax_evidence = TaxEvidenceInput{};
  load_sandbox(request, draft.contract_gross_wan);
  recalculate_plan();
}

void QorvTaxPlannerApp::apply_contract_result_to_sandbox(const ContractImportAnalysisResult& reading, bool ai_review) {
  // The reading leaves the two branch preferences as they are, and the
  // packages when it found none.
  NewProjectPlanRequest request = build_request();
  take_named_fields(request, reading);
  request.tax_evidence = reading.tax_evidence;
  // A simplified rate is taken only when the reading's own evidence passes the gate.
  if (reading.main_vat_rate < 0.05 && !env_.services.simplified_tax_eligible(reading.tax_evidence)) {
    request.main_vat_rate = 0.09;
  }
  if (!reading.sub_projects.empty()) request.sub_projects = reading.sub_projects;
  load_sandbox(request, reading.contract_gross_wan);
  recalculate_plan();
  store_review_without_model();
  page = NavPage::ProjectBuilder;

  const std::string amount = common::format_fixed(reading.contract_gross_wan, 2);
  const std::string count = std::to_string(sub_projects.size());
  if (ai_review) {
    status_message = "AI 深度复核完成【" + reading.source_file_name + "】(" + reading.source_format + ") · 引擎 [" +
                     reading.engine_label + "] 已确认总包 " + amount + " 万及 " + count + " 个专业子项";
  } else {
    status_message = "已极速导入合同【" + reading.source_file_name + "】(" + reading.source_format +
                     ") · 毫秒级填入总包 " + amount + " 万及 " + count + " 个子项（后台 AI 深度复核中...）";
  }
  contract_import_result = reading;
}

// [SECTION] The data agent

std::vector<AiModelEndpoint> QorvTaxPlannerApp::allowed_ai_endpoints() const {
  return ai::allowed_ai_endpoints(ai_endpoints);
}

namespace {
constexpr const char kNewSessionTitle[] = "新问数对话";
constexpr const char kReplyDroppedText[] = "智能问数的回答已丢弃：所属会话已删除";

bool is_listed(const std::vector<AgentChatSession>& sessions, std::int64_t id) {
  return std::any_of(sessions.begin(), sessions.end(), [id](const AgentChatSession& s) { return s.id == id; });
}

// A message held in memory, numbered within its conversation.
AgentChatMessage memory_message(const std::vector<AgentChatMessage>& thread, std::int64_t session_id, std::string role,
                                std::string content, std::string created_at) {
  AgentChatMessage message;
  message.id = static_cast<std::int64_t>(thread.size()) + 1;
  message.session_id = session_id;
  message.role = std::move(role);
  message.content = std::move(content);
  message.created_at = std::move(created_at);
  return message;
}
}  // namespace

std::optional<std::int64_t> QorvTaxPlannerApp::record_user_message(std::int64_t session_id,
                                                                   const std::string& question) {
  if (db && !db_fault_message) {
    auto stored = db->append_agent_message(session_id, "user", question, {}, std::nullopt, std::nullopt);
    if (!stored.ok()) {
      status_message = "问题未能保存，未执行问数：" + stored.error();
      return std::nullopt;
    }
    if (auto sessions = db->list_agent_sessions(); sessions.ok()) agent_sessions = std::move(*sessions);
    if (auto messages = db->list_agent_messages(session_id); messages.ok()) agent_messages = std::move(*messages);
    return session_id;
  }
  std::vector<AgentChatMessage>& thread = memory_agent_messages[session_id];
  thread.push_back(memory_message(thread, session_id, "user", question, local_time_text()));
  agent_messages = thread;
  return session_id;
}

void QorvTaxPlannerApp::apply_agent_reply(const AgentReplyDone& done) {
  const AgentTurnReply& reply = done.reply;
  const std::int64_t id = done.session_id;
  if (agent_chat_in_memory()) {
    if (!is_listed(agent_sessions, id)) {
      status_message = kReplyDroppedText;
      return;
    }
    std::vector<AgentChatMessage>& thread = memory_agent_messages[id];
    AgentChatMessage message = memory_message(thread, id, "assistant", reply.content, local_time_text());
    message.data_card = reply.data_card;
    message.source_model = reply.source_model;
    message.citations = reply.citations;
    thread.push_back(std::move(message));
    if (current_agent_session_id == id) agent_messages = thread;
  } else {
    // Deleted while its question ran: a stored reply would be a row nobody
    // lists or deletes.
    auto exists = db->agent_session_exists(id);
    if (!exists.ok()) {
      status_message = "智能问数回复未能保存：" + exists.error();
      return;
    }
    if (!*exists) {
      status_message = kReplyDroppedText;
      return;
    }
    auto stored =
        db->append_agent_message(id, "assistant", reply.content, reply.citations, reply.data_card, reply.source_model);
    if (!stored.ok()) {
      status_message = "智能问数回复未能保存：" + stored.error();
      return;
    }
    if (auto sessions = db->list_agent_sessions(); sessions.ok()) agent_sessions = std::move(*sessions);
    if (current_agent_session_id == id) {
      if (auto messages = db->list_agent_messages(id); messages.ok()) agent_messages = std::move(*messages);
    }
  }
  status_message = "智能问数已完成（引擎：" + reply.source_model + "）";
}

void QorvTaxPlannerApp::submit_data_agent_question(std::optional<std::string> question) {
  // A typed question stays in the input until its job has started.
  const bool from_input = !question;
  if (data_loading()) {
    // The answer would read lists that are not there yet.
    status_message = "数据库仍在打开与核验中，载入完成后再提问";
    return;
  }
  std::string text = common::trim(from_input ? agent_question : *question);
  if (text.empty()) {
    if (from_input) agent_question.clear();
    status_message = "请输入需要查询或推演的财税问题";
    return;
  }
  if (!current_agent_session_id) {
    create_new_agent_session_action();
    // A question never lands in a conversation other than the one it was asked in.
    if (!current_agent_session_id) return;
  }
  const std::int64_t session_id = *current_agent_session_id;
  // The history is what the conversation held before this question.
  std::vector<AgentChatMessage> history = agent_chat_in_memory() ? memory_agent_messages[session_id] : agent_messages;
  if (!record_user_message(session_id, text)) return;

  AgentSystemSnapshot snapshot;
  snapshot.entities = entities;
  snapshot.existing_projects = existing_projects;
  snapshot.saved_plans = saved_plans;
  // An index still being read is passed too: the job helps finish it.
  snapshot.archive_index = saved_plan_index ? saved_plan_index : saved_plan_index_reading;
  snapshot.active_plan = current_plan;
  snapshot.optimization_report = optimization_report;
  snapshot.endpoints = ai_send_consent ? allowed_ai_endpoints() : Endpoints{};
  snapshot.allow_external = ai_send_consent;

  status_message = "正在执行全域财税问数检索与推演...";
  enqueue_job(JobKind::DataAgent,
              [turn = env_.services.data_agent_turn, snapshot = std::move(snapshot), history = std::move(history),
               text = std::move(text), session_id](const std::atomic<bool>& cancelled) {
                return JobResult{AgentReplyDone{turn(snapshot, history, text, &cancelled), session_id}};
              });
  if (from_input && jobs.is_running(JobKind::DataAgent)) agent_question.clear();
}

void QorvTaxPlannerApp::create_new_agent_session_action() {
  if (db && !db_fault_message) {
    auto created = db->create_agent_session(kNewSessionTitle);
    if (!created.ok()) {
      status_message = "新建对话失败：" + created.error();
      return;
    }
    current_agent_session_id = created->id;
    agent_messages.clear();
    if (auto sessions = db->list_agent_sessions(); sessions.ok()) agent_sessions = std::move(*sessions);
    status_message = "已新建智能问数对话";
    return;
  }
  // Above every listed id and every id handed out before, deleted ones
  // included: a reply still under way must not find this conversation.
  std::int64_t id = next_memory_agent_session_id;
  for (const AgentChatSession& listed_session : agent_sessions) {
    if (listed_session.id >= id && listed_session.id < std::numeric_limits<std::int64_t>::max()) {
      id = listed_session.id + 1;
    }
  }
  next_memory_agent_session_id = id + 1;
  memory_agent_messages[id].clear();
  AgentChatSession session;
  session.id = id;
  session.title = kNewSessionTitle;
  session.created_at = local_time_text();
  session.updated_at = session.created_at;
  session.message_count = 0;
  current_agent_session_id = session.id;
  agent_sessions.insert(agent_sessions.begin(), std::move(session));
  agent_messages.clear();
}

}  // namespace app
