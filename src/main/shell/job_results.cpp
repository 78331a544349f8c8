// Finished jobs applied on the UI thread: apply_job_result hands each result
// to the handler of its kind; each handler changes the state and the status
// line, and may start the job that follows (the model review of a contract,
// the review of a drafted plan).
#include <cstdio>
#include <utility>

#include "common/text.h"
#include "main/shell/app_state.h"
#include "updater/config.h"

namespace app {

namespace {

// Inherits the call operators of several lambdas, so std::visit can choose one by the type of the
// alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string channel_text(UpdateChannel channel) { return std::string(updater::channel_label(channel)); }

}  // namespace

// std::visit demands a handler for each alternative, so a result type added without one fails to
// compile. The handlers get references into the local result and may move from it. The kind
// matters only for a failure, which does not say by its type which job it came from.
void QorvTaxPlannerApp::apply_job_result(JobKind kind, JobResult result) {
  std::visit(Overloaded{
                 [&](ContractBaselineDone& done) { apply_contract_baseline(done); },
                 [&](ContractAiReviewDone& done) { apply_contract_review(done); },
                 [&](PlanningReviewDone& done) { apply_planning_review(done); },
                 [&](ProjectDraftDone& done) { apply_project_draft_done(done); },
                 [&](QaAnswerDone& done) { apply_qa_answer(done); },
                 [&](ProbeResultsDone& done) { apply_probe_results(done); },
                 [&](AgentReplyDone& done) { apply_agent_reply(done); },
                 [&](UpdateInfoDone& done) { apply_update_info(done); },
                 [&](InstallOutcomeDone& done) { apply_install_outcome(done); },
                 [&](JobFailed& failed) { apply_job_failure(kind, failed); },
             },
             result);
}

// True for an agent reply unless the agent chat is held in memory; other results give false.
bool QorvTaxPlannerApp::writes_database(const JobResult& result) const {
  return std::holds_alternative<AgentReplyDone>(result) && !agent_chat_in_memory();
}

// Applies the held-back results in their order and joins their outcomes on the status line. With
// "A" showing, results that write "B" and "C" leave "A；B；C".
void QorvTaxPlannerApp::apply_results_after_snapshot() {
  // The member is emptied before the loop, so a result queued by a handler lands in a new list
  // instead of changing the one being walked.
  std::vector<std::pair<JobKind, JobResult>> waiting = std::exchange(results_after_snapshot, {});
  std::string outcomes = status_message;
  for (auto& [kind, result] : waiting) {
    apply_job_result(kind, std::move(result));
    // Each one's outcome after what the line said, none replacing another.
    if (status_message != outcomes) outcomes = outcomes.empty() ? status_message : outcomes + "；" + status_message;
    // Written back so that the next comparison is against the joined text; a handler that leaves
    // the line alone then adds nothing.
    status_message = outcomes;
  }
}

// First of two stages of a contract import. The busy flag is lowered here only when no second
// stage follows: on a failed reading, or without consent to send the contract out.
void QorvTaxPlannerApp::apply_contract_baseline(ContractBaselineDone& done) {
  if (!done.outcome.ok()) {
    contract_import_busy = false;
    status_message = "本地合同提取失败：" + done.outcome.error();
    return;
  }
  ContractReading reading = std::move(done.outcome).value();
  // The local reading is applied before consent is looked at, so it stands whether or not the
  // cloud review runs or succeeds. It must also come before the reading is moved into the job
  // below.
  apply_contract_result_to_sandbox(reading.record, false);
  if (!ai_send_consent) {
    contract_import_busy = false;
    status_message = "本地合同提取已完成；未授权发送敏感合同内容，云端深度复核未执行";
    return;
  }
  Endpoints endpoints = allowed_ai_endpoints();
  // The job body runs off the UI thread, so it takes its own copies of the entities, endpoints and
  // service function and does not touch this object.
  Entities entity_copy = entities;
  auto review = env_.services.review_contract;
  // Stays raised through the second stage; apply_contract_review or apply_job_failure lowers it.
  contract_import_busy = true;
  enqueue_job(JobKind::Contract, [review, endpoints = std::move(endpoints), entity_copy = std::move(entity_copy),
                                  reading = std::move(reading)](const std::atomic<bool>& cancelled) {
    return JobResult{ContractAiReviewDone{review({endpoints, &cancelled}, entity_copy, reading)}};
  });
}

void QorvTaxPlannerApp::apply_contract_review(ContractAiReviewDone& done) {
  contract_import_busy = false;
  if (!done.outcome.ok()) {
    status_message = "AI 合同复核失败，保留本地解析结果：" + done.outcome.error();
    return;
  }
  apply_contract_result_to_sandbox(done.outcome.value(), true);
}

void QorvTaxPlannerApp::apply_planning_review(PlanningReviewDone& done) {
  // The status is read before the next line moves the review away.
  status_message = "AI 审查已完成，状态 " + done.review.status;
  planning_review = std::move(done.review);
}

void QorvTaxPlannerApp::apply_project_draft_done(ProjectDraftDone& done) {
  const AiNaturalLanguageProjectDraft& draft = done.draft;
  // A draft without a main contractor is treated like an infeasible one: nothing is applied and no
  // review is started.
  if (draft.status == "INFEASIBLE" || common::is_blank(draft.main_contractor_code)) {
    status_message = "自动立项未应用：" + draft.message;
    return;
  }
  apply_project_draft(draft);
  status_message = "AI 立项已应用（后台完成）：" + draft.message;
  // Comes last so that the review starts from the state with the draft already applied.
  trigger_ai_review();
}

void QorvTaxPlannerApp::apply_qa_answer(QaAnswerDone& done) {
  ai_answer = std::move(done.answer);
  ai_answer_engine = std::move(done.engine);
  status_message = "AI 问答已在后台完成";
}

void QorvTaxPlannerApp::apply_probe_results(ProbeResultsDone& done) {
  // Cleared first, so an endpoint missing from this probe does not keep its earlier result.
  probe_results.clear();
  std::size_t reachable = 0;
  for (ProbeEntry& entry : done.entries) {
    if (entry.reachable) ++reachable;
    probe_results[entry.endpoint_id] = {entry.reachable, std::move(entry.message)};
  }
  probe_results_ready = true;
  last_probe_at = local_time_text();
  const std::size_t total = done.entries.size();
  // Cannot wrap below zero, since reachable counts a subset of the entries: 5 entries with 3
  // reachable give 2 failed.
  const std::size_t failed = total - reachable;
  // In UTF-8 the longer text takes about 118 bytes even with three 20-digit counts, so nothing is
  // cut off.
  char text[160];
  if (failed == 0) {
    // Without the word for failure, so the status shows as completed.
    std::snprintf(text, sizeof text, "端点连接检查完成：%zu 成功、0 异常（共 %zu 个）", reachable, total);
  } else {
    std::snprintf(text, sizeof text, "端点连接检查完成：%zu 成功、%zu 失败（共 %zu 个）", reachable, failed, total);
  }
  status_message = text;
}

void QorvTaxPlannerApp::apply_update_info(UpdateInfoDone& done) {
  // The time is noted for failed checks too.
  last_update_check_at = local_time_text();
  if (!done.outcome.ok()) {
    updater_message = "检查更新未通过：" + done.outcome.error();
    status_message = "检查更新失败：" + done.outcome.error();
    return;
  }
  const AvailableUpdateInfo& info = done.outcome.value();
  const std::string label = channel_text(info.channel);
  const std::string text =
      info.update_available
          ? "发现新版本 v" + info.latest_version + "（当前 v" + info.current_version + " · " + label + "）"
          : "当前已是最新版本 v" + info.current_version + "（经由" + label + "核验）";
  updater_message = text;
  status_message = text;
  // Stored even when no newer version exists, so a reader has to look at update_available. A
  // failed check returns earlier and keeps the previous value.
  available_update = info;
}

void QorvTaxPlannerApp::apply_install_outcome(InstallOutcomeDone& done) {
  // A failed installation leaves the restart flag and the missing-snapshot note as they were.
  if (!done.outcome.ok()) {
    updater_message = "安装更新失败：" + done.outcome.error();
    status_message = *updater_message;
    return;
  }
  update_restart_pending = done.outcome->restart_ready;
  installed_without_snapshot = std::move(done.snapshot_missing);
  updater_message = done.outcome->message;
  status_message = done.outcome->message;
}

void QorvTaxPlannerApp::apply_job_failure(JobKind kind, const JobFailed& failed) {
  // Covers both contract stages, as both run under this kind; without it a failed import would
  // stay busy.
  if (kind == JobKind::Contract) contract_import_busy = false;
  status_message = failed.text;
}

}  // namespace app
