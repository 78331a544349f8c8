// The application state: everything the workbench shows, the plan sandbox,
// the lists read from the database, the drafts of the windows, the job
// bookkeeping and the status line. Pages draw it and call its actions; the
// state never includes the GUI toolkit. UI thread only: jobs get copies.
//
// [SECTION] Navigation and job results
// [SECTION] Environment
// [SECTION] QorvTaxPlannerApp fields
// [SECTION] Actions (jobs, data session, sandbox, sign-in, export, frame)
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/failure.h"
#include "main/shell/channel.h"
#include "main/shell/jobs.h"
#include "main/shell/list_rows.h"
#include "main/shell/off_frame.h"
#include "main/shell/seams.h"
#include "main/shell/services.h"
#include "main/shell/shell_types.h"

namespace app {

// [SECTION] Navigation and job results

enum class NavPage : std::uint8_t {
  Dashboard,
  DataAgent,
  ProjectBuilder,
  Results,
  Settings,
  AllocationMatrix,
  TaxPenetration,
  AiAdvisorHub,
  EntityDirectory,
  ExistingProjects,
  SavedArchives,
};
// The variant name, e.g. "SavedArchives" (scroll-area keys).
const char* nav_page_name(NavPage page);

// clang-format off
struct ContractBaselineDone { common::Result<ContractReading> outcome; };
struct ContractAiReviewDone { common::Result<ContractImportAnalysisResult> outcome; };
struct PlanningReviewDone { AiPlanningReviewResult review; };
struct ProjectDraftDone { AiNaturalLanguageProjectDraft draft; };
struct QaAnswerDone { std::string answer; std::string engine; };
struct ProbeResultsDone { std::vector<ProbeEntry> entries; };
struct AgentReplyDone { AgentTurnReply reply; std::int64_t session_id = 0; };
struct UpdateInfoDone { common::Result<AvailableUpdateInfo> outcome; };
// clang-format on
// `snapshot_missing`: why no database snapshot preceded the installation;
// none when one did.
struct InstallOutcomeDone {
  common::Result<UpdateInstallOutcome> outcome;
  std::optional<std::string> snapshot_missing = std::nullopt;
};
struct JobFailed {
  std::string text;
};

using JobResult =
    std::variant<ContractBaselineDone, ContractAiReviewDone, PlanningReviewDone, ProjectDraftDone, QaAnswerDone,
                 ProbeResultsDone, AgentReplyDone, UpdateInfoDone, InstallOutcomeDone, JobFailed>;

struct JobMessage {
  JobResult result;
  std::uint64_t generation = 0;
  std::uint64_t epoch = 0;
  JobKind job_kind = JobKind::Contract;
};

inline constexpr const char kJobPanicText[] = "后台任务执行异常，未应用任何结果";

// [SECTION] Environment

// What the state is built with; tests pass fakes.
struct AppEnvironment {
  std::shared_ptr<const common::Clock> clock = common::system_clock();
  std::shared_ptr<JobSpawner> spawner = detached_thread_spawner();
  ShellServices services = default_services();
  // The system theme (true = light) when the desktop reports one.
  std::function<std::optional<bool>()> system_theme = [] { return std::optional<bool>(); };
  // The window opens the database after sign-in on a worker of `spawner`,
  // so that it keeps drawing while the file is checked and read; headless
  // callers leave it off and have the lists as soon as the sign-in returns.
  bool load_data_in_background = false;
  // The window also checks the password (a deliberately slow derivation) on
  // a worker of `spawner`, so no frame waits for it; headless callers have
  // the answer as soon as the submit returns.
  bool verify_password_in_background = false;
  // The window copies the snapshot a change takes first on a worker, so the
  // confirmation's frame does not wait for it, and runs the change's other
  // whole-file work off the frame too; headless callers have the change done
  // as soon as the action returns.
  bool snapshot_in_background = false;
  // Wakes the window's loop from any thread (a snapshot or a step of a
  // change that has ended); none for headless callers.
  std::function<void()> wake_loop;
};

// [SECTION] Snapshots before a change

// The change waiting for its snapshot or for a step after it; its page
// disables that button and shows snapshot_waiting_text.
enum class SnapshotPurpose : std::uint8_t {
  PlanDelete,
  MasterDataReset,
  EndpointReset,
  EndpointMigration,
  UpdateInstall
};

class QorvTaxPlannerApp;

// A change's step running off the frame and what follows it on the UI
// thread once the step is done (main/shell/snapshot_actions.h).
struct PendingSnapshot {
  SnapshotPurpose purpose = SnapshotPurpose::PlanDelete;
  std::unique_ptr<ChangeStep> step;
  std::function<void(QorvTaxPlannerApp&, ChangeStep&)> then;
  // The step is the snapshot's copy: writes wait for it.
  bool holds_writes = false;
  // What a lock in this step leaves undone, for the next sign-in's status
  // line ("锁定时快照未完成，归档 #7 未删除"); empty: nothing.
  std::string undone_at_lock;
};

// What the sign-in's load read off the UI thread: the open store and the
// three large lists, or the failure text of the step that failed.
struct DataLoadResult {
  std::unique_ptr<BusinessStore> store;  // null when opening failed
  std::string open_failure;
  std::optional<std::string> read_failure;  // "企业记录读取失败：…" and the like
  std::vector<InternalEntity> entities;
  std::vector<ExistingProject> existing_projects;
  std::vector<SavedPlanRecord> saved_plans;
  // The saved plans' index, not read yet: made here so that no frame
  // copies the listing.
  std::shared_ptr<const data_agent::ArchiveIndex> saved_plan_index;
};

// What the frame loop must do after the logic prefix of a frame.
struct FrameInput {
  bool user_activity = false;
  // Files dropped this frame in drop order; items without a path are none.
  std::vector<std::optional<std::string>> dropped_files;
};

struct FrameDecision {
  // Draw only the sign-in screen and end the frame.
  bool auth_screen_only = false;
  bool repaint_now = false;
  // The soonest repaint wanted, if any.
  std::optional<std::chrono::milliseconds> repaint_after;
  // The palette flipped: the GUI re-applies the design system.
  bool theme_changed = false;
  // A height measured in this frame changed, so what it drew is not the
  // settled layout yet; the frame right after it is (repaint_now is set too).
  bool layout_unsettled = false;

