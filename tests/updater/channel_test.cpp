/*
 * Runs check_for_updates against a scripted local HTTP server and pins what comes back: the
 * release chosen, its notes and asset, the channel that answered, the failure text and the
 * requests the server saw. A test scripts its routes, builds a config, runs the check with the
 * fixture's context and then reads the recorded requests. Server, credential store and context are
 * shared within one test, so routes must be in place before the check that needs them, and
 * recorded requests add up from one check to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_release_server.h"
#include "support/memory_credential_store.h"
#include "support/result_matchers.h"
#include "updater/check.h"
#include "updater/release_source.h"
#include "updater_test_support.h"

namespace updater {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing_support::FailsWith;
using testing_support::FakeReleaseServer;
using testing_support::IsOk;
using testing_support::ScriptedReply;

// Expected where the chosen version has no notes at all. The comparison is by exact text, so a
// change of wording in the updater has to be repeated here.
constexpr const char kDefaultNotes[] = "包含跨平台稳定性加固、全域智能问数工作台与双通道更新支持。";
// Request target for owner acme and repo desk. It serves both to script the reply and to prove
// that GitHub was or was not asked.
constexpr const char kLatest[] = "/repos/acme/desk/releases/latest";

// Reply of GitHub's latest-release request. body_json is pasted in as raw JSON, so a text must
// bring its own quotes, and the default null means a release without notes. The digest has the 64
// hex digits of a SHA-256 value but matches no real file; a check only passes it on.
std::string github_release(const std::string& tag, const std::string& body_json = "null") {
  return R"({"tag_name":")" + tag + R"(","created_at":"2026-12-01T00:00:00Z","body":)" + body_json +
         R"(,"assets":[{"name":"desk-x86_64-unknown-linux-gnu.zip","url":"https://api.github.com/assets/1","digest":"sha256:)" +
         std::string(64, 'a') + R"("}]})";
}

class ChannelTest : public ::testing::Test {
 protected:
  // The executable path does not exist, and checks succeed all the same: looking for an update
  // does not need the installed program.
  ChannelTest()
      : store_(std::make_shared<testing_support::MemoryCredentialStore>()),
        context_(updater_test::test_context(server_.url(), "/nonexistent/qorv", store_)) {}

  // The server's plain http address passes the manifest rule because it is a loopback address.
  // Owner and repo are left alone, so a test that wants a GitHub fallback must fill them in
  // itself.
  UpdaterConfig manifest_config(const std::string& target = "/m.json") {
    UpdaterConfig c;
    c.manifest_url = server_.url(target);
    return c;
  }

  // Must stay declared before context_: members are initialised in this order, and the context is
  // built from the server's address and the store.
  FakeReleaseServer server_;
  std::shared_ptr<testing_support::MemoryCredentialStore> store_;
  UpdaterContext context_;
};

TEST_F(ChannelTest, ManifestChannelReportsNewestReleaseWithNotes) {
  // The newest release comes second, and so does the Linux asset within it. Taking simply the
  // first release or the first asset would therefore show up in the expectations below.
  server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[
      {"version":"2.3.0","notes":"old"},
      {"version":"2.4.0","date":"2026-12-01","notes":"  新版说明  ","assets":[
        {"name":"desk-aarch64-apple-darwin.zip","url":"mac.zip"},
        {"name":"desk-x86_64-unknown-linux-gnu.zip","url":"rel/linux.zip","digest":"sha256:ab"}]}]})"));
  auto info = check_for_updates(manifest_config(), context_);
  ASSERT_THAT(info, IsOk());
  // The running version is 2.3.0, as the User-Agent below shows too. 2.4.0 is greater, hence
  // update_available.
  EXPECT_EQ(info->current_version, "2.3.0");
  EXPECT_EQ(info->latest_version, "2.4.0");
  EXPECT_EQ(info->release_date, "2026-12-01");
  // Published as "  新版说明  ": blanks around the notes are removed.
  EXPECT_EQ(info->release_notes, "新版说明");
  EXPECT_EQ(info->asset_name, "desk-x86_64-unknown-linux-gnu.zip");
  // The relative address rel/linux.zip is resolved against the manifest's own address, so /m.json
  // leads to /rel/linux.zip.
  EXPECT_EQ(info->asset_url, server_.url("/rel/linux.zip"));
  // Two hex digits are no SHA-256 value, yet the check succeeds: the digest is reported as
  // published and judged only when installing.
  EXPECT_EQ(info->asset_digest, "sha256:ab");
  EXPECT_EQ(info->channel, UpdateChannel::CloudflareManifest);
  EXPECT_FALSE(info->fallback_notice.has_value());
  EXPECT_TRUE(info->update_available);
  auto fetched = server_.requests_for("/m.json");
  ASSERT_EQ(fetched.size(), 1u);  // the notes come from the same reading
  EXPECT_EQ(fetched[0].header("Accept"), "application/json");
  EXPECT_EQ(fetched[0].header("User-Agent"), "qorv-desk-tax-planner-updater/2.3.0");
  // The store is empty here. TokenGoesOnlyToTheApiOrigin covers the manifest request with a token
  // stored.
  EXPECT_FALSE(fetched[0].header("Authorization").has_value());
}

TEST_F(ChannelTest, AssetsOnOtherHostsKeepTheManifestChannelAnswering) {
  // Fault: one asset on a download host of its own failed the whole manifest, so the check fell back to GitHub.
  server_.route(kLatest, ScriptedReply::of(200, github_release("v2.9.0")));
  // The older release has a plain http asset on another host, which an installation would refuse.
  // It must not spoil the manifest for the newer release.
  server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[
      {"version":"2.4.0","assets":[{"name":"desk-x86_64-unknown-linux-gnu.zip","url":"http://dl.example/old.zip"}]},
      {"version":"2.5.0","assets":[
        {"name":"desk-x86_64-unknown-linux-gnu.zip","url":"https://cdn.example/v2.5.0/linux.zip","digest":"sha256:ab"}]}]})"));
  UpdaterConfig c = manifest_config();
  // With owner and repo set and a valid 2.9.0 waiting on GitHub, a fallback is possible and would
  // succeed, so it would show as another channel and version instead of passing unnoticed.
  c.github_owner = "acme";
  c.github_repo = "desk";
  auto info = check_for_updates(c, context_);
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->channel, UpdateChannel::CloudflareManifest);
  EXPECT_FALSE(info->fallback_notice.has_value());
  EXPECT_EQ(info->latest_version, "2.5.0");
  EXPECT_EQ(info->asset_url, "https://cdn.example/v2.5.0/linux.zip");
  EXPECT_EQ(info->asset_digest, "sha256:ab");
  EXPECT_TRUE(server_.requests_for(kLatest).empty());
}

TEST_F(ChannelTest, ManifestNotesFallBackToTheFixedText) {
  // Entries with v2.3.1 and 2.3.1 count as one version, so the notes of either serve for it. 2.3.0
  // equals the running version and is not offered, while 2.3.1 is.
  struct Case {
    const char* manifest;
    // Empty means that the whole check must fail, not that empty notes are reported.
    std::string notes;
    bool available;
  } cases[] = {
      {R"({"schema":1,"releases":[{"version":"2.3.0"}]})", kDefaultNotes, false},
      // Blank notes qualify no entry; the release's body is then used as it stands.
      {R"({"schema":1,"releases":[{"version":"2.3.0","notes":" \n "}]})", " \n ", false},
      {R"({"schema":1,"releases":[{"version":"v2.3.1","notes":"from v entry"},{"version":"2.3.1"}]})", "from v entry",
       true},
      {R"({"schema":1,"releases":[{"version":"2.3.1","notes":7}]})", "", false},  // faulty: whole manifest fails
  };
  for (const auto& c : cases) {
    // Routing the same target again replaces the reply of the round before.
    server_.route("/m.json", ScriptedReply::of(200, c.manifest));
    auto info = check_for_updates(manifest_config(), context_);
    if (c.notes.empty()) {
      EXPECT_FALSE(info.ok()) << c.manifest;
      continue;
    }
    ASSERT_THAT(info, IsOk()) << c.manifest;
    EXPECT_EQ(info->release_notes, c.notes);
    EXPECT_EQ(info->update_available, c.available);
    // None of these releases lists an asset. That leaves the address unset but does not fail the
    // check.
    EXPECT_FALSE(info->asset_url.has_value());
  }
}

TEST_F(ChannelTest, EachCheckAsksTheManifestOnce) {
  // Fault: the notes came from a second download of the manifest in the same second.
  struct Case {
    const char* what;
    const char* manifest;
    // The failing rows count as well: a check that finds nothing usable must not ask a second time
    // either.
    bool ok;
  } cases[] = {
      {"notes found", R"({"schema":1,"releases":[{"version":"2.4.0","notes":"说明"}]})", true},
      {"no notes", R"({"schema":1,"releases":[{"version":"2.4.0"}]})", true},
      {"nothing released", R"({"schema":1,"releases":[]})", false},
      {"faulty manifest", R"({"schema":2})", false},
  };
  for (const auto& c : cases) {
    server_.route("/m.json", ScriptedReply::of(200, c.manifest));
    // Recorded requests add up over the rounds, so only the difference belongs to this check. In
    // the third round the count goes from 2 to 3.
    const std::size_t before = server_.requests_for("/m.json").size();
    EXPECT_EQ(check_for_updates(manifest_config(), context_).ok(), c.ok) << c.what;
    EXPECT_EQ(server_.requests_for("/m.json").size() - before, 1u) << c.what;
  }
}

TEST_F(ChannelTest, NotesComeFromThePeerThatAnswersOnlyOnce) {
  // Fault: a peer that answers one request per check lost the published notes to the second reading.
  testing_support::FakeReleaseServer once(1);  // a second request would get 503
  // The first entry has no notes, and the second names the same version with a leading v and has
  // them. Both must be taken from the single reply.
  once.route(
      "/m.json",
      ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0"},{"version":"v2.4.0","notes":" 说明 "}]})"));
  UpdaterConfig config;
  config.manifest_url = once.url("/m.json");
  // The fixture's context carries the address of server_, so this peer needs a context of its own.
  auto info = check_for_updates(config, updater_test::test_context(once.url(), "/nonexistent/qorv", store_));
  ASSERT_THAT(info, IsOk());
  EXPECT_EQ(info->release_notes, "说明");
  EXPECT_EQ(once.requests().size(), 1u);
}

TEST_F(ChannelTest, ManifestBodyCapIsExact) {
  // Fills an extra "pad" key with x until the body has exactly `size` bytes. size must be at least
  // the length of head and tail together, since the unsigned subtraction would wrap round below
  // that.
  auto body_of_size = [](std::size_t size) {
    std::string head = R"({"schema":1,"releases":[{"version":"2.4.0"}],"pad":")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // 4194304 is 4 * 1024 * 1024 bytes. That size still passes, and one byte more is refused
  // although the JSON is just as valid.
  server_.route("/exact.json", ScriptedReply::of(200, body_of_size(4194304)));
  server_.route("/over.json", ScriptedReply::of(200, body_of_size(4194305)));
  EXPECT_THAT(check_for_updates(manifest_config("/exact.json"), context_), IsOk());
  auto over = check_for_updates(manifest_config("/over.json"), context_);
  EXPECT_THAT(over, testing_support::FailsContaining("更新通道请求异常："));
}

TEST_F(ChannelTest, ManifestWithoutValidReleaseAndPolicyFailures) {
  // "latest" cannot be read as a version, so the entry does not count and the list is as good as
  // empty.
  server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"latest"}]})"));
  EXPECT_THAT(check_for_updates(manifest_config(), context_), FailsWith("主通道清单中暂无可用正式版本记录"));
  UpdaterConfig bad;
  // example.com is no loopback host, so http is refused with the text that validate_manifest_url
  // gives for it.
  bad.manifest_url = "http://example.com/m.json";
  EXPECT_THAT(check_for_updates(bad, context_), FailsWith("主通道更新清单必须使用 https:// 加密传输"));
  bad.manifest_url = "";
  EXPECT_THAT(check_for_updates(bad, context_), FailsWith("更新清单 URL 不能为空，请填写自定义域名 HTTPS 清单地址"));
}

TEST_F(ChannelTest, RedirectsAreFollowedOnlyUnderTheTransportRule) {
  server_.route("/real.json", ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0"}]})"));
  // localhost is a second name for the same server. The hop changes the host but stays on
  // loopback, where plain http is allowed.
  server_.redirect("/hop.json", server_.url_on("localhost", "/real.json"));
  EXPECT_THAT(check_for_updates(manifest_config("/hop.json"), context_), IsOk());

  // Names under .invalid never resolve, so the expected text can only come from the rule, applied
  // before a connection is tried.
  server_.redirect("/plain.json", "http://example.invalid/m.json");
  EXPECT_THAT(check_for_updates(manifest_config("/plain.json"), context_),
              testing_support::FailsContaining("下载地址必须使用 https:// 加密传输"));
  // The target itself would answer with a valid manifest. Only the user name and password in the
  // address make this hop fail.
  server_.redirect("/cred.json", server_.url_on("user:pw@localhost", "/real.json"));
  EXPECT_THAT(check_for_updates(manifest_config("/cred.json"), context_),
              testing_support::FailsContaining("不能包含用户名或密码"));
  // Points at itself, so without a limit on hops the check would never end.
  server_.redirect("/loop.json", "/loop.json");
  EXPECT_THAT(check_for_updates(manifest_config("/loop.json"), context_),
              testing_support::FailsContaining("重定向次数过多"));
}

TEST_F(ChannelTest, ChannelChoiceAndFallback) {
  server_.route(kLatest, ScriptedReply::of(200, github_release("v2.5.0", "\"  GitHub 说明 \"")));
  // The primary channel's failure is quoted whole inside the notice and the double failure below,
  // so it is built once.
  const std::string primary_404 = "未找到远端版本清单或发布包资源（HTTP 404：" + server_.url("/missing.json") + "）";

  UpdaterConfig c = manifest_config("/missing.json");
  c.github_owner = "acme";
  c.github_repo = "desk";
  auto fell_back = check_for_updates(c, context_);
  ASSERT_THAT(fell_back, IsOk());
  EXPECT_EQ(fell_back->channel, UpdateChannel::GitHubReleases);
  EXPECT_EQ(fell_back->latest_version, "2.5.0");
  EXPECT_EQ(fell_back->release_notes, "GitHub 说明");
  EXPECT_EQ(fell_back->release_date, "2026-12-01T00:00:00Z");
  // A fallback counts as success, but the reason for it must reach the user through the notice.
  EXPECT_EQ(fell_back->fallback_notice,
            "主通道暂不可达（" + primary_404 + "），已自动切换至 GitHub Releases 备用通道完成检查。");

  // A blank repo counts as not configured. No fallback is tried, and the primary failure comes
  // back alone.
  UpdaterConfig no_repo = c;
  no_repo.github_repo = "  ";
  EXPECT_THAT(check_for_updates(no_repo, context_), FailsWith(primary_404));
  UpdaterConfig off = c;
  off.auto_fallback_to_github = false;
  EXPECT_THAT(check_for_updates(off, context_), FailsWith(primary_404));

  // No route exists for this repo, and the server answers 404 to that as it does for
  // /missing.json. Both failures are then reported, primary first.
  UpdaterConfig both = c;
  both.github_repo = "gone";
  EXPECT_THAT(check_for_updates(both, context_),
              FailsWith("双通道检查均未成功：\n• 主通道：" + primary_404 +
                        "\n• GitHub 备用通道：未找到远端版本清单或发布包资源（HTTP 404：" +
                        server_.url("/repos/acme/gone/releases/latest") + "）"));

  // GitHub preferred: the manifest is never asked.
  std::size_t before = server_.requests_for("/missing.json").size();
  // The four checks above have each asked for /missing.json, so the count is compared with
  // `before` and not with zero.
  UpdaterConfig gh = c;
  gh.preferred_channel = UpdateChannel::GitHubReleases;
  gh.github_owner = " ";
  EXPECT_THAT(check_for_updates(gh, context_),
              FailsWith("尚未配置 GitHub 仓库 Owner / Repo，请在设置面板填写或使用主通道"));
  // The blanks must be trimmed before the address is built, or the request would miss the kLatest
  // route.
  gh.github_owner = " acme ";
  auto direct = check_for_updates(gh, context_);
  ASSERT_THAT(direct, IsOk());
  EXPECT_FALSE(direct->fallback_notice.has_value());
  EXPECT_EQ(server_.requests_for("/missing.json").size(), before);
}

TEST_F(ChannelTest, GithubReleaseNotesAndOwnerEncoding) {
  // The route is in encoded form: the space becomes %20 and the slash %2F. An unencoded slash
  // would split "desk/x" into two path segments and name another resource.
  server_.route("/repos/a%20b/desk%2Fx/releases/latest", ScriptedReply::of(200, github_release("2.3.0")));
  UpdaterConfig c;
  c.preferred_channel = UpdateChannel::GitHubReleases;
  c.github_owner = "a b";
  c.github_repo = "desk/x";
  auto info = check_for_updates(c, context_);
  ASSERT_THAT(info, IsOk());
  // A null body gives GitHub's own fixed text, which differs from kDefaultNotes.
  EXPECT_EQ(info->release_notes, "GitHub Releases 官方构建版本");
  EXPECT_FALSE(info->update_available);
  EXPECT_EQ(info->asset_digest, "sha256:" + std::string(64, 'a'));
}

TEST_F(ChannelTest, TokenGoesOnlyToTheApiOrigin) {
  store_->set("updater_github_readonly_pat", "stored-secret");
  server_.route(kLatest, ScriptedReply::of(200, github_release("v2.4.0")));
  UpdaterConfig c;
  c.preferred_channel = UpdateChannel::GitHubReleases;
  c.github_owner = "acme";
  c.github_repo = "desk";
  ASSERT_THAT(check_for_updates(c, context_), IsOk());
  auto seen = server_.requests_for(kLatest);
  // Stops the test here when nothing was recorded, because seen[0] would then read past the end.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "token stored-secret");

  // After a redirect to another host name the token stays behind.
  server_.redirect("/repos/acme/moved/releases/latest", server_.url_on("localhost", "/elsewhere"));
  // Both host names lead to this server, so the request after the hop is recorded here and its
  // headers can be examined.
  server_.route("/elsewhere", ScriptedReply::of(200, github_release("v2.4.0")));
  c.github_repo = "moved";
  ASSERT_THAT(check_for_updates(c, context_), IsOk());
  auto hop = server_.requests_for("/elsewhere");
  ASSERT_EQ(hop.size(), 1u);
  EXPECT_FALSE(hop[0].header("Authorization").has_value());

  // The manifest channel never sends it.
  server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0"}]})"));
  ASSERT_THAT(check_for_updates(manifest_config(), context_), IsOk());
  // The token is still in the store, so its absence shows a decision of the manifest channel.
  for (const auto& r : server_.requests_for("/m.json")) EXPECT_FALSE(r.header("Authorization").has_value());

  // A token with control characters fails the request without showing it.
  store_->set("updater_github_readonly_pat", "bad\x01secret");
  // The escape \x01 ends at the s because s is no hex digit. A following letter from a to f would
  // have become part of it.
  c.github_repo = "desk";
  auto refused = check_for_updates(c, context_);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), Not(HasSubstr("secret")));
}

TEST_F(ChannelTest, HttpFailuresMapToKinds) {
  // Closes both rate limit texts, with and without a waiting time.
  const std::string tail = "。建议切换至 Cloudflare 自定义域名主通道，或在设置中配置只读 GitHub Token。";
  // The status alone does not decide. A 403 is a rate limit only when the remaining quota is 0;
  // with 12 left, or without the header, it is an authorisation failure. A 429 is reported as a
  // limit when it carries Retry-After, and as a general failure without it.
  struct Case {
    const char* repo;
    ScriptedReply reply;
    std::string expected;  // "{url}" is the request address
  } cases[] = {
      {"r404", ScriptedReply::of(404, "{}"), "未找到远端版本清单或发布包资源（HTTP 404：{url}）"},
      {"r401", ScriptedReply::of(401, "{}"), "远端更新源鉴权未通过（HTTP 401：{url}），请检查访问令牌配置"},
      {"r403", ScriptedReply::of(403, "{}"), "远端更新源鉴权未通过（HTTP 403：{url}），请检查访问令牌配置"},
      {"quota", ScriptedReply::of(403, "{}").with_header("x-ratelimit-remaining", "0"),
       "远端接口触发访问频率限制 `{url}`" + tail},
      {"retry", ScriptedReply::of(429, "{}").with_header("Retry-After", "42"),
       "远端接口触发访问频率限制 `{url}`（建议等待约 42 秒后重试）" + tail},
      {"quota_left", ScriptedReply::of(403, "{}").with_header("x-ratelimit-remaining", "12"),
       "远端更新源鉴权未通过（HTTP 403：{url}），请检查访问令牌配置"},
      {"r429", ScriptedReply::of(429, "{}"), "更新通道请求异常：HTTP 429：{url}"},
      {"r500", ScriptedReply::of(500, "{}"), "更新通道请求异常：HTTP 500：{url}"},
  };
  store_->set("updater_github_readonly_pat", "SECRET-TOKEN");
  // Each row has its own repo, which gives it a route and address of its own.
  for (auto& c : cases) {
    std::string target = std::string("/repos/acme/") + c.repo + "/releases/latest";
    server_.route(target, c.reply);
    UpdaterConfig config;
    config.preferred_channel = UpdateChannel::GitHubReleases;
    config.github_owner = "acme";
    config.github_repo = c.repo;
    std::string expected = c.expected;
    // 5 is the length of "{url}". A row without the placeholder would make replace throw, since
    // find then returns npos.
    expected.replace(expected.find("{url}"), 5, server_.url(target));
    auto r = check_for_updates(config, context_);
    EXPECT_THAT(r, FailsWith(expected)) << c.repo;
    // error() is read only after a failure, so an unexpected success stays an ordinary failed
    // expectation above.
    if (!r.ok()) {
      EXPECT_THAT(r.error(), Not(HasSubstr("SECRET-TOKEN")));
    }
  }
}

}  // namespace
}  // namespace updater
