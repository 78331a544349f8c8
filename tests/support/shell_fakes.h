// Fakes of the shell's seams: an in-memory business store and a local
// account, each able to fail on demand, plus a harness that builds the state
// with a fake clock, a recording spawner and a temporary HOME.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "domain/seeds.h"
#include "main/shell/app_state.h"
#include "support/fake_clock.h"
#include "support/recording_job_spawner.h"
#include "support/temp_folder.h"

namespace app::testing {

// What the fake store holds and how it fails; shared with the test so it
// can be inspected after the store moved into the state.
struct StoreData {
  std::vector<InternalEntity> entities;
  std::vector<ExistingProject> projects;
  std::vector<SavedPlanRecord> saved_plans;
  std::vector<AiModelEndpoint> endpoints;
  std::vector<AgentChatSession> sessions;
  std::map<std::int64_t, std::vector<AgentChatMessage>> messages;

  // A set text makes that operation fail with it.
  std::optional<std::string> fail_entities, fail_projects, fail_saved_full, fail_saved_limited, fail_endpoints,
      fail_sessions, fail_messages, fail_create_session, fail_append, fail_save_plan, fail_save_endpoint, fail_migrate,
      fail_backup;
  // The master-data writes; a set text fails that step (the snapshot of a
  // reset or deletion fails with fail_backup). fail_clear fails the
  // clearing of the migration's snapshot, fail_reader the second store.
  std::optional<std::string> fail_update_entity, fail_reset, fail_delete, fail_endpoint_reset, fail_clear, fail_reader;
  // The tokens a migration moved that its snapshot may lose, and the
  // snapshots they were cleared from.
  std::vector<db::MovedToken> moved_tokens;
  std::vector<std::string> cleared_snapshots;
  // The pool an endpoint reset puts in place.
  std::vector<AiModelEndpoint> default_endpoints;
  // Set: the clearing waits until it is true or the clearing is stopped
  // (then it fails with "已停止").
  std::shared_ptr<std::atomic<bool>> clear_released;
  int update_entity_calls = 0;
  // The endpoint-list failure is lifted by a successful migration.
  bool migration_clears_endpoint_failure = true;

  // What the next store opened makes ready for its first full listing; the
  // store owns it from then on, as the real one owns its payload memory.
  std::shared_ptr<void> listing_memory;

  int save_plan_calls = 0;
  int save_endpoint_calls = 0;
  std::vector<std::string> backups;
  std::int64_t next_id = 100;
  // Set: a snapshot started off the frame stays running until
  // `snapshot_done` is set, then is taken (into `backups`) as it finishes.
  bool snapshot_waits = false;
  bool snapshot_done = false;
  int snapshot_runs_stopped = 0;
};

// A snapshot of the fake store, taken (into `backups`) as it finishes: at
// once, or with `snapshot_waits` when the test sets `snapshot_done`.
class GatedSnapshotRun final : public SnapshotRun {
 public:
  GatedSnapshotRun(std::shared_ptr<StoreData> data, std::string label, bool gated)
      : d_(std::move(data)), label_(std::move(label)), gated_(gated) {}
  bool done() const override { return !gated_ || d_->snapshot_done; }
  // Its owner's thread; the destructor may run on the state's releaser.
  void stop() override { ++d_->snapshot_runs_stopped; }
  common::Result<std::filesystem::path> finish() override {
    if (d_->fail_backup) return common::fail(*d_->fail_backup);
    d_->backups.push_back(label_);
    return std::filesystem::path("/tmp/snapshot." + label_);
  }

 private:
  std::shared_ptr<StoreData> d_;
  std::string label_;
  bool gated_;
};

class FakeStore final : public BusinessStore {
 public:
  explicit FakeStore(std::shared_ptr<StoreData> data, bool takes_listing_memory = true)
      : d_(std::move(data)),
        listing_memory_(takes_listing_memory ? std::exchange(d_->listing_memory, nullptr) : nullptr) {}

  template <class T>
  static common::Result<T> or_fail(const std::optional<std::string>& failure, T value) {
    if (failure) return common::fail(*failure);
    return value;
  }

