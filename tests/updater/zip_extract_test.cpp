/*
 * Builds small ZIP archives, unpacks them with extract_zip() and checks both the result and what
 * is on disk. Success returns the names of the files written; a refusal must leave the target as
 * it was, even when the fault shows only while unpacking. The target is a subfolder of a temporary
 * folder, so a file that escapes one level up lands where a test can look for it. Links already in
 * the target get tests of their own, as they could lead a write outside.
 */
#include "updater/zip_extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/stub_tools.h"
#include "updater_test_support.h"

namespace updater {
namespace {

using updater_test::make_zip;
using updater_test::read_file;
using updater_test::ZipEntry;

// A `..` part is refused even where the path would stay inside, as in `a/..`. A leading `./` is
// accepted, but `./` alone is not, since it names no entry.
TEST(ZipEntryNameTest, RefusesEverythingThatCouldLeaveTheFolder) {
  struct Case {
    // Some literals are split because a hex escape takes every hex digit after it: `\x85` followed
    // directly by `b` would read as the single escape `\x85b`.
    const char* name;
    bool safe;
  } cases[] = {
      // clang-format off
      {"a.txt", true},     {"dir/a.txt", true}, {"./a", true},          {"dir/", true},
      {"名字/文件", true}, {"", false},         {"/etc/passwd", false}, {"../a", false},
      {"a/../../b", false}, {"a/..", false},    {"a\\b", false},        {"C:/x", false},
      {"c:x", false},      {"a\nb", false},     {"a\x7f", false},       {"./", false},
      // C1 in its UTF-8 form is control too; bytes of other code pages are not.
      {"a\xc2\x80", false}, {"a\xc2\x85" "b", false}, {"a\xc2\x9f", false}, {"a\xc2\xa0" "b", true},
      {"caf\xe9.txt", true}, {"a\xc2", true},
      // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
}

// Gives each test its own temporary folder with an empty target `out` in it. dir_ must stay
// declared before target_, because members are initialised in that order and target_ is built from
// dir_.
class ZipExtractTest : public ::testing::Test {
 protected:
  ZipExtractTest() : target_(std::filesystem::path(dir_.path()) / "out") { std::filesystem::create_directory(target_); }
  // Each call overwrites the same a.zip beside the target, so a path returned earlier then refers
  // to the newest archive.
  std::filesystem::path archive(const std::vector<ZipEntry>& entries) {
    std::filesystem::path p = std::filesystem::path(dir_.path()) / "a.zip";
    make_zip(p, entries);
    return p;
  }
  testing_support::TempFolder dir_;
  std::filesystem::path target_;
};

TEST_F(ZipExtractTest, UnpacksFilesFoldersAndModes) {
  // `d/e` has no entry of its own, so the extractor must create it as the parent of `run`.
  auto r = extract_zip(archive({{"top.txt", "hello"}, {"d/", ""}, {"d/e/run", "#!", 0100755}}), target_);
  ASSERT_TRUE(r.ok()) << r.error.description;
  // Only files are listed, in archive order; the folder entry `d/` is left out.
  EXPECT_EQ(*r.value, (std::vector<std::string>{"top.txt", "d/e/run"}));
  EXPECT_EQ(read_file(target_ / "top.txt"), "hello");
  struct stat st;
  ASSERT_EQ(::stat((target_ / "d/e/run").c_str(), &st), 0);
  // The mode 0100755 stored in the archive must reach the disk, or an unpacked program could not
  // be started.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

// The harmless ok.txt comes first in each archive, so an extractor that checked and wrote entry by
// entry would have left it behind. The octal modes mark the file type: 0120777 is a symbolic link,
// 0020644 a character device, 0010644 a FIFO.
TEST_F(ZipExtractTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"dot-dot", {{"ok.txt", "x"}, {"../escape.txt", "x"}}},
      {"absolute", {{"ok.txt", "x"}, {"/tmp/abs.txt", "x"}}},
      {"backslash", {{"ok.txt", "x"}, {"..\\escape.txt", "x"}}},
      {"drive", {{"ok.txt", "x"}, {"C:/escape.txt", "x"}}},
      {"symlink", {{"ok.txt", "x"}, {"link", "/etc/passwd", 0120777}}},
      {"device", {{"ok.txt", "x"}, {"dev", "", 0020644}}},
      {"fifo", {{"ok.txt", "x"}, {"fifo", "", 0010644}}},
      {"encrypted", {{"ok.txt", "x"}, {"secret.txt", "x", 0100644, "pw"}}},
  };
  for (const auto& c : cases) {
    auto r = extract_zip(archive(c.entries), target_);
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error.kind, UpdateError::Kind::kArchiveRejected) << c.label;
    EXPECT_FALSE(std::filesystem::exists(target_ / "ok.txt")) << c.label;
    // `../escape.txt` seen from `out` would end up here.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path()) / "escape.txt")) << c.label;
  }
}

// The cap applies to the sum: each entry has 600 bytes and fits alone, but 1200 exceeds 1000.
// Exactly 1000 bytes still pass, so the limit is inclusive.
TEST_F(ZipExtractTest, SizeCapCountsDeclaredAndActualBytes) {
  auto r = extract_zip(archive({{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}), target_, 1000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, UpdateError::Kind::kArchiveRejected);
  EXPECT_EQ(r.error.reason, "归档解压后总大小超过上限");
  EXPECT_TRUE(extract_zip(archive({{"a", std::string(1000, 'a')}}), target_, 1000).ok());
}

TEST_F(ZipExtractTest, LinksLeftInTheTargetAreNeverFollowed) {
  std::filesystem::path outside = std::filesystem::path(dir_.path()) / "outside";
  std::filesystem::create_directory(outside);
  updater_test::write_file(outside / "victim.txt", "original");
  // A link to a file: replaced by a fresh file, the victim keeps its bytes.
  std::filesystem::create_symlink(outside / "victim.txt", target_ / "file.txt");
  // Opening file.txt for writing would follow the link and overwrite the victim, so the link
  // itself has to be replaced.
  auto r = extract_zip(archive({{"file.txt", "new"}}), target_);
  ASSERT_TRUE(r.ok()) << r.error.description;
  EXPECT_EQ(read_file(outside / "victim.txt"), "original");
  EXPECT_FALSE(std::filesystem::is_symlink(target_ / "file.txt"));
  EXPECT_EQ(read_file(target_ / "file.txt"), "new");
  // A link to a folder: refused, nothing lands outside.
  std::filesystem::create_directory_symlink(outside, target_ / "sub");
  auto through = extract_zip(archive({{"sub/planted.txt", "x"}}), target_);
  EXPECT_FALSE(through.ok());
  EXPECT_FALSE(std::filesystem::exists(outside / "planted.txt"));
  // A hard link: the entry gets a new inode.
  ASSERT_EQ(::link((outside / "victim.txt").c_str(), (target_ / "hard.txt").c_str()), 0);
  // Both names share one inode, so truncating hard.txt in place would change victim.txt as well.
  ASSERT_TRUE(extract_zip(archive({{"hard.txt", "new"}}), target_).ok());
  EXPECT_EQ(read_file(outside / "victim.txt"), "original");
}

// Every path under `root` with its bytes ("/" for a folder), links unfollowed.
std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(entry.path(), root).string();
    // is_directory() looks through links, so the second test keeps a link to a folder from being
    // recorded as a folder.
    out[rel] = entry.is_directory() && !entry.is_symlink() ? "/" : read_file(entry.path());
  }
  return out;
}

