/*
 * Exercises the installation: download_and_install_online and its check beforehand run against a
 * scripted server, and the tests for a writable location and for the restart work on real files
 * and processes. An installation takes the channel from the check result it is given, reads the
 * releases anew, downloads the asset, verifies digest and archive, and only then replaces the
 * program. The fixture holds an old executable in a folder of its own, so a refusal can be proved
 * by its unchanged bytes and a success by the new ones. One lock admits a single installation at a
 * time.
 */
#include "updater/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/fake_release_server.h"
#include "support/memory_credential_store.h"
#include "support/result_matchers.h"
#include "support/stub_tools.h"
#include "updater/build_constants.h"
#include "updater/digest.h"
#include "updater_test_support.h"

namespace updater {
namespace {

using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::FakeReleaseServer;
using testing_support::IsOk;
using testing_support::ScriptedReply;
using updater_test::make_zip;
using updater_test::read_file;
using updater_test::ZipEntry;

// Digest as a release publishes it: the algorithm, a colon and the hex digits.
std::string sha256_of(const std::string& bytes) { return "sha256:" + hex_digest(DigestAlgorithm::kSha256, bytes); }

class InstallTest : public ::testing::Test {
 protected:
  InstallTest()
      : bin_(std::filesystem::path(dir_.path()) / "bin"),
        exe_(bin_ / "qorv-desk-tax-planner"),
        store_(std::make_shared<testing_support::MemoryCredentialStore>()),
        context_(updater_test::test_context(server_.url(), exe_, store_)) {
    // The executable lies in a bin folder of its own, away from build.zip, so whatever else turns
    // up there was left by the installation.
    updater_test::write_file(exe_, "OLD-BINARY");
    ::chmod(exe_.c_str(), 0755);
  }

  // The asset is picked by platform, so the name is built from the target triple and the tests
  // pass wherever they are built.
  std::string asset_name() const { return "desk-" + std::string(target_triple()) + ".zip"; }
  // Returns the archive's bytes, so several archives made one after another at the same path can
  // be held at the same time.
  std::string zip_of(const std::vector<ZipEntry>& entries) {
    return make_zip(std::filesystem::path(dir_.path()) / "build.zip", entries);
  }
  // 0100755 is the full Unix mode: 0100000 marks a regular file and 0755 gives the permissions.
  std::string good_zip() { return zip_of({{"qorv-desk-tax-planner", "NEW-BINARY", 0100755}, {"README", "r"}}); }

  // A manifest with one release 2.4.0 whose asset is served at /asset.zip.
  void publish(const std::string& zip, const std::string& digest_json, const std::string& name = "") {
    // digest_json is a raw piece of JSON that brings its own leading comma, or is empty for an
    // asset without a digest. name is pasted in unescaped as well, so a backslash in it must
    // already be escaped for JSON.
    server_.route("/asset.zip", ScriptedReply::of(200, zip, "application/zip"));
    server_.route("/m.json",
                  ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":")" +
                                             (name.empty() ? asset_name() : name) + R"(","url":"asset.zip")" +
                                             digest_json + "}]}]}"));
  }
  UpdaterConfig manifest_config() {
    UpdaterConfig c;
    c.manifest_url = server_.url("/m.json");
    return c;
  }
  // Stands in for the result of an earlier check, so no request is spent on one. It carries no
  // digest, because the installation uses the one from its own reading of the manifest.
  AvailableUpdateInfo checked(UpdateChannel channel = UpdateChannel::CloudflareManifest) {
    AvailableUpdateInfo info;
    info.latest_version = "2.4.0";
    info.asset_name = asset_name();
    info.asset_url = server_.url("/asset.zip");
    info.channel = channel;
    info.update_available = true;
    return info;
  }
  // Names whatever lies beside the executable, such as a temporary or backup file that was not
  // cleaned up.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(bin_)) {
      if (e.path() != exe_) out.push_back(e.path().filename().string());
    }
    return out;
  }

  // The order of these members matters: bin_ is built from dir_, exe_ from bin_, and context_ from
  // the server, exe_ and the store.
  testing_support::TempFolder dir_;
  FakeReleaseServer server_;
  std::filesystem::path bin_;
  std::filesystem::path exe_;
  std::shared_ptr<testing_support::MemoryCredentialStore> store_;
  UpdaterContext context_;
};

