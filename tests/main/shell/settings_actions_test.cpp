/*
 * Drives the settings page's actions on an app built by test fixtures and checks what they leave
 * behind: status line, panel message, input fields, files and started jobs. The plain tests
 * replace services and seams with recording or failing ones; the round-trip tests run the real
 * updater functions against a local release server and a temporary executable. A started job waits
 * in the harness's spawner until the test runs it, and its result is applied by a later pump or
 * frame. Tests use the gap between those steps to inspect a pending job, overtake one check with
 * another, or lock the session.
 */
#include "main/shell/settings_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/data_folder.h"
#include "common/text.h"
#include "support/fake_release_server.h"
#include "support/memory_credential_store.h"
#include "support/page_fixture.h"
#include "support/shell_fakes.h"
#include "support/stub_tools.h"
#include "support/update_states.h"
#include "updater/build_constants.h"
#include "updater/check.h"
#include "updater/digest.h"
#include "updater/install.h"
#include "updater/offline.h"
#include "updater/panic.h"
#include "updater/token.h"
#include "updater/updater_test_support.h"

namespace app {
namespace {

using testing::Harness;
using testing::PageFixture;
using testing_support::FakeReleaseServer;
using testing_support::MemoryCredentialStore;
using testing_support::ScriptedReply;

// Seams that record what reached them, with the status line at that moment.
struct RecordingSeams {
  std::vector<std::string> clipboard;
  std::vector<std::string> calls;  // "seam: status line when called"
  // Shared with the test body, which makes puts fail or reads back the stored secret after the
  // action has run.
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  // Read when the restart seam is called, not when seams() is, so a test can turn a failure into
  // success between two attempts.
  common::Status restart_result = common::Status::Ok();

