// [SECTION] Start values and construction
// [SECTION] Time helpers
// [SECTION] Background jobs
// [SECTION] Job pump
// [SECTION] Job triggers
#include "main/shell/app_state.h"

#include <algorithm>
#include <ctime>

#include "common/data_folder.h"
#include "common/text.h"
#include "main/shell/snapshot_actions.h"
#include "ui_style/palette.h"
#include "updater/panic.h"

namespace app {

// [SECTION] Start values and construction

const char* const kDemoProjectName = "智能制造产业园二期工程总承包项目";
// Start text of the drafting field, set by the constructor; the user can run or overwrite it.
const char* const kDemoDraftingText =
    "智能制造基地装配式钢结构厂房总承包项目，总投资1.2亿元，钢材占比较高，"
    "希望最大限度消化集团存量留抵并控制关联往来敞口。";
const char* const kDemoAdvisorQuestion =
    "为什么帕累托最优方案推荐切换主包公司？如何通过B类13%建材专票与A11存量留抵实现最大节税？";
const char* const kStartStatus = "数据库已校验 · 可导入合同，云端发送需单独确认";

const char* nav_page_name(NavPage page) {
  // There is no default case, so a compiler that checks switches over enums can point out a page
  // added without a name here. The return below serves a value outside the enum.
  switch (page) {
    case NavPage::Dashboard: return "Dashboard";
    case NavPage::DataAgent: return "DataAgent";
    case NavPage::ProjectBuilder: return "ProjectBuilder";
    case NavPage::Results: return "Results";
    case NavPage::Settings: return "Settings";
    case NavPage::AllocationMatrix: return "AllocationMatrix";
    case NavPage::TaxPenetration: return "TaxPenetration";
    case NavPage::AiAdvisorHub: return "AiAdvisorHub";
    case NavPage::EntityDirectory: return "EntityDirectory";
    case NavPage::ExistingProjects: return "ExistingProjects";
    case NavPage::SavedArchives: return "SavedArchives";
  }
  return "";
}

// Builds the start packages of the sandbox. Their gross amounts add up to 82,000,000, which is
// below the start contract of 10500 wan (105,000,000).
std::vector<SubProjectInput> demonstration_sub_projects() {
  auto package = [](const char* id, const char* name, domain::SubProjectCategory category, double total,
                    double internal_ratio, double max_share, bool high_deduction) {
    SubProjectInput p;
    p.id = id;
    p.name = name;
    p.category = category;
    p.total_amount_gross = total;
    p.internal_ratio = internal_ratio;
    p.max_single_entity_share = max_share;
    p.prefer_high_deduction_mode = high_deduction;
    // No preferred entities are set in any of the demonstration packages.
    p.preferred_entity_codes = {};
    return p;
  };
  using domain::SubProjectCategory;
  return {
      package("SUB-01", "钢筋、型钢及大宗水泥建材集采包", SubProjectCategory::Material, 36000000.0, 0.85, 0.45, true),
      package("SUB-02", "主体结构与二次结构专业施工劳务包", SubProjectCategory::Labor, 22000000.0, 0.9, 0.65, false),
      package("SUB-03", "塔吊、施工升降机及土石方重型机械租赁包", SubProjectCategory::Equipment, 8500000.0, 0.85, 0.55,
              true),
      package("SUB-04", "变配电安装与建筑智能化弱电专业分包包", SubProjectCategory::Subcontract, 15500000.0, 0.8, 0.5,
              true),
  };
}

std::filesystem::path resolve_db_path() { return common::data_folder() / "qorv_tax_planner_v2.sqlite3"; }

// job_receiver needs a value before the body runs, so it starts with the receiver of a throwaway
// channel. The body reads env_, since env has been moved from by then.
QorvTaxPlannerApp::QorvTaxPlannerApp(AppEnvironment env)
    : job_receiver(Channel<JobMessage>::make().second), env_(std::move(env)) {
  const std::filesystem::path folder = common::data_folder();
  const auto now = env_.clock->now();

  // The theme reader and the updater configuration are optional services with a fallback each;
  // open_account is called without such a test and must be supplied.
  theme_choice = env_.services.read_theme ? env_.services.read_theme(folder) : ThemeChoice::Auto;
  active_light = resolve_theme_light(theme_choice, env_.system_theme(), now);
  // The palette flag is global and is read by the colour functions, so it is set together with
  // active_light; the two must agree.
  ui_style::ACTIVE_LIGHT = active_light;

  local_auth = env_.services.open_account(folder);
  // The name field starts with the stored user name, or empty when the account has none.
  login_username = local_auth->username().value_or("");

  // The working channel. Both ends are replaced together: with the throwaway receiver kept, whose
  // sender is already gone, the pump would have no link to job_sender.
  auto [sender, receiver] = Channel<JobMessage>::make();
  job_sender.emplace(std::move(sender));
  job_receiver = std::move(receiver);

  project_name = kDemoProjectName;
  project_code = "QORV-2026-NEW01";
  main_contractor_code = "A06";
  contract_amount_wan = 10500.0;
  main_vat_rate = 0.09;
  sub_projects = demonstration_sub_projects();
  tax_evidence = TaxEvidenceInput{};
  objective = PlanningObjective::Balanced;
  is_cross_region = false;
  exclude_non_independent_branch = true;
  prioritize_hub_entities = true;
  nl_project_text = kDemoDraftingText;
  ai_question = kDemoAdvisorQuestion;

  updater_config = env_.services.load_updater_config ? env_.services.load_updater_config() : UpdaterConfig{};

  status_message = kStartStatus;
  // Monotonic time, so a change of the wall clock does not disturb a span measured from it.
  last_activity = env_.clock->monotonic_now();
}

// [SECTION] Time helpers

namespace {
std::tm local_tm(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  // localtime_r fills the struct passed to it, whereas localtime would share one static buffer
  // between threads.
  localtime_r(&seconds, &out);
  return out;
}
}  // namespace

int local_seconds_of_day(std::chrono::system_clock::time_point t) {
  const std::tm tm = local_tm(t);
  // For example, 18:30:15 gives 64800 + 1800 + 15 = 66615.
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

bool resolve_theme_light(ThemeChoice choice, std::optional<bool> system_light,
                         std::chrono::system_clock::time_point now) {
  // Light and Dark fix the answer. Auto leaves this empty, and resolve_light then has the system's
  // setting and the time of day to go by.
  std::optional<bool> forced;
  if (choice == ThemeChoice::Light) forced = true;
  if (choice == ThemeChoice::Dark) forced = false;
  return ui_style::resolve_light(forced, system_light, local_seconds_of_day(now));
}

QorvTaxPlannerApp::~QorvTaxPlannerApp() {
  // A change waiting for its snapshot is dropped; the replies that waited
  // for the copy are written while the database is still open. The
  // releaser, a member, joins the stopped step's thread afterwards.
  drop_snapshot(*this);
  // The index job is never joined: stop it parsing through the exit.
  drop_data_load();
  if (env_.services.end_picker_dialogs) env_.services.end_picker_dialogs();
}

std::string QorvTaxPlannerApp::local_time_text() const { return common::format_local_time(env_.clock->now()); }

// [SECTION] Background jobs

void QorvTaxPlannerApp::enqueue_job(JobKind kind, JobWork work) {
  // The ticket carries the generation and epoch by which the pump later recognises the result, and
  // the cancel flag that the worker watches.
  const JobTicket ticket = jobs.begin(kind, env_.clock->monotonic_now());
  if (!job_sender) {
    // The channel is gone; the pump reports it on the next frame.
    jobs.forget(kind);
    return;
  }
  // The body captures the ticket, a copy of the sender and the work, but not this, so the worker
  // never touches the application state. Work passed in must keep to that too and own copies of
  // what it needs.
  auto body = [ticket, sender = *job_sender, work = std::move(work)]() mutable {
    // A job cancelled before its thread got going does no work at all.
    if (ticket.cancel->load(std::memory_order_relaxed)) return;
    std::optional<JobResult> result;
    // An exception must not escape from the thread's body. It is recorded and turned into a
    // JobFailed message, so the pump still hears of the job's end instead of waiting for its
    // timeout.
    try {
      result.emplace(work(*ticket.cancel));
    } catch (...) {
      updater::record_caught_exception(std::current_exception());
      result.emplace(JobFailed{kJobPanicText});
    }
    // Drops a result whose job was cancelled during the work. A cancel that comes between this
    // test and the send is still caught by the pump's is_current.
    if (ticket.cancel->load(std::memory_order_relaxed)) return;
    sender.send(JobMessage{std::move(*result), ticket.generation, ticket.epoch, ticket.kind});
  };
  const common::Status started = env_.spawner->spawn(std::move(body));
  // No message will ever come from a body that did not start, so the job is forgotten here. The
  // triggers write their "submitted" text before calling enqueue_job, which lets this failure text
  // replace it.
  if (!started.ok()) {
    jobs.forget(kind);
    if (kind == JobKind::Contract) contract_import_busy = false;
    status_message = "后台任务无法启动，未执行：" + started.error();
  }
}

void QorvTaxPlannerApp::cancel_job(JobKind kind) { jobs.cancel(kind); }

void QorvTaxPlannerApp::cancel_all_jobs() {
  // A cancelled contract job's message is skipped by the pump, so nothing on that path would clear
  // the busy flag later; it has to be cleared here.
  contract_import_busy = false;
  jobs.cancel_all(CancelScope::AllButInstall);
}

void QorvTaxPlannerApp::cancel_all_jobs_including_install() {
  contract_import_busy = false;
  jobs.cancel_all(CancelScope::Everything);
  // Its worker finishes on its own copies; what it sends is never applied.
  password_change_rx.reset();
}

void QorvTaxPlannerApp::cancel_all_from_strip() {
  cancel_all_jobs();
  // Asked after the cancelling, which spares an installation; if one is still running, the text
  // says so.
  status_message = jobs.is_running(JobKind::UpdateInstall) ? "已取消后台任务，迟到结果不会应用；更新安装仍在进行"
                                                           : "已取消后台任务，迟到结果不会应用";
}

bool QorvTaxPlannerApp::cancellable_jobs_running() const {
  for (JobKind kind : jobs.running_kinds()) {
    // An installation alone does not count, since cancel_all_jobs would leave it running.
    if (kind != JobKind::UpdateInstall) return true;
  }
  return false;
}

std::string QorvTaxPlannerApp::running_jobs_label() const {
  // An open file dialog is not in the job registry; its pending receiver is the sign that it is
  // open.
  const bool picker_open = contract_picker_rx.has_value() || offline_package_picker_rx.has_value();
  if (!picker_open && !jobs.any_running()) return "";
  std::vector<std::string> labels;
  for (JobKind kind : jobs.running_kinds()) labels.emplace_back(job_kind_label(kind));
  // Ascending code-point order; for UTF-8 that is plain byte order.
  std::sort(labels.begin(), labels.end());
  // Added after the sort, so it stands last. With just a dialog open, the line reads "选择文件 ·
  // 可继续编辑其他字段".
  if (picker_open) labels.emplace_back("选择文件");
  std::string joined;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) joined += "、";
    joined += labels[i];
  }
  return joined + " · 可继续编辑其他字段";
}