TEST_F(InstallTest, ReplacesTheExecutableAfterVerifyingTheDigest) {
  std::string zip = good_zip();
  publish(zip, R"(,"digest":")" + sha256_of(zip) + "\"");
  auto outcome = download_and_install_online(manifest_config(), checked(), context_);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->installed_version, "2.4.0");
  EXPECT_TRUE(outcome->restart_ready);
  // The message is compared whole, since it names the channel, the version and the algorithm that
  // was really checked.
  EXPECT_EQ(outcome->message,
            "已通过「Cloudflare 自定义域名主通道」完成 v2.4.0 下载、SHA-256 "
            "校验与原子替换，点击「立即重启应用」即可切换至新版本。");
  EXPECT_EQ(read_file(exe_), "NEW-BINARY");
  struct stat st;
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // The old file and the archive entry both have 0755, so this shows that the new program can be
  // run, not where its mode came from.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(server_.requests_for("/asset.zip")[0].header("Accept"), "application/octet-stream");
}

TEST_F(InstallTest, Sha512DigestIsAcceptedToo) {
  std::string zip = good_zip();
  // The prefix is in capitals here, so the algorithm name is matched without regard to case.
  publish(zip, R"(,"digest":"SHA512:)" + hex_digest(DigestAlgorithm::kSha512, zip) + "\"");
  EXPECT_THAT(download_and_install_online(manifest_config(), checked(), context_), IsOk());
  EXPECT_EQ(read_file(exe_), "NEW-BINARY");
}

TEST_F(InstallTest, RefusalsLeaveTheOldExecutableByteIdentical) {
  std::string zip = good_zip();
  // Well formed but wrong: 64 hex digits that are not the hash of this archive. The failure is
  // thus a mismatch and not a bad format.
  std::string wrong = "sha256:" + std::string(64, '0');
  // The first entry is a good executable and only the second climbs out of the folder. The archive
  // must be refused as a whole, before the good entry is put in place.
  std::string hostile = zip_of({{"qorv-desk-tax-planner", "NEW", 0100755}, {"../../escape", "x"}});
  std::string no_exe = zip_of({{"other-binary", "NEW", 0100755}});
  // Type bits 0120000 mark a symbolic link, and the entry's content is then the link's target.
  std::string exe_link = zip_of({{"qorv-desk-tax-planner", "/bin/sh", 0120777}});
  // The archive rows carry the right digest for their bytes, so the refusal comes from the archive
  // check and not from the hash. The odd names keep the target triple, so the asset is still
  // chosen and then refused for its name. In "..\\\\desk-", C++ halves the four backslashes and
  // JSON halves them again, leaving one.
  struct Case {
    const char* label;
    std::string zip;
    std::string digest_json;
    std::string name;
    std::string expected;  // prefix of the failure
  } cases[] = {
      {"mismatch", zip, R"(,"digest":")" + wrong + "\"", "",
       "安装包 SHA-256 完整性校验未通过！期望值 `" + std::string(64, '0') + "`，实际计算 `" +
           hex_digest(DigestAlgorithm::kSha256, zip) + "`"},
      {"no digest", zip, "", "", "安装包安全签名校验被拒绝：发布包未提供 SHA-256/SHA-512 完整性摘要"},
      {"other algorithm", zip, R"(,"digest":"md5:0123456789abcdef0123456789abcdef")", "",
       "安装包安全签名校验被拒绝：不支持的完整性摘要格式"},
      {"unsafe name", zip, R"(,"digest":")" + sha256_of(zip) + "\"",
       "..\\\\desk-" + std::string(target_triple()) + ".zip", "安装包安全签名校验被拒绝：发布包资产名称不安全"},
      {"colon name", zip, R"(,"digest":")" + sha256_of(zip) + "\"", "c:desk-" + std::string(target_triple()) + ".zip",
       "安装包安全签名校验被拒绝：发布包资产名称不安全"},
      {"not a zip", zip, R"(,"digest":")" + sha256_of(zip) + "\"", "desk-" + std::string(target_triple()) + ".tar.gz",
       "安装包安全签名校验被拒绝：发布包不是 .zip 归档"},
      {"hostile zip", hostile, R"(,"digest":")" + sha256_of(hostile) + "\"", "",
       "安装包安全签名校验被拒绝：归档条目名称不安全"},
      {"no executable", no_exe, R"(,"digest":")" + sha256_of(no_exe) + "\"", "",
       "安装包安全签名校验被拒绝：归档中缺少可执行文件"},
      {"executable is a link", exe_link, R"(,"digest":")" + sha256_of(exe_link) + "\"", "",
       "安装包安全签名校验被拒绝：归档包含符号链接"},
  };
  for (const auto& c : cases) {
    publish(c.zip, c.digest_json, c.name);
    // checked() names the usual asset in each round. The bad name comes from the manifest, which
    // shows that the installation judges its own reading.
    auto r = download_and_install_online(manifest_config(), checked(), context_);
    EXPECT_THAT(r, FailsContaining(c.expected)) << c.label;
    // One executable serves for the whole table, so each refusal must leave it untouched for the
    // next row too.
    EXPECT_EQ(read_file(exe_), "OLD-BINARY") << c.label;
    EXPECT_TRUE(leftovers().empty()) << c.label;
  }
}

