// The actions of the AI pages against a real temporary database with the
// real engine, Pareto search and model services; the model server is a
// loopback fake and the credential store an in-memory one.
#include "main/shell/ai_actions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ai/advisor.h"
#include "db/provision.h"
#include "domain/seeds.h"
#include "main/shell/adapters.h"
#include "main/shell/wizard_actions.h"
#include "support/consent_withdrawal.h"
#include "support/demo_sandbox.h"
#include "support/endpoints.h"
#include "support/fake_chat_server.h"
#include "support/memory_credential_store.h"
#include "support/page_fixture.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;
using testing_support::FakeChatServer;

// The page fixture (real engine, search and URL policy) with the real model
// services and endpoint keys in an in-memory credential store.
class AiActionsTest : public ::testing::Test {
 protected:
  AiActionsTest() {
    const ShellServices real = default_services();
    h.services.review_plan = real.review_plan;
    h.services.ask_advisor = real.ask_advisor;
    h.services.draft_project = real.draft_project;
    h.services.data_agent_turn = real.data_agent_turn;
    h.services.probe_endpoint = real.probe_endpoint;
    h.services.open_store = [this](const std::filesystem::path& path) {
      return open_app_database_store(path, h.clock, credentials);
    };
  }

  // A provisioned database, signed in, with the feasible plan.
  QorvTaxPlannerApp& signed_in() {
    QorvTaxPlannerApp& app = fixture.signed_in();
    EXPECT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
    testing::use_feasible_plan(app);
    return app;
  }

  // Runs every started job and applies the results.
  void finish_jobs() {
    h.spawner->run_all();
    h.app().pump_background_jobs();
  }

  void execute(const std::string& sql) {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(resolve_db_path().c_str(), &handle), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
  }

  // The stored payload of one endpoint row.
  std::string stored_payload(QorvTaxPlannerApp& app, std::int64_t id) {
    auto rows = app.db->app_database()->load_json_rows_raw(
        "SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY id");
    EXPECT_TRUE(rows.ok()) << rows.error();
    for (const auto& [key, payload] : *rows) {
      if (key == std::to_string(id)) return payload;
    }
    return "";
  }

