// Quitting while a job runs. Job threads are detached and never joined, so
// whatever they reach must outlive exit(): each case starts a real job in a
// child process (job_exit_child.cpp) over a real database, then the child
// ends as the program does while the job still runs. It must end cleanly,
// status 0 and no sanitizer report, in every build tree.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "main/shell/app_state.h"
#include "support/demo_sandbox.h"
#include "support/fake_chat_server.h"
#include "support/page_fixture.h"

extern char** environ;

namespace app {
namespace {

using std::chrono::steady_clock;

struct Ended {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Runs the child with HOME at `home`. `until_ready` (may be empty) is polled
// while the child runs; once it holds, the child is told on its stdin.
Ended run_child(const std::vector<std::string>& args, const std::filesystem::path& home,
                const std::function<bool()>& until_ready) {
  Ended ended;
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    ended.output = "pipe failed";
    return ended;
  }
  std::vector<std::string> env_texts{"HOME=" + home.string()};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0) env_texts.emplace_back(*e);
  }
  std::vector<char*> envp, argv;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts{QORV_JOB_EXIT_CHILD};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  for (std::string& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (spawned != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    ended.output = std::string("posix_spawn: ") + std::strerror(spawned);
    return ended;
  }
  // Drained meanwhile, so that a long report never blocks the child.
  std::thread reader([&ended, fd = from_child[0]] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      ended.output.append(buffer, static_cast<std::size_t>(n));
  });
  if (until_ready) {
    const auto give_up = steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    while (!until_ready() && steady_clock::now() < give_up && ::waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)!::write(to_child[1], "go\n", 3);
  }
  ::close(to_child[1]);
  // A child that does not end is a failure too: a job that reads a
  // destroyed static can leave the sanitizer's report and its leak check
  // waiting for each other. Minutes, not a measure of speed.
  const auto give_up = steady_clock::now() + std::chrono::minutes(5);
  bool killed = false;
  while (::waitpid(pid, &ended.status, WNOHANG) == 0) {
    if (steady_clock::now() > give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ended.status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  if (killed) ended.output += "\n(the child did not end within 5 minutes)";
  ::close(from_child[0]);
  return ended;
}

void execute(const std::filesystem::path& db_path, const char* sql) {
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &handle), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(handle);
}

TEST(ExitDuringJobTest, EveryJobKindLetsTheProcessEndCleanly) {
  // The seeds and 256 saved plans of the program's own saving.
  testing::PageFixture fixture;
  QorvTaxPlannerApp& app = fixture.signed_in();
  ASSERT_FALSE(app.db_fault_message.has_value()) << *app.db_fault_message;
  testing::use_feasible_plan(app);
  app.save_current_plan();
  ASSERT_EQ(app.saved_plans.size(), 1u) << app.status_message;
  for (int doubling = 0; doubling < 8; ++doubling) {
    execute(resolve_db_path(),
            "INSERT INTO saved_planning_scenarios (project_code, project_name, main_contractor_name,"
            " contract_gross_amount, total_internal_allocated_gross, l2_total_group_tax_cash,"
            " l2_projected_group_margin, overall_score, created_at, payload_json)"
            " SELECT project_code, project_name, main_contractor_name, contract_gross_amount,"
            " total_internal_allocated_gross, l2_total_group_tax_cash, l2_projected_group_margin, overall_score,"
            " created_at, payload_json FROM saved_planning_scenarios");
  }
  const std::filesystem::path home = fixture.h.home;

  testing_support::FakeChatServer peer;
  // Slow: the answer comes long after the child has gone.
  peer.set_default(testing_support::ScriptedReply::of(200, testing_support::chat_reply_body("答复"))
                       .after(std::chrono::seconds(30)));

  struct Case {
    const char* kind;
    bool needs_peer;
  } kinds[] = {{"load", false}, {"index", false}, {"archive-question", false}, {"model-call", true}};
  for (const Case& c : kinds) {
    for (const char* ending : {"return", "exit"}) {
      SCOPED_TRACE(::testing::Message() << c.kind << ", " << ending);
      const std::size_t asked_before = peer.request_count();
      std::vector<std::string> args{c.kind, ending};
      std::function<bool()> ready;
      if (c.needs_peer) {
        args.push_back(peer.base_url());
        ready = [&] { return peer.request_count() > asked_before; };
      }
      const Ended ended = run_child(args, home, ready);
      EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0) << "status " << ended.status << "\n"
                                                                             << ended.output;
      EXPECT_EQ(ended.output.find("Sanitizer"), std::string::npos) << ended.output;
      EXPECT_EQ(ended.output.find("runtime error"), std::string::npos) << ended.output;
      if (c.needs_peer) {
        EXPECT_GT(peer.request_count(), asked_before);
      }
    }
  }
}

}  // namespace
}  // namespace app