TEST_F(InstallTest, PlainHttpAssetOnAnotherHostIsRefusedAtInstallationNotAtTheCheck) {
  std::string zip = good_zip();
  // The digest is the right one for a good archive, which leaves the address as the only reason to
  // refuse.
  server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":")" +
                                                      asset_name() +
                                                      R"(","url":"http://updates.example.invalid/a.zip","digest":")" +
                                                      sha256_of(zip) + R"("}]}]})"));
  auto info = check_for_updates(manifest_config(), context_);
  ASSERT_THAT(info, IsOk());
  // The check reports the address as published. Refusing it there would hide the new version from
  // the user.
  EXPECT_EQ(info->asset_url, "http://updates.example.invalid/a.zip");
  EXPECT_THAT(download_and_install_online(manifest_config(), *info, context_),
              FailsWith("更新通道请求异常：下载地址必须使用 https:// 加密传输（仅本机回环地址可用 "
                        "http）：http://updates.example.invalid/a.zip"));
  EXPECT_EQ(read_file(exe_), "OLD-BINARY");
  EXPECT_TRUE(leftovers().empty());
  // No route but the manifest is asked, so the refusal comes before a download begins.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.path, "/m.json");
  // One reading for the check and one for the installation, which chooses the release anew.
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(InstallTest, AssetOnAnotherDownloadHostIsFetchedThereAndItsDigestChecked) {
  std::string zip = good_zip();
  server_.route("/dl/a.zip", ScriptedReply::of(200, zip, "application/zip"));
  const std::string host = "localhost:" + std::to_string(server_.port());
  auto publish_elsewhere = [&](const std::string& digest) {
    server_.route("/m.json",
                  ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.4.0","assets":[{"name":")" +
                                             asset_name() + R"(","url":")" + server_.url_on("localhost", "/dl/a.zip") +
                                             R"(","digest":")" + digest + R"("}]}]})"));
  };
  // Well formed but wrong, so this round does download the archive and then refuses it. That
  // request is the first of the two counted below.
  publish_elsewhere("sha256:" + std::string(64, '0'));
  EXPECT_THAT(download_and_install_online(manifest_config(), checked(), context_),
              FailsContaining("安装包 SHA-256 完整性校验未通过！期望值 `" + std::string(64, '0') + "`"));
  EXPECT_EQ(read_file(exe_), "OLD-BINARY");

  publish_elsewhere(sha256_of(zip));
  ASSERT_THAT(download_and_install_online(manifest_config(), checked(), context_), IsOk());
  EXPECT_EQ(read_file(exe_), "NEW-BINARY");
  const auto downloads = server_.requests_for("/dl/a.zip");
  ASSERT_EQ(downloads.size(), 2u);
  // Both downloads went to the host named in the manifest and were not rewritten to the manifest's
  // own host.
  for (const auto& d : downloads) EXPECT_EQ(d.header("Host"), host);
  EXPECT_EQ(server_.requests_for("/m.json")[0].header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
}