  // The callbacks keep this object and the app by reference, so both must outlive the returned
  // seams. Each one copies the status line at the moment of its call, which shows which action
  // wrote it last and so proves the order of the actions.
  SettingsSeams seams(QorvTaxPlannerApp& app) {
    SettingsSeams s;
    s.set_clipboard = [this, &app](const std::string& text) {
      clipboard.push_back(text);
      calls.push_back("clipboard: " + app.status_message);
    };
    s.store_github_token = [this, &app](std::string_view token) {
      // Recorded before the save, so a refused save leaves its entry as well.
      calls.push_back("token: " + app.status_message);
      return updater::save_github_token(*store, token);
    };
    s.start_installed_version = [this, &app] {
      calls.push_back("restart: " + app.status_message);
      return restart_result;
    };
    return s;
  }
};

TEST(SettingsActionsTest, CopyDiagnosticsPutsTheSummaryOnTheClipboard) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  RecordingSeams r;
  SettingsRequests requests;
  requests.copy_diagnostics = true;
  carry_out_settings_requests(app, requests, r.seams(app));
  EXPECT_THAT(r.clipboard, ::testing::ElementsAre(updater::diagnostic_summary_text()));
  EXPECT_EQ(app.status_message, "已复制完整软件版本与运行诊断信息到剪贴板");
}

// A refused address must show the same text in the panel and on the status line and leave no file;
// an accepted one must read back equal to what was edited. The empty address passes because it is
// not checked at all.
TEST(SettingsActionsTest, SavingWritesTheSettingsOrReportsThePolicyText) {
  struct Case {
    const char* name;
    const char* url;
    const char* failure;  // null: saved
  } cases[] = {
      {"custom domain", "https://updates.example.com/m.json", nullptr},
      {"empty address is not checked", "", nullptr},
      {"plain http elsewhere", "http://updates.example.com/m.json", "主通道更新清单必须使用 https:// 加密传输"},
      {"no scheme", "updates.example.com/m.json", "URL 缺少协议头（需以 https:// 开头）"},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.app();
    app.updater_config.manifest_url = c.url;
    app.updater_config.github_owner = "qorv";
    // GitHub is the preferred channel in all four cases, yet a bad manifest address still stops
    // the save: the address check does not depend on the channel chosen.
    app.updater_config.preferred_channel = UpdateChannel::GitHubReleases;
    save_update_settings(app);
    const bool written = std::filesystem::exists(UpdaterConfig::config_path());
    if (c.failure) {
      EXPECT_EQ(app.updater_message, c.failure) << c.name;
      EXPECT_EQ(app.status_message, c.failure) << c.name;
      EXPECT_FALSE(written) << c.name;
    } else {
      EXPECT_EQ(app.updater_message, "更新通道配置已校验并保存至本机应用目录") << c.name;
      EXPECT_EQ(app.status_message, "已保存双通道更新配置") << c.name;
      // Loading from disk and comparing the whole config catches a field that is written but not
      // read back, or the reverse.
      EXPECT_EQ(UpdaterConfig::load(), app.updater_config) << c.name;
    }
  }
}

// Success empties the input field, failure keeps it for another try. Surrounding spaces are cut
// before storing, so "  ghp_readonly123  " is held as "ghp_readonly123". An empty input is not a
// missing one: it stores kClearedTokenMarker.
TEST(SettingsActionsTest, StoringTheTokenEmptiesTheInputOnlyOnSuccess) {
  struct Case {
    const char* name;
    const char* input;
    const char* put_failure;  // null: the store works
    const char* stored;       // what the store then holds
    const char* status;
    const char* input_after;
  } cases[] = {
      {"stored trimmed", "  ghp_readonly123  ", nullptr, "ghp_readonly123", "GitHub 只读访问令牌已安全存入系统凭证库",
       ""},
      {"empty clears", "", nullptr, updater::kClearedTokenMarker, "GitHub 只读访问令牌已安全存入系统凭证库", ""},
      {"store refuses", "ghp_readonly123", "写 macOS Keychain 失败：拒绝访问", nullptr,
       "保存 GitHub 只读令牌失败：写 macOS Keychain 失败：拒绝访问", "ghp_readonly123"},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.app();
    RecordingSeams r;
    // Must be set before store_github_token runs, since the put happens inside that call.
    if (c.put_failure) r.store->fail_puts(c.put_failure);
    app.github_token_input = c.input;
    store_github_token(app, r.seams(app));
    EXPECT_EQ(app.status_message, c.status) << c.name;
    EXPECT_EQ(app.github_token_input, c.input_after) << c.name;
    const std::optional<std::string> held = r.store->secret(updater::kGithubTokenAccount);
    if (c.stored) {
      EXPECT_EQ(held, c.stored) << c.name;
    } else {
      // The store started empty, so a refused put has to leave no value behind.
      EXPECT_FALSE(held.has_value()) << c.name;
    }
  }
}

// A store whose failure text quoted the secret put the token on the status line.
TEST(SettingsActionsTest, AFailureTextNeverCarriesTheToken) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  // The spaces matter: the failure text below quotes the token once as typed and once trimmed, and
  // a mask that looked for the typed form alone would miss the trimmed one.
  app.github_token_input = " ghp_secretvalue42 ";
  SettingsSeams seams;
  seams.store_github_token = [](std::string_view token) -> common::Status {
    return common::fail("保存 GitHub 只读令牌失败：无法写入 " + std::string(token) + "（" + common::trim(token) + "）");
  };
  store_github_token(app, seams);
  // Searching for the trimmed token finds both quoted forms, because the form with spaces contains
  // it.
  EXPECT_EQ(app.status_message.find("ghp_secretvalue42"), std::string::npos) << app.status_message;
  EXPECT_THAT(app.status_message, ::testing::StartsWith("保存 GitHub 只读令牌失败："));
  // The input stays exactly as typed, spaces included, because nothing was stored.
  EXPECT_EQ(app.github_token_input, " ghp_secretvalue42 ");
  // A token failure belongs to the status line; the update panel's message must stay unset.
  EXPECT_FALSE(app.updater_message.has_value());
}

TEST(SettingsActionsTest, WithoutSecretMasksEveryOccurrence) {
  EXPECT_EQ(without_secret("a-tok-b-tok", "tok"), "a-***-b-***");
  // An empty secret needs its own rule: an empty string is found at every position, so masking it
  // would either never end or fill the text with asterisks.
  EXPECT_EQ(without_secret("nothing here", ""), "nothing here");
  // Two matches side by side become two masks of three asterisks, hence six. The search has to go
  // on right behind the text it has just replaced.
  EXPECT_EQ(without_secret("tokentoken", "token"), "******");
}

