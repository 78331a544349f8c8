// Withdrawing the consent while a model call is on the wire (header-only):
// two loopback model peers, the first holding its reply far longer than any
// test runs and the second answering at once; the model-calling jobs as a
// table of cases; and one job body run on a thread of the test's own with
// the withdrawal in the middle of its first attempt.
//
// Link with cpp-httplib (pkg-config "cpp-httplib").
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/endpoints.h"
#include "support/fake_chat_server.h"
#include "support/recording_job_spawner.h"
#include "support/shell_fakes.h"
#include "support/wizard_fixture.h"

namespace app::testing {

inline constexpr const char kCancelledJobsText[] = "已取消后台任务，迟到结果不会应用";

struct SlowThenQuickPeers {
  testing_support::FakeChatServer slow;
  testing_support::FakeChatServer quick;

  SlowThenQuickPeers() {
    using testing_support::chat_reply_body;
    using testing_support::ScriptedReply;
    slow.set_default(ScriptedReply::of(200, chat_reply_body("迟到的答复")).after(std::chrono::seconds(100)));
    quick.set_default(ScriptedReply::of(200, chat_reply_body("第二端点的答复")));
  }

  // The slow one first by priority; the longest time-outs the calls allow,
  // so that only the cancel ends the first attempt early.
  std::vector<AiModelEndpoint> endpoints() const {
    AiModelEndpoint first = testing_support::local_endpoint(slow.base_url(), "慢端点", 1);
    AiModelEndpoint second = testing_support::local_endpoint(quick.base_url(), "快端点", 2);
    first.timeout_ms = second.timeout_ms = 60000;
    return {first, second};
  }
};

// The real model services (and a contract reading that needs no file).
inline void use_real_model_services(QorvTaxPlannerApp& app) {
  const ShellServices real = default_services();
  ShellServices& s = app.mutable_services();
  s.review_plan = real.review_plan;
  s.ask_advisor = real.ask_advisor;
  s.draft_project = real.draft_project;
  s.data_agent_turn = real.data_agent_turn;
  s.review_contract = real.review_contract;
  s.read_contract_baseline = fake_contract_reading;
}

// One job that is given endpoints, on a signed-in state with a feasible plan.
struct ModelJobCase {
  const char* name;
  // Starts it with the consent given; its model call is the newest pending body.
  std::function<void(QorvTaxPlannerApp&, testing_support::RecordingJobSpawner&)> start;
  // Whether anything of its result was shown or stored.
  std::function<bool(QorvTaxPlannerApp&)> landed;
};

inline bool has_assistant_message(const std::vector<AgentChatMessage>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const AgentChatMessage& m) { return m.role == "assistant"; });
}

inline std::vector<ModelJobCase> model_job_cases() {
  return {
      {"Review",
       [](QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner&) {
         app.planning_review.reset();
         app.trigger_ai_review();
       },
       [](QorvTaxPlannerApp& app) { return app.planning_review.has_value(); }},
      {"Qa",
       [](QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner&) {
         app.ai_answer.clear();
         app.ai_answer_engine.reset();
         app.trigger_ai_qa();
       },
       [](QorvTaxPlannerApp& app) { return !app.ai_answer.empty() || app.ai_answer_engine.has_value(); }},
      {"Project",
       [](QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner&) {
         app.nl_project_text = "成都高新区商业综合体总包工程，合同总额5600万元";
         app.trigger_ai_nl_project_draft();
       },
       [](QorvTaxPlannerApp& app) { return app.project_code == "QORV-2026-AI01"; }},
      {"DataAgent",
       [](QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner&) {
         app.submit_data_agent_question(std::string("A06 的留抵？"));
       },
       [](QorvTaxPlannerApp& app) {
         if (has_assistant_message(app.agent_messages)) return true;
         if (!app.db || !app.current_agent_session_id) return false;
         auto stored = app.db->list_agent_messages(*app.current_agent_session_id);
         return !stored.ok() || has_assistant_message(*stored);
       }},
      {"Contract model review",
       [](QorvTaxPlannerApp& app, testing_support::RecordingJobSpawner& spawner) {
         app.import_contract_from_path("/tmp/合同.pdf");
         spawner.run_newest();  // the local reading
         app.pump_background_jobs();
       },
       // The local reading has no engine label; a reviewed one names its model.
       [](QorvTaxPlannerApp& app) {
         return app.contract_import_result && !app.contract_import_result->engine_label.empty();
       }},
  };
}

// Polls `condition` until it holds, for at most a minute.
inline bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs the newest pending body on a thread of its own, as the real spawner
// would; once the slow peer holds its request, `withdraw` runs here (on the
// UI thread's side), then the body is waited for. False when the slow peer
// was never asked.
inline bool withdraw_during_first_attempt(testing_support::RecordingJobSpawner& spawner,
                                          const SlowThenQuickPeers& peers, const std::function<void()>& withdraw) {
  std::thread job(spawner.take_newest());
  const bool asked = eventually([&] { return peers.slow.request_count() > 0; });
  withdraw();
  job.join();
  return asked;
}

}  // namespace app::testing