TEST_F(InstallTest, NothingNewerInstallsNothingAndOffersNoRestart) {
  // checked() promises 2.4.0, but by now the manifest offers nothing above the running 2.3.0. The
  // fresh reading decides, and the outcome is a success without a restart.
  server_.route("/m.json",
                ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":"2.3.0"},{"version":"2.2.0"}]})"));
  auto outcome = download_and_install_online(manifest_config(), checked(), context_);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_FALSE(outcome->restart_ready);
  EXPECT_EQ(outcome->installed_version, "2.3.0");
  EXPECT_EQ(outcome->message, "当前已是最新版本 v2.3.0（经由Cloudflare 自定义域名主通道核验），未执行安装。");
  EXPECT_EQ(read_file(exe_), "OLD-BINARY");
}

TEST_F(InstallTest, RefusedBeforeAnyNetworkAccess) {
  AvailableUpdateInfo no_asset = checked();
  // A check leaves both fields unset when the release has no asset for this platform.
  no_asset.asset_name.reset();
  no_asset.asset_url.reset();
  EXPECT_THAT(download_and_install_online(manifest_config(), no_asset, context_),
              FailsWith("远端版本 v2.4.0 未提供当前系统架构（" + std::string(target_triple()) + "）的安装包资产"));
  UpdaterConfig bad;
  bad.manifest_url = "ftp://h/m.json";
  EXPECT_THAT(download_and_install_online(bad, checked(), context_),
              FailsWith("主通道更新清单必须使用 https:// 加密传输"));

  // Takes the lock as a running installation would. The call below must then refuse at once
  // instead of waiting for it.
  InstallLock held;
  ASSERT_TRUE(held.acquired());
  // One text for a busy installation, here and in the shell.
  EXPECT_THAT(download_and_install_online(manifest_config(), checked(), context_),
              FailsWith("已有更新安装正在进行，请等待其完成后再试"));
  // Covers the three refusals above together: not even the manifest was read.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(InstallTest, TheCheckBeforehandRefusesAsTheInstallationWouldWithoutTheNetwork) {
  AvailableUpdateInfo no_asset = checked();
  no_asset.asset_name.reset();
  no_asset.asset_url.reset();
  AvailableUpdateInfo plain_http = checked();
  plain_http.asset_url = "http://updates.example.invalid/a.zip";
  UpdaterConfig bad;
  bad.manifest_url = "ftp://h/m.json";
  // Each row is a config and check result as the shell would hold them, with the text that the
  // installation gives for the same obstacle.
  struct Case {
    const char* what;
    UpdaterConfig config;
    AvailableUpdateInfo info;
    std::string failure;  // "" passes
  };
  const Case cases[] = {
      {"ready", manifest_config(), checked(), ""},
      {"no asset", manifest_config(), no_asset,
       "远端版本 v2.4.0 未提供当前系统架构（" + std::string(target_triple()) + "）的安装包资产"},
      {"bad manifest", bad, checked(), "主通道更新清单必须使用 https:// 加密传输"},
      {"plain-http asset", manifest_config(), plain_http,
       "更新通道请求异常：下载地址必须使用 https:// 加密传输（仅本机回环地址可用 "
       "http）：http://updates.example.invalid/"
       "a.zip"},
  };
  for (const Case& c : cases) {
    if (c.failure.empty()) {
      // Passing says only that nothing known so far stands in the way. No route is scripted, so an
      // installation could still fail later.
      EXPECT_THAT(check_online_install(c.config, c.info, context_), IsOk()) << c.what;
    } else {
      EXPECT_THAT(check_online_install(c.config, c.info, context_), FailsWith(c.failure)) << c.what;
    }
  }
  // Counts for the four rows together, the passing one included.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(read_file(exe_), "OLD-BINARY");
}