TEST(SettingsActionsTest, ACheckTakesTheSettingsAsEditedAndLeavesTheResultAlone) {
  Harness h;
  std::vector<UpdaterConfig> asked;
  h.services.check_for_updates = [&asked](const UpdaterConfig& config) -> common::Result<AvailableUpdateInfo> {
    // Keeps a copy of the config, so the test can see which values the check was given rather than
    // what the app holds later.
    asked.push_back(config);
    return common::fail("离线");
  };
  QorvTaxPlannerApp& app = h.app();
  // An offer from an earlier check must stay usable while the new check is under way.
  app.available_update = testing::offered_update();
  app.updater_config.manifest_url = "https://edited.example.com/m.json";  // never saved
  SettingsRequests requests;
  requests.check_for_updates = true;
  carry_out_settings_requests(app, requests, SettingsSeams{});
  EXPECT_EQ(app.updater_message, "正在连接更新源校验最新清单...");
  EXPECT_EQ(app.status_message, "正在手动检查软件更新...");
  // The check counts as running from the request on, although its job is still waiting in the
  // spawner and the service has not been called.
  EXPECT_TRUE(update_jobs_running(app).check);
  EXPECT_FALSE(update_jobs_running(app).install);
  EXPECT_TRUE(app.available_update.has_value());
  EXPECT_FALSE(app.last_update_check_at.has_value());
  // Runs the job without pumping afterwards. From here on the test looks at what the service was
  // asked, not at how the app shows the failure.
  h.spawner->run_all();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].manifest_url, "https://edited.example.com/m.json");
  // A check uses the edited settings straight from memory and must not save them as a side effect.
  EXPECT_FALSE(std::filesystem::exists(UpdaterConfig::config_path()));
}

// Both refusals have to come before anything is started: no job, no database snapshot, and the
// panel keeps the message it had.
TEST(SettingsActionsTest, InstallRequestsWithoutTheirInputChangeOnlyTheStatusLine) {
  struct Case {
    const char* name;
    // A pointer to member lets one loop set a different request flag for each case.
    bool SettingsRequests::*flag;
    const char* status;
  } cases[] = {
      {"online without a check", &SettingsRequests::install_online, "请先点击「检查更新」获取远端版本清单"},
      {"offline without a package", &SettingsRequests::install_offline_package,
       "请先选择本地离线更新包 (.zip / .app / .exe)"},
  };
  for (const Case& c : cases) {
    Harness h;
    QorvTaxPlannerApp& app = h.signed_in_app();
    // Put there so that an action which overwrites or clears the panel message is noticed.
    app.updater_message = "此前的面板消息";
    SettingsRequests requests;
    requests.*c.flag = true;
    carry_out_settings_requests(app, requests, SettingsSeams{});
    EXPECT_EQ(app.status_message, c.status) << c.name;
    EXPECT_EQ(app.updater_message, "此前的面板消息") << c.name;
    EXPECT_FALSE(app.jobs_running()) << c.name;
    EXPECT_TRUE(h.store->backups.empty()) << c.name;
  }
}

TEST(SettingsActionsTest, ChoosingAPackageForgetsAPickerStillOpen) {
  Harness h;
  int dialogs = 0;
  // Dialogs are numbered as they run, so the path tells which request it came from: the first
  // returns dialog-1, the second dialog-2.
  h.services.pick_offline_package = [&dialogs]() -> std::optional<std::string> {
    return "/tmp/dialog-" + std::to_string(++dialogs) + ".zip";
  };
  std::vector<std::string> inspected;
  h.services.inspect_offline_package = [&inspected](const std::string& path) -> common::Result<OfflinePackagePreview> {
    inspected.push_back(path);
    return common::fail("不是 ZIP");
  };
  QorvTaxPlannerApp& app = h.signed_in_app();
  SettingsRequests requests;
  requests.choose_offline_package = true;
  carry_out_settings_requests(app, requests, SettingsSeams{});
  EXPECT_EQ(app.status_message, "正在打开系统离线更新包选择窗口...");
  carry_out_settings_requests(app, requests, SettingsSeams{});
  EXPECT_EQ(h.spawner->pending(), 2u) << "each dialog runs on the job spawner";
  // Both dialogs return a path here, as if the user had answered both. After the next frame just
  // the later request's package may have been inspected; the first was given up when the second
  // was made.
  h.spawner->run_all();
  (void)app.begin_frame(FrameInput{});
  EXPECT_THAT(inspected, ::testing::ElementsAre("/tmp/dialog-2.zip"));
}