  common::Result<std::vector<InternalEntity>> list_entities() override {
    return or_fail(d_->fail_entities, d_->entities);
  }
  common::Result<std::vector<ExistingProject>> list_existing_projects() override {
    return or_fail(d_->fail_projects, d_->projects);
  }
  common::Result<std::vector<SavedPlanRecord>> query_saved_scenarios(bool limited) override {
    listing_memory_.reset();
    std::vector<SavedPlanRecord> plans = d_->saved_plans;
    if (limited && plans.size() > 50) plans.resize(50);
    return or_fail(limited ? d_->fail_saved_limited : d_->fail_saved_full, plans);
  }
  std::shared_ptr<void> take_listing_memory() override { return std::exchange(listing_memory_, nullptr); }
  common::Result<std::vector<AiModelEndpoint>> list_ai_endpoints() override {
    return or_fail(d_->fail_endpoints, d_->endpoints);
  }
  common::Result<std::vector<AgentChatSession>> list_agent_sessions() override {
    return or_fail(d_->fail_sessions, d_->sessions);
  }
  common::Result<std::vector<AgentChatMessage>> list_agent_messages(std::int64_t id) override {
    return or_fail(d_->fail_messages, d_->messages[id]);
  }
  common::Result<bool> agent_session_exists(std::int64_t id) override {
    return or_fail(d_->fail_sessions, std::any_of(d_->sessions.begin(), d_->sessions.end(),
                                                  [id](const AgentChatSession& s) { return s.id == id; }));
  }
  common::Result<AgentChatSession> create_agent_session(const std::string& title) override {
    if (d_->fail_create_session) return common::fail(*d_->fail_create_session);
    AgentChatSession s;
    s.id = d_->next_id++;
    s.title = title;
    d_->sessions.insert(d_->sessions.begin(), s);
    return s;
  }
  common::Result<AgentChatMessage> append_agent_message(std::int64_t session_id, const std::string& role,
                                                        const std::string& content,
                                                        const std::vector<AgentCitation>& citations,
                                                        const std::optional<std::string>& data_card,
                                                        const std::optional<std::string>& source_model) override {
    if (d_->fail_append) return common::fail(*d_->fail_append);
    AgentChatMessage m;
    m.id = d_->next_id++;
    m.session_id = session_id;
    m.role = role;
    m.content = content;
    m.citations = citations;
    m.data_card = data_card;
    m.source_model = source_model;
    d_->messages[session_id].push_back(m);
    return m;
  }
  common::Result<std::int64_t> save_planning_scenario_with_request(const NewProjectPlanResponse& plan,
                                                                   const NewProjectPlanRequest&) override {
    ++d_->save_plan_calls;
    if (d_->fail_save_plan) return common::fail(*d_->fail_save_plan);
    SavedPlanRecord r;
    r.id = d_->next_id++;
    r.project_name = plan.project_name;
    d_->saved_plans.insert(d_->saved_plans.begin(), r);
    return r.id;
  }
  common::Status save_ai_endpoint(const AiModelEndpoint& endpoint) override {
    ++d_->save_endpoint_calls;
    if (d_->fail_save_endpoint) return common::fail(*d_->fail_save_endpoint);
    d_->endpoints.push_back(endpoint);
    return common::Status::Ok();
  }
  common::Result<std::unique_ptr<SnapshotRun>> start_snapshot(const std::string& label,
                                                              std::function<void()>) override {
    return std::unique_ptr<SnapshotRun>(std::make_unique<GatedSnapshotRun>(d_, label, d_->snapshot_waits));
  }
  common::Result<std::size_t> legacy_endpoint_rows() override {
    if (d_->fail_migrate) return common::fail(*d_->fail_migrate);
    return d_->endpoints.size();
  }
  common::Result<db::MigratedEndpoints> migrate_legacy_endpoints(const std::filesystem::path&) override {
    if (d_->fail_migrate) return common::fail(*d_->fail_migrate);
    if (d_->migration_clears_endpoint_failure) d_->fail_endpoints.reset();
    return db::MigratedEndpoints{d_->endpoints.size(), d_->moved_tokens};
  }
  OffFrameWork clear_snapshot_tokens(const std::filesystem::path& snapshot,
                                     const std::vector<db::MovedToken>&) override {
    return [d = d_, released = d_->clear_released, snapshot](const std::atomic<bool>& stop) -> common::Status {
      while (released && !released->load()) {
        if (stop.load()) return common::fail("已停止");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (d->fail_clear) return common::fail(*d->fail_clear);
      d->cleared_snapshots.push_back(snapshot.string());
      return common::Status::Ok();
    };
  }
  common::Status reset_seed_data(const std::filesystem::path&) override {
    if (d_->fail_reset) return common::fail(*d_->fail_reset);
    d_->entities = domain::seed_26_entities();
    d_->projects = domain::seed_existing_projects();
    return common::Status::Ok();
  }
  common::Status reset_ai_endpoints(const std::filesystem::path&) override {
    if (d_->fail_endpoint_reset) return common::fail(*d_->fail_endpoint_reset);
    d_->endpoints = d_->default_endpoints;
    return common::Status::Ok();
  }
  common::Result<bool> saved_scenario_exists(std::int64_t id) override {
    return std::any_of(d_->saved_plans.begin(), d_->saved_plans.end(),
                       [&](const SavedPlanRecord& r) { return r.id == id; });
  }
  common::Result<bool> delete_saved_scenario(std::int64_t id, const std::filesystem::path&) override {
    if (d_->fail_delete) return common::fail(*d_->fail_delete);
    return std::erase_if(d_->saved_plans, [&](const SavedPlanRecord& r) { return r.id == id; }) > 0;
  }
  common::Result<std::unique_ptr<BusinessStore>> open_reader() override {
    if (d_->fail_reader) return common::fail(*d_->fail_reader);
    return std::unique_ptr<BusinessStore>(std::make_unique<FakeStore>(d_, false));
  }
  common::Status update_entity(const InternalEntity& entity) override {
    ++d_->update_entity_calls;
    if (d_->fail_update_entity) return common::fail(*d_->fail_update_entity);
    auto same = std::find_if(d_->entities.begin(), d_->entities.end(),
                             [&](const InternalEntity& e) { return e.code == entity.code; });
    if (same == d_->entities.end()) {
      d_->entities.push_back(entity);
    } else {
      *same = entity;
    }
    return common::Status::Ok();
  }

 private:
  std::shared_ptr<StoreData> d_;
  std::shared_ptr<void> listing_memory_;
};

struct AccountData {
  AccountState state = AccountState::Locked;
  std::string message;
  std::optional<std::string> username = std::string("admin");
  std::string password = "Passw0rd";
  int failures = 0;
  int lock_calls = 0;
};

class FakeAccount final : public LocalAccount {
 public:
  explicit FakeAccount(std::shared_ptr<AccountData> data) : d_(std::move(data)) {}
  AccountState state() const override { return d_->state; }
  const std::string& message() const override { return d_->message; }
  void set_message(std::string text) override { d_->message = std::move(text); }
  std::optional<std::string> username() const override { return d_->username; }
  common::Status sign_in(const std::string& user, const std::string& password) override {
    if (d_->state != AccountState::Locked) return common::fail("当前不是登录状态");
    if (user != d_->username || password != d_->password) {
      ++d_->failures;
      return common::fail("用户名或密码不正确");
    }
    d_->state = AccountState::SignedIn;
    d_->failures = 0;
    return common::Status::Ok();
  }
  common::Status setup(const std::string& user, const std::string& password) override {
    if (d_->state != AccountState::NeedsSetup) return common::fail("已有本机账户，不允许覆盖初始化");
    if (password.size() < 8) return common::fail("密码须为 8–256 位，同时包含大写字母、小写字母和数字");
    d_->username = user;
    d_->password = password;
    d_->state = AccountState::SignedIn;
    return common::Status::Ok();
  }
  common::Status change_password(const std::string& old_password, const std::string& new_password) override {
    if (d_->state != AccountState::SignedIn) return common::fail("请先登录再修改密码");
    if (old_password != d_->password) return common::fail("原密码验证失败");
    d_->password = new_password;
    return common::Status::Ok();
  }
  void lock() override {
    ++d_->lock_calls;
    if (d_->state != AccountState::SignedIn) return;
    d_->state = AccountState::Locked;
    d_->message.clear();
    d_->failures = 0;
  }

