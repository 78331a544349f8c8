/*
 * Covers the panic log, the diagnostic summary, the build constants and the CSV export path. A
 * panic ends its process, so those cases run in a forked child, and the parent then reads the log
 * that the child wrote under the temporary home they share. Formatting functions are called
 * directly and compared with exact text or a regular expression.
 */
#include "updater/panic.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "support/result_matchers.h"
#include "support/temp_home.h"
#include "updater/build_constants.h"
#include "updater_test_support.h"

namespace updater {
namespace {

using testing::MatchesRegex;
using testing_support::FailsContaining;
using testing_support::IsOk;

// Runs `body` in a forked child with the hook installed; returns the signal
// that ended it (0 when it exited).
template <class F>
int run_child(F body) {
  // The hook is installed in the child alone, so the test process keeps its own handling of
  // uncaught exceptions.
  pid_t pid = ::fork();
  if (pid == 0) {
    install_safe_panic_hook();
    // Out of gtest's reach: an exception leaving a noexcept frame is uncaught.
    [&]() noexcept { body(); }();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

class PanicLogTest : public ::testing::Test {
 protected:
  std::filesystem::path log() const { return home_.data_folder() / "logs" / "panic.log"; }
  testing_support::TempHome home_;
};

TEST_F(PanicLogTest, UncaughtPanicsAreLoggedOncePerPanic) {
  const std::string head = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] \[v2\.3\.0\+)" +
                           std::string(build_id()) + R"(\] \[PANIC\] panicked at )";
  // A thrown exception carries no source position, hence `<unknown>` in its entry, while `panic`
  // reports the file, line and column of its caller. A panic on a second thread ends the whole
  // process too.
  struct Case {
    const char* label;
    void (*body)();
    std::string entry;  // regex of the whole entry
  } cases[] = {
      {"panic()", [] { panic("金额为负"); }, head + R"(.*panic_test\.cpp:[0-9]+:[0-9]+:
金额为负
)"},
      {"exception", [] { throw std::runtime_error("bad state"); }, head + "<unknown>:\nbad state\n"},
      {"other thread", [] { std::thread([] { panic("job"); }).join(); }, head + R"(.*panic_test\.cpp:[0-9]+:[0-9]+:
job
)"},
  };
  for (const auto& c : cases) {
    // Starts each case without a log, so the text read back belongs to this case. It also makes
    // the hook create the missing folders itself.
    std::filesystem::remove_all(home_.data_folder());
    EXPECT_EQ(run_child(c.body), SIGABRT) << c.label;
    std::string text = updater_test::read_file(log());
    EXPECT_THAT(text, MatchesRegex(c.entry)) << c.label << ": " << text;
  }
  struct stat st;
  // Looks at the log left by the last case: only the owner may read or write it.
  ASSERT_EQ(::stat(log().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PanicLogTest, AppendsToAnExistingLog) {
  updater_test::write_file(log(), "earlier entry\n");
  append_panic_entry("panicked at a.cpp:1:2:\nsecond");
  std::string text = updater_test::read_file(log());
  // `rfind` with position 0 tests for a prefix. The new entry's `[` must directly follow the old
  // newline, so nothing was truncated or inserted.
  EXPECT_EQ(text.rfind("earlier entry\n[", 0), 0u);
  EXPECT_THAT(text, testing::EndsWith("[PANIC] panicked at a.cpp:1:2:\nsecond\n"));
}

TEST(PanicFormatTest, EntryAndDescription) {
  std::source_location here = std::source_location::current();
  // With an empty message the text ends at the column number; with one, a colon and a newline come
  // before it.
  EXPECT_EQ(panic_description("", here), "panicked at " + std::string(here.file_name()) + ":" +
                                             std::to_string(here.line()) + ":" + std::to_string(here.column()));
  EXPECT_THAT(panic_description("m", here), testing::EndsWith(":\nm"));
  EXPECT_THAT(format_panic_entry(std::chrono::system_clock::now(), "d"),
              MatchesRegex(R"(\[[-0-9]{10} [:0-9]{8}\] \[v2\.3\.0\+[^]]+\] \[PANIC\] d
)"));
}

TEST(DiagnosticsTest, SevenLinesWithTheRunningPath) {
  UpdaterContext c = updater_test::test_context("https://api.github.com", "/opt/qorv/qorv-desk-tax-planner");
  EXPECT_EQ(diagnostic_summary_text(c),
            "软件名称: Zorvik财税筹划客户端 V2\n版本号: v2.3.0\n构建标识: " + std::string(build_id()) +
                "\n构建日期: 2026-11-11\n目标架构: " + std::string(target_triple()) +
                "\nBundle ID: " + std::string(kBundleIdentifier) + "\n运行路径: /opt/qorv/qorv-desk-tax-planner");
  // A failing path lookup must still yield the last line, with `unknown` in place of the path.
  c.executable_path = []() -> common::Result<std::filesystem::path> { return common::fail("x"); };
  EXPECT_THAT(diagnostic_summary_text(c), testing::EndsWith("\n运行路径: unknown"));
  EXPECT_THAT(diagnostic_summary_text(), testing::StartsWith("软件名称: Zorvik财税筹划客户端 V2\n"));
  const std::string real = diagnostic_summary_text();
  // Six newlines make seven lines, since the last line has none.
  EXPECT_EQ(std::count(real.begin(), real.end(), '\n'), 6);
}

TEST(BuildConstantsTest, TargetAndRunningPath) {
  EXPECT_THAT(std::string(target_triple()), MatchesRegex("(x86_64|aarch64)-unknown-linux-gnu"));
  // The architecture is the part of the triple before the first hyphen, such as `x86_64` from
  // `x86_64-unknown-linux-gnu`.
  EXPECT_EQ(target_arch(), std::string(target_triple()).substr(0, std::string(target_triple()).find('-')));
  EXPECT_THAT(std::string(build_id()), MatchesRegex("[0-9a-f]{12}-dirty"));
  capture_running_executable_path();
  auto exe = running_executable_path();
  ASSERT_THAT(exe, IsOk());
  // Ties the test to its binary's name; renaming the test executable means changing this line.
  EXPECT_EQ(exe->filename(), "updater_test");
}

// Separators, quotes and control characters become `_`, while colons, spaces and Chinese text
// stay. C1 controls end at U+009F, so U+00A0, the bytes C2 A0, is kept. `..` gets a leading `_`,
// as it would otherwise name the parent folder.
TEST_F(PanicLogTest, ExportPathStaysInsideTheExportsFolder) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"a/b\\c.csv", "a_b_c.csv"},
      {"\"q\"'s.csv", "_q__s.csv"},
      {"时间: 12:00.csv", "时间: 12:00.csv"},
      {"tab\t\x7f.csv", "tab__.csv"},
      {"c1\xc2\x80\xc2\x9f.csv", "c1__.csv"},  // one "_" per C1 character
      {"nbsp\xc2\xa0.csv", "nbsp\xc2\xa0.csv"},
      {"latin\xe9\xc2.csv", "latin\xe9\xc2.csv"},  // bytes that are not UTF-8 are kept
      {"..", "_.."},
      {"", "_"},
  };
  for (const auto& c : cases) {
    auto p = pick_csv_export_path(c.name);
    ASSERT_THAT(p, IsOk()) << c.name;
    EXPECT_EQ(*p, home_.data_folder() / "exports" / c.file) << c.name;
  }
  // The explicit length of 7 carries the NUL into the call; a plain C string would end after `a`.
  auto with_nul = pick_csv_export_path(std::string_view("a\0b.csv", 7));
  ASSERT_THAT(with_nul, IsOk());
  EXPECT_EQ(with_nul->filename(), "a_b.csv");
  EXPECT_TRUE(std::filesystem::is_directory(home_.data_folder() / "exports"));

  std::filesystem::remove_all(home_.data_folder() / "exports");
  // A regular file with the folder's name makes creating the folder fail, and that has to be
  // reported as an error.
  updater_test::write_file(home_.data_folder() / "exports", "file in the way");
  EXPECT_THAT(pick_csv_export_path("x.csv"), FailsContaining("无法创建导出目录："));
}

}  // namespace
}  // namespace updater
