/*
 * Exercises atomic_write on real files: what a successful write leaves behind, and which paths it
 * refuses. The write goes through a temporary sibling whose name holds the process id, so the
 * tests can work out that name with sibling_with_pid, occupy it beforehand or check that it is
 * gone. After a refusal they also look at the files around the target, since an error alone would
 * not show that nothing was changed.
 */
#include "local_access/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace local_access {
namespace {

using local_access_test::mode_of;
using local_access_test::read_file;
using local_access_test::write_file;
using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::TempFolder;

namespace fs = std::filesystem;

std::string pid() { return std::to_string(::getpid()); }

TEST(AtomicWriteTest, TemporaryNameReplacesTheLastExtension) {
  struct Case {
    fs::path target;
    fs::path temporary;
  };
  // Just the last extension gives way, so archive.tar.gz keeps its .tar, and a name without an
  // extension has the suffix appended.
  const Case cases[] = {
      {"/d/ui_preferences.json", "/d/ui_preferences.writing-" + pid()},
      {"/d/archive.tar.gz", "/d/archive.tar.writing-" + pid()},
      {"/d/noext", "/d/noext.writing-" + pid()},
  };
  for (const auto& c : cases) EXPECT_EQ(sibling_with_pid(c.target, "writing-"), c.temporary) << c.target;
}

TEST(AtomicWriteTest, ReplacesTargetWithOwnerOnlyFileAndLeavesNoTemporary) {
  TempFolder dir;
  const fs::path target = dir.path() / "prefs.json";
  // The old text is longer than the new one, so a write in place without truncation would leave a
  // tail. Mode 0644 shows that the result does not inherit the old permissions.
  write_file(target, "old content that is longer", 0644);

  ASSERT_THAT(atomic_write(target, "new"), IsOk());

  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(sibling_with_pid(target, "writing-")));
}

TEST(AtomicWriteTest, CreatesMissingFolders) {
  TempFolder dir;
  const fs::path target = dir.path() / "a" / "b" / "prefs.json";
  ASSERT_THAT(atomic_write(target, "x"), IsOk());
  EXPECT_EQ(read_file(target), "x");
}

TEST(AtomicWriteTest, RefusesPathWithoutParent) {
  // A bare file name has an empty parent path.
  EXPECT_THAT(atomic_write("prefs.json", "x"), FailsWith("认证路径缺失父目录"));
}

TEST(AtomicWriteTest, FolderThatCannotBeCreatedIsReported) {
  TempFolder dir;
  write_file(dir.path() / "plain", "file, not a folder");
  EXPECT_THAT(atomic_write(dir.path() / "plain" / "sub" / "prefs.json", "x"),
              FailsContaining("创建本机设置目录失败："));
}

TEST(AtomicWriteTest, RefusesSymlinkedFolderAndWritesNothing) {
  TempFolder dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");

  EXPECT_THAT(atomic_write(dir.path() / "link" / "prefs.json", "x"), FailsWith("本机设置目录不能是符号链接"));
  // An empty real folder shows that neither the target nor a temporary file was written through
  // the link.
  EXPECT_TRUE(fs::is_empty(dir.path() / "real"));
}

TEST(AtomicWriteTest, RefusesTargetThatIsNotRegularFile) {
  TempFolder dir;
  write_file(dir.path() / "elsewhere", "keep");
  fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link.json");
  fs::create_directory(dir.path() / "folder.json");

  for (const char* name : {"link.json", "folder.json"}) {
    const fs::path target = dir.path() / name;
    EXPECT_THAT(atomic_write(target, "x"), FailsWith("目标文件不是普通文件，已拒绝覆盖")) << name;
    // symlink_status does not follow links, so even a dangling link left under the temporary name
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(sibling_with_pid(target, "writing-")))) << name;
  }
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(read_file(dir.path() / "elsewhere"), "keep");
}

TEST(AtomicWriteTest, ExistingTemporaryFileFailsAndStays) {
  TempFolder dir;
  const fs::path target = dir.path() / "prefs.json";
  // The test runs in the same process as the write, so this is exactly the name atomic_write will
  // try to create.
  const fs::path temporary = sibling_with_pid(target, "writing-");
  write_file(target, "old");
  write_file(temporary, "someone else's");

  EXPECT_THAT(atomic_write(target, "new"), FailsContaining("无法创建安全临时文件："));
  EXPECT_EQ(read_file(temporary), "someone else's");
  EXPECT_EQ(read_file(target), "old");
}

TEST(AtomicWriteTest, TemporaryNameTakenBySymlinkIsNotFollowed) {
  TempFolder dir;
  const fs::path target = dir.path() / "prefs.json";
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "intact");
  fs::create_symlink(victim, sibling_with_pid(target, "writing-"));

  EXPECT_THAT(atomic_write(target, "new"), FailsContaining("无法创建安全临时文件："));
  // Opening the temporary name through the link would have truncated or overwritten this file.
  EXPECT_EQ(read_file(victim), "intact");
}

}  // namespace
}  // namespace local_access