// [SECTION] Job pump

bool QorvTaxPlannerApp::pump_background_jobs() {
  bool running = false;
  // The result comes back through the captured variable, because the wrapped call itself returns
  // nothing.
  report_beside_refusal(*this, [&] { running = pump_jobs_now(); });
  return running;
}

bool QorvTaxPlannerApp::pump_jobs_now() {
  // Timeouts come before the messages: a result already waiting in the channel for a job that
  // timed out in this pass is no longer current and gets skipped below.
  for (JobKind kind : jobs.timed_out(env_.clock->monotonic_now())) {
    jobs.cancel(kind);
    if (kind == JobKind::Contract) contract_import_busy = false;
    status_message = std::string("后台任务 ") + job_kind_name(kind) + " 超时已取消（旧结果不会覆盖新参数）";
  }

  // The channel is emptied before any result is applied. A job started while applying therefore
  // has its message handled in a later pass, and a closed channel is noticed before the state
  // changes.
  std::vector<JobMessage> drained;
  for (;;) {
    std::optional<JobMessage> message;
    const RecvStatus status = job_receiver.try_recv(message);
    if (status == RecvStatus::Message) {
      drained.push_back(std::move(*message));
      continue;
    }
    if (status == RecvStatus::Disconnected) {
      // The messages drained so far are dropped with the jobs, as the status line says that the
      // tasks are void.
      cancel_all_jobs_including_install();
      status_message = "后台任务通道已断开，任务已失效";
      return false;
    }
    break;
  }

  for (JobMessage& message : drained) {
    // A job that was cancelled, or replaced by a newer one of its kind, no longer matches by
    // generation and epoch; its late result is dropped without a word.
    if (!jobs.is_current(message.job_kind, message.generation, message.epoch)) continue;
    // Forgotten before the result is applied, since applying may start a new job of the same kind;
    // forgetting afterwards would strike out that new one. It also means a result held back below
    // no longer counts as running.
    jobs.forget(message.job_kind);
    // Never lost to the write hold: written once the copy has ended.
    if (writes_held() && writes_database(message.result)) {
      results_after_snapshot.emplace_back(message.job_kind, std::move(message.result));
      continue;
    }
    apply_job_result(message.job_kind, std::move(message.result));
  }
  return jobs.any_running();
}