  std::vector<std::filesystem::path> snapshots(const std::string& label) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(resolve_db_path().parent_path())) {
      if (entry.path().filename().string().find(label) != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

  testing::PageFixture fixture;
  Harness& h = fixture.h;
  std::shared_ptr<testing_support::MemoryCredentialStore> credentials =
      std::make_shared<testing_support::MemoryCredentialStore>();
};

std::vector<std::int64_t> ids_of(const std::vector<AiModelEndpoint>& endpoints) {
  std::vector<std::int64_t> ids;
  for (const AiModelEndpoint& e : endpoints) ids.push_back(e.id);
  return ids;
}

// [SECTION] Consent and the model jobs

TEST_F(AiActionsTest, ModelJobsCallAnEndpointOnlyWithConsent) {
  FakeChatServer server;
  QorvTaxPlannerApp& app = signed_in();
  app.ai_endpoints = {testing_support::local_endpoint(server.base_url(), "本机", 5)};
  struct Trigger {
    const char* name;
    std::function<void()> start;
    // What the applied result says about who answered.
    std::function<bool()> answered_by_model;
  } triggers[] = {
      {"review", [&] { app.trigger_ai_review(); },
       [&] { return app.planning_review && app.planning_review->status == "OK"; }},
      {"question", [&] { app.trigger_ai_qa(); },
       [&] { return app.ai_answer_engine && *app.ai_answer_engine != ai::kAdvisorLocalLabel; }},
      {"data agent", [&] { app.submit_data_agent_question(std::string("A06 的留抵？")); },
       [&] {
         return !app.agent_messages.empty() &&
                app.agent_messages.back().source_model != std::optional<std::string>(data_agent::kLocalAgentLabel);
       }},
  };
  for (bool consent : {false, true}) {
    app.ai_send_consent = consent;
    for (const Trigger& t : triggers) {
      const std::size_t before = server.request_count();
      t.start();
      finish_jobs();
      EXPECT_EQ(server.request_count() > before, consent) << t.name << " consent=" << consent;
      EXPECT_EQ(t.answered_by_model(), consent) << t.name << " consent=" << consent;
    }
  }
}

TEST_F(AiActionsTest, DraftingReachesTheModelOnlyWithConsentAndAppliesItsDraft) {
  FakeChatServer server;
  server.set_default(testing_support::ScriptedReply::of(200, testing_support::chat_reply_body("主包容量充足")));
  QorvTaxPlannerApp& app = signed_in();
  app.ai_endpoints = {testing_support::local_endpoint(server.base_url(), "本机", 5)};
  app.nl_project_text = "成都高新区商业综合体总包工程，合同总额5600万元";
  for (bool consent : {false, true}) {
    app.ai_send_consent = consent;
    const std::size_t before = server.request_count();
    app.trigger_ai_nl_project_draft();
    EXPECT_EQ(app.status_message, "自然语言立项已提交后台；未批准外发时仅使用确定性解析");
    finish_jobs();
    EXPECT_EQ(server.request_count() > before, consent) << consent;
    // An applied draft recalculates and starts the review.
    EXPECT_EQ(app.project_code, "QORV-2026-AI01") << app.status_message;
    EXPECT_TRUE(app.jobs.is_running(JobKind::Review)) << consent;
    EXPECT_EQ(app.status_message, "AI 审查已提交后台；可点击取消");
    finish_jobs();
  }
}

TEST_F(AiActionsTest, TriggersWithoutAPlanOrInputStartNothing) {
  QorvTaxPlannerApp& app = signed_in();
  app.current_plan.reset();
  app.trigger_ai_review();
  EXPECT_EQ(app.status_message, "尚无规划底稿，不能执行 AI 审查");
  app.trigger_ai_qa();
  EXPECT_EQ(app.status_message, "尚无规划底稿，不能执行 AI 问答");
  app.nl_project_text = " \u3000\n";
  app.trigger_ai_nl_project_draft();
  EXPECT_EQ(app.status_message, "请输入工程描述");
  testing::use_feasible_plan(app);
  app.ai_question = "  ";
  app.trigger_ai_qa();
  EXPECT_EQ(app.status_message, "请输入问题");
  EXPECT_FALSE(app.jobs_running());
}

// Withdrawing the consent dropped the running jobs' results, but their
// model calls went on to the next endpoint with the same data.
TEST_F(AiActionsTest, WithdrawingTheConsentStopsEveryModelCallBeforeTheNextEndpoint) {
  QorvTaxPlannerApp& app = signed_in();
  testing::use_real_model_services(app);
  for (const testing::ModelJobCase& c : testing::model_job_cases()) {
    SCOPED_TRACE(c.name);
    testing::SlowThenQuickPeers peers;
    app.ai_endpoints = peers.endpoints();
    set_ai_send_consent(app, true);
    c.start(app, *h.spawner);
    EXPECT_TRUE(testing::withdraw_during_first_attempt(*h.spawner, peers, [&] { set_ai_send_consent(app, false); }))
        << "the first endpoint was never asked";
    app.pump_background_jobs();
    EXPECT_EQ(peers.quick.request_count(), 0u);
    EXPECT_FALSE(c.landed(app));
    EXPECT_EQ(app.status_message, testing::kCancelledJobsText);
    EXPECT_FALSE(app.jobs_running());
    EXPECT_EQ(h.spawner->pending(), 0u);
  }
}

// [SECTION] Inline cancellation and superseding

TEST_F(AiActionsTest, EditingTheDescriptionOrQuestionDropsTheRunningResult) {
  QorvTaxPlannerApp& app = signed_in();
  const std::string name_before = app.project_name;
  app.nl_project_text = "成都高新区商业综合体总包工程，合同总额5600万元";
  app.trigger_ai_nl_project_draft();
  app.nl_project_text += "，钢材占比高";
  nl_project_text_edited(app);
  EXPECT_FALSE(app.jobs.is_running(JobKind::Project));
  const std::string status = app.status_message;
  finish_jobs();
  EXPECT_EQ(app.project_name, name_before) << "a cancelled draft was applied";
  EXPECT_EQ(app.status_message, status);

  app.ai_answer = "旧答复";
  app.ai_answer_engine = "引擎";
  app.trigger_ai_qa();
  hub_question_edited(app);
  EXPECT_EQ(app.ai_answer, "");
  EXPECT_EQ(app.ai_answer_engine, std::optional<std::string>("引擎"));
  finish_jobs();
  EXPECT_EQ(app.ai_answer, "") << "a cancelled answer was applied";
}

TEST_F(AiActionsTest, APresetQuestionSupersedesTheRunningOne) {
  h.services.ask_advisor = [](const ModelCall&, const NewProjectPlanResponse&, const AlgorithmicOptimizationReport&,
                              const std::string& question) {
    return std::make_pair("答：" + question, std::string("本地"));
  };
  QorvTaxPlannerApp& app = signed_in();
  app.ai_question = "第一个问题";
  app.trigger_ai_qa();
  ask_preset_question(app, "如何最大化消化存量留抵？");
  EXPECT_EQ(app.ai_question, "如何最大化消化存量留抵？");
  EXPECT_EQ(h.spawner->pending(), 2u);
  finish_jobs();
  EXPECT_EQ(app.ai_answer, "答：如何最大化消化存量留抵？");
  EXPECT_EQ(app.status_message, "AI 问答已在后台完成");
}

TEST_F(AiActionsTest, AQuickExampleReplacesTheDescriptionAndDrafts) {
  QorvTaxPlannerApp& app = signed_in();
  draft_from_example(app, "重庆双城经济圈跨省市政道路及地下综合管廊工程，合同总额7500万元");
  EXPECT_EQ(app.nl_project_text, "重庆双城经济圈跨省市政道路及地下综合管廊工程，合同总额7500万元");
  EXPECT_TRUE(app.jobs.is_running(JobKind::Project));
}

// [SECTION] Candidates and adjustments

TEST_F(AiActionsTest, ApplyingACandidateMovesTheSandboxAndRestartsTheReview) {
  QorvTaxPlannerApp& app = signed_in();
  ASSERT_TRUE(app.optimization_report.has_value());
  const auto& candidates = app.optimization_report->candidates;
  const auto other = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const ai::ParetoCandidateSolution& c) { return c.objective != app.objective; });
  ASSERT_NE(other, candidates.end());
  // A copy: the call recalculates the plan in `app`, which owns the candidate it is given fields of.
  const ai::ParetoCandidateSolution chosen = *other;  // NOLINT(performance-unnecessary-copy-initialization)
  // Every package starts opposite to the candidate's mode.
  for (SubProjectInput& p : app.sub_projects) p.prefer_high_deduction_mode = !chosen.prefer_high_deduction_mode;
  const std::vector<SubProjectInput> before = app.sub_projects;
  app.planning_review = testing::review_result("OK");
  app.ai_question = "保留的问题";

  apply_pareto_candidate(app, chosen.main_contractor_code, chosen.objective, chosen.prefer_high_deduction_mode);

  EXPECT_EQ(app.main_contractor_code, chosen.main_contractor_code);
  EXPECT_EQ(app.objective, chosen.objective);
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool material = before[i].category == domain::SubProjectCategory::Material;
    EXPECT_EQ(app.sub_projects[i].prefer_high_deduction_mode,
              material ? before[i].prefer_high_deduction_mode : chosen.prefer_high_deduction_mode)
        << i;
    EXPECT_EQ(app.sub_projects[i].internal_ratio, before[i].internal_ratio);
    EXPECT_EQ(app.sub_projects[i].total_amount_gross, before[i].total_amount_gross);
  }
  ASSERT_TRUE(app.current_plan.has_value());
  EXPECT_EQ(app.current_plan->main_contractor_code, chosen.main_contractor_code);
  EXPECT_EQ(app.current_plan->objective, chosen.objective);
  EXPECT_FALSE(app.planning_review.has_value());
  EXPECT_EQ(app.ai_question, "保留的问题");
  EXPECT_TRUE(app.jobs.is_running(JobKind::Review));
  EXPECT_EQ(app.status_message, "已切换至帕累托优选方案：主包 " + chosen.main_contractor_code + " + " +
                                    planner::objective_debug_name(chosen.objective));
  finish_jobs();
  ASSERT_TRUE(app.planning_review.has_value());
  EXPECT_EQ(app.planning_review->status, "ALGO_FALLBACK");
}

