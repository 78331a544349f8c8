/*
 * Drives the application object through sign-in, loading, reload, lock, endpoint migration and
 * endpoint saving, and checks the state and status text left behind. A harness supplies a scripted
 * store, account, job spawner and services; a test sets these up, signs in, and reads the object's
 * public fields. A load that fails sets db_fault_message, which stands for the read-only state.
 * Loads run either at once or as a queued job. In the queued form nothing reaches the object until
 * the test runs the job and then a frame or pump applies its result, so the order of those calls
 * is what the later tests examine.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "main/shell/app_state.h"
#include "support/entities.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;
using testing_support::entity;

TEST(DataSessionTest, OpeningNeedsASignedInAccount) {
  // The three states short of signed in. Opening is refused quietly: no store, no fault and the
  // start text untouched, so a refusal cannot be mistaken for a damaged database.
  for (AccountState state : {AccountState::Locked, AccountState::NeedsSetup, AccountState::Unavailable}) {
    Harness h;
    h.account->state = state;
    QorvTaxPlannerApp& app = h.app();
    app.open_business_data();
    EXPECT_EQ(app.db, nullptr);
    EXPECT_FALSE(app.db_fault_message.has_value());
    EXPECT_EQ(app.status_message, kStartStatus);
  }
}

TEST(DataSessionTest, SuccessfulOpenLoadsEverythingAndReviewsWithoutAModel) {
  Harness h;
  h.store->entities = {entity("A01"), entity("A06")};
  // The first listed session becomes the current one, here 7 rather than 5. Only 7 has messages,
  // so the two messages expected below also show that they were read for the chosen session.
  h.store->sessions = {testing::session(7), testing::session(5)};
  h.store->messages[7].resize(2);
  h.store->endpoints = {testing::endpoint(1, "https://a")};
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_NE(app.db, nullptr);
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_EQ(app.entities.size(), 2u);
  EXPECT_EQ(app.current_agent_session_id, 7);
  EXPECT_EQ(app.agent_messages.size(), 2u);
  EXPECT_TRUE(app.current_plan.has_value());
  EXPECT_TRUE(app.optimization_report.has_value());
  ASSERT_TRUE(app.planning_review.has_value());
  EXPECT_EQ(app.planning_review->status, "ALGO_FALLBACK");
  // The braces make a list of one element with value 0: the review ran once and was handed no
  // endpoints, although the store lists one. That is why its status is the fallback and signing in
  // does not depend on a model.
  EXPECT_EQ(h.review_endpoint_counts, std::vector<std::size_t>{0});
  EXPECT_EQ(app.status_message, "本机用户 admin 已登录 · 数据库完整性核验通过");
}

TEST(DataSessionTest, OpenFailureEntersProtectionWithoutADatabase) {
  Harness h;
  h.open_failure = "数据库文件不存在：/x.sqlite3";
  QorvTaxPlannerApp& app = h.signed_in_app();
  const std::string text = "SQLite 打开失败：数据库文件不存在：/x.sqlite3；不切换其他数据库或内存数据，禁止保存与归档";
  EXPECT_EQ(app.db, nullptr);
  // Comparing an optional with a string is false when the optional is empty, so this checks both
  // that a fault is set and what it says.
  EXPECT_EQ(app.db_fault_message, text);
  EXPECT_EQ(app.status_message, text);
  EXPECT_FALSE(app.current_plan.has_value());
}

TEST(DataSessionTest, ListFailuresKeepTheDatabaseOpenButAssignNothing) {
  struct Case {
    // A pointer to member picks which of the store's reads fails, so one loop body serves the
    // three lists.
    std::optional<std::string> testing::StoreData::*field;
    const char* inner;
  } cases[] = {
      {&testing::StoreData::fail_entities, "企业记录读取失败：JSON损坏 1 条：A01: 坏"},
      {&testing::StoreData::fail_projects, "存量项目读取失败：JSON损坏 1 条：A01: 坏"},
      {&testing::StoreData::fail_endpoints, "端点/Keychain 读取失败：JSON损坏 1 条：A01: 坏"},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case, so a failure scripted for one list cannot carry over into the
    // next.
    Harness h;
    h.store->entities = {entity("A01")};
    (*h.store).*c.field = "JSON损坏 1 条：A01: 坏";
    QorvTaxPlannerApp& app = h.signed_in_app();
    const std::string text =
        std::string("已登录，但数据库记录无效/旧凭证待迁移：") + c.inner + "；只读保护，不允许保存";
    // Unlike a failed open, a failed list keeps the store: the file did open, and only its content
    // is refused.
    EXPECT_NE(app.db, nullptr) << c.inner;
    EXPECT_EQ(app.db_fault_message, text);
    EXPECT_EQ(app.status_message, text);
    // The store holds A01, and in the project and endpoint cases the entity read itself succeeds.
    // An empty list here shows that the lists are assigned together after the reads succeed, not
    // one by one.
    EXPECT_TRUE(app.entities.empty()) << c.inner;
    EXPECT_FALSE(app.current_plan.has_value()) << c.inner;
    // With no data accepted, no plan may be computed from it either.
    EXPECT_EQ(h.plan_calls, 0);
  }
}

TEST(DataSessionTest, SavedPlansFallBackToTheNewest50) {
  Harness h;
  // More rows than the limited listing returns: the full read fails, the limited one gives 50 of
  // the 60, and that counts as a successful load without a fault.
  h.store->saved_plans.resize(60);
  h.store->fail_saved_full = "列损坏";
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_EQ(app.saved_plans.size(), 50u);

  // When the limited read fails too, there is a fault, and it carries the error of the second
  // attempt, not that of the full read.
  Harness both;
  both.store->fail_saved_full = "全量失败";
  both.store->fail_saved_limited = "限量失败";
  QorvTaxPlannerApp& failed = both.signed_in_app();
  EXPECT_EQ(failed.db_fault_message,
            "已登录，但数据库记录无效/旧凭证待迁移：归档读取失败：限量失败；只读保护，不允许保存");
}

TEST(DataSessionTest, UnreadableConversationsAreNoFault) {
  Harness h;
  // Conversations are not master data, so failing to read them leaves the database writable and
  // the conversation list empty.
  h.store->fail_sessions = "表损坏";
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_TRUE(app.agent_sessions.empty());
  EXPECT_FALSE(app.current_agent_session_id.has_value());

  // One level down: the sessions read but their messages do not. Session 3 is still selected, with
  // nothing to show in it.
  Harness m;
  m.store->sessions = {testing::session(3)};
  m.store->fail_messages = "消息损坏";
  QorvTaxPlannerApp& app2 = m.signed_in_app();
  EXPECT_FALSE(app2.db_fault_message.has_value());
  EXPECT_EQ(app2.current_agent_session_id, 3);
  EXPECT_TRUE(app2.agent_messages.empty());
}

TEST(DataSessionTest, ReloadKeepsTheCurrentConversationOnlyWhileItExists) {
  Harness h;
  h.store->sessions = {testing::session(9), testing::session(4)};
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Sign-in would pick 9, the first listed. Choosing 4 by hand makes the difference visible: a
  // reload that simply took the first session again would go back to 9.
  app.current_agent_session_id = 4;
  ASSERT_TRUE(app.reload_database_state().ok());
  EXPECT_EQ(app.current_agent_session_id, 4);
  h.store->sessions = {testing::session(9)};  // 4 deleted elsewhere
  ASSERT_TRUE(app.reload_database_state().ok());
  // With 4 gone from the store, the selection falls back to the first session left instead of
  // pointing at a missing one.
  EXPECT_EQ(app.current_agent_session_id, 9);
}

TEST(DataSessionTest, ReloadWithoutADatabase) {
  Harness h;
  // Nobody has signed in, so there is no store; reload must report this as an error rather than
  // reach through the null pointer.
  EXPECT_EQ(h.app().reload_database_state().error(), "SQLite 未连接");
}

TEST(DataSessionTest, LockClearsWhatCameFromTheDatabaseAndKeepsTheRest) {
  Harness h;
  h.store->entities = {entity("A06")};
  h.store->sessions = {testing::session(2)};
  QorvTaxPlannerApp& app = h.signed_in_app();
  // From here to the survivors, each field gets a value that differs from its cleared one. Without
  // that, the checks after the lock would pass even if the lock forgot a field.
  app.agent_question = "问";
  app.entity_edit_draft = entity("A06");
  app.endpoint_edit_draft = testing::endpoint(1, "https://a");
  app.ai_answer = "答";
  app.ai_answer_engine = "引擎";
  app.contract_import_result = ContractImportAnalysisResult{};
  app.github_token_input = "token";
  app.change_pw_old = "old";
  app.ai_send_consent = true;
  app.password_dialog_open = true;
  app.trigger_import_contract_dialog();
  app.contract_import_busy = true;
  // Survivors.
  app.project_code = "KEEP-1";
  app.selected_package_index = 2;
  app.nl_project_text = "描述";
  app.entity_search_text = "A0";
  app.probe_results[1] = {true, "ok"};
  app.page = NavPage::Results;
  app.updater_message = "更新信息";
  app.login_username = "admin";
  // Read before the lock, because the lock moves the epoch on by one. Work begun under the old
  // number can then be told from work begun later.
  const auto epoch = app.jobs.epoch();

  app.lock_session();
  EXPECT_EQ(h.account->state, AccountState::Locked);
  EXPECT_EQ(app.db, nullptr);
  EXPECT_TRUE(app.entities.empty());
  EXPECT_TRUE(app.agent_sessions.empty());
  EXPECT_FALSE(app.current_agent_session_id.has_value());
  EXPECT_EQ(app.agent_question, "");
  // The joined conditions are false only if each part is empty, so one line covers several fields;
  // a failure does not say which one was left.
  EXPECT_FALSE(app.entity_edit_draft || app.endpoint_edit_draft);
  EXPECT_FALSE(app.current_plan || app.optimization_report || app.planning_review || app.contract_import_result);
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_FALSE(app.ai_answer_engine.has_value());
  // Without a receiver, a choice made in a file dialog that is still open has no way into the
  // locked state.
  EXPECT_FALSE(app.contract_picker_rx.has_value());
  // Joining the three secrets gives an empty string only when all three are empty.
  EXPECT_EQ(app.github_token_input + app.change_pw_old + app.login_password, "");
  EXPECT_FALSE(app.ai_send_consent || app.password_dialog_open || app.contract_import_busy);
  EXPECT_EQ(app.jobs.epoch(), epoch + 1);
  EXPECT_EQ(app.status_message, "本机会话已锁定，所有后台结果将被拒绝应用");

  // What the user typed or selected outside the database stays, so that a lock does not cost work
  // in progress.
  EXPECT_EQ(app.project_code, "KEEP-1");
  EXPECT_EQ(app.selected_package_index, 2u);
  EXPECT_EQ(app.nl_project_text, "描述");
  EXPECT_EQ(app.entity_search_text, "A0");
  EXPECT_EQ(app.probe_results.size(), 1u);
  EXPECT_EQ(app.page, NavPage::Results);
  EXPECT_EQ(app.updater_message, "更新信息");
  EXPECT_EQ(app.login_username, "admin");
}

// The endpoint-reset confirmation row survived a lock and was open again
// after the next sign-in.
TEST(DataSessionTest, LockClosesTheEndpointResetConfirmation) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.endpoint_reset_confirm_open = true;
  app.lock_session();
  EXPECT_FALSE(app.endpoint_reset_confirm_open);
  // The lock wipes the typed password, so it has to be entered again before submit_auth can
  // succeed.
  app.login_password = h.account->password;
  ASSERT_TRUE(app.submit_auth());
  // Checked again after the second sign-in, since that is where a leftover flag would show up as
  // an open row.
  EXPECT_FALSE(app.endpoint_reset_confirm_open);
}

TEST(DataSessionTest, LockDuringAContractReadingDropsItsResult) {
  Harness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Replaced before the import starts. The reading carries its own project code, so applying it by
  // mistake would visibly overwrite SANDBOX.
  app.mutable_services().read_contract_baseline = [](const Entities&, const std::string&) {
    ContractReading r;
    r.record.project_code = "FROM-CONTRACT";
    return common::Result<ContractReading>(r);
  };
  app.project_code = "SANDBOX";
  app.import_contract_from_path("/tmp/c.pdf");
  // The import is queued but has not run yet. Locking now and running the job afterwards gives a
  // result that arrives too late, which the pump must discard.
  app.lock_session();
  h.spawner->run_all();
  app.pump_background_jobs();
  EXPECT_EQ(app.project_code, "SANDBOX");
  EXPECT_FALSE(app.contract_import_busy);
}

TEST(DataSessionTest, LegacyTokenMigration) {
  Harness h;
  h.store->endpoints = {testing::endpoint(1, "https://a"), testing::endpoint(2, "https://b")};
  h.store->fail_endpoints = "端点 ep1 检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载";
  QorvTaxPlannerApp& app = h.signed_in_app();
  ASSERT_TRUE(app.db_fault_message.has_value());
  EXPECT_NE(app.db_fault_message->find("明文密钥"), std::string::npos);

  // First stage: the migration itself fails. The fault from sign-in must remain, so the state
  // stays read-only.
  h.store->fail_migrate = "快照失败";
  app.migrate_legacy_endpoints_action();
  EXPECT_EQ(app.status_message, "端点迁移失败，仍为只读保护状态：快照失败");
  EXPECT_TRUE(app.db_fault_message.has_value());

  h.store->fail_migrate.reset();
  // Second stage: the migration succeeds but the endpoints still cannot be read. Success is judged
  // by loading the data again, so the fault stays and the text names the read that failed.
  h.store->migration_clears_endpoint_failure = false;
  app.migrate_legacy_endpoints_action();
  EXPECT_EQ(app.status_message,
            "凭证迁移后主数据校验失败，仍为只读状态：端点/Keychain 读取失败：" + *h.store->fail_endpoints);
  EXPECT_TRUE(app.db_fault_message.has_value());

  // Third stage: the reload passes too. Only now is the fault lifted and the endpoints listed; the
  // 2 in the message matches the two rows in the store.
  h.store->migration_clears_endpoint_failure = true;
  app.migrate_legacy_endpoints_action();
  EXPECT_EQ(app.status_message, "已备份并完成 2 条端点迁移，主数据重新校验通过");
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_EQ(app.ai_endpoints.size(), 2u);
}

TEST(DataSessionTest, EndpointWindowSave) {
  struct Case {
    const char* name;
    // Runs after sign-in, so it affects the save alone and not the load before it.
    std::function<void(Harness&, QorvTaxPlannerApp&)> setup;
    const char* url;
    bool closes;
    const char* status;
  } cases[] = {
      {"fault", [](Harness&, QorvTaxPlannerApp& a) { a.db_fault_message = "坏"; }, "https://a", false,
       "数据库只读，端点未保存：坏"},
      {"unsafe url without db", [](Harness&, QorvTaxPlannerApp& a) { a.db.reset(); }, "http://a", false,
       "端点地址不安全，拒绝保存：须使用 HTTPS"},
      {"no db", [](Harness&, QorvTaxPlannerApp& a) { a.db.reset(); }, "https://a", false,
       "数据库未打开；端点配置未保存"},
      {"save fails", [](Harness& h, QorvTaxPlannerApp&) { h.store->fail_save_endpoint = "钥匙串拒绝"; }, "https://a",
       false, "端点保存失败：钥匙串拒绝"},
      {"list fails", [](Harness& h, QorvTaxPlannerApp&) { h.store->fail_endpoints = "读取失败"; }, "https://a", false,
       "端点保存失败：读取失败"},
      {"saved", [](Harness&, QorvTaxPlannerApp&) {}, "https://a", true,
       "端点与 Keychain 凭证已保存；可点击测试（后台运行）"},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.signed_in_app();
    const AiModelEndpoint before = testing::endpoint(5, "https://old");
    app.endpoint_edit_draft = before;
    c.setup(h, app);
    // The return value tells the window whether to close; true goes together with the draft being
    // dropped.
    EXPECT_EQ(app.save_endpoint_draft(testing::endpoint(5, c.url)), c.closes) << c.name;
    EXPECT_EQ(app.status_message, c.status) << c.name;
    EXPECT_EQ(app.endpoint_edit_draft.has_value(), !c.closes) << c.name;
    if (!c.closes) {
      // The refused values are passed as an argument and must not leak into the stored draft,
      // which keeps the address it had before.
      EXPECT_EQ(app.endpoint_edit_draft->endpoint_url, "https://old") << c.name;
    }
    if (std::string(c.name).starts_with("unsafe")) {
      EXPECT_EQ(h.store->save_endpoint_calls, 0);
    }
  }
}

// [SECTION] The sign-in's load on a worker, as the window runs it

SavedPlanRecord saved_plan(std::int64_t id, const char* tax_period) {
  SavedPlanRecord r;
  r.id = id;
  r.project_code = "QORV-" + std::to_string(id);
  // For "2019-03" this gives {"request":{"tax_evidence":{"tax_period":"2019-03"}}}, the only part
  // of a payload these tests fill in.
  r.payload_json = std::string(R"({"request":{"tax_evidence":{"tax_period":")") + tax_period + R"("}}})";
  return r;
}

// Fills a store with what a sign-in reads.
void fill(testing::StoreData& store) {
  store.entities = {entity("A01"), entity("A06")};
  store.sessions = {testing::session(7)};
  store.messages[7].resize(2);
  store.endpoints = {testing::endpoint(1, "https://a")};
  // Ids run from newest to oldest, 3, 2, 1, each with a period in a different year.
  store.saved_plans = {saved_plan(3, "2019-03"), saved_plan(2, "2020-01"), saved_plan(1, "2021-07")};
}

// The window's way of signing in, over a filled store.
struct LoadingHarness : Harness {
  LoadingHarness() {
    // Both the flag and the rows have to be in place before signed_in_app(), which is what starts
    // the load.
    load_in_background = true;
    fill(*store);
  }
};

// The window froze while the database was checked and read after sign-in;
// loaded on a worker, the frames go on and the end state is the same.
TEST(DataSessionTest, BackgroundLoadEndsWhereTheImmediateOneDoes) {
  // The same rows are loaded twice, at once and through a job, and the first result serves as the
  // expected value for the second.
  Harness now;
  fill(*now.store);
  QorvTaxPlannerApp& direct = now.signed_in_app();

  LoadingHarness later;
  QorvTaxPlannerApp& app = later.signed_in_app();
  // Nothing of the database yet, and the frames go on.
  EXPECT_TRUE(app.data_loading());
  EXPECT_EQ(app.db, nullptr);
  EXPECT_TRUE(app.entities.empty());
  EXPECT_EQ(later.plan_calls, 0);
  EXPECT_EQ(app.status_message, "已登录，正在后台打开数据库并核验完整性、载入列表…");
  const FrameDecision waiting = app.begin_frame(FrameInput{});
  // The account is signed in although no database is there yet, so the full window is drawn and
  // not the sign-in screen alone.
  EXPECT_FALSE(waiting.auth_screen_only);
  ASSERT_TRUE(waiting.repaint_after.has_value());
  // The frame asks to be repainted within 125 ms, at least eight times a second, so a finished
  // load is picked up without any user input.
  EXPECT_LE(*waiting.repaint_after, std::chrono::milliseconds(125));
  EXPECT_TRUE(app.data_loading());

  later.finish_background_work();
  EXPECT_FALSE(app.data_loading());
  ASSERT_NE(app.db, nullptr);
  EXPECT_FALSE(app.db_fault_message.has_value());
  EXPECT_EQ(app.status_message, direct.status_message);
  EXPECT_EQ(app.entities.size(), direct.entities.size());
  EXPECT_EQ(app.saved_plans, direct.saved_plans);
  EXPECT_EQ(app.ai_endpoints.size(), direct.ai_endpoints.size());
  EXPECT_EQ(app.current_agent_session_id, direct.current_agent_session_id);
  EXPECT_EQ(app.agent_messages.size(), direct.agent_messages.size());
  EXPECT_EQ(app.planning_review.has_value(), direct.planning_review.has_value());
  EXPECT_EQ(later.review_endpoint_counts, now.review_endpoint_counts);
  // The agent's index was read on the worker too, for the list as shown.
  ASSERT_NE(app.saved_plan_index, nullptr);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
  ASSERT_NE(direct.saved_plan_index, nullptr);
  EXPECT_TRUE(direct.saved_plan_index->covers(direct.saved_plans));
}

// A question asked while the index of the saved plans is still read after
// sign-in: its job finishes that very index instead of reading every
// payload again, and the reader then has nothing left.
TEST(DataSessionTest, AQuestionAskedWhileTheIndexIsReadFinishesThatIndex) {
  LoadingHarness h;
  // Puts in the program's own agent turn, since the test is about what that turn does with the
  // index.
  h.services.data_agent_turn = default_services().data_agent_turn;
  // Payloads whose request reads, so that the year comes from their dates.
  for (SavedPlanRecord& r : h.store->saved_plans) {
    NewProjectPlanRequest request;
    // Only plan 3 falls in 2019; the other two get 2021. The question below can therefore be
    // checked by looking for QORV-3 in the answer.
    request.tax_evidence.tax_period = r.id == 3 ? "2019-03" : "2021-07";
    r.payload_json = nlohmann::json{{"request", request.serialize()}}.dump();
  }
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Runs the load alone. The frame after it installs the lists and queues the index reader, which
  // is left waiting on purpose.
  h.spawner->run_oldest();
  (void)app.begin_frame(FrameInput{});
  ASSERT_FALSE(app.data_loading());
  ASSERT_EQ(h.spawner->pending(), 1u);  // the index reader, not run yet
  EXPECT_EQ(app.saved_plan_index, nullptr);
  // Holding the pointer lets the test check later that this same object is completed and
  // published, not a second one built in its place.
  const std::shared_ptr<const data_agent::ArchiveIndex> reading = app.saved_plan_index_reading;
  ASSERT_NE(reading, nullptr);
  EXPECT_TRUE(reading->lists(app.saved_plans));
  // The index already knows its rows but has not yet read all their payloads.
  EXPECT_FALSE(reading->complete());

  const std::size_t shown = app.agent_messages.size();
  app.submit_data_agent_question(std::string("2019 年归档了哪些方案？"));
  ASSERT_EQ(h.spawner->pending(), 2u);
  // Runs the question's job ahead of the older index reader, so whatever gets completed now was
  // completed by the question.
  h.spawner->run_newest();
  (void)app.pump_background_jobs();
  // Two more messages: the question and its answer.
  ASSERT_EQ(app.agent_messages.size(), shown + 2);
  EXPECT_NE(app.agent_messages.back().content.find("QORV-3"), std::string::npos) << app.agent_messages.back().content;
  EXPECT_TRUE(reading->complete());

  h.finish_background_work();
  EXPECT_EQ(app.saved_plan_index, reading);
  EXPECT_EQ(app.saved_plan_index_reading, nullptr);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
}

TEST(DataSessionTest, WhileLoadingSavesAndQuestionsWait) {
  LoadingHarness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  // Makes sure there is a plan to save, so that the refusal below comes from the running load and
  // not from having nothing to save.
  app.recalculate_plan();
  app.save_current_plan();
  EXPECT_EQ(app.status_message, "数据库仍在打开与核验中，载入完成后才能保存");
  EXPECT_EQ(h.store->save_plan_calls, 0);
  app.submit_data_agent_question(std::string("2019 年的归档"));
  EXPECT_EQ(app.status_message, "数据库仍在打开与核验中，载入完成后再提问");
  EXPECT_TRUE(app.agent_sessions.empty());
  // Still just the load: the refused question neither queued a job nor opened a session.
  EXPECT_EQ(h.spawner->pending(), 1u);

  h.finish_background_work();
  app.save_current_plan();
  EXPECT_EQ(h.store->save_plan_calls, 1);
  // Three plans from the store plus the one just saved. The index has to follow, or it would no
  // longer cover the list.
  EXPECT_EQ(app.saved_plans.size(), 4u);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
}

// A load that ends after a lock must never fill the locked state.
TEST(DataSessionTest, LockingDuringTheLoadDropsItsResult) {
  LoadingHarness h;
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.lock_session();
  EXPECT_FALSE(app.data_loading());
  // Signed in again: only the second load counts.
  h.signed_in_app();
  // Locking does not take the first load out of the queue, so both are waiting and the older one
  // can be run as a stale result.
  ASSERT_EQ(h.spawner->pending(), 2u);
  h.spawner->run_oldest();
  (void)app.begin_frame(FrameInput{});
  // The stale load has ended, yet the state still waits for the second one and has taken nothing
  // from the first.
  EXPECT_TRUE(app.data_loading());
  EXPECT_TRUE(app.entities.empty());
  EXPECT_EQ(app.db, nullptr);
  h.finish_background_work();
  EXPECT_FALSE(app.data_loading());
  EXPECT_EQ(app.entities.size(), 2u);

  // A lock before the worker ends leaves the locked state empty.
  app.lock_session();
  h.signed_in_app();
  app.lock_session();
  // This time nobody signs in again before the job ends, so its result meets a locked state, which
  // must stay empty and keep its lock message.
  h.spawner->run_all();
  (void)app.begin_frame(FrameInput{});
  EXPECT_EQ(app.db, nullptr);
  EXPECT_TRUE(app.entities.empty());
  EXPECT_TRUE(app.saved_plans.empty());
  EXPECT_EQ(app.saved_plan_index, nullptr);
  EXPECT_EQ(app.status_message, "本机会话已锁定，所有后台结果将被拒绝应用");
}

TEST(DataSessionTest, BackgroundLoadFailuresReadAsTheImmediateOnes) {
  struct Case {
    const char* what;
    std::function<void(Harness&)> setup;
    std::string fault;
  } cases[] = {
      {"open", [](Harness& h) { h.open_failure = "数据库文件不存在：/x.sqlite3"; },
       "SQLite 打开失败：数据库文件不存在：/x.sqlite3；不切换其他数据库或内存数据，禁止保存与归档"},
      {"entities", [](Harness& h) { h.store->fail_entities = "坏"; },
       "已登录，但数据库记录无效/旧凭证待迁移：企业记录读取失败：坏；只读保护，不允许保存"},
      {"plans", [](Harness& h) { h.store->fail_saved_full = h.store->fail_saved_limited = "坏"; },
       "已登录，但数据库记录无效/旧凭证待迁移：归档读取失败：坏；只读保护，不允许保存"},
      {"endpoints", [](Harness& h) { h.store->fail_endpoints = "坏"; },
       "已登录，但数据库记录无效/旧凭证待迁移：端点/Keychain 读取失败：坏；只读保护，不允许保存"},
      {"a throwing opener",
       [](Harness& h) {
         // An exception thrown on the worker must not escape the job. It arrives as an ordinary
         // open failure with the general job text, so the thrown "boom" does not appear.
         h.services.open_store = [](const std::filesystem::path&) -> common::Result<std::unique_ptr<BusinessStore>> {
           throw std::runtime_error("boom");
         };
       },
       std::string("SQLite 打开失败：") + kJobPanicText + "；不切换其他数据库或内存数据，禁止保存与归档"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.load_in_background = true;
    fill(*h.store);
    // Applied after filling and before sign-in. The store has rows in it, so the empty lists below
    // come from the failure and not from a lack of data.
    c.setup(h);
    QorvTaxPlannerApp& app = h.signed_in_app();
    h.finish_background_work();
    EXPECT_FALSE(app.data_loading()) << c.what;
    EXPECT_EQ(app.db_fault_message, c.fault) << c.what;
    EXPECT_EQ(app.status_message, c.fault) << c.what;
    EXPECT_TRUE(app.entities.empty()) << c.what;
    EXPECT_TRUE(app.saved_plans.empty()) << c.what;
    EXPECT_EQ(app.saved_plan_index, nullptr) << c.what;
  }
}

// A load whose entity or project list failed left the listing's memory (up
// to 256 MiB and its threads) with the store the state keeps until a lock.
TEST(DataSessionTest, TheListingMemoryGoesWithTheLoadWhicheverWayItEnds) {
  struct Case {
    const char* what;
    std::optional<std::string> testing::StoreData::*failure;
    bool in_background;
  } cases[] = {
      {"read", nullptr, true},
      {"entities fail", &testing::StoreData::fail_entities, true},
      {"projects fail", &testing::StoreData::fail_projects, true},
      {"entities fail, no worker", &testing::StoreData::fail_entities, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.load_in_background = c.in_background;
    fill(*h.store);
    // The "read" case has a null member pointer and runs without a failure, covering the release
    // after a successful load.
    if (c.failure) (*h.store).*c.failure = "坏";
    auto memory = std::make_shared<int>(0);
    // The weak pointer watches without owning. Once the shared pointer is moved into the store,
    // expiry means the store's side has let go.
    const std::weak_ptr<int> watched = memory;
    h.store->listing_memory = std::move(memory);
    QorvTaxPlannerApp& app = h.signed_in_app();
    h.finish_background_work();
    // The store must still be there; otherwise the memory could have gone simply because the store
    // was destroyed.
    ASSERT_NE(app.db, nullptr);
    EXPECT_EQ(app.db_fault_message.has_value(), c.failure != nullptr);
    EXPECT_TRUE(watched.expired());
  }
}

TEST(DataSessionTest, NoThreadForTheLoadLoadsAtOnce) {
  LoadingHarness h;
  // The spawner refuses to start a job, so signed_in_app() has to do the load itself. No
  // background work is finished here, yet the lists and the index are complete at once.
  h.spawner->refuse_with("无法创建线程");
  QorvTaxPlannerApp& app = h.signed_in_app();
  EXPECT_FALSE(app.data_loading());
  ASSERT_NE(app.db, nullptr);
  EXPECT_EQ(app.entities.size(), 2u);
  EXPECT_TRUE(app.saved_plan_index->covers(app.saved_plans));
  EXPECT_EQ(app.status_message, "本机用户 admin 已登录 · 数据库完整性核验通过");
}

}  // namespace
}  // namespace app