// [SECTION] Job triggers

void QorvTaxPlannerApp::trigger_ai_review() {
  if (!current_plan || !optimization_report) {
    status_message = "尚无规划底稿，不能执行 AI 审查";
    return;
  }
  // Without consent the service gets an empty endpoint list, so the review still runs but is given
  // no endpoint to call.
  Endpoints endpoints = ai_send_consent ? allowed_ai_endpoints() : Endpoints{};
  status_message = "AI 审查已提交后台；可点击取消";
  // Plan, report and endpoints are copied into the job, so edits made meanwhile on the UI thread
  // neither race with the worker nor change what is being reviewed.
  enqueue_job(JobKind::Review,
              [review = env_.services.review_plan, endpoints = std::move(endpoints), plan = *current_plan,
               report = *optimization_report](const std::atomic<bool>& cancelled) {
                return JobResult{PlanningReviewDone{review({endpoints, &cancelled}, plan, report)}};
              });
}

void QorvTaxPlannerApp::trigger_ai_qa() {
  if (!current_plan || !optimization_report) {
    status_message = "尚无规划底稿，不能执行 AI 问答";
    return;
  }
  // The trimmed copy is what gets sent; the input field keeps the text as typed. A text of blanks
  // alone ends up empty and is refused.
  std::string question = common::trim(ai_question);
  if (question.empty()) {
    status_message = "请输入问题";
    return;
  }
  Endpoints endpoints = ai_send_consent ? allowed_ai_endpoints() : Endpoints{};
  status_message = "问答已提交后台";
  enqueue_job(JobKind::Qa,
              [ask = env_.services.ask_advisor, endpoints = std::move(endpoints), plan = *current_plan,
               report = *optimization_report, question = std::move(question)](const std::atomic<bool>& cancelled) {
                auto [answer, engine] = ask({endpoints, &cancelled}, plan, report, question);
                return JobResult{QaAnswerDone{std::move(answer), std::move(engine)}};
              });
}

