// The child of the exit tests (exit_during_job_test.cpp): opens the database
// under HOME the window's way (the load on a detached worker), starts one
// job and ends the process while the job runs, the way the program ends: by
// returning from main, so the state goes first, or by exit() with the state
// still alive.
//
//   job_exit_child KIND ENDING [URL]
//     KIND    load | index | archive-question | model-call
//     ENDING  return | exit
//     URL     the model peer of model-call; the child then waits for one
//             line on stdin, the parent's word that the request arrived
//
// Exit status 0 when it ended as asked, 2 when it could not get the job
// running (the reason on stderr).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/http.h"
#include "main/shell/adapters.h"
#include "main/shell/app_state.h"
#include "main/shell/services.h"
#include "support/endpoints.h"
#include "support/signed_in_stand_ins.h"

namespace {

int refuse(const std::string& why) {
  std::fprintf(stderr, "job_exit_child: %s\n", why.c_str());
  return 2;
}

// Frames as the window draws them, until `done` or a minute has passed.
template <class Done>
bool frames_until(app::QorvTaxPlannerApp& state, const Done& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    (void)state.begin_frame(app::FrameInput{});
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts the job of `kind` on `state`; 0 once it runs, else refuse()'s status.
int start_job(app::QorvTaxPlannerApp& state, const std::string& kind, const std::atomic<bool>& opened,
              const char* url) {
  state.open_business_data();
  if (kind == "load") {
    // The store is open: the load reads the lists from here on.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!opened.load()) {
      if (std::chrono::steady_clock::now() > give_up) return refuse("the store did not open");
      std::this_thread::yield();
    }
    return 0;
  }
  if (!frames_until(state, [&] { return !state.data_loading(); })) return refuse("the load did not end");
  if (!state.db || state.db_fault_message) return refuse(state.db_fault_message.value_or("no database"));
  if (kind == "index") {
    if (!state.saved_plan_index_rx) return refuse("the index did not start");
    return 0;
  }
  if (!frames_until(state, [&] { return !state.saved_plan_index_rx.has_value(); })) {
    return refuse("the index did not end");
  }
  if (kind == "archive-question") {
    state.submit_data_agent_question(std::string("2026 年有哪些归档方案？"));
    return state.jobs.is_running(app::JobKind::DataAgent) ? 0 : refuse(state.status_message);
  }
  if (kind == "model-call" && url) {
    state.ai_endpoints = {testing_support::local_endpoint(url)};
    state.ai_send_consent = true;
    state.ai_question = "留抵如何安排？";
    state.trigger_ai_qa();
    if (!state.jobs.is_running(app::JobKind::Qa)) return refuse(state.status_message);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return refuse("no word from the parent");
    return 0;
  }
  return refuse("unknown job kind " + kind);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does.
  common::keep_tls_through_exit();
  if (argc < 3) return refuse("usage: job_exit_child KIND return|exit [URL]");
  const std::string kind = argv[1];
  const std::string ending = argv[2];
  const char* url = argc > 3 ? argv[3] : nullptr;

  auto opened = std::make_shared<std::atomic<bool>>(false);
  app::AppEnvironment env;
  env.load_data_in_background = true;
  env.services.open_account = [](const std::filesystem::path&) -> std::unique_ptr<app::LocalAccount> {
    return std::make_unique<test_support::SignedInAccount>();
  };
  auto credentials = std::make_shared<const test_support::NoCredentials>();
  env.services.open_store = [credentials, opened](const std::filesystem::path& path) {
    auto store = app::open_app_database_store(path, common::system_clock(), credentials);
    opened->store(true);
    return store;
  };
  auto state = std::make_unique<app::QorvTaxPlannerApp>(std::move(env));
  if (const int status = start_job(*state, kind, *opened, url); status != 0) return status;
  if (ending == "exit") std::exit(0);
  return 0;
}