 private:
  std::shared_ptr<AccountData> d_;
};

inline AiPlanningReviewResult review_result(std::string status) {
  AiPlanningReviewResult review;
  review.status = std::move(status);
  return review;
}

// A plan with `n` work-package summaries and the request's names.
inline NewProjectPlanResponse fake_plan(const NewProjectPlanRequest& request, std::size_t n) {
  NewProjectPlanResponse plan;
  plan.project_name = request.project_name;
  plan.project_code = request.project_code;
  plan.main_contractor_code = request.main_contractor_code;
  plan.contract_gross_amount = request.contract_gross_amount;
  plan.sub_project_summaries.resize(n);
  return plan;
}

// The state built on fakes, under a temporary HOME, in UTC.
class Harness {
 public:
  std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>();
  std::shared_ptr<testing_support::RecordingJobSpawner> spawner =
      std::make_shared<testing_support::RecordingJobSpawner>();
  std::shared_ptr<StoreData> store = std::make_shared<StoreData>();
  std::shared_ptr<AccountData> account = std::make_shared<AccountData>();
  std::optional<std::string> open_failure;
  std::optional<bool> system_theme;
  std::size_t plan_summaries = 4;
  // The window's way: the sign-in's load runs as a body of `spawner`.
  bool load_in_background = false;
  // The window's way: the password check runs as a body of `spawner`.
  bool verify_in_background = false;
  // The window's way: a change's snapshot is copied off the frame.
  bool snapshot_in_background = false;
  // The window's loop waker, for the threads of a change's steps.
  std::function<void()> wake_loop;
  int plan_calls = 0;
  int pareto_calls = 0;
  std::vector<std::size_t> review_endpoint_counts;
  testing_support::TempFolder home_folder{"shell-test"};
  std::filesystem::path home = home_folder.path();
  ShellServices services;