TEST_F(AiActionsTest, AdjustmentsWriteOnlyTheirPresentFields) {
  QorvTaxPlannerApp& app = signed_in();
  using domain::SubProjectCategory;
  struct Case {
    const char* name;
    ai::AiActionableAdjustment adjustment;
    std::function<void(const QorvTaxPlannerApp&)> check;
  };
  ai::AiActionableAdjustment ratio;
  ratio.title = "内部承接比例 +5%";
  ratio.internal_ratio_delta = 0.05;
  ai::AiActionableAdjustment mode;
  mode.title = "切换高抵扣链";
  mode.prefer_high_deduction_mode = false;
  ai::AiActionableAdjustment contractor;
  contractor.title = "切换主包";
  contractor.main_contractor_code = "A11";
  contractor.objective = PlanningObjective::TaxMin;
  const Case cases[] = {
      {"ratio", ratio,
       [](const QorvTaxPlannerApp& a) {
         EXPECT_DOUBLE_EQ(a.sub_projects[0].internal_ratio, 1.0);
         EXPECT_DOUBLE_EQ(a.sub_projects[1].internal_ratio, 0.55);
         EXPECT_EQ(a.main_contractor_code, "A06");
       }},
      {"mode", mode,
       [](const QorvTaxPlannerApp& a) {
         for (const SubProjectInput& p : a.sub_projects) {
           EXPECT_EQ(p.prefer_high_deduction_mode, p.category == SubProjectCategory::Material) << p.id;
         }
       }},
      {"contractor", contractor,
       [](const QorvTaxPlannerApp& a) {
         EXPECT_EQ(a.main_contractor_code, "A11");
         EXPECT_EQ(a.objective, PlanningObjective::TaxMin);
         EXPECT_DOUBLE_EQ(a.sub_projects[1].internal_ratio, 0.5);
       }},
  };
  for (const Case& c : cases) {
    testing::use_feasible_plan(app);
    app.main_contractor_code = "A06";
    app.objective = PlanningObjective::Balanced;
    app.sub_projects[0].internal_ratio = 0.98;
    app.sub_projects[1].internal_ratio = 0.5;
    for (SubProjectInput& p : app.sub_projects) p.prefer_high_deduction_mode = true;
    app.planning_review = testing::review_result("OK");
    apply_review_adjustment(app, c.adjustment);
    c.check(app);
    EXPECT_FALSE(app.planning_review.has_value()) << c.name;
    EXPECT_TRUE(app.jobs.is_running(JobKind::Review)) << c.name;
    EXPECT_EQ(app.status_message, std::string("已一键应用筹划调优动作：") + c.adjustment.title);
    finish_jobs();
  }
}