TEST_F(InstallTest, FallbackResultInstallsThroughGithubWithPagingAndTokenOnApiOnly) {
  store_->set("updater_github_readonly_pat", "gh-secret");
  std::string zip = good_zip();
  // The assets lie on the server that plays the API, so fetching them needs the token just as the
  // release list does.
  auto asset_json = [&](const std::string& id) {
    return R"({"name":")" + asset_name() + R"(","url":")" + server_.url("/assets/" + id) + R"(","digest":")" +
           sha256_of(zip) + R"("})";
  };
  // One entry of the release list. The id ends up in the asset address, so the requests show which
  // release was picked.
  auto release = [&](const std::string& tag, bool draft, bool pre, const std::string& id) {
    return R"({"tag_name":")" + tag + R"(","created_at":"c","draft":)" + (draft ? "true" : "false") +
           R"(,"prerelease":)" + (pre ? "true" : "false") + R"(,"body":null,"assets":[)" + asset_json(id) + "]}";
  };
  // The first page holds a draft 2.9.0, a prerelease 2.8.0 and a plain 2.4.0, and its Link header
  // leads to a second page with 2.5.0. The answer is 2.5.0 only if both flags are respected and
  // the next page is read; stopping after the first page would give 2.4.0.
  server_.route(
      "/repos/acme/desk/releases?per_page=100",
      ScriptedReply::of(200, "[" + release("v2.9.0", true, false, "9") + "," + release("v2.8.0", false, true, "8") +
                                 "," + release("v2.4.0", false, false, "4") + "]")
          .with_header("Link", "<" + server_.url("/repos/acme/desk/releases?per_page=100&page=2") + ">; rel=\"next\""));
  server_.route("/repos/acme/desk/releases?per_page=100&page=2",
                ScriptedReply::of(200, "[" + release("v2.5.0", false, false, "5") + "]"));
  // The API hands the download over to another host name, where the token must not follow.
  server_.redirect("/assets/5", server_.url_on("localhost", "/blob/5"));
  server_.route("/blob/5", ScriptedReply::of(200, zip, "application/zip"));

  UpdaterConfig c = manifest_config();  // the preferred channel stays the manifest
  c.github_owner = " acme ";
  c.github_repo = "desk ";
  // The channel in the check result decides, not the preferred one in the config. A user who was
  // offered a GitHub release therefore gets it from GitHub.
  auto outcome = download_and_install_online(c, checked(UpdateChannel::GitHubReleases), context_);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->installed_version, "2.5.0");
  EXPECT_THAT(outcome->message, testing::HasSubstr("「GitHub Releases 备用通道」"));
  EXPECT_EQ(read_file(exe_), "NEW-BINARY");
  EXPECT_TRUE(server_.requests_for("/m.json").empty());
  // Nothing of the draft or the prerelease may be fetched, not even to be thrown away.
  EXPECT_TRUE(server_.requests_for("/assets/9").empty());
  EXPECT_TRUE(server_.requests_for("/assets/8").empty());
  EXPECT_EQ(server_.requests_for("/repos/acme/desk/releases?per_page=100&page=2")[0].header("Authorization"),
            "token gh-secret");
  // Same origin as the API, so the token goes along; after the hop to localhost below it is
  // dropped.
  EXPECT_EQ(server_.requests_for("/assets/5")[0].header("Authorization"), "token gh-secret");
  EXPECT_FALSE(server_.requests_for("/blob/5")[0].header("Authorization").has_value());
}