  void want_repaint_after(std::chrono::milliseconds ms) {
    if (!repaint_after || ms < *repaint_after) repaint_after = ms;
  }
};

// [SECTION] QorvTaxPlannerApp fields

class QorvTaxPlannerApp {
 public:
  explicit QorvTaxPlannerApp(AppEnvironment env);
  QorvTaxPlannerApp(const QorvTaxPlannerApp&) = delete;
  QorvTaxPlannerApp& operator=(const QorvTaxPlannerApp&) = delete;
  // Closes the file dialogs still open.
  ~QorvTaxPlannerApp();

  // Plan sandbox.
  std::string project_name;
  std::string project_code;
  std::string main_contractor_code;
  double contract_amount_wan = 0.0;
  double main_vat_rate = 0.09;
  std::vector<SubProjectInput> sub_projects;
  TaxEvidenceInput tax_evidence;
  PlanningObjective objective = PlanningObjective::Balanced;
  bool is_cross_region = false;
  bool exclude_non_independent_branch = true;
  bool prioritize_hub_entities = true;
  std::size_t selected_package_index = 0;

  // Plan results.
  std::optional<NewProjectPlanResponse> current_plan;
  std::optional<AlgorithmicOptimizationReport> optimization_report;
  std::optional<AiPlanningReviewResult> planning_review;
  std::optional<ContractImportAnalysisResult> contract_import_result;

  // Master data and archives.
  std::vector<InternalEntity> entities;
  std::vector<ExistingProject> existing_projects;
  std::vector<SavedPlanRecord> saved_plans;
  // What the data agent needs of each saved plan, read when the list is
  // loaded or changes and shared into its jobs; rows it does not cover are
  // read by the job itself.
  std::shared_ptr<const data_agent::ArchiveIndex> saved_plan_index;
  std::vector<AiModelEndpoint> ai_endpoints;

  // Data agent.
  std::vector<AgentChatSession> agent_sessions;
  std::vector<AgentChatMessage> agent_messages;
  std::optional<std::int64_t> current_agent_session_id;
  std::string agent_question;
  // While conversations live in memory (agent_chat_in_memory): the messages
  // of each one by its id; agent_messages shows the current one's.
  std::map<std::int64_t, std::vector<AgentChatMessage>> memory_agent_messages;
  // Memory conversation ids only grow, so a reply still under way never
  // finds a newer conversation under its old id.
  std::int64_t next_memory_agent_session_id = 1;

  // Advisor and model endpoints.
  std::string nl_project_text;
  std::string ai_question;
  std::string ai_answer;
  std::optional<std::string> ai_answer_engine;
  std::map<std::int64_t, std::pair<bool, std::string>> probe_results;
  bool probe_results_ready = false;
  std::optional<std::string> last_probe_at;
  std::optional<AiModelEndpoint> endpoint_edit_draft;
  bool endpoint_reset_confirm_open = false;
  bool ai_send_consent = false;