// A failed restart shows its reason in both places, keeps the pending restart so it can be tried
// again, and leaves the window open. A second attempt that succeeds asks the window to close.
TEST(SettingsActionsTest, RestartClosesTheWindowOrReportsWhyItCannot) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.update_restart_pending = true;
  RecordingSeams r;
  r.restart_result = common::fail("Permission denied");
  restart_into_new_version(app, r.seams(app));
  EXPECT_EQ(app.updater_message, "重启新版本进程失败：Permission denied");
  EXPECT_EQ(app.status_message, "重启新版本进程失败：Permission denied");
  EXPECT_TRUE(app.update_restart_pending);
  EXPECT_FALSE(app.close_requested);

  r.restart_result = common::Status::Ok();
  restart_into_new_version(app, r.seams(app));
  EXPECT_TRUE(app.close_requested);
}

// One frame may carry several requests, and their order decides the outcome. It is read from the
// status lines the seams saw: the token seam saw the text of the saved settings, and the restart
// seam saw the offline installation being refused.
TEST(SettingsActionsTest, AllEightRequestsRunInTheirOrderInOneFrame) {
  Harness h;
  int dialogs = 0;
  h.services.pick_offline_package = [&dialogs]() -> std::optional<std::string> {
    ++dialogs;
    return std::nullopt;
  };
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.available_update = testing::offered_update();
  // The offline installation needs a chosen package, otherwise it would stop at the
  // missing-package text and never meet the installation already running.
  app.offline_package_preview = OfflinePackagePreview{"/tmp/p.zip", "p.zip", "ab", "ZIP", 1};
  app.github_token_input = "ghp_x";
  app.status_message = "开始";
  RecordingSeams r;
  // Filled by position. A field added to SettingsRequests would take its default here and go
  // unrequested without an error, so this list has to grow with the struct.
  const SettingsRequests all{true, true, true, true, true, true, true, true};
  carry_out_settings_requests(app, all, r.seams(app));

  EXPECT_THAT(r.calls, ::testing::ElementsAre("clipboard: 开始", "token: 已保存双通道更新配置",
                                              // The offline installation found the online one running.
                                              "restart: 已有更新安装正在进行，请等待其完成后再试"));
  // The check, the online installation and then the dialog went to the spawner, in that order.
  ASSERT_EQ(h.spawner->pending(), 3u);
  // The argument is a position, not a count: job 2 is the dialog, which is why dialogs becomes 1.
  // Jobs 0 and 1 stay unrun, so the check and the installation still count as running below.
  h.spawner->run(2);
  EXPECT_EQ(dialogs, 1);
  // One snapshot, from the online installation. The refused offline one must not take a second.
  EXPECT_EQ(h.store->backups, std::vector<std::string>{"before_app_update"});
  EXPECT_TRUE(update_jobs_running(app).check);
  EXPECT_TRUE(update_jobs_running(app).install);
  EXPECT_TRUE(app.close_requested);
}

TEST(SettingsActionsTest, TextsOfThePanel) {
  AvailableUpdateInfo info;
  info.latest_version = "2.4.0";
  info.channel = UpdateChannel::GitHubReleases;
  // Without a release date the line ends in a dash instead of an empty place.
  EXPECT_EQ(remote_version_line(info), "远端最新: v2.4.0 (GitHub Releases 备用通道) · 发布日期: -");
  info.release_date = "2026-12-01";
  info.channel = UpdateChannel::CloudflareManifest;
  EXPECT_EQ(remote_version_line(info), "远端最新: v2.4.0 (Cloudflare 自定义域名主通道) · 发布日期: 2026-12-01");

  // An online installation is offered when the version is newer and an asset address is known;
  // either one missing is enough to withhold it.
  struct Offer {
    bool newer;
    bool asset;
    bool offered;
  } offers[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Offer& o : offers) {
    info.update_available = o.newer;
    info.asset_url = o.asset ? std::optional<std::string>("https://h/a.zip") : std::nullopt;
    EXPECT_EQ(offers_online_install(info), o.offered) << o.newer << o.asset;
  }

  // Sizes are shown in units of 1048576 bytes with two decimals: 5242880 / 1048576 = 5.00 and
  // 1572864 / 1048576 = 1.50.
  struct Size {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {5242880, "类型: ZIP · 体积: 5.00 MB"}, {0, "类型: ZIP · 体积: 0.00 MB"}, {1572864, "类型: ZIP · 体积: 1.50 MB"}};
  for (const Size& s : sizes) {
    OfflinePackagePreview p;
    p.kind_label = "ZIP";
    p.size_bytes = s.bytes;
    EXPECT_EQ(package_kind_and_size(p), s.text);
  }

  // No value means the snapshot was taken; a value is the reason it is missing and is quoted in
  // the text.
  EXPECT_EQ(restart_box_text(std::nullopt), "✓ 新版本已完成签名校验与原子替换，本地 SQLite 业务数据已提前快照备份。");
  EXPECT_EQ(restart_box_text(std::string("数据库未打开")),
            "✓ 新版本已完成签名校验与原子替换；安装前未生成本地 SQLite 快照（数据库未打开）。");
  // The build id and target differ between builds and are read from the updater, while the version
  // and date are spelled out. A version bump has to change them here and in the round-trip test
  // that publishes 2.3.0 as the running version.
  EXPECT_EQ(build_label(), "2.3.0+" + std::string(updater::build_id()));
  EXPECT_EQ(version_header_text(), "当前版本 v2.3.0 · 构建 " + std::string(updater::build_id()) +
                                       " (2026-11-11) · 架构 " + std::string(updater::target_triple()) +
                                       " · 纯手动触发（零后台静默联网）");
}

