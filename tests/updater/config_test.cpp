/*
 * Pins the rules for the manifest address and for the settings file. One table runs
 * validate_manifest_url over accepted and refused addresses; the other tests work in a temporary
 * home, where they write raw text or save a config and then compare what load returns or what
 * bytes lie on disk. Loading never reports a failure but falls back to the defaults as a whole,
 * while saving validates, serialises and writes, and reports which step failed.
 */
#include "updater/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/result_matchers.h"
#include "support/temp_home.h"

namespace updater {
namespace {

using testing_support::FailsWith;
using testing_support::IsOk;

constexpr const char kHttpsOnly[] = "主通道更新清单必须使用 https:// 加密传输";
constexpr const char kNoHost[] = "URL 缺少有效主机域名";

TEST(ManifestUrlPolicyTest, AcceptsAndRefuses) {
  struct Case {
    const char* url;
    // Blanks around the address are dropped, but the case of scheme and host is kept.
    const char* accepted_as;  // null: refused with `error`
    const char* error;
  } cases[] = {
      {"  https://Updates.Example.COM/m.json  ", "https://Updates.Example.COM/m.json", nullptr},
      {"HTTPS://h/x", "HTTPS://h/x", nullptr},
      {"http://localhost/m.json", "http://localhost/m.json", nullptr},
      {"http://LOCALHOST:8080/m.json", "http://LOCALHOST:8080/m.json", nullptr},
      {"http://127.0.0.1:9/m.json", "http://127.0.0.1:9/m.json", nullptr},
      {"http://[::1]:8443/m.json", "http://[::1]:8443/m.json", nullptr},
      {"http://[::1]/m.json", "http://[::1]/m.json", nullptr},
      {"https://[2001:db8::1]/m.json", "https://[2001:db8::1]/m.json", nullptr},
      {"", nullptr, "更新清单 URL 不能为空，请填写自定义域名 HTTPS 清单地址"},
      {" \u3000 ", nullptr, "更新清单 URL 不能为空，请填写自定义域名 HTTPS 清单地址"},
      {"updates.example.com/m.json", nullptr, "URL 缺少协议头（需以 https:// 开头）"},
      {"https://:443/m.json", nullptr, kNoHost},
      {"https:///m.json", nullptr, kNoHost},
      {"http://example.com/m.json", nullptr, kHttpsOnly},
      {"http://127.0.0.2/m.json", nullptr, kHttpsOnly},
      {"ftp://example.com/m.json", nullptr, kHttpsOnly},
      {"file:///etc/passwd", nullptr, kNoHost},
      {"https://user:pw@example.com/m.json", nullptr, "更新清单 URL 不能包含用户名或密码"},
      {"http://evil.com@localhost/m.json", nullptr, "更新清单 URL 不能包含用户名或密码"},
      {"https://x.Workers.DEV/m.json", nullptr,
       "已拒绝裸默认域名 `x.Workers.DEV`（禁止 "
       "`.workers.dev`，在中国大陆网络环境下不可靠且缺乏独立域名锚点，请使用绑定的自定义域名）"},
      {"https://site.pages.dev", nullptr,
       "已拒绝裸默认域名 `site.pages.dev`（禁止 "
       "`.pages.dev`，在中国大陆网络环境下不可靠且缺乏独立域名锚点，请使用绑定的自定义域名）"},
      {"https://b.r2.dev:443/m.json", nullptr,
       "已拒绝裸默认域名 `b.r2.dev`（禁止 "
       "`.r2.dev`，在中国大陆网络环境下不可靠且缺乏独立域名锚点，请使用绑定的自定义域名）"},
  };
  for (const auto& c : cases) {
    auto r = validate_manifest_url(c.url);
    // The null pointer selects the branch, so a row must set exactly one of the two texts.
    if (c.accepted_as) {
      ASSERT_THAT(r, IsOk()) << c.url;
      EXPECT_EQ(*r, c.accepted_as);
    } else {
      EXPECT_THAT(r, FailsWith(c.error)) << c.url;
    }
  }
}

class UpdaterConfigFileTest : public ::testing::Test {
 protected:
  // Goes round save(), which would refuse or never produce most of these texts. The folder is
  // created first because ofstream does not create one. The temporary stream closes at the end of
  // the statement, so the text is complete before load() reads it.
  void write(const std::string& text) {
    std::filesystem::create_directories(UpdaterConfig::config_path().parent_path());
    std::ofstream(UpdaterConfig::config_path(), std::ios::binary) << text;
  }
  // Returns the raw bytes, so that layout and key order can be compared as well as values.
  std::string read() {
    std::ifstream in(UpdaterConfig::config_path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Gives each test a home without a settings file, which the test for the missing file relies on.
  testing_support::TempHome home_;
};

TEST_F(UpdaterConfigFileTest, LoadsAllKeysOrFallsBackToDefaultsWhole) {
  const std::string full =
      R"({"preferred_channel":"GitHubReleases","manifest_url":" https://u.example.com/m.json ","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":false})";
  // The blanks around the address are expected to survive loading; validation trims them without
  // changing the stored text.
  UpdaterConfig loaded_full{UpdateChannel::GitHubReleases, " https://u.example.com/m.json ", "acme", "desk", false};
  // An extra key is tolerated. A missing, repeated or wrongly typed key, an unknown channel name,
  // text after the object and invalid UTF-8 each reject the file.
  struct Case {
    std::string text;
    bool expect_full;  // else the defaults
  } cases[] = {
      {full, true},
      // clang-format off
      {R"({"extra":1,"preferred_channel":"GitHubReleases","manifest_url":" https://u.example.com/m.json ","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":false})", true},
      {R"({"preferred_channel":"GitHubReleases","manifest_url":"x","github_owner":"acme","github_repo":"desk"})", false},
      {R"({"preferred_channel":"GitHubReleases","preferred_channel":"GitHubReleases","manifest_url":"x","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":false})", false},
      {R"({"preferred_channel":"Gitee","manifest_url":"x","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":false})", false},
      {R"({"preferred_channel":"GitHubReleases","manifest_url":"x","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":"no"})", false},
      {R"({"preferred_channel":1,"manifest_url":"x","github_owner":"acme","github_repo":"desk","auto_fallback_to_github":false})", false},
      // clang-format on
      {full + " {}", false},
      {"[]", false},
      {"", false},
      {"{\"preferred_channel\":\"GitHubReleases\",\"manifest_url\":\"\xff\",\"github_owner\":\"\",\"github_repo\":\"\","
       "\"auto_fallback_to_github\":true}",
       false},
  };
  for (const auto& c : cases) {
    write(c.text);
    // The rejected rows mostly hold valid values too, such as owner "acme". Comparing with a fresh
    // UpdaterConfig shows that none of them is taken over.
    EXPECT_EQ(UpdaterConfig::load(), c.expect_full ? loaded_full : UpdaterConfig{}) << c.text;
  }
}

TEST_F(UpdaterConfigFileTest, MissingFileGivesDefaultsAndBlankManifestBecomesEmpty) {
  EXPECT_EQ(UpdaterConfig::load(), UpdaterConfig{});
  write(
      R"({"preferred_channel":"CloudflareManifest","manifest_url":" \t ","github_owner":" o ","github_repo":"r","auto_fallback_to_github":true})");
  UpdaterConfig c = UpdaterConfig::load();
  // Only a wholly blank address is changed on loading; it becomes empty and so reads as not set.
  EXPECT_EQ(c.manifest_url, "");
  EXPECT_EQ(c.github_owner, " o ");  // stored as typed
}

TEST_F(UpdaterConfigFileTest, SavesIndentedInOrderAndRoundTrips) {
  // The leading blank passes validation, which trims a copy for itself, and is still written as
  // typed.
  UpdaterConfig c{UpdateChannel::GitHubReleases, " https://u.example.com/m.json", "acme", "desk", false};
  ASSERT_THAT(c.save(), IsOk());
  // Two blanks of indentation, fixed key order and no newline at the end.
  EXPECT_EQ(read(),
            "{\n"
            "  \"preferred_channel\": \"GitHubReleases\",\n"
            "  \"manifest_url\": \" https://u.example.com/m.json\",\n"
            "  \"github_owner\": \"acme\",\n"
            "  \"github_repo\": \"desk\",\n"
            "  \"auto_fallback_to_github\": false\n"
            "}");
  EXPECT_EQ(UpdaterConfig::load(), c);
  // Written in place: a shorter second save leaves no tail of the first.
  UpdaterConfig shorter;
  ASSERT_THAT(shorter.save(), IsOk());
  EXPECT_EQ(UpdaterConfig::load(), shorter);
}

// The settings file was written 0644 while every other file of the data
// folder is 0600; an existing wider file kept its mode.
TEST_F(UpdaterConfigFileTest, SaveLeavesTheFileReadableByItsOwnerOnly) {
  // The mask 07777 includes the set-id and sticky bits, so a stray one would fail the comparison
  // with 0600 too.
  const auto mode = [] {
    struct stat st {};
    EXPECT_EQ(::stat(UpdaterConfig::config_path().c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  // A strict mask such as 077 would turn a 0644 create into 0600 and hide the difference.
  const mode_t old_mask = ::umask(0);  // the create mode alone decides
  ASSERT_THAT(UpdaterConfig{}.save(), IsOk());
  EXPECT_EQ(mode(), 0600u);
  ::umask(old_mask);

  // A create mode has no effect on a file that exists, so the save has to narrow the mode itself.
  ASSERT_EQ(::chmod(UpdaterConfig::config_path().c_str(), 0644), 0);
  ASSERT_THAT(UpdaterConfig{}.save(), IsOk());
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(UpdaterConfigFileTest, SaveChecksOnlyANonBlankManifestAndWritesNothingOnRefusal) {
  UpdaterConfig blank;
  blank.manifest_url = "   ";
  EXPECT_THAT(blank.save(), IsOk());

  // The blank save above has created the file. It is removed so that the last expectation speaks
  // for the refused save alone.
  std::filesystem::remove(UpdaterConfig::config_path());
  UpdaterConfig bad;
  bad.manifest_url = "ftp://example.com/m.json";
  EXPECT_THAT(bad.save(), FailsWith(kHttpsOnly));
  EXPECT_FALSE(std::filesystem::exists(UpdaterConfig::config_path()));
}

TEST_F(UpdaterConfigFileTest, SaveReportsSerialisationAndFolderFailures) {
  UpdaterConfig c;
  // The bytes 0xff and 0xfe never occur in UTF-8, so the value cannot be written as JSON.
  c.github_owner = "\xff\xfe";
  auto s = c.save();
  EXPECT_THAT(s, testing_support::FailsContaining("序列化更新配置失败："));

  // The data folder cannot be created under a regular file.
  std::filesystem::path library = home_.home() / "Library";
  // The settings folder lies below Library. With a regular file in its place, creating the folder
  // fails for root as well, which a read-only folder would not ensure.
  std::filesystem::remove_all(library);
  std::ofstream(library) << "x";
  EXPECT_THAT(UpdaterConfig{}.save(), testing_support::FailsContaining("无法创建更新配置目录："));
}

}  // namespace
}  // namespace updater
