/*
 * Runs real child processes through posix_process_runner() and checks the ProcessOutcome that
 * comes back: exit code, both captured streams and the flags for starting, timing out and
 * truncation. Tests of shell scripts mostly go through sh(), while those that need other limits or
 * a bare argv fill a ProcessSpec themselves. Where a child would sleep for 30 s or loop forever,
 * most tests also require the run to be over within 5 s, so a runner that waits for the child
 * fails. The last test shares one ProcessGroupRegistry between two runs.
 */
#include "common/process.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace common {
namespace {

using namespace std::chrono_literals;

ProcessOutcome sh(const std::string& script, std::optional<std::chrono::milliseconds> timeout = 10s) {
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  spec.timeout = timeout;
  return posix_process_runner()->run(spec);
}

TEST(PosixProcessRunner, CapturesBothStreamsAndTheExitCode) {
  struct Case {
    std::string script;
    int exit_code;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"printf out; printf err >&2", 0, "out", "err"},
      {"printf 'a b'; exit 3", 3, "a b", ""},
      {"cat; printf done", 0, "done", ""},  // stdin is /dev/null: cat ends at once
  };
  for (const auto& c : cases) {
    const auto out = sh(c.script);
    EXPECT_TRUE(out.started) << c.script;
    EXPECT_FALSE(out.timed_out) << c.script;
    EXPECT_EQ(out.exit_code, c.exit_code) << c.script;
    EXPECT_EQ(out.stdout_text, c.out) << c.script;
    EXPECT_EQ(out.stderr_text, c.err) << c.script;
    // The "exit 3" row started and stayed within its time, yet must not count as a success.
    EXPECT_EQ(out.succeeded(), c.exit_code == 0) << c.script;
  }
}

TEST(PosixProcessRunner, ArgumentsReachTheChildUnchangedWithoutAShell) {
  ProcessSpec spec;
  // A shell would expand $HOME, run b and x, and split at the semicolon. echo joins its arguments
  // with single spaces, so one line shows them all.
  spec.argv = {"/bin/echo", "$HOME", "a;b", "`x`", "two words"};
  const auto out = posix_process_runner()->run(spec);
  EXPECT_EQ(out.stdout_text, "$HOME a;b `x` two words\n");
}

TEST(PosixProcessRunner, ProgramThatCannotStartIsNotStarted) {
  // A missing absolute path, a bare name that the search must not find, and an empty argv.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"/nonexistent/tool", "x"}, {"no-such-program-qorv"}, {}}) {
    ProcessSpec spec;
    spec.argv = argv;
    const auto out = posix_process_runner()->run(spec);
    EXPECT_FALSE(out.started);
    EXPECT_FALSE(out.succeeded());
    EXPECT_EQ(out.exit_code, -1);
  }
}

TEST(PosixProcessRunner, BareNameIsLookedUpOnThePathAndWorkingDirectoryApplies) {
  ProcessSpec spec;
  spec.argv = {"pwd"};
  spec.working_directory = "/tmp";
  const auto out = posix_process_runner()->run(spec);
  ASSERT_TRUE(out.succeeded());
  EXPECT_EQ(out.stdout_text, "/tmp\n");
}

TEST(PosixProcessRunner, TimeOutKillsTheChildAndWhatItStarted) {
  const auto started = std::chrono::steady_clock::now();
  // The background sleep keeps the pipe open; only a group kill ends it.
  const auto out = sh("sleep 30 & sleep 30", 300ms);
  EXPECT_TRUE(out.started);
  EXPECT_TRUE(out.timed_out);
  EXPECT_FALSE(out.succeeded());
  EXPECT_EQ(out.exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(PosixProcessRunner, ChildThatNeverStopsWritingIsStillTimedOut) {
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "while :; do echo spam; done"};
  spec.timeout = 300ms;
  // The cap is reached almost at once, and output keeps coming. A runner that looked at the clock
  // just when the pipe is idle would not return.
  spec.max_output_bytes = 4096;
  const auto started = std::chrono::steady_clock::now();
  const auto out = posix_process_runner()->run(spec);
  EXPECT_TRUE(out.timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(PosixProcessRunner, ChildThatClosesItsPipesIsStillTimedOut) {
  // exec points the shell's own streams elsewhere, so both pipes end while the shell lives on. End
  // of output must not be taken for the end of the child.
  const auto out = sh("exec >/dev/null 2>&1; sleep 30", 300ms);
  EXPECT_TRUE(out.timed_out);
}

TEST(PosixProcessRunner, LargeOutputOnBothStreamsDoesNotStall) {
  // Reading stdout to its end before touching stderr would deadlock here: the child blocks on a
  // full stderr pipe while its stdout is still open.
  const auto out = sh("head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2");
  ASSERT_TRUE(out.succeeded());
  EXPECT_EQ(out.stdout_text.size(), 1000000u);
  EXPECT_EQ(out.stderr_text.size(), 1000000u);
  EXPECT_FALSE(out.output_truncated);
}

TEST(PosixProcessRunner, OutputOverTheCapIsDroppedButDrained) {
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", "head -c 300000 /dev/zero"};
  spec.max_output_bytes = 1000;
  spec.timeout = 10s;
  const auto out = posix_process_runner()->run(spec);
  EXPECT_TRUE(out.succeeded());
  EXPECT_EQ(out.stdout_text.size(), 1000u);
  EXPECT_TRUE(out.output_truncated);
}

TEST(ProcessGroupRegistry, EndsRunningChildrenAndEveryLaterOne) {
  auto registry = std::make_shared<ProcessGroupRegistry>();
  auto long_child = [&] {
    ProcessSpec spec;
    // The background sleep shows that the whole group goes.
    spec.argv = {"/bin/sh", "-c", "sleep 30 & sleep 30"};
    spec.registry = registry;
    return posix_process_runner()->run(spec);
  };
  const auto started = std::chrono::steady_clock::now();
  std::optional<ProcessOutcome> running;
  std::thread runner([&] { running = long_child(); });
  // Gives the child time to start; an earlier end_all() could leave nothing running to end.
  std::this_thread::sleep_for(300ms);
  registry->end_all();
  // The join makes the write to running visible here, as no lock guards it.
  runner.join();
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(running->started);
  EXPECT_FALSE(running->succeeded());
  const auto later = long_child();
  EXPECT_FALSE(later.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace common
