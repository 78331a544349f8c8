/*
 * Checks that a saved theme survives the round trip through its JSON file, and that content or
 * file kinds the reader refuses give Auto. The read and save tests work on real files in temporary
 * folders, because links, directories, a FIFO and permission bits matter as much as the text. The
 * golden tests fix the stored bytes and the parser's messages; the last one calls the parser
 * directly, since read_theme reports a failure just as Auto.
 */
#include "local_access/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/json_reader.h"
#include "files.h"
#include "local_access/atomic_write.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace local_access {
namespace {

using local_access_test::mode_of;
using local_access_test::read_file;
using local_access_test::write_file;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::TempFolder;

namespace fs = std::filesystem;

TEST(ReadThemeTest, FileContentsGiveTheme) {
  struct Case {
    const char* content;
    ThemeChoice expected;
  };
  // Version 257 is here because cut down to eight bits it would be 1 and the file would read as
  // Dark; it has to be refused instead. Key order, spacing, unknown keys and the array form are
  // accepted, while a repeated key or text after the value is not.
  const Case cases[] = {
      {R"({"version":1,"theme":"dark"})", ThemeChoice::Dark},
      {R"({"version":1,"theme":"light","extra":true})", ThemeChoice::Light},
      {" \n{ \"theme\" : \"dark\", \"version\" : 1 }\n ", ThemeChoice::Dark},
      {R"([1,"light"])", ThemeChoice::Light},
      {R"({"version":2,"theme":"dark"})", ThemeChoice::Auto},
      {R"({"theme":"dark"})", ThemeChoice::Auto},
      {R"({"version":1,"theme":"Dark"})", ThemeChoice::Auto},
      {R"({"version":257,"theme":"dark"})", ThemeChoice::Auto},
      {R"({"version":"1","theme":"dark"})", ThemeChoice::Auto},
      {R"({"version":1,"theme":"dark"} x)", ThemeChoice::Auto},
      {R"({"version":1,"theme":"dark","theme":"light"})", ThemeChoice::Auto},
      {R"({"version":1,"theme":"da)", ThemeChoice::Auto},
      {"", ThemeChoice::Auto},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no earlier file can supply the answer.
    TempFolder dir;
    write_file(dir.path() / kPreferencesFileName, c.content);
    EXPECT_EQ(read_theme(dir.path()), c.expected) << c.content;
  }
}

TEST(ReadThemeTest, OnlySmallRegularFilesAreRead) {
  TempFolder dir;
  // One path plays each part in turn: missing, link, oversized file, directory, FIFO. Whatever
  // stands there is removed before the next stage.
  const fs::path file = dir.path() / kPreferencesFileName;
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);  // missing

  // Links are followed to a regular file.
  write_file(dir.path() / "real.json", R"({"version":1,"theme":"dark"})");
  fs::create_symlink(dir.path() / "real.json", file);
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Dark);
  // Removes the link itself; real.json stays.
  fs::remove(file);

  // Valid JSON padded past 4 KiB.
  write_file(file, R"({"version":1,"theme":"dark"})" + std::string(5000, ' '));
  // 28 bytes of JSON and 5000 spaces make 5028. Trailing white space alone is accepted, so it is
  // the size that gives Auto here.
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
  fs::remove(file);

  fs::create_directory(file);
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
  fs::remove(file);

  // A FIFO would block a plain read forever.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // The FIFO has no writer, so a reader that waits for one hangs the test instead of failing it.
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
}

TEST(SaveThemeTest, WritesCompactFileReadableByOwnerOnly) {
  TempFolder dir;
  // Neither folder exists yet, so the save has to create both levels.
  const fs::path data = dir.path() / "not" / "yet";
  ASSERT_THAT(save_theme(data, ThemeChoice::Dark), IsOk());

  const fs::path file = data / kPreferencesFileName;
  EXPECT_EQ(read_file(file), R"({"version":1,"theme":"dark"})");
  EXPECT_EQ(mode_of(file), 0600u);
  // No working file may stay beside the saved one after a success.
  EXPECT_FALSE(fs::exists(sibling_with_pid(file, "writing-")));
}