  // Self-update.
  UpdaterConfig updater_config;
  std::string github_token_input;
  std::optional<AvailableUpdateInfo> available_update;
  std::optional<std::string> last_update_check_at;
  std::optional<OfflinePackagePreview> offline_package_preview;
  std::optional<std::string> updater_message;
  bool update_restart_pending = false;
  // Why the installation behind update_restart_pending took no database
  // snapshot ("数据库未打开", …); none when it took one.
  std::optional<std::string> installed_without_snapshot;
  // The installed version was started: the window closes after this frame.
  bool close_requested = false;

  // Sign-in, account and the open database.
  std::unique_ptr<LocalAccount> local_auth;
  std::string login_username;
  std::string login_password;
  std::string login_password_confirm;
  std::string change_pw_old;
  std::string change_pw_new;
  std::string change_pw_confirm;
  bool password_dialog_open = false;
  std::chrono::steady_clock::time_point last_activity;
  std::unique_ptr<BusinessStore> db;
  std::optional<std::string> db_fault_message;
  // The change whose step runs off the frame; dropped before `db` goes.
  std::optional<PendingSnapshot> pending_snapshot;
  // Finished jobs whose results write to the database and came while its
  // snapshot was copied: applied in order once the copy has ended.
  std::vector<std::pair<JobKind, JobResult>> results_after_snapshot;
  // What the last lock left undone; the next sign-in's status line says it.
  std::optional<std::string> undone_at_lock;
  // Lets go of the steps a lock or the end drops.
  StepReleaser step_releaser;

  // Navigation and selections.
  NavPage page = NavPage::Dashboard;
  std::size_t wizard_step = 0;
  std::size_t results_tab = 0;
  std::size_t advisor_tab = 0;
  std::size_t selected_project_index = 0;
  std::optional<std::string> selected_entity_code;
  std::optional<std::int64_t> selected_archive_id;
  std::optional<std::int64_t> archive_delete_pending;
  std::string entity_search_text;
  std::uint8_t sector_filter = 255;
  bool entity_reset_confirm_open = false;
  std::optional<InternalEntity> entity_edit_draft;
  // What the long lists' rows show, kept between frames (list_rows.h).
  ListViews list_views;

  // Background jobs and pickers. The tracker holds the generations, the
  // epoch, the generation counter, the cancel flags and the start times.
  std::optional<Channel<JobMessage>::Sender> job_sender;
  Channel<JobMessage>::Receiver job_receiver;
  JobTracker jobs;
  std::optional<OneShot<PickedPath>::Receiver> contract_picker_rx;
  std::optional<OneShot<PickedPath>::Receiver> offline_package_picker_rx;
  bool contract_import_busy = false;
  // The sign-in's load and, after it, the index of its saved plans; locking
  // drops both (and stops the index).
  std::optional<OneShot<DataLoadResult>::Receiver> data_load_rx;
  std::optional<OneShot<LocalAccount::AuthFinish>::Receiver> auth_check_rx;
  // A password change whose derivations run on a worker; locking drops it.
  std::optional<OneShot<LocalAccount::AuthFinish>::Receiver> password_change_rx;
  std::optional<OneShot<std::shared_ptr<const data_agent::ArchiveIndex>>::Receiver> saved_plan_index_rx;
  CancelFlag saved_plan_index_cancel;
  // The index that worker reads; a question asked meanwhile helps finish it.
  std::shared_ptr<const data_agent::ArchiveIndex> saved_plan_index_reading;

  // Appearance and status.
  ThemeChoice theme_choice = ThemeChoice::Auto;
  bool active_light = false;
  std::string status_message;

  // [SECTION] Actions — background jobs

  // Starts `work` as the one live job of `kind` on the spawner; the work owns
  // its copies, never touches the state and may watch its cancel flag (the
  // probes stop early). A job that throws reports kJobPanicText.
  using JobWork = std::function<JobResult(const std::atomic<bool>& cancelled)>;
  void enqueue_job(JobKind kind, JobWork work);
  void cancel_job(JobKind kind);
  // Drops every running job's result except an installation's.
  void cancel_all_jobs();
  // Also drops a running installation and a password change under way
  // (locking, the sign-in gate).
  void cancel_all_jobs_including_install();
  // The cancel button of the jobs strip.
  void cancel_all_from_strip();
  // Time-outs, drain, apply. True when a repaint after 125 ms is wanted.
  bool pump_background_jobs();
  // Whether writes wait: a change's snapshot is being copied.
  bool writes_held() const { return pending_snapshot && pending_snapshot->holds_writes; }
  // Applies results_after_snapshot in order; the status line shows each
  // one's outcome after the one it had.
  void apply_results_after_snapshot();
  // "合同导入/解析、选择文件 · 可继续编辑其他字段"; empty when nothing runs.
  std::string running_jobs_label() const;
  bool jobs_running() const { return jobs.any_running(); }
  // Whether the strip's cancel button would reach a job: one runs that is
  // not an installation.
  bool cancellable_jobs_running() const;

