/*
 * Checks the file helpers against a real temporary folder: the text for an errno, syncing a path,
 * and replacing a file as a whole. The replace test is a table in which each row prepares a
 * folder, runs one replacement, and then compares the failure, the names left in the folder and
 * the content of the target. Looking at the folder afterwards is what shows that no temporary file
 * remains and that a failed replacement left the old target alone.
 */
#include "common/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace common {
namespace {

namespace fs = std::filesystem;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::TempFolder;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so for a link it gives the link's own mode. The mask drops the file type and keeps
// the permission and special bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A folder is listed in no particular order, so the names are sorted to be comparable with the
  // tables below.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ErrnoTextTest, IsTheSystemsTextOfTheValue) {
  // clang-format off
  const struct {
    // Includes two values that are no real errors: 0 has a text of its own, and an unknown number
    // is named in the text.
    int error;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {EEXIST, "File exists"},
      {ELOOP, "Too many levels of symbolic links"},
      {-1, "Unknown error -1"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(errno_text(c.error), c.text) << c.error;
}

TEST(SyncPathTest, SyncsFilesAndFoldersAndReportsTheSystemsText) {
  TempFolder dir;
  const std::string file = dir.write("data", "x");
  const struct {
    std::string path;
    int flags;
    const char* failure;  // nullptr: succeeds
  } cases[] = {
      {file, O_RDONLY, nullptr},
      {dir.path().string(), O_RDONLY | O_DIRECTORY, nullptr},
      {dir.file("missing"), O_RDONLY, "No such file or directory"},
      {file, O_RDONLY | O_DIRECTORY, "Not a directory"},
  };
  for (const auto& c : cases) {
    if (c.failure == nullptr) {
      EXPECT_THAT(sync_path(c.path, c.flags), IsOk()) << c.path;
    } else {
      EXPECT_THAT(sync_path(c.path, c.flags), FailsWith(c.failure)) << c.path;
    }
  }
}

// Every case writes "new" over "target" in a fresh folder. The fixed
// temporary name goes through a folder descriptor, the unique one through
// whole paths: the two ways the callers use it.
TEST(ReplaceFileTest, ReplacesWholeOrFailsLeavingTheTargetAndNoTemporary) {
  // One row of the table. An empty failure means the replacement must succeed. regular_target_only
  // is passed on only with the fixed temporary name; rows with a unique temporary run with the
  // default options.
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> setup;
    bool unique_temporary;
    bool regular_target_only;
    std::optional<ReplaceFailure> failure;
    std::vector<std::string> names_after;
    const char* target_after;  // the target's content, nullptr where it is no regular file
  };
  const auto old_target = [](const TempFolder& d) {
    // Longer than "new", so writing over it in place would leave a tail behind. The mode 0644 is
    // wider than the 0600 expected afterwards, which shows that the old mode is not carried over.
    d.write("target", "old content that is longer");
    ::chmod(d.file("target").c_str(), 0644);
  };
  // clang-format off
  const Case cases[] = {
      {"a new target", [](const TempFolder&) {}, false, true, std::nullopt, {"target"}, "new"},
      {"a new target, unique temporary", [](const TempFolder&) {}, true, false, std::nullopt, {"target"}, "new"},
      {"an existing wider file", old_target, false, true, std::nullopt, {"target"}, "new"},
      {"an existing file, unique temporary", old_target, true, false, std::nullopt, {"target"}, "new"},
      {"the temporary name taken by a file",
       [&](const TempFolder& d) {
         old_target(d);
         // A temporary name already in use must fail with EEXIST, and the file found there must
         // remain, since it belongs to someone else.
         d.write("target.writing", "someone else's");
       },
       false, true, ReplaceFailure{ReplaceStep::kCreateTemporary, EEXIST}, {"target", "target.writing"},
       "old content that is longer"},
      {"the temporary name taken by a link",
       [&](const TempFolder& d) {
         old_target(d);
         // If the temporary were opened through the link, "new" would end up in this file; the
         // check for "intact" at the end would notice.
         d.write("victim", "intact");
         fs::create_symlink(d.file("victim"), d.file("target.writing"));
       },
       false, true, ReplaceFailure{ReplaceStep::kCreateTemporary, EEXIST}, {"target", "target.writing", "victim"},
       "old content that is longer"},
      {"a link at the target, regular only",
       [](const TempFolder& d) {
         d.write("victim", "intact");
         fs::create_symlink(d.file("victim"), d.file("target"));
       },
       false, true, ReplaceFailure{ReplaceStep::kTargetNotRegular, 0}, {"target", "victim"}, nullptr},
      {"a folder at the target, regular only", [](const TempFolder& d) { fs::create_directory(d.file("target")); },
       false, true, ReplaceFailure{ReplaceStep::kTargetNotRegular, 0}, {"target"}, nullptr},
      {"a folder at the target, unique temporary", [](const TempFolder& d) { fs::create_directory(d.file("target")); },
       true, false, ReplaceFailure{ReplaceStep::kRename, EISDIR}, {"target"}, nullptr},
      // The link itself is replaced; what it pointed at stays as it was.
      {"a link at the target, unique temporary",
       [](const TempFolder& d) {
         d.write("victim", "intact");
         fs::create_symlink(d.file("victim"), d.file("target"));
       },
       true, false, std::nullopt, {"target", "victim"}, "new"},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempFolder dir;
    c.setup(dir);
    std::optional<ReplaceFailure> failed;
    if (c.unique_temporary) {
      failed = replace_file(dir.file("target"), "new");
    } else {
      const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(folder, 0);
      // Both names are relative and are resolved against the folder descriptor, so the descriptor
      // must stay open until replace_file returns.
      ReplaceOptions options;
      options.folder = folder;
      options.temporary = "target.writing";
      options.regular_target_only = c.regular_target_only;
      failed = replace_file("target", "new", options);
      ::close(folder);
    }
    EXPECT_EQ(failed, c.failure) << c.what;
    // The complete list is compared, so a leftover temporary fails the row even if its name is not
    // known.
    EXPECT_EQ(names_in(dir.path()), c.names_after) << c.what;
    if (c.target_after != nullptr) {
      // symlink_status does not follow links, so a link that leads to a regular file would not
      // pass as a replaced target.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("target")))) << c.what;
      EXPECT_EQ(read_file(dir.file("target")), c.target_after) << c.what;
    }
    if (!c.failure) {
      // Checked only after success, since a failed replacement leaves the old file with its 0644.
      EXPECT_EQ(mode_of(dir.file("target")), 0600u) << c.what;
    }
    // Only the rows with a link create this file. It must keep its content whether the replacement
    // succeeds or fails.
    if (fs::exists(dir.file("victim"))) {
      EXPECT_EQ(read_file(dir.file("victim")), "intact") << c.what;
    }
  }
}

TEST(ReplaceFileTest, MissingFolderFailsBeforeAnythingIsWritten) {
  TempFolder dir;
  // The temporary goes into the target's folder, so a missing folder already shows at the first
  // step, as ENOENT, and the folder is not created on the way.
  EXPECT_EQ(replace_file(dir.file("absent/target"), "new"), (ReplaceFailure{ReplaceStep::kCreateTemporary, ENOENT}));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace common