  Harness() {
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::tzset();

    services = default_services();
    services.plan_project = [this](const NewProjectPlanRequest& r, const Entities&) {
      ++plan_calls;
      return fake_plan(r, plan_summaries);
    };
    services.run_pareto = [this](const NewProjectPlanRequest&, const Entities&, const NewProjectPlanResponse&) {
      ++pareto_calls;
      return AlgorithmicOptimizationReport{};
    };
    services.review_plan = [this](const ModelCall& call, const NewProjectPlanResponse&,
                                  const AlgorithmicOptimizationReport&) {
      review_endpoint_counts.push_back(call.endpoints.size());
      return review_result(call.endpoints.empty() ? "ALGO_FALLBACK" : "OK");
    };
    services.validate_endpoint_url = [](const std::string& url) {
      return url.rfind("https://", 0) == 0 ? common::Status::Ok() : common::Status(common::fail("须使用 HTTPS"));
    };
    services.simplified_tax_eligible = [](const TaxEvidenceInput& e) { return e.manually_confirmed; };
    services.open_store = [this](const std::filesystem::path&) -> common::Result<std::unique_ptr<BusinessStore>> {
      if (open_failure) return common::fail(*open_failure);
      return std::unique_ptr<BusinessStore>(std::make_unique<FakeStore>(store));
    };
    services.open_account = [this](const std::filesystem::path&) -> std::unique_ptr<LocalAccount> {
      return std::make_unique<FakeAccount>(account);
    };
    services.save_theme = [](const std::filesystem::path&, ThemeChoice) { return common::Status::Ok(); };
    // Nothing here reaches a network, a dialog or a child process.
    services.read_contract_baseline = [](const Entities&, const std::string&) -> common::Result<ContractReading> {
      return common::fail("合同解析未配置");
    };
    services.review_contract = [](const ModelCall&, const Entities&,
                                  const ContractReading&) -> common::Result<ContractImportAnalysisResult> {
      return common::fail("合同复核未配置");
    };
    services.draft_project = [](const ModelCall&, const Entities&, const std::string&) {
      AiNaturalLanguageProjectDraft draft;
      draft.status = "INFEASIBLE";
      draft.message = "立项未配置";
      return draft;
    };
    services.probe_endpoint = [](const AiModelEndpoint&) { return std::make_pair(false, std::string("未配置")); };
    services.check_for_updates = [](const UpdaterConfig&) -> common::Result<AvailableUpdateInfo> {
      return common::fail("检查未配置");
    };
    services.check_online_install = [](const UpdaterConfig&, const AvailableUpdateInfo&) {
      return common::Status::Ok();
    };
    services.install_online = [](const UpdaterConfig&,
                                 const AvailableUpdateInfo&) -> common::Result<UpdateInstallOutcome> {
      return common::fail("在线安装未配置");
    };
    services.install_offline = [](const std::filesystem::path&) -> common::Result<UpdateInstallOutcome> {
      return common::fail("离线安装未配置");
    };
    services.inspect_offline_package = [](const std::string&) -> common::Result<OfflinePackagePreview> {
      return common::fail("检查未配置");
    };
    services.pick_contract_file = []() -> std::optional<std::string> { return std::nullopt; };
    services.data_agent_turn = [](const AgentSystemSnapshot&, const std::vector<AgentChatMessage>&, const std::string&,
                                  const std::atomic<bool>*) {
      AgentTurnReply reply;
      reply.content = "本地答复";
      reply.source_model = "本地确定性引擎";
      return reply;
    };
    services.ask_advisor = [](const ModelCall&, const NewProjectPlanResponse&, const AlgorithmicOptimizationReport&,
                              const std::string&) { return std::make_pair(std::string("答"), std::string("本地")); };
    services.pick_offline_package = []() -> std::optional<std::string> { return std::nullopt; };
  }
  ~Harness() { app_.reset(); }
  // Ends the state, as the window's end does.
  void end_app() { app_.reset(); }