// [SECTION] Endpoint pool

TEST_F(AiActionsTest, SavingAnEndpointPutsTheKeyOnlyInTheCredentialStore) {
  QorvTaxPlannerApp& app = signed_in();
  AiModelEndpoint edited = app.ai_endpoints.back();
  const std::int64_t id = edited.id;
  edited.enabled = true;
  edited.auth_token = "sk-very-secret-4711";
  app.endpoint_edit_draft = edited;
  ASSERT_TRUE(app.save_endpoint_draft(edited)) << app.status_message;
  EXPECT_EQ(app.status_message, "端点与 Keychain 凭证已保存；可点击测试（后台运行）");
  EXPECT_FALSE(app.endpoint_edit_draft.has_value());
  EXPECT_EQ(stored_payload(app, id).find("sk-very-secret-4711"), std::string::npos);
  EXPECT_NE(stored_payload(app, id).find("auth_token_ref"), std::string::npos);
  const auto items = credentials->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.begin()->second, "sk-very-secret-4711");
  EXPECT_EQ(app.ai_endpoints.back().auth_token, "sk-very-secret-4711");

  // An empty key field keeps the stored key.
  edited.auth_token.clear();
  edited.priority = 5;
  ASSERT_TRUE(app.save_endpoint_draft(edited)) << app.status_message;
  EXPECT_EQ(app.ai_endpoints.front().id, id) << "priority 5 moves the card to the top";
  EXPECT_EQ(app.ai_endpoints.front().auth_token, "sk-very-secret-4711");
  EXPECT_EQ(credentials->items().size(), 1u);
}

TEST_F(AiActionsTest, RefusedSavesKeepTheWindowOpenAndNeverShowTheKey) {
  QorvTaxPlannerApp& app = signed_in();
  const std::vector<AiModelEndpoint> pool = app.ai_endpoints;
  AiModelEndpoint edited = pool.front();
  edited.auth_token = "sk-never-shown-0815";
  app.endpoint_edit_draft = pool.front();

  edited.endpoint_url = "http://example.com/v1";
  EXPECT_FALSE(app.save_endpoint_draft(edited));
  EXPECT_EQ(app.status_message, "端点地址不安全，拒绝保存：明文 HTTP 仅允许 127.0.0.1 或 localhost");

  edited.endpoint_url = "http://127.0.0.1:3425";
  credentials->fail_puts("写 macOS Keychain 失败：服务不可用");
  EXPECT_FALSE(app.save_endpoint_draft(edited));
  EXPECT_EQ(app.status_message, "端点保存失败：写 macOS Keychain 失败：服务不可用");
  EXPECT_EQ(app.status_message.find("sk-never-shown"), std::string::npos);

  EXPECT_EQ(app.endpoint_edit_draft, pool.front()) << "the window keeps its draft";
  EXPECT_EQ(app.ai_endpoints, pool);
  EXPECT_EQ(stored_payload(app, edited.id).find("sk-never-shown"), std::string::npos);
}