  // Jobs started by the AI pages and the settings page.
  void trigger_ai_review();
  void trigger_ai_nl_project_draft();
  void trigger_ai_qa();
  void probe_all_endpoints();
  void check_enabled_endpoints_v2();
  void probe_single_endpoint(std::int64_t endpoint_id);
  void trigger_manual_update_check();
  void trigger_online_update_install();
  void trigger_offline_update_install();
  // Opens the offline-package dialog; one still open is forgotten.
  void trigger_offline_package_picker();

  // [SECTION] Actions — data session

  // After sign-in: opens the database and loads every list, at once or, with
  // load_data_in_background, on a worker whose result a later frame applies.
  void open_business_data();
  // Whether the sign-in's load is still under way (the database is not open
  // yet; saving and questions wait for it).
  bool data_loading() const { return data_load_rx.has_value(); }
  common::Status reload_database_state();
  // The same with the three large lists read on a step of `purpose` off the
  // frame (the saved plans' index after them on a job); `done` gets the
  // outcome. Headless callers have it read at once.
  void reload_database_state_off_frame(SnapshotPurpose purpose,
                                       std::function<void(QorvTaxPlannerApp&, const common::Status&)> done);
  // Reads saved_plan_index again for the current saved_plans, reusing what
  // the previous one read of unchanged rows.
  void refresh_saved_plan_index();
  void lock_session();
  // The banner's migration button.
  void migrate_legacy_endpoints_action();

  // [SECTION] Actions — plan sandbox

  // The request of the sandbox: its fields as they stand, the amount in
  // yuan (at least one 万; a non-finite amount gives that floor).
  NewProjectPlanRequest build_request() const;
  // Every field of the request into the sandbox, the first package
  // selected; the amount in 万 from the request's yuan, or `amount_wan` as
  // given when the source holds it in 万 (a draft, a contract reading): yuan
  // and back again is not exact for every double. Does not recalculate.
  void load_sandbox(const NewProjectPlanRequest& request, std::optional<double> amount_wan = std::nullopt);
  void recalculate_plan();
  // A saved plan's request: loads the sandbox and recalculates.
  void apply_saved_request(const NewProjectPlanRequest& request);
  void save_current_plan();
  void trigger_import_contract_dialog();
  void import_contract_from_path(const std::string& path);
  void apply_contract_result_to_sandbox(const ContractImportAnalysisResult& reading, bool ai_review);
  std::vector<AiModelEndpoint> allowed_ai_endpoints() const;
  void submit_data_agent_question(std::optional<std::string> question);
  void create_new_agent_session_action();
  // No database, or the read-only protection state: conversations and their
  // messages are held in memory only.
  bool agent_chat_in_memory() const { return !db || db_fault_message.has_value(); }
  // The endpoint window's save click with the edited copy; true when the
  // window closes.
  bool save_endpoint_draft(const AiModelEndpoint& edited);

  // [SECTION] Actions — sign-in, theme, password

  bool signed_in() const;
  // The card's button. True on success (the GUI requests a repaint). With
  // verify_password_in_background the password is checked on a worker and
  // a later frame signs in (false until then; nothing is started while a
  // check is under way).
  bool submit_auth();
  // Whether a password check started by submit_auth is still under way.
  bool auth_check_running() const { return auth_check_rx.has_value(); }
  // A theme picked this frame; returns what the frame must do.
  FrameDecision choose_theme(ThemeChoice choice);
  // The password window's update button; true when the window is to close.
  // With verify_password_in_background the old password is checked and the
  // new one derived on a worker, and a later frame applies the result and
  // closes the window on success (false until then; nothing is started
  // while a change is under way).
  bool submit_password_change();
  // Whether a change started by submit_password_change is still under way.
  bool password_change_running() const { return password_change_rx.has_value(); }
  // Also drops a change under way: it is never applied once its window went.
  void close_password_dialog();

  // [SECTION] Actions — export

  void export_allocation_csv();

  // [SECTION] Actions — frame

  // Theme sync: resolves the theme now and flips the palette when it differs.
  bool sync_theme(FrameDecision& decision);
  // Steps 1–9 of a frame; the GUI draws the panels afterwards unless
  // `auth_screen_only` is set.
  FrameDecision begin_frame(const FrameInput& input);