void QorvTaxPlannerApp::trigger_ai_nl_project_draft() {
  // Needs no plan, unlike the review and the question: the draft works from the description and a
  // copy of the entities.
  std::string description = common::trim(nl_project_text);
  if (description.empty()) {
    status_message = "请输入工程描述";
    return;
  }
  Endpoints endpoints = ai_send_consent ? allowed_ai_endpoints() : Endpoints{};
  status_message = "自然语言立项已提交后台；未批准外发时仅使用确定性解析";
  enqueue_job(JobKind::Project,
              [draft = env_.services.draft_project, endpoints = std::move(endpoints), entity_copy = entities,
               description = std::move(description)](const std::atomic<bool>& cancelled) {
                return JobResult{ProjectDraftDone{draft({endpoints, &cancelled}, entity_copy, description)}};
              });
}

void QorvTaxPlannerApp::start_probe_job(std::vector<AiModelEndpoint> endpoints) {
  enqueue_job(JobKind::Probe, [probe = env_.services.probe_endpoint,
                               endpoints = std::move(endpoints)](const std::atomic<bool>& cancelled) {
    ProbeResultsDone done;
    for (const AiModelEndpoint& endpoint : endpoints) {
      // Cancelling is noticed between two endpoints; a probe already under way runs to its end
      // first.
      if (cancelled.load(std::memory_order_relaxed)) break;  // the body then sends nothing
      auto [reachable, message] = probe(endpoint);
      // The entries are collected and sent as one message, so no result shows before the last
      // endpoint has been tried.
      done.entries.push_back(ProbeEntry{endpoint.id, reachable, std::move(message)});
    }
    return JobResult{std::move(done)};
  });
}

