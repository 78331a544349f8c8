// The data session: opening the database after sign-in, loading every list,
// the read-only protection state and locking.
//
// [SECTION] Reading the lists off the UI thread
// [SECTION] Opening after sign-in
// [SECTION] The saved plans' index
// [SECTION] Installing the lists
// [SECTION] Locking
// [SECTION] Endpoints
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "common/threads.h"
#include "main/shell/app_state.h"
#include "main/shell/snapshot_actions.h"
#include "updater/panic.h"

namespace app {

namespace {

// [SECTION] Reading the lists off the UI thread

constexpr const char kLoadingStatus[] = "已登录，正在后台打开数据库并核验完整性、载入列表…";

// Reads the three large lists into `into`; the failure text of the first
// that fails.
std::optional<std::string> read_large_lists(BusinessStore& store, DataLoadResult& into) {
  auto loaded_entities = store.list_entities();
  if (!loaded_entities.ok()) return "企业记录读取失败：" + loaded_entities.error();
  auto loaded_projects = store.list_existing_projects();
  if (!loaded_projects.ok()) return "存量项目读取失败：" + loaded_projects.error();
  auto loaded_plans = store.query_saved_scenarios(false);
  if (!loaded_plans.ok()) {
    loaded_plans = store.query_saved_scenarios(true);
    if (!loaded_plans.ok()) return "归档读取失败：" + loaded_plans.error();
  }
  into.entities = std::move(*loaded_entities);
  into.existing_projects = std::move(*loaded_projects);
  into.saved_plans = std::move(*loaded_plans);
  return std::nullopt;
}

// Opens the database and reads the three large lists; every other list is
// read on the UI thread. Any thread: the store goes with the result.
DataLoadResult open_and_read(const StoreOpener& open_store, const std::filesystem::path& path) {
  DataLoadResult r;
  auto opened = open_store(path);
  if (!opened.ok()) {
    r.open_failure = opened.error();
    return r;
  }
  r.store = std::move(opened).value();
  // The listing's memory belongs to this load: it goes when the load ends,
  // read or failed, not with the store the state keeps.
  const std::shared_ptr<void> listing_memory = r.store->take_listing_memory();
  r.read_failure = read_large_lists(*r.store, r);
  if (!r.read_failure) r.saved_plan_index = data_agent::ArchiveIndex::unread(r.saved_plans);
  return r;
}

}  // namespace

// [SECTION] Opening after sign-in

void QorvTaxPlannerApp::open_business_data() {
  if (!signed_in()) return;
  drop_data_load();
  db.reset();
  db_fault_message.reset();
  entities.clear();
  existing_projects.clear();
  saved_plans.clear();
  saved_plan_index.reset();
  ai_endpoints.clear();

  if (env_.load_data_in_background) {
    auto [tx, rx] = OneShot<DataLoadResult>::make();
    auto sender = std::make_shared<OneShot<DataLoadResult>::Sender>(std::move(tx));
    const common::Status started =
        env_.spawner->spawn([open = env_.services.open_store, path = resolve_db_path(), sender] {
          // A load that throws sends nothing; the closed channel is reported.
          try {
            sender->send(open_and_read(open, path));
          } catch (...) {
            updater::record_caught_exception(std::current_exception());
          }
        });
    if (started.ok()) {
      data_load_rx.emplace(std::move(rx));
      status_message = kLoadingStatus;
      return;
    }
    // No thread to be had: the load runs here instead.
  }
  finish_open_business_data(open_and_read(env_.services.open_store, resolve_db_path()), true);
}

// [SECTION] The saved plans' index

void QorvTaxPlannerApp::start_saved_plan_index(std::shared_ptr<const data_agent::ArchiveIndex> index) {
  if (!index || !index->lists(saved_plans)) index = data_agent::ArchiveIndex::unread(saved_plans);
  // An index of an older listing, read or being read, gives way to this one.
  if (saved_plan_index_cancel) saved_plan_index_cancel->store(true);
  saved_plan_index_rx.reset();
  saved_plan_index_cancel.reset();
  saved_plan_index_reading.reset();
  saved_plan_index.reset();
  auto [tx, rx] = OneShot<std::shared_ptr<const data_agent::ArchiveIndex>>::make();
  auto sender = std::make_shared<OneShot<std::shared_ptr<const data_agent::ArchiveIndex>>::Sender>(std::move(tx));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The index is read after the lists are shown, so the first frames do not
  // wait for it.
  const common::Status started = env_.spawner->spawn([index, sender, cancel] {
    try {
      const unsigned workers = std::min(4u, common::usable_cores());
      if (index->read_rest(cancel.get(), workers, common::Helpers::Yield)) sender->send(index);
    } catch (...) {
      updater::record_caught_exception(std::current_exception());
    }
  });
  if (!started.ok()) {
    saved_plan_index_reading = std::move(index);
    refresh_saved_plan_index();
    return;
  }
  saved_plan_index_rx.emplace(std::move(rx));
  saved_plan_index_cancel = std::move(cancel);
  saved_plan_index_reading = std::move(index);
}

// [SECTION] Installing the lists

void QorvTaxPlannerApp::finish_open_business_data(DataLoadResult loaded, bool index_now) {
  // What the last lock left undone is said once, after the sign-in's outcome.
  const std::string undone = undone_at_lock ? "；" + *std::exchange(undone_at_lock, std::nullopt) : "";
  if (!loaded.store) {
    const std::string text = "SQLite 打开失败：" + loaded.open_failure + "；不切换其他数据库或内存数据，禁止保存与归档";
    db_fault_message = text;
    status_message = text + undone;
    return;
  }
  db = std::move(loaded.store);

  common::Status applied = loaded.read_failure
                               ? common::fail(*loaded.read_failure)
                               : apply_database_state(std::move(loaded.entities), std::move(loaded.existing_projects),
                                                      std::move(loaded.saved_plans), index_now);
  if (!applied.ok()) {
    const std::string text = "已登录，但数据库记录无效/旧凭证待迁移：" + applied.error() + "；只读保护，不允许保存";
    db_fault_message = text;
    status_message = text + undone;
    return;
  }
  store_review_without_model();
  status_message = "本机用户 " + local_auth->username().value_or("") + " 已登录 · 数据库完整性核验通过" + undone;
}

bool QorvTaxPlannerApp::poll_data_load() {
  if (data_load_rx) {
    std::optional<DataLoadResult> loaded;
    switch (data_load_rx->try_recv(loaded)) {
      case RecvStatus::Empty: return true;
      case RecvStatus::Message: {
        data_load_rx.reset();
        std::shared_ptr<const data_agent::ArchiveIndex> index = std::move(loaded->saved_plan_index);
        finish_open_business_data(std::move(*loaded), false);
        // Only a list that was installed is indexed.
        if (db && !db_fault_message) start_saved_plan_index(std::move(index));
        break;
      }
      case RecvStatus::Disconnected:
        drop_data_load();
        {
          const std::string text =
              std::string("SQLite 打开失败：") + kJobPanicText + "；不切换其他数据库或内存数据，禁止保存与归档";
          db_fault_message = text;
          status_message = text;
        }
        return false;
    }
  }
  if (saved_plan_index_rx) {
    std::optional<std::shared_ptr<const data_agent::ArchiveIndex>> index;
    const RecvStatus got = saved_plan_index_rx->try_recv(index);
    if (got == RecvStatus::Message && *index && (*index)->covers(saved_plans)) saved_plan_index = std::move(*index);
    if (got != RecvStatus::Empty) {
      saved_plan_index_rx.reset();
      saved_plan_index_cancel.reset();
      saved_plan_index_reading.reset();
    }
  }
  return false;
}

void QorvTaxPlannerApp::drop_data_load() {
  data_load_rx.reset();
  saved_plan_index_rx.reset();
  if (saved_plan_index_cancel) saved_plan_index_cancel->store(true);
  saved_plan_index_cancel.reset();
  saved_plan_index_reading.reset();
}

void QorvTaxPlannerApp::refresh_saved_plan_index() {
  // A list changed while the first index is still being read: this one wins.
  if (saved_plan_index_cancel) saved_plan_index_cancel->store(true);
  saved_plan_index_rx.reset();
  saved_plan_index_cancel.reset();
  // What the reader got through is lent, not read again.
  const std::shared_ptr<const data_agent::ArchiveIndex> lender =
      saved_plan_index ? saved_plan_index : std::move(saved_plan_index_reading);
  saved_plan_index_reading.reset();
  saved_plan_index = data_agent::ArchiveIndex::build(saved_plans, lender.get());
}

void QorvTaxPlannerApp::store_review_without_model() {
  if (current_plan && optimization_report) {
    planning_review = env_.services.review_plan({}, *current_plan, *optimization_report);
  }
}

common::Status QorvTaxPlannerApp::reload_database_state() {
  if (!db) return common::fail("SQLite 未连接");
  DataLoadResult lists;
  if (const std::optional<std::string> failed = read_large_lists(*db, lists)) return common::fail(*failed);
  return apply_database_state(std::move(lists.entities), std::move(lists.existing_projects),
                              std::move(lists.saved_plans), true);
}

void QorvTaxPlannerApp::reload_database_state_off_frame(
    SnapshotPurpose purpose, std::function<void(QorvTaxPlannerApp&, const common::Status&)> done) {
  if (!db) return done(*this, common::fail("SQLite 未连接"));
  auto opened = db->open_reader();
  if (!opened.ok()) return done(*this, opened.failure());
  std::shared_ptr<BusinessStore> reader = std::move(opened).value();
  continue_off_frame<DataLoadResult>(
      *this, purpose,
      [reader](const std::atomic<bool>&) {
        DataLoadResult lists;
        lists.read_failure = read_large_lists(*reader, lists);
        if (!lists.read_failure) lists.saved_plan_index = data_agent::ArchiveIndex::unread(lists.saved_plans);
        return lists;
      },
      [done = std::move(done)](QorvTaxPlannerApp& app, std::optional<DataLoadResult> lists) {
        common::Status applied = common::Status::Ok();
        if (!lists) {
          applied = common::fail(kJobPanicText);
        } else if (lists->read_failure) {
          applied = common::fail(*lists->read_failure);
        } else {
          applied = app.apply_database_state(std::move(lists->entities), std::move(lists->existing_projects),
                                             std::move(lists->saved_plans), false);
        }
        // The index of the lists installed is read on a job, as after sign-in.
        if (applied.ok()) app.start_saved_plan_index(std::move(lists->saved_plan_index));
        done(app, applied);
      });
}

common::Status QorvTaxPlannerApp::apply_database_state(std::vector<InternalEntity> loaded_entities,
                                                       std::vector<ExistingProject> loaded_projects,
                                                       std::vector<SavedPlanRecord> loaded_plans, bool index_now) {
  if (!db) return common::fail("SQLite 未连接");
  auto loaded_endpoints = db->list_ai_endpoints();
  if (!loaded_endpoints.ok()) return common::fail("端点/Keychain 读取失败：" + loaded_endpoints.error());

  std::vector<AgentChatSession> sessions;
  if (auto listed = db->list_agent_sessions(); listed.ok()) sessions = std::move(*listed);

  std::optional<std::int64_t> chosen;
  if (current_agent_session_id && std::any_of(sessions.begin(), sessions.end(), [&](const AgentChatSession& s) {
        return s.id == *current_agent_session_id;
      })) {
    chosen = current_agent_session_id;
  } else if (!sessions.empty()) {
    chosen = sessions.front().id;
  }
  std::vector<AgentChatMessage> messages;
  if (chosen) {
    if (auto listed = db->list_agent_messages(*chosen); listed.ok()) messages = std::move(*listed);
  }

  entities = std::move(loaded_entities);
  existing_projects = std::move(loaded_projects);
  saved_plans = std::move(loaded_plans);
  if (index_now) refresh_saved_plan_index();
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

// [SECTION] Locking

void QorvTaxPlannerApp::lock_session() {
  cancel_all_jobs_including_install();
  // A change waiting for its snapshot never runs; the copy stops first.
  drop_snapshot(*this);
  // A load still under way is never applied to the locked state.
  drop_data_load();
  local_auth->lock();
  db.reset();
  db_fault_message.reset();

  entities.clear();
  existing_projects.clear();
  saved_plans.clear();
  list_views = {};
  saved_plan_index.reset();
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

// [SECTION] Endpoints

void QorvTaxPlannerApp::migrate_legacy_endpoints_action() {
  migrate_endpoints_after_snapshot(
      *this, {"端点迁移失败，仍为只读保护状态：", "凭证迁移后主数据校验失败，仍为只读状态：", [](std::size_t rows) {
                return "已备份并完成 " + std::to_string(rows) + " 条端点迁移，主数据重新校验通过";
              }});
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