  QorvTaxPlannerApp& app() {
    if (!app_) {
      AppEnvironment env;
      env.clock = clock;
      env.spawner = spawner;
      env.services = services;
      env.system_theme = [this] { return system_theme; };
      env.load_data_in_background = load_in_background;
      env.verify_password_in_background = verify_in_background;
      env.snapshot_in_background = snapshot_in_background;
      env.wake_loop = wake_loop;
      app_ = std::make_unique<QorvTaxPlannerApp>(std::move(env));
    }
    return *app_;
  }

  // Signs in with the right password and opens the fake store.
  QorvTaxPlannerApp& signed_in_app() {
    QorvTaxPlannerApp& a = app();
    a.login_username = "admin";
    a.login_password = account->password;
    EXPECT_TRUE(a.submit_auth()) << account->message;
    return a;
  }

  // Runs whatever the spawner holds (a background load among it) and lets a
  // frame apply it, until applying starts nothing more.
  void finish_background_work() {
    do {
      spawner->run_all();
      (void)app().begin_frame(FrameInput{});
    } while (spawner->pending() > 0);
  }

  // Starts a job of `kind` that returns `result`, runs it and pumps.
  void finish_job(JobKind kind, JobResult result) {
    auto shared = std::make_shared<JobResult>(std::move(result));
    app().enqueue_job(kind, [shared](const std::atomic<bool>&) { return std::move(*shared); });
    spawner->run_newest();
    app().pump_background_jobs();
  }

 private:
  std::unique_ptr<QorvTaxPlannerApp> app_;
};

inline AiModelEndpoint endpoint(std::int64_t id, std::string url, bool enabled = true) {
  AiModelEndpoint e;
  e.id = id;
  e.name = "ep" + std::to_string(id);
  e.endpoint_url = std::move(url);
  e.enabled = enabled;
  return e;
}

// Asks about A06 through the page input, then "这家公司怎么样": the follow-up
// must be answered about A06, and each turn gets the conversation as it
// stood before its question.
inline void expect_follow_up_keeps_the_entity(QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner& spawner) {
  const auto real = default_services().data_agent_turn;
  std::vector<std::vector<std::string>> histories;  // "role:content" per turn
  app.mutable_services().data_agent_turn =
      [&histories, real](const AgentSystemSnapshot& s, const std::vector<AgentChatMessage>& history,
                         const std::string& q, const std::atomic<bool>* cancelled) {
        std::vector<std::string> seen;
        for (const AgentChatMessage& m : history) seen.push_back(m.role + ":" + m.content);
        histories.push_back(std::move(seen));
        return real(s, history, q, cancelled);
      };
  for (const char* question : {"A06 的留抵？", "这家公司怎么样"}) {
    app.agent_question = question;
    app.submit_data_agent_question(std::nullopt);
    spawner.run_all();
    app.pump_background_jobs();
  }
  app.mutable_services().data_agent_turn = real;

  ASSERT_EQ(histories.size(), 2u);
  EXPECT_TRUE(histories[0].empty());
  ASSERT_EQ(histories[1].size(), 2u);
  EXPECT_EQ(histories[1][0], "user:A06 的留抵？");
  EXPECT_TRUE(histories[1][1].starts_with("assistant:")) << histories[1][1];
  ASSERT_EQ(app.agent_messages.size(), 4u);
  const AgentChatMessage& reply = app.agent_messages[3];
  EXPECT_EQ(reply.role, "assistant");
  ASSERT_TRUE(reply.data_card.has_value());
  EXPECT_NE(reply.data_card->find("【关联法人精准核验（共命中 1 家）】\n• A06 "), std::string::npos)
      << *reply.data_card;
  ASSERT_FALSE(reply.citations.empty());
  EXPECT_EQ(reply.citations.front().target_id, "A06");
}

inline AgentChatSession session(std::int64_t id) {
  AgentChatSession s;
  s.id = id;
  s.title = "对话" + std::to_string(id);
  return s;
}

}  // namespace app::testing