  const common::Clock& clock() const { return *env_.clock; }
  const ShellServices& services() const { return env_.services; }
  bool snapshot_in_background() const { return env_.snapshot_in_background; }
  const std::function<void()>& wake_loop() const { return env_.wake_loop; }
  ShellServices& mutable_services() { return env_.services; }
  std::string local_time_text() const;

 private:
  // Hands a finished job's result to the handler of its kind.
  void apply_job_result(JobKind kind, JobResult result);
  // The pump inside report_beside_refusal.
  bool pump_jobs_now();
  // Whether applying the result writes to the database (a reply stored with
  // its conversation).
  bool writes_database(const JobResult& result) const;
  void apply_contract_baseline(ContractBaselineDone& done);
  void apply_contract_review(ContractAiReviewDone& done);
  void apply_planning_review(PlanningReviewDone& done);
  void apply_project_draft_done(ProjectDraftDone& done);
  void apply_qa_answer(QaAnswerDone& done);
  void apply_probe_results(ProbeResultsDone& done);
  void apply_update_info(UpdateInfoDone& done);
  void apply_install_outcome(InstallOutcomeDone& done);
  void apply_job_failure(JobKind kind, const JobFailed& failed);
  // A feasible draft into the sandbox (the branch preferences stay, the tax
  // evidence starts empty), then the recalculation.
  void apply_project_draft(const AiNaturalLanguageProjectDraft& draft);
  void start_probe_job(std::vector<AiModelEndpoint> endpoints);
  void poll_pickers(FrameDecision& decision);
  void store_review_without_model();
  // The end of open_business_data once the store and the lists are read.
  void finish_open_business_data(DataLoadResult loaded, bool index_now);
  // Applies a finished load and index; true while the load still runs.
  bool poll_data_load();
  // Applies a finished password check; true when it signed in.
  bool poll_auth_check();
  // What submit_auth does with the outcome of the account's step.
  bool finish_auth(const common::Status& outcome);
  // Applies a finished password change; true when it set a result text.
  bool poll_password_change();
  // The status texts of a change's outcome; true on success.
  bool finish_password_change(const common::Status& outcome);
  // Installs the three lists read, then reads the rest and recalculates.
  common::Status apply_database_state(std::vector<InternalEntity> loaded_entities,
                                      std::vector<ExistingProject> loaded_projects,
                                      std::vector<SavedPlanRecord> loaded_plans, bool index_now);
  // Drops a load or index still under way.
  void drop_data_load();
  // Reads `index` (of saved_plans) on a worker after a background load;
  // it becomes saved_plan_index once read.
  void start_saved_plan_index(std::shared_ptr<const data_agent::ArchiveIndex> index);
  std::optional<std::int64_t> record_user_message(std::int64_t session_id, const std::string& question);
  // Stores and shows a reply for its own conversation; one whose
  // conversation is gone is dropped and the status line says so.
  void apply_agent_reply(const AgentReplyDone& done);
  // Snapshots the database before an update, then calls `then` with why
  // none was made ("数据库未打开", "数据库处于只读保护状态", "快照出错：…"),
  // none when one was; the installation goes on either way.
  using UpdateSnapshotThen = std::function<void(QorvTaxPlannerApp&, std::optional<std::string>)>;
  void snapshot_before_update(const std::string& label, UpdateSnapshotThen then);

  AppEnvironment env_;
};

// [SECTION] Snapshots before a change (snapshot_actions.cpp; the actions
// that start one: snapshot_actions.h)

// Whether that change waits for its snapshot or a step after it.
bool snapshot_waiting(const QorvTaxPlannerApp& app, SnapshotPurpose purpose);
// The waiting line of each change, e.g. "正在生成删除前的数据库快照…".
const char* snapshot_waiting_text(SnapshotPurpose purpose);

// The business database file: data folder / "qorv_tax_planner_v2.sqlite3".
std::filesystem::path resolve_db_path();

// The demonstration project of a fresh start.
std::vector<SubProjectInput> demonstration_sub_projects();
extern const char* const kDemoProjectName;
extern const char* const kDemoDraftingText;
extern const char* const kDemoAdvisorQuestion;
extern const char* const kStartStatus;

// Seconds of the local day.
int local_seconds_of_day(std::chrono::system_clock::time_point t);

// Theme resolution for a choice.
bool resolve_theme_light(ThemeChoice choice, std::optional<bool> system_light,
                         std::chrono::system_clock::time_point now);

}  // namespace app