TEST_F(ZipExtractTest, RefusedArchivesLeaveTheTargetAsItWas) {
  // Fault: a refused archive left the files written before the refusal in the target.
  updater_test::write_file(target_ / "earlier.txt", "kept");
  // Gives the row that unpacks a file named `taken` a folder to collide with.
  std::filesystem::create_directories(target_ / "taken");
  struct Case {
    const char* label;
    std::vector<ZipEntry> entries;
    std::string patched;  // entry whose headers lie
    // An unset value leaves that header field alone. big.bin claims 10 bytes but unpacks to
    // 1,048,576, while short.bin claims 100 and holds 3.
    std::optional<std::uint32_t> crc, size;
  } cases[] = {
      {"bad CRC", {{"ok.txt", "x"}, {"bad.txt", "payload"}}, "bad.txt", 0xdeadbeefu, std::nullopt},
      {"understated size", {{"ok.txt", "x"}, {"big.bin", std::string(1 << 20, 'a')}}, "big.bin", std::nullopt, 10u},
      {"overstated size", {{"ok.txt", "x"}, {"short.bin", "abc"}}, "short.bin", std::nullopt, 100u},
      {"file then folder of that name", {{"ok.txt", "x"}, {"a", "x"}, {"a/b", "y"}}, "", {}, {}},
      {"folder then file of that name", {{"ok.txt", "x"}, {"c/", ""}, {"c", "y"}}, "", {}, {}},
      {"file onto a folder of the target", {{"ok.txt", "x"}, {"taken", "y"}}, "", {}, {}},
      {"folder onto a file of the target", {{"ok.txt", "x"}, {"earlier.txt/in", "y"}}, "", {}, {}},
  };
  // Taken once before the loop, so leftovers of one case also fail the cases after it. It holds
  // two paths, `earlier.txt` and `taken`; the folder around it adds `out` and `a.zip`, which makes
  // the 4 expected by the last check.
  const auto before = tree_of(target_);
  for (const auto& c : cases) {
    std::filesystem::path zip = archive(c.entries);
    // Patched only after the archive is complete, because libzip writes the true CRC and size when
    // it closes the file. The next case builds a.zip anew, so no patch carries over.
    if (!c.patched.empty()) updater_test::patch_zip_entry(zip, c.patched, c.crc, c.size);
    auto r = extract_zip(zip, target_);
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error.kind, UpdateError::Kind::kArchiveRejected) << c.label << ": " << r.error.description;
    EXPECT_EQ(tree_of(target_), before) << c.label;
    // Nothing of the work folder beside the target stays either.
    EXPECT_EQ(tree_of(dir_.path()).size(), before.size() + 2) << c.label;
  }
}

// A file that is no archive at all is reported with the same kind as a refused one.
TEST_F(ZipExtractTest, NotAZipArchive) {
  std::filesystem::path p = std::filesystem::path(dir_.path()) / "fake.zip";
  updater_test::write_file(p, "not a zip");
  auto r = extract_zip(p, target_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.kind, UpdateError::Kind::kArchiveRejected);
}

}  // namespace
}  // namespace updater