TEST(SettingsActionsTest, ProcessArgumentsStartWithThisProgram) {
  const std::vector<std::string> args = current_process_arguments();
  ASSERT_FALSE(args.empty());
  // Looks for part of the test program's own name, so renaming that program breaks this check.
  EXPECT_NE(args[0].find("shell_test"), std::string::npos) << args[0];
}

// A signed-in workbench over a real database whose check and installations
// run the real self-update code against a loopback release peer and replace
// a temporary executable.
class UpdateRoundTripTest : public ::testing::Test {
 protected:
  UpdateRoundTripTest() {
    exe_ = std::filesystem::path(dir_.path()) / "bin" / "qorv-desk-tax-planner";
    // Stands in for the installed program. Tests read the file back to tell whether it was
    // replaced and by which version.
    updater_test::write_file(exe_, "OLD-BINARY");
    ::chmod(exe_.c_str(), 0755);
    context_ = updater_test::test_context(server_.url(), exe_, std::make_shared<MemoryCredentialStore>());
  }

  // A fresh signed-in workbench (its own HOME and database) whose update
  // services are the real ones aimed at the loopback peer.
  std::unique_ptr<PageFixture> workbench() {
    auto f = std::make_unique<PageFixture>();
    // A local copy for the lambdas to capture by value, so the services do not reach back into the
    // fixture.
    const updater::UpdaterContext context = context_;
    f->h.services.check_for_updates = [context](const UpdaterConfig& c) {
      return updater::check_for_updates(c, context);
    };
    f->h.services.install_online = [context](const UpdaterConfig& c, const AvailableUpdateInfo& i) {
      return updater::download_and_install_online(c, i, context);
    };
    f->h.services.install_offline = [context](const std::filesystem::path& p) {
      return updater::install_offline_package(p, context, updater::BundleTools{});
    };
    // Services are filled in before signed_in() hands out the app; a test that swaps one
    // afterwards goes through mutable_services().
    f->signed_in().updater_config.manifest_url = server_.url("/m.json");
    return f;
  }

  // Carries the running build's target, so the published asset fits whichever platform runs the
  // test.
  std::string asset_name() const { return "desk-" + std::string(updater::target_triple()) + ".zip"; }

  // Publishes `version` with a verified asset that replaces the executable.
  void publish(const std::string& version) {
    // The content names the version, so reading the executable back shows which one was installed.
    // Mode 0100755 is octal for a regular file with its execute bits set.
    const std::string zip = updater_test::make_zip(std::filesystem::path(dir_.path()) / "build.zip",
                                                   {{"qorv-desk-tax-planner", "NEW-" + version, 0100755}});
    server_.route("/asset.zip", ScriptedReply::of(200, zip, "application/zip"));
    // The digest is taken from the very bytes served above, so it matches them. The address is
    // relative and resolves against /m.json to /asset.zip.
    server_.route("/m.json", ScriptedReply::of(200, R"({"schema":1,"releases":[{"version":")" + version +
                                                        R"(","date":"2026-12-01","assets":[{"name":")" + asset_name() +
                                                        R"(","url":"asset.zip","digest":"sha256:)" +
                                                        updater::hex_digest(updater::DigestAlgorithm::kSha256, zip) +
                                                        R"("}]}]})"));
  }

  // Passes empty seams, so it suits the check and installation flags it is called with, not the
  // clipboard, token or restart requests.
  static void request(QorvTaxPlannerApp& app, bool SettingsRequests::*flag) {
    SettingsRequests requests;
    requests.*flag = true;
    carry_out_settings_requests(app, requests, SettingsSeams{});
  }
  // Two steps: the jobs run first, then the pump applies their results to the app. Tests that need
  // to act between them call the parts themselves.
  static void finish_jobs(PageFixture& f) {
    f.h.spawner->run_all();
    f.h.app().pump_background_jobs();
  }

  // Snapshots beside the database with `label` in their names.
  static std::size_t snapshots(const std::string& label) {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(common::data_folder())) {
      // The dots around the label make it match as a whole part of the name, not as a piece of a
      // longer label.
      if (entry.path().filename().string().find("." + label + ".") != std::string::npos) ++n;
    }
    return n;
  }

  testing_support::TempFolder dir_;
  FakeReleaseServer server_;
  std::filesystem::path exe_;
  updater::UpdaterContext context_;
};

