#include "local_access/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "local_access/atomic_write.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace local_access {
namespace {

using local_access_test::mode_of;
using local_access_test::read_file;
using local_access_test::write_file;
using testing_support::IsOk;
using testing_support::TempFolder;

namespace fs = std::filesystem;

TEST(ReadThemeTest, FileContentsGiveTheme) {
  struct Case {
    const char* content;
    ThemeChoice expected;
  };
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
    TempFolder dir;
    write_file(dir.path() / kPreferencesFileName, c.content);
    EXPECT_EQ(read_theme(dir.path()), c.expected) << c.content;
  }
}

TEST(ReadThemeTest, OnlySmallRegularFilesAreRead) {
  TempFolder dir;
  const fs::path file = dir.path() / kPreferencesFileName;
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);  // missing

  // Links are followed to a regular file.
  write_file(dir.path() / "real.json", R"({"version":1,"theme":"dark"})");
  fs::create_symlink(dir.path() / "real.json", file);
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Dark);
  fs::remove(file);

  // Valid JSON padded past 4 KiB.
  write_file(file, R"({"version":1,"theme":"dark"})" + std::string(5000, ' '));
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
  fs::remove(file);

  fs::create_directory(file);
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
  fs::remove(file);

  // A FIFO would block a plain read forever.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(read_theme(dir.path()), ThemeChoice::Auto);
}

TEST(SaveThemeTest, WritesCompactFileReadableByOwnerOnly) {
  TempFolder dir;
  const fs::path data = dir.path() / "not" / "yet";
  ASSERT_THAT(save_theme(data, ThemeChoice::Dark), IsOk());

  const fs::path file = data / kPreferencesFileName;
  EXPECT_EQ(read_file(file), R"({"version":1,"theme":"dark"})");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(sibling_with_pid(file, "writing-")));
}

TEST(SaveThemeTest, EveryChoiceReadsBack) {
  TempFolder dir;
  for (ThemeChoice theme : {ThemeChoice::Light, ThemeChoice::Auto, ThemeChoice::Dark}) {
    ASSERT_THAT(save_theme(dir.path(), theme), IsOk());
    EXPECT_EQ(read_theme(dir.path()), theme) << theme_json_name(theme);
  }
}

}  // namespace
}  // namespace local_access