// Takes the whole pool, disabled endpoints included, and leaves the earlier probe results in
// place, unlike check_enabled_endpoints_v2.
void QorvTaxPlannerApp::probe_all_endpoints() {
  status_message = "探测任务已提交后台";
  start_probe_job(ai_endpoints);
}

void QorvTaxPlannerApp::check_enabled_endpoints_v2() {
  std::vector<AiModelEndpoint> enabled = ai::enabled_ai_endpoints(ai_endpoints);
  // Cleared before the empty test, so old online and failed counts vanish at once, even when no
  // endpoint is enabled and no job starts.
  probe_results.clear();
  last_probe_at.reset();
  if (enabled.empty()) {
    status_message = "没有已启用的模型端点，无需检查";
    return;
  }
  status_message = "正在检查 " + std::to_string(enabled.size()) + " 个模型端点的连接…";
  start_probe_job(std::move(enabled));
}

void QorvTaxPlannerApp::probe_single_endpoint(std::int64_t endpoint_id) {
  const auto it = std::find_if(ai_endpoints.begin(), ai_endpoints.end(),
                               [&](const AiModelEndpoint& e) { return e.id == endpoint_id; });
  // An id that is no longer in the pool is ignored, with the status line left as it is.
  if (it == ai_endpoints.end()) return;
  status_message = "探测任务已提交后台";
  start_probe_job({*it});
}

void QorvTaxPlannerApp::trigger_manual_update_check() {
  updater_message = "正在连接更新源校验最新清单...";
  status_message = "正在手动检查软件更新...";
  // The configuration is copied into the job, so later changes to updater_config do not reach a
  // check under way.
  enqueue_job(JobKind::UpdateCheck, [check = env_.services.check_for_updates, config = updater_config](
                                        const std::atomic<bool>&) { return JobResult{UpdateInfoDone{check(config)}}; });
}