TEST_F(UpdateRoundTripTest, OnlineInstallationSaysWhetherItSnapshotTheDatabase) {
  struct Case {
    const char* name;
    std::function<void(QorvTaxPlannerApp&)> setup;
    // No value means a snapshot is expected; otherwise this is the reason the panel must give for
    // its absence.
    std::optional<std::string> missing;
  } cases[] = {
      {"open database", [](QorvTaxPlannerApp&) {}, std::nullopt},
      {"no database", [](QorvTaxPlannerApp& a) { a.db.reset(); }, "数据库未打开"},
      {"read-only protection", [](QorvTaxPlannerApp& a) { a.db_fault_message = "记录损坏"; }, "数据库处于只读保护状态"},
  };
  publish("2.4.0");
  for (const Case& c : cases) {
    // The executable is shared by the cases and the one before has replaced it, so the old content
    // is put back first.
    updater_test::write_file(exe_, "OLD-BINARY");
    std::unique_ptr<PageFixture> f = workbench();
    QorvTaxPlannerApp& app = f->h.app();
    request(app, &SettingsRequests::check_for_updates);
    finish_jobs(*f);
    ASSERT_TRUE(app.available_update.has_value()) << app.status_message;
    EXPECT_EQ(app.available_update->latest_version, "2.4.0");
    EXPECT_TRUE(offers_online_install(*app.available_update));

    // Applied after the check, so the database trouble affects the installation alone and the
    // offer is already there.
    c.setup(app);
    request(app, &SettingsRequests::install_online);
    EXPECT_EQ(app.status_message, "正在下载并执行安全校验与更新替换...") << c.name;
    EXPECT_EQ(app.updater_message, c.missing
                                       ? "未生成数据库快照（" + *c.missing + "），安装继续：正在下载并校验安装包..."
                                       : "已完成本地 SQLite 自动快照备份，正在下载并校验安装包...")
        << c.name;
    // Counted before the jobs run: the snapshot must exist before the download starts. Each
    // workbench has its own home, so counts do not add up across cases.
    EXPECT_EQ(snapshots("before_app_update"), c.missing ? 0u : 1u) << c.name;
    finish_jobs(*f);
    EXPECT_EQ(updater_test::read_file(exe_), "NEW-2.4.0") << c.name << ": " << app.status_message;
    EXPECT_TRUE(app.update_restart_pending) << c.name;
    EXPECT_EQ(app.installed_without_snapshot, c.missing) << c.name;
  }
}