TEST(SaveThemeTest, EveryChoiceReadsBack) {
  TempFolder dir;
  // Each save replaces the one before in the same folder. Auto stands between the others so that a
  // stale Light would be noticed.
  for (ThemeChoice theme : {ThemeChoice::Light, ThemeChoice::Auto, ThemeChoice::Dark}) {
    ASSERT_THAT(save_theme(dir.path(), theme), IsOk());
    EXPECT_EQ(read_theme(dir.path()), theme) << theme_json_name(theme);
  }
}

// The saved bytes and how stored files read, byte for byte: a change of key
// order, spacing or of the names would reset every user's choice.
TEST(PreferencesGoldenTest, SavedBytesForEveryChoice) {
  struct Case {
    ThemeChoice theme;
    const char* bytes;
    ThemeChoice reads_as;
  };
  const Case cases[] = {
      {ThemeChoice::Auto, R"({"version":1,"theme":"auto"})", ThemeChoice::Auto},
      {ThemeChoice::Light, R"({"version":1,"theme":"light"})", ThemeChoice::Light},
      {ThemeChoice::Dark, R"({"version":1,"theme":"dark"})", ThemeChoice::Dark},
      // A value outside the list has no name and reads back as Auto.
      {static_cast<ThemeChoice>(3), R"({"version":1,"theme":""})", ThemeChoice::Auto},
  };
  // The folder is shared on purpose: dark is one byte shorter than light, so a leftover tail of
  // the longer file would show in the bytes.
  TempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_THAT(save_theme(dir.path(), c.theme), IsOk());
    EXPECT_EQ(read_file(dir.path() / kPreferencesFileName), c.bytes);
    EXPECT_EQ(read_theme(dir.path()), c.reads_as);
  }
}

TEST(PreferencesGoldenTest, StoredTextsRead) {
  struct Case {
    const char* text;
    const char* failure;  // nullptr: reads as version and theme
    unsigned version = 0;
    ThemeChoice theme = ThemeChoice::Auto;
  };
  // Version 255 is the largest that parses and 256 the first refused. The parser takes 0 and 255
  // as they are; turning versions other than 1 into Auto is left to read_theme. Columns count from
  // 1 and name the last character read: in {"version":256 the final digit is the 14th.
  const Case cases[] = {
      {R"({"version":1,"theme":"auto"})", nullptr, 1, ThemeChoice::Auto},
      {R"({"theme":"light","version":255})", nullptr, 255, ThemeChoice::Light},
      {R"({"version":0,"theme":"dark","extra":[1,{}]})", nullptr, 0, ThemeChoice::Dark},
      {R"([1,"dark"])", nullptr, 1, ThemeChoice::Dark},
      {R"({"version":256,"theme":"dark"})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
      {R"({"version":-1,"theme":"dark"})", "invalid value: integer `-1`, expected u8 at line 1 column 13"},
      {R"({"version":1.0,"theme":"dark"})", "invalid type: floating point `1.0`, expected u8 at line 1 column 14"},
      {R"({"version":1})", "missing field `theme` at line 1 column 13"},
      {R"({"theme":"dark"})", "missing field `version` at line 1 column 16"},
      {R"({"version":1,"theme":null})", "expected value at line 1 column 25"},
      {R"({"version":1,"theme":"Dark"})",
       "unknown variant `Dark`, expected one of `auto`, `light`, `dark` at line 1 column 27"},
      {R"({"version":1,"version":1,"theme":"dark"})", "duplicate field `version` at line 1 column 22"},
      {R"([1])", "invalid length 1, expected struct UserPreferences with 2 elements at line 1 column 3"},
      {R"([1,"dark",0])", "invalid length 3, expected fewer elements in array at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = common::json::read_text<UserPreferences>(c.text);
    if (c.failure == nullptr) {
      // Stops here on a failure, because the next lines reach into the value.
      ASSERT_THAT(read, IsOk());
      EXPECT_EQ(read->version, c.version);
      EXPECT_EQ(read->theme, c.theme);
    } else {
      EXPECT_THAT(read, FailsWith(c.failure));
    }
  }
}

}  // namespace
}  // namespace local_access