TEST_F(InstallTest, ReplacesAWholeBundle) {
  std::filesystem::path apps = std::filesystem::path(dir_.path()) / "Applications";
  std::filesystem::path bundle = apps / std::string(kBundleDirName);
  // An executable inside Contents/MacOS of a bundle makes the bundle folder the thing to replace,
  // not the single file.
  std::filesystem::path exe = bundle / "Contents/MacOS/qorv-desk-tax-planner";
  updater_test::write_file(exe, "OLD");
  // Absent from the new archive. Copying the new files over the old bundle would leave it behind;
  // swapping the whole folder removes it.
  updater_test::write_file(bundle / "Contents/old-only", "stale");
  std::string name = std::string(kBundleDirName);
  std::string zip = zip_of(
      {{name + "/Contents/MacOS/qorv-desk-tax-planner", "NEW", 0100755}, {name + "/Contents/Info.plist", "<plist/>"}});
  publish(zip, R"(,"digest":")" + sha256_of(zip) + "\"");
  // The fixture's context points at the lone executable in bin, so this test needs one for the
  // bundle's path.
  UpdaterContext c = updater_test::test_context(server_.url(), exe, store_);
  ASSERT_THAT(download_and_install_online(manifest_config(), checked(), c), IsOk());
  EXPECT_EQ(read_file(exe), "NEW");
  EXPECT_TRUE(std::filesystem::exists(bundle / "Contents/Info.plist"));
  EXPECT_FALSE(std::filesystem::exists(bundle / "Contents/old-only"));
  // Counts what lies beside the bundle. Exactly one entry means that no unpacked copy and no old
  // bundle was left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(apps)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(InstallEnvironmentTest, RefusesLocationsThatCannotBeReplaced) {
  // Builds a context for a path that need not exist. The first rules judge only the text of the
  // path.
  auto at = [](const std::filesystem::path& p) { return updater_test::test_context("https://api.github.com", p); };
  EXPECT_THAT(ensure_install_environment_writable(at("/private/var/folders/AppTranslocation/X/d/qorv")),
              FailsContaining("当前应用正运行在 macOS Gatekeeper 隔离挂载路径"));
  EXPECT_THAT(ensure_install_environment_writable(at("/Volumes/DMG/qorv")),
              FailsContaining("当前应用正直接从挂载磁盘卷（/Volumes/"));
  // Neither rule fires on a later "/Volumes", and no bundle means no probe.
  EXPECT_THAT(ensure_install_environment_writable(at("/srv/Volumes/x/qorv")), IsOk());

  UpdaterContext unknown = at("/x");
  // The lookup of the program path can itself fail, and its reason must then appear after the
  // fixed text.
  unknown.executable_path = []() -> common::Result<std::filesystem::path> { return common::fail("没有权限"); };
  EXPECT_THAT(ensure_install_environment_writable(unknown), FailsWith("无法定位当前程序路径：没有权限"));

  testing_support::TempFolder dir;
  std::filesystem::path parent = std::filesystem::path(dir.path()) / "ro";
  std::filesystem::path exe = parent / "Foo.app/Contents/MacOS/qorv";
  updater_test::write_file(exe, "x");
  // For a bundle the folder that holds it is tested for writing, because the swap takes place
  // there.
  EXPECT_THAT(ensure_install_environment_writable(at(exe)), IsOk());
  // Only Foo.app is left in the folder, so the test for writing has removed what it created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), std::filesystem::directory_iterator()), 1);
  // Nobody, root included, can create folders directly under /proc.
  EXPECT_THAT(ensure_install_environment_writable(at("/proc/Foo.app/Contents/MacOS/qorv")),
              FailsContaining("当前应用所在目录 `/proc` 无写入权限（"));
  // The mode is put back to 0755 afterwards, because entries of a read-only folder could not be
  // deleted when the temporary folder is cleared.
  if (::geteuid() != 0) {  // root writes into read-only folders
    ::chmod(parent.c_str(), 0555);
    EXPECT_THAT(ensure_install_environment_writable(at(exe)),
                FailsContaining("当前应用所在目录 `" + parent.string() + "` 无写入权限（"));
    ::chmod(parent.c_str(), 0755);
  }
}

TEST(RestartTest, SpawnsTheGivenPathWithTheOriginalArguments) {
  testing_support::TempFolder dir;
  std::string marker = dir.file("started");
  // The list starts with argv[0]. After `-c` and the script, sh takes the next words as $0 and $1,
  // so the script writes "--flag" into the marker file, and that proves the arguments arrive
  // unchanged and in order.
  EXPECT_THAT(restart_into("/bin/sh", {"sh", "-c", "printf '%s' \"$1\" > \"$0\"", marker, "--flag"}), IsOk());
  // restart_into does not wait for the new process, so the test polls for at most 200 * 10 ms,
  // about 2 seconds. It waits for content and not for the file, because the shell creates the file
  // before printf writes to it.
  for (int i = 0; i < 200 && updater_test::read_file(marker).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(updater_test::read_file(marker), "--flag");
  // A program that cannot be started must be reported to the caller, with the system's own text,
  // so that the running application does not quit for nothing.
  EXPECT_THAT(restart_into(dir.file("missing"), {"missing"}), FailsWith("No such file or directory"));
}

}  // namespace
}  // namespace updater