TEST_F(AiActionsTest, ResetAfterItsConfirmationRestoresTheDefaultPool) {
  QorvTaxPlannerApp& app = signed_in();
  AiModelEndpoint extra = app.ai_endpoints.front();
  extra.id = 9;
  extra.name = "自定义端点";
  ASSERT_TRUE(app.save_endpoint_draft(extra)) << app.status_message;
  ASSERT_EQ(app.ai_endpoints.size(), 5u);
  app.probe_results[9] = {true, "在线"};

  app.endpoint_reset_confirm_open = true;
  confirm_endpoint_reset(app);
  EXPECT_FALSE(app.endpoint_reset_confirm_open);
  EXPECT_EQ(app.status_message, "已备份并重置默认端点");
  EXPECT_EQ(ids_of(app.ai_endpoints), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(snapshots("before_endpoint_reset").size(), 1u);
  EXPECT_EQ(app.probe_results.count(9), 1u) << "the reset keeps the probe results";
}

TEST_F(AiActionsTest, ResetIsRefusedInTheProtectionStateAndSilentWithoutADatabase) {
  QorvTaxPlannerApp& app = signed_in();
  const std::vector<AiModelEndpoint> pool = app.ai_endpoints;
  app.db_fault_message = "只读";
  app.endpoint_reset_confirm_open = true;
  confirm_endpoint_reset(app);
  EXPECT_FALSE(app.endpoint_reset_confirm_open);
  EXPECT_EQ(app.status_message, "数据库故障/只读，重置已拒绝");
  EXPECT_TRUE(snapshots("before_endpoint_reset").empty());

  app.db_fault_message.reset();
  app.db.reset();
  app.status_message = "不变";
  app.endpoint_reset_confirm_open = true;
  confirm_endpoint_reset(app);
  EXPECT_FALSE(app.endpoint_reset_confirm_open);
  EXPECT_EQ(app.status_message, "不变");
  EXPECT_EQ(app.ai_endpoints, pool);
}

TEST_F(AiActionsTest, MigrationLiftsTheProtectionStateOnlyWhenItSucceeds) {
  ASSERT_TRUE(db::provision_database(resolve_db_path().string()).ok());
  const std::string legacy =
      R"({"id":2,"name":"旧端点","provider_tag":"local_tarnel","endpoint_url":"http://127.0.0.1:3425",)"
      R"("model_name":"m","auth_token":"sk-legacy-1","priority":20,"enabled":true,"timeout_ms":8000,)"
      R"("max_tokens":256,"temperature":0.2,"notes":""})";
  execute("UPDATE ai_model_endpoints SET payload_json = '" + legacy + "' WHERE id = 2");

  for (bool keychain_fails : {true, false}) {
    credentials->clear_failures();
    if (keychain_fails) credentials->fail_puts("写 macOS Keychain 失败：拒绝");
    QorvTaxPlannerApp& app = h.signed_in_app();
    ASSERT_TRUE(app.db_fault_message.has_value());
    ASSERT_NE(app.db_fault_message->find("明文密钥"), std::string::npos) << *app.db_fault_message;
    migrate_endpoints_from_pool(app);
    if (keychain_fails) {
      EXPECT_EQ(app.status_message, "迁移失败，未解除只读状态：写 macOS Keychain 失败：拒绝");
      EXPECT_TRUE(app.db_fault_message.has_value());
      EXPECT_TRUE(credentials->items().empty());
      app.lock_session();
      // The retry's snapshot gets a time stamp of its own.
      h.clock->advance(std::chrono::seconds(1));
      continue;
    }
    EXPECT_EQ(app.status_message, "逐条迁移 1 个旧端点，已备份并恢复正常数据视图");
    EXPECT_FALSE(app.db_fault_message.has_value());
    EXPECT_EQ(app.ai_endpoints.size(), 4u);
    EXPECT_EQ(stored_payload(app, 2).find("sk-legacy-1"), std::string::npos);
    ASSERT_EQ(credentials->items().size(), 1u);
    EXPECT_EQ(credentials->items().begin()->second, "sk-legacy-1");
    // One snapshot per attempt, the failed one included.
    EXPECT_EQ(snapshots("before_endpoint_migration").size(), 2u);
  }
}

// [SECTION] Conversations

class ConversationTest : public AiActionsTest {
 protected:
  // Two stored conversations, the newer one ("B") first; "A" has two messages.
  QorvTaxPlannerApp& with_two_conversations() {
    QorvTaxPlannerApp& app = signed_in();
    BusinessStore& store = *app.db;
    a = store.create_agent_session("会话A")->id;
    EXPECT_TRUE(store.append_agent_message(a, "user", "A 的问题", {}, std::nullopt, std::nullopt).ok());
    EXPECT_TRUE(store.append_agent_message(a, "assistant", "A 的回答", {}, std::nullopt, std::nullopt).ok());
    h.clock->advance(std::chrono::seconds(5));
    b = store.create_agent_session("会话B")->id;
    EXPECT_TRUE(store.append_agent_message(b, "user", "B 的问题", {}, std::nullopt, std::nullopt).ok());
    app.agent_sessions = *store.list_agent_sessions();
    select_agent_session(app, b);
    return app;
  }
  std::int64_t a = 0, b = 0;
};

TEST_F(ConversationTest, SelectingReadsTheConversationsMessages) {
  QorvTaxPlannerApp& app = with_two_conversations();
  ASSERT_EQ(app.agent_sessions.front().id, b);
  select_agent_session(app, a);
  EXPECT_EQ(app.current_agent_session_id, a);
  ASSERT_EQ(app.agent_messages.size(), 2u);
  EXPECT_EQ(app.agent_messages[1].content, "A 的回答");

  // Without a database conversations are read from memory, where the
  // stored ones hold nothing.
  app.db.reset();
  select_agent_session(app, b);
  EXPECT_EQ(app.current_agent_session_id, b);
  EXPECT_TRUE(app.agent_messages.empty());
}

TEST_F(ConversationTest, DeletingTheCurrentHandsOverToTheNewestLeft) {
  QorvTaxPlannerApp& app = with_two_conversations();
  delete_agent_session_action(app, b);
  EXPECT_EQ(app.status_message, "已删除该问数会话记录");
  ASSERT_EQ(app.agent_sessions.size(), 1u);
  EXPECT_EQ(app.current_agent_session_id, a);
  EXPECT_EQ(app.agent_messages.size(), 2u);
  delete_agent_session_action(app, a);
  EXPECT_TRUE(app.agent_sessions.empty());
  EXPECT_FALSE(app.current_agent_session_id.has_value());
  EXPECT_TRUE(app.agent_messages.empty());
  EXPECT_TRUE(app.db->list_agent_sessions()->empty());
}

TEST_F(ConversationTest, DeletingAnotherKeepsTheCurrentOne) {
  QorvTaxPlannerApp& app = with_two_conversations();
  delete_agent_session_action(app, a);
  EXPECT_EQ(app.current_agent_session_id, b);
  ASSERT_EQ(app.agent_messages.size(), 1u);
  EXPECT_EQ(app.agent_messages[0].content, "B 的问题");
}

// A failed delete was reported as done and the lists were reloaded.
TEST_F(ConversationTest, AFailedDeleteIsReportedAndChangesNothing) {
  QorvTaxPlannerApp& app = with_two_conversations();
  execute(
      "CREATE TRIGGER keep_sessions BEFORE DELETE ON agent_chat_sessions "
      "BEGIN SELECT RAISE(ABORT, 'locked by test'); END;");
  const auto sessions = app.agent_sessions;
  const auto messages = app.agent_messages;
  delete_agent_session_action(app, b);
  EXPECT_EQ(app.status_message.rfind("问数会话删除失败：", 0), 0u) << app.status_message;
  EXPECT_NE(app.status_message.find("locked by test"), std::string::npos) << app.status_message;
  EXPECT_EQ(app.agent_sessions, sessions);
  EXPECT_EQ(app.agent_messages, messages);
  EXPECT_EQ(app.current_agent_session_id, b);
  EXPECT_EQ(app.db->list_agent_messages(b)->size(), 1u) << "the transaction left its messages";
}

TEST_F(ConversationTest, InTheProtectionStateADeleteOnlyLeavesTheList) {
  QorvTaxPlannerApp& app = with_two_conversations();
  app.db_fault_message = "只读";
  app.status_message = "不变";
  delete_agent_session_action(app, b);
  EXPECT_EQ(app.status_message, "不变");
  ASSERT_EQ(app.agent_sessions.size(), 1u);
  EXPECT_EQ(app.current_agent_session_id, a);
  EXPECT_TRUE(app.agent_messages.empty());
  EXPECT_EQ(app.db->list_agent_sessions()->size(), 2u);
  ASSERT_TRUE(app.reload_database_state().ok());
  EXPECT_EQ(app.agent_sessions.size(), 2u) << "listed again after the next reload";
}

TEST_F(ConversationTest, AReplyAfterASwitchIsStoredForItsOwnConversation) {
  QorvTaxPlannerApp& app = with_two_conversations();
  select_agent_session(app, a);
  app.submit_data_agent_question(std::string("A06 的留抵？"));
  ASSERT_EQ(app.agent_messages.size(), 3u);
  select_agent_session(app, b);
  finish_jobs();
  EXPECT_EQ(app.current_agent_session_id, b);
  ASSERT_EQ(app.agent_messages.size(), 1u) << "the reply is not shown in the other conversation";
  select_agent_session(app, a);
  ASSERT_EQ(app.agent_messages.size(), 4u);
  EXPECT_EQ(app.agent_messages.back().role, "assistant");
  EXPECT_FALSE(app.agent_messages.back().citations.empty());
}

// A reply for a conversation deleted while its question ran was stored as an
// orphan row under the deleted id and reported as done.
TEST_F(ConversationTest, AReplyForADeletedConversationIsNeitherStoredNorShown) {
  QorvTaxPlannerApp& app = with_two_conversations();
  // Deleted while another conversation is current.
  select_agent_session(app, a);
  app.submit_data_agent_question(std::string("A06 的留抵？"));
  select_agent_session(app, b);
  delete_agent_session_action(app, a);
  finish_jobs();
  EXPECT_EQ(app.status_message, "智能问数的回答已丢弃：所属会话已删除");
  EXPECT_TRUE(app.db->list_agent_messages(a)->empty()) << "an orphan row for the deleted id";
  EXPECT_EQ(app.current_agent_session_id, b);
  ASSERT_EQ(app.agent_messages.size(), 1u);
  EXPECT_EQ(app.agent_messages[0].content, "B 的问题");

  // Deleted while it is the current one.
  app.submit_data_agent_question(std::string("B07 的容量？"));
  delete_agent_session_action(app, b);
  finish_jobs();
  EXPECT_EQ(app.status_message, "智能问数的回答已丢弃：所属会话已删除");
  EXPECT_TRUE(app.db->list_agent_messages(b)->empty()) << "an orphan row for the deleted id";
  EXPECT_TRUE(app.agent_sessions.empty());
  EXPECT_FALSE(app.current_agent_session_id.has_value());
  EXPECT_TRUE(app.agent_messages.empty());
}

TEST_F(ConversationTest, PageRequestsRunInThePagesOrder) {
  QorvTaxPlannerApp& app = with_two_conversations();
  // A template wins over the send button of the same frame; the typed
  // question stays.
  app.agent_question = "输入框里的问题";
  AgentPageRequests both;
  both.template_question = "盘点留抵最高的公司";
  both.send = true;
  run_agent_page_requests(app, both);
  EXPECT_EQ(app.agent_question, "输入框里的问题");
  ASSERT_FALSE(app.agent_messages.empty());
  EXPECT_EQ(app.agent_messages.back().content, "盘点留抵最高的公司");
  finish_jobs();

  // New conversation first, then the question goes into it.
  AgentPageRequests fresh;
  fresh.new_session = true;
  fresh.send = true;
  run_agent_page_requests(app, fresh);
  EXPECT_EQ(app.agent_question, "");
  ASSERT_EQ(app.agent_messages.size(), 1u);
  EXPECT_EQ(app.agent_messages[0].content, "输入框里的问题");
  EXPECT_EQ(app.agent_sessions.size(), 3u);
  finish_jobs();

  // The consent goes before a question of the same frame, which then gets
  // no endpoint.
  std::vector<std::size_t> handed;
  app.mutable_services().data_agent_turn = [&handed](const AgentSystemSnapshot& s, const std::vector<AgentChatMessage>&,
                                                     const std::string&, const std::atomic<bool>*) {
    handed.push_back(s.endpoints.size());
    return AgentTurnReply{};
  };
  app.ai_endpoints = {testing_support::local_endpoint("http://127.0.0.1:3425")};
  app.ai_send_consent = true;
  AgentPageRequests withdrawn;
  withdrawn.consent = false;
  withdrawn.template_question = "盘点留抵最高的公司";
  run_agent_page_requests(app, withdrawn);
  EXPECT_FALSE(app.ai_send_consent);
  finish_jobs();
  EXPECT_EQ(handed, std::vector<std::size_t>{0});

  // A blank typed question is refused after emptying the editor.
  app.agent_question = "  ";
  AgentPageRequests blank;
  blank.send = true;
  run_agent_page_requests(app, blank);
  EXPECT_EQ(app.agent_question, "");
  EXPECT_EQ(app.status_message, "请输入需要查询或推演的财税问题");
}

// [SECTION] Citations

TEST(ArchiveIdTest, SignedDecimalWithoutOverflow) {
  const std::optional<std::int64_t> none;
  struct Case {
    const char* text;
    std::optional<std::int64_t> id;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", none},
      {"-9223372036854775809", none},
      {"12a", none},
      {"-", none},
      {"+", none},
      {"", none},
      {" 12", none},
      {"12 ", none},
      {"1.0", none},
      {"+-1", none},
      {"１２", none},  // full-width digits
  };
  for (const Case& c : cases) EXPECT_EQ(parse_archive_id(c.text), c.id) << "\"" << c.text << "\"";
}

TEST(CitationTest, EveryKindJumpsToItsPage) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  auto project = [](const char* code, const char* name) {
    ExistingProject p;
    p.code = code;
    p.name = name;
    return p;
  };
  app.existing_projects = {project("P-2025-01", "成都东站配套工程"), project("P-2026-02", "天府新区管廊二期"),
                           project("P-2026-03", "高新区综合体")};
  struct Case {
    AgentCitation citation;
    NavPage page;
    std::string status;
    std::size_t project_index;
    std::optional<std::int64_t> archive;
  } cases[] = {
      {{"existing_project", "P-2026-03", "综合体"}, NavPage::ExistingProjects, "已跳转存量项目台账：综合体", 2, 7},
      {{"existing_project", "管廊", "管廊"}, NavPage::ExistingProjects, "已跳转存量项目台账：管廊", 1, 7},
      {{"existing_project", "P-1999", "未知"}, NavPage::ExistingProjects, "已跳转存量项目台账：未知", 1, 7},
      {{"saved_archive", "12", "归档 12"}, NavPage::SavedArchives, "已定位归档方案：归档 12", 1, 12},
      {{"saved_archive", "+13", "归档 13"}, NavPage::SavedArchives, "已定位归档方案：归档 13", 1, 13},
      {{"saved_archive", "12a", "坏号"}, NavPage::SavedArchives, "已定位归档方案：坏号", 1, 13},
      {{"saved_archive", "-", "减号"}, NavPage::SavedArchives, "已定位归档方案：减号", 1, 13},
      {{"active_sandbox", "current", "当前沙盘"}, NavPage::Results, "已跳转当前沙盘结果：当前沙盘", 1, 13},
      {{"Entity", "A06", "大小写"}, NavPage::Results, "已跳转当前沙盘结果：大小写", 1, 13},
  };
  app.selected_archive_id = 7;
  for (const Case& c : cases) {
    open_agent_citation(app, c.citation);
    EXPECT_EQ(app.page, c.page) << c.citation.label;
    EXPECT_EQ(app.status_message, c.status);
    EXPECT_EQ(app.selected_project_index, c.project_index) << c.citation.label;
    EXPECT_EQ(app.selected_archive_id, c.archive) << c.citation.label;
  }

  open_agent_citation(app, AgentCitation{"entity", "A11", "A11 · 某公司"});
  EXPECT_EQ(app.page, NavPage::EntityDirectory);
  EXPECT_EQ(app.selected_entity_code, std::optional<std::string>("A11"));
  EXPECT_EQ(app.entity_search_text, "A11");
  EXPECT_EQ(app.status_message, "已定位关联法人：A11 · 某公司");
}

}  // namespace
}  // namespace app