TEST_F(UpdateRoundTripTest, OnlyAReplacedProgramOffersTheRestart) {
  std::unique_ptr<PageFixture> f = workbench();
  QorvTaxPlannerApp& app = f->h.app();
  // Already current: the peer's newest is the running version.
  publish("2.3.0");
  // The app holds an offer the peer no longer backs, so the request is accepted and it is the job
  // that finds nothing to replace.
  app.available_update = testing::offered_update();
  app.available_update->asset_url = server_.url("/asset.zip");
  request(app, &SettingsRequests::install_online);
  finish_jobs(*f);
  EXPECT_FALSE(app.update_restart_pending) << app.status_message;
  EXPECT_EQ(updater_test::read_file(exe_), "OLD-BINARY");

  // An offline ZIP is only staged.
  const std::filesystem::path zip = std::filesystem::path(dir_.path()) / "offline.zip";
  updater_test::make_zip(zip, {{"qorv-desk-tax-planner", "STAGED", 0100755}});
  auto preview = updater::inspect_offline_package(zip, updater::BundleTools{});
  ASSERT_TRUE(preview.ok()) << preview.error();
  app.offline_package_preview = *preview;
  request(app, &SettingsRequests::install_offline_package);
  // As with the online installation, the snapshot is taken by the request itself, before the
  // staging job has run.
  EXPECT_EQ(snapshots("before_offline_update"), 1u);
  finish_jobs(*f);
  EXPECT_FALSE(app.update_restart_pending) << app.status_message;
  EXPECT_THAT(app.status_message, ::testing::StartsWith("已完成离线包 SHA-256 核验"));

  // A failed installation neither offers a restart nor takes back one
  // offered by a real replacement before it.
  publish("2.4.0");
  // Overrides the asset after publishing, so the manifest stays valid and it is the download that
  // fails.
  server_.route("/asset.zip", ScriptedReply::of(500, "broken", "text/plain"));
  request(app, &SettingsRequests::install_online);
  finish_jobs(*f);
  EXPECT_THAT(app.status_message, ::testing::StartsWith("安装更新失败："));
  EXPECT_FALSE(app.update_restart_pending);
  // Publishing again puts the good asset back in place of the failing reply.
  publish("2.4.0");
  request(app, &SettingsRequests::install_online);
  finish_jobs(*f);
  ASSERT_TRUE(app.update_restart_pending) << app.status_message;
  server_.route("/asset.zip", ScriptedReply::of(500, "broken", "text/plain"));
  request(app, &SettingsRequests::install_online);
  finish_jobs(*f);
  EXPECT_THAT(app.status_message, ::testing::StartsWith("安装更新失败："));
  // The flag comes from the replacement two requests earlier; the executable on disk is still the
  // new one, so a restart still makes sense.
  EXPECT_TRUE(app.update_restart_pending);
}

TEST_F(UpdateRoundTripTest, ASecondCheckSupersedesTheFirst) {
  std::unique_ptr<PageFixture> f = workbench();
  QorvTaxPlannerApp& app = f->h.app();
  // Copied before the service is replaced, because the replacement calls it.
  const auto real = app.services().check_for_updates;
  bool asked_again = false;
  // While the first check (2.5.0) is still on its way the user asks again,
  // and the second check (2.4.0) finishes first.
  app.mutable_services().check_for_updates = [&](const UpdaterConfig& config) {
    // Fetched before anything else, so this answer holds 2.5.0 even though the peer switches to
    // 2.4.0 a moment later.
    auto answer = real(config);
    if (!asked_again) {
      // Set before the second request, whose job enters this same lambda. Set later, each check
      // would start another one without end.
      asked_again = true;
      publish("2.4.0");
      request(app, &SettingsRequests::check_for_updates);
      f->h.spawner->run_newest();
    }
    return answer;
  };
  publish("2.5.0");
  request(app, &SettingsRequests::check_for_updates);
  f->h.spawner->run_oldest();
  app.pump_background_jobs();
  ASSERT_TRUE(asked_again);
  ASSERT_TRUE(app.available_update.has_value()) << app.status_message;
  // 2.5.0 is the higher version and arrives last, yet 2.4.0 must stand: what counts is which
  // request is the latest, not version or arrival.
  EXPECT_EQ(app.available_update->latest_version, "2.4.0");
  EXPECT_FALSE(update_jobs_running(app).check);
}

TEST_F(UpdateRoundTripTest, LockingDropsACheckResultNotYetApplied) {
  std::unique_ptr<PageFixture> f = workbench();
  QorvTaxPlannerApp& app = f->h.app();
  publish("2.4.0");
  request(app, &SettingsRequests::check_for_updates);
  f->h.spawner->run_all();
  // Without this the test would also pass if the check had never reached the peer.
  ASSERT_EQ(server_.requests_for("/m.json").size(), 1u) << "the check ran to its end";
  app.lock_session();
  // The result was waiting when the session was locked. Pumping now must drop it, leaving neither
  // an offer nor a check time.
  app.pump_background_jobs();
  EXPECT_FALSE(app.available_update.has_value());
  EXPECT_FALSE(app.last_update_check_at.has_value());
  EXPECT_EQ(app.status_message, "本机会话已锁定，所有后台结果将被拒绝应用");
}

}  // namespace
}  // namespace app