// Hands `then` an empty optional when the snapshot was taken, or else the reason it is missing.
// Without a usable database it runs before this function returns; otherwise it may run later, so
// it must hold its own copies.
void QorvTaxPlannerApp::snapshot_before_update(const std::string& label, UpdateSnapshotThen then) {
  if (!db) return then(*this, std::string("数据库未打开"));
  if (db_fault_message) return then(*this, std::string("数据库处于只读保护状态"));
  // The installation goes on without its snapshot.
  change_after_snapshot<common::Status>(
      *this, {SnapshotPurpose::UpdateInstall, label, "更新未安装", false},
      [](BusinessStore&, const std::filesystem::path&) { return common::Status::Ok(); },
      [then = std::move(then)](QorvTaxPlannerApp& app, const common::Status& taken) {
        if (!taken.ok()) return then(app, "快照出错：" + taken.error());
        then(app, std::nullopt);
      });
  // Asked after the request: the waiting text is shown only while the snapshot is still pending.
  // If `then` has already run, the updater line it wrote stays.
  if (snapshot_waiting(*this, SnapshotPurpose::UpdateInstall)) {
    updater_message = snapshot_waiting_text(SnapshotPurpose::UpdateInstall);
  }
}

namespace {
// The head of the updater line when an installation starts.
std::string snapshot_head(const std::optional<std::string>& missing) {
  if (missing) return "未生成数据库快照（" + *missing + "），安装继续：";
  return "已完成本地 SQLite 自动快照备份，";
}
}  // namespace

void QorvTaxPlannerApp::trigger_online_update_install() {
  // The install work ignores its cancel flag, so a second start could not stop the first and both
  // would run side by side.
  if (jobs.is_running(JobKind::UpdateInstall)) {
    status_message = updater::kInstallBusyText;
    return;
  }
  if (!available_update) {
    status_message = "请先点击「检查更新」获取远端版本清单";
    return;
  }
  // This optional check comes before the snapshot, so an installation that cannot go ahead is
  // refused without making a copy of the database.
  if (env_.services.check_online_install) {
    if (const common::Status ready = env_.services.check_online_install(updater_config, *available_update);
        !ready.ok()) {
      updater_message = "安装更新失败：" + ready.error();
      status_message = *updater_message;
      return;
    }
  }
  // The update's details are copied now, because available_update may have changed by the time the
  // snapshot is done.
  snapshot_before_update("before_app_update", [info = *available_update](QorvTaxPlannerApp& app,
                                                                         std::optional<std::string> missing) {
    app.updater_message = snapshot_head(missing) + "正在下载并校验安装包...";
    app.status_message = "正在下载并执行安全校验与更新替换...";
    // The reason for a missing snapshot travels with the result, so the outcome can still name it
    // after the updater line has changed. snapshot_head has read it before it is moved into the
    // job.
    app.enqueue_job(JobKind::UpdateInstall, [install = app.env_.services.install_online, config = app.updater_config,
                                             info, missing = std::move(missing)](const std::atomic<bool>&) {
      return JobResult{InstallOutcomeDone{install(config, info), missing}};
    });
  });
}

void QorvTaxPlannerApp::trigger_offline_update_install() {
  if (jobs.is_running(JobKind::UpdateInstall)) {
    status_message = updater::kInstallBusyText;
    return;
  }
  if (!offline_package_preview) {
    status_message = "请先选择本地离线更新包 (.zip / .app / .exe)";
    return;
  }
  // Keeps just the path of the chosen package, so choosing another one while the snapshot is
  // pending does not change what is installed.
  snapshot_before_update("before_offline_update", [path = offline_package_preview->path](
                                                      QorvTaxPlannerApp& app, std::optional<std::string> missing) {
    app.updater_message = snapshot_head(missing) + "正在执行离线包签名校验与原子替换...";
    app.status_message = "正在执行离线更新包安全校验与安装...";
    app.enqueue_job(JobKind::UpdateInstall, [install = app.env_.services.install_offline, path,
                                             missing = std::move(missing)](const std::atomic<bool>&) {
      return JobResult{InstallOutcomeDone{install(path), missing}};
    });
  });
}

}  // namespace app
