/*
 * Runs offline update packages through inspection, hashing, bundle verification, staging and the
 * file picker. Packages are built as real files under a temporary folder and handed to the updater
 * functions, while codesign and zenity are replaced by stubs with preset output and exit status
 * that record their arguments. The checks compare returned values and error texts, so a changed
 * message breaks them too. The install tests also read the staging folder afterwards, since a
 * refusal has to leave it as it was.
 */
#include "updater/offline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/result_matchers.h"
#include "support/stub_tools.h"
#include "support/temp_home.h"
#include "support/wait_until.h"
#include "updater/build_constants.h"
#include "updater_test_support.h"

namespace updater {
namespace {

using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::IsOk;
using updater_test::read_file;
using updater_test::write_file;

// The id is pasted into the XML without escaping, so callers must pass one that holds no `<` or
// `&`.
std::string info_plist(const std::string& id) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" +
         id + "</string></dict></plist>";
}

class OfflineTest : public ::testing::Test {
 protected:
  // The runner starts real processes; only the tool behind it is a stub. This codesign prints
  // nothing and exits 0, so the signature step passes unless a test swaps in another one.
  OfflineTest() : root_(dir_.path()) {
    tools_.runner = common::posix_process_runner();
    tools_.codesign = stubs_.add("codesign", "", 0);
  }
  std::filesystem::path file(const std::string& name, const std::string& bytes) {
    write_file(root_ / name, bytes);
    return root_ / name;
  }
  // With `with_exe` false the main binary is left out, which leads to the missing-executable
  // refusal. InspectionKinds depends on the exact bytes "BUNDLE-EXE", so changing them changes its
  // expected size.
  std::filesystem::path bundle(const std::string& name, const std::string& id, bool with_exe = true) {
    std::filesystem::path b = root_ / name;
    write_file(b / "Contents/Info.plist", info_plist(id));
    if (with_exe) write_file(b / "Contents/MacOS/qorv-desk-tax-planner", "BUNDLE-EXE");
    return b;
  }

  testing_support::TempHome home_;
  testing_support::TempFolder dir_;
  testing_support::StubTools stubs_;
  // Initialised from `dir_.path()`, so it must stay declared after `dir_`; members are built in
  // declaration order.
  std::filesystem::path root_;
  BundleTools tools_;
};

// The suffix picks the kind whatever its case: `UPDATE.ZIP` and `Foo.APP` are both recognised. A
// ZIP's content is not examined here, as "abc" is accepted, but an `.exe` must be long enough and
// start with `MZ`.
TEST_F(OfflineTest, InspectionKinds) {
  const std::string abc_sha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // The files are written while this table is being initialised, so they are on disk before the
  // loop starts. A row with an empty `kind` expects a failure and leaves `file_name` unused.
  struct Case {
    std::filesystem::path path;
    std::string file_name;
    std::string kind;  // empty: fails with `error`
    std::string error;
  } cases[] = {
      {file("UPDATE.ZIP", "abc"), "UPDATE.ZIP", "跨平台压缩发布包 (.zip)", ""},
      {file("setup.exe", "MZ\x90"), "setup.exe", "Windows 原生可执行程序 (.exe)", ""},
      {file("x.exe", ""), "", "", "文件体积过小，不是合法的 Windows PE 可执行文件"},
      {file("y.exe", "PK"), "", "", "文件头缺少 `MZ` 标识，不是有效的 Windows `.exe` 可执行程序"},
      {file("x.dmg", "abc"), "", "", "仅支持导入 `.zip`、macOS `.app` 或 Windows `.exe` 格式的离线更新包"},
      {bundle("Foo.APP", std::string(kBundleIdentifier)), "Foo.APP", "macOS .app 原生应用包", ""},
      {root_ / "missing.zip", "", "", "离线包路径不存在：" + (root_ / "missing.zip").string()},
  };
  // An existing folder without the `.app` suffix gets an error of its own, different from the one
  // for a missing path.
  std::filesystem::create_directories(root_ / "foo");
  for (const auto& c : cases) {
    auto p = inspect_offline_package(c.path, tools_);
    if (c.kind.empty()) {
      EXPECT_THAT(p, FailsWith(c.error)) << c.path;
      continue;
    }
    ASSERT_THAT(p, IsOk()) << c.path;
    EXPECT_EQ(p->path, c.path);
    EXPECT_EQ(p->file_name, c.file_name);
    EXPECT_EQ(p->kind_label, c.kind);
  }
  EXPECT_THAT(inspect_offline_package(root_ / "foo", tools_), FailsWith("所选目录不是有效的 macOS `.app` 应用包"));
  auto zip = inspect_offline_package(root_ / "UPDATE.ZIP", tools_);
  EXPECT_EQ(zip->sha256_hex, abc_sha);
  EXPECT_EQ(zip->size_bytes, 3u);
  // For a bundle, digest and size describe the main executable and not the whole folder:
  // "BUNDLE-EXE" is 10 bytes long, and Info.plist adds nothing.
  auto app = inspect_offline_package(root_ / "Foo.APP", tools_);
  EXPECT_EQ(app->sha256_hex, hex_digest(DigestAlgorithm::kSha256, "BUNDLE-EXE"));
  EXPECT_EQ(app->size_bytes, 10u);
}

TEST_F(OfflineTest, HashesLargeFilesInBlocks) {
  // This is 196615 bytes, three times 64 KiB plus 7. A reader using blocks of that size ends on a
  // short one, so dropping or padding the tail would change both digest and count.
  std::string big(65536 * 3 + 7, 'q');
  auto r = compute_file_sha256(file("big.zip", big));
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->first, hex_digest(DigestAlgorithm::kSha256, big));
  EXPECT_EQ(r->second, big.size());
  EXPECT_THAT(compute_file_sha256(root_ / "none"), FailsContaining("无法读取文件 `"));
  // On Linux a folder can be opened for reading and only the read itself fails. That is why this
  // case reports a stream error, while the absent file above fails on opening.
  std::filesystem::create_directories(root_ / "d.zip");
  EXPECT_THAT(compute_file_sha256(root_ / "d.zip"), FailsContaining("读取文件流失败："));
}

// Each refused bundle gets further than the one before: no plist, no executable, unreadable
// identifier, wrong identifier. The signature comes last.
TEST_F(OfflineTest, BundleVerificationSteps) {
  const std::string id(kBundleIdentifier);
  std::filesystem::path no_plist = root_ / "NoPlist.app";
  write_file(no_plist / "Contents/MacOS/qorv-desk-tax-planner", "x");
  EXPECT_THAT(verify_macos_app_bundle(no_plist, tools_),
              FailsWith("应用包缺少 Contents/Info.plist：" + no_plist.string()));
  EXPECT_THAT(verify_macos_app_bundle(bundle("NoExe.app", id, false), tools_),
              FailsWith("应用包缺少主程序二进制 `Contents/MacOS/qorv-desk-tax-planner`"));
  std::filesystem::path garbled = bundle("Garbled.app", id);
  // Overwrites the valid plist that `bundle` has just written, so the executable is present and
  // only the identifier cannot be read.
  write_file(garbled / "Contents/Info.plist", "not a plist");
  EXPECT_THAT(verify_macos_app_bundle(garbled, tools_), FailsWith("无法读取离线应用包的 CFBundleIdentifier"));
  std::string upper = id;
  // Shows that identifiers are compared with regard to case. It needs an identifier that starts
  // with a lower-case letter; otherwise `upper` would equal `id` and the bundle would match.
  upper[0] = static_cast<char>(std::toupper(upper[0]));
  EXPECT_THAT(verify_macos_app_bundle(bundle("Case.app", upper), tools_),
              FailsWith("Bundle ID 不匹配！期望 `" + id + "`，实际 `" + upper + "`，已拦截非本软件安装包。"));

  std::filesystem::path good = bundle("Good.app", id);
  EXPECT_THAT(verify_macos_app_bundle(good, tools_), IsOk());
  // Exactly one recorded call proves that the four refusals above ended before codesign was
  // started.
  ASSERT_EQ(stubs_.calls().size(), 1u);
  EXPECT_EQ(stubs_.calls()[0].argv,
            (std::vector<std::string>{tools_.codesign.string(), "--verify", "--deep", "--strict", good.string()}));

  // A copy, so `tools_` keeps the stub that succeeds. The stub's output has leading blanks and a
  // newline, and the expected message shows that both are trimmed.
  BundleTools broken = tools_;
  broken.codesign = stubs_.add("codesign-broken", "  a sealed resource is missing\n", 1);
  EXPECT_THAT(
      verify_macos_app_bundle(good, broken),
      FailsWith(
          "macOS 应用包代码签名完整性校验未通过（codesign --verify --deep --strict）：a sealed resource is missing"));
  // The signature tool does not exist on this platform: fail closed.
  EXPECT_THAT(verify_macos_app_bundle(good, default_bundle_tools()), FailsContaining("执行 codesign 签名校验失败："));
}

// Installing a ZIP only unpacks it into the staging folder: the running executable still reads
// "OLD" and `restart_ready` stays false.
TEST_F(OfflineTest, ZipPackageIsStagedAndOtherKindsAreRefused) {
  std::filesystem::path exe = root_ / "bin/qorv-desk-tax-planner";
  write_file(exe, "OLD");
  UpdaterContext context = updater_test::test_context("https://api.github.com", exe);
  std::filesystem::path zip = root_ / "Offline.ZIP";
  std::string bytes = updater_test::make_zip(zip, {{"payload/app.bin", "PAYLOAD"}});
  // Placed before the install to show that staging adds to the folder and does not empty it first.
  write_file(staging_folder() / "earlier.txt", "kept");

  auto outcome = install_offline_package(zip, context, tools_);
  ASSERT_THAT(outcome, IsOk());
  EXPECT_EQ(outcome->installed_version, "2.3.0");
  EXPECT_EQ(outcome->message, "已完成离线包 SHA-256 核验（" +
                                  hex_digest(DigestAlgorithm::kSha256, bytes).substr(0, 12) + "...）并解压就绪。");
  EXPECT_FALSE(outcome->restart_ready);
  EXPECT_EQ(read_file(staging_folder() / "payload/app.bin"), "PAYLOAD");
  EXPECT_EQ(read_file(staging_folder() / "earlier.txt"), "kept");
  EXPECT_EQ(read_file(exe), "OLD");

  // Both packages are of kinds that inspection accepts, and the bundle even has the right
  // identifier, so the refusal comes from the install step taking ZIP files alone.
  for (const auto& other : {file("tool.exe", "MZxx"), bundle("Other.app", std::string(kBundleIdentifier))}) {
    EXPECT_THAT(install_offline_package(other, context, tools_), FailsWith("请导入官方签名的 .zip 更新归档包"));
  }
  std::filesystem::path hostile = root_ / "hostile.zip";
  // The entry name climbs two levels above the folder it would be unpacked into, so it is refused
  // for its name.
  updater_test::make_zip(hostile, {{"../../outside.txt", "x"}});
  EXPECT_THAT(install_offline_package(hostile, context, tools_),
              FailsContaining("安装包安全签名校验被拒绝：归档条目名称不安全"));
  EXPECT_THAT(install_offline_package(root_ / "gone.zip", context, tools_), FailsContaining("离线包路径不存在："));
  // The same ZIP was installed above; only the executable's location under `/Volumes/` differs,
  // and that is enough for a refusal.
  UpdaterContext volumes = updater_test::test_context("https://api.github.com", "/Volumes/x/qorv");
  EXPECT_THAT(install_offline_package(zip, volumes, tools_), FailsContaining("挂载磁盘卷"));
}

TEST_F(OfflineTest, RefusedPackagesLeaveTheStagingFolderAsItWas) {
  // Fault: a refused ZIP left files in the staging folder, and a staging folder that is a link was followed.
  std::filesystem::path exe = root_ / "bin/qorv-desk-tax-planner";
  write_file(exe, "OLD");
  UpdaterContext context = updater_test::test_context("https://api.github.com", exe);
  write_file(staging_folder() / "earlier.txt", "kept");
  std::filesystem::path corrupt = root_ / "corrupt.zip";
  updater_test::make_zip(corrupt, {{"payload/a.bin", "AAAA"}, {"payload/b.bin", "BBBB"}});
  // Only the second entry is altered. The first is intact and may already be unpacked when the
  // refusal comes, so leftovers would be visible.
  updater_test::patch_zip_entry(corrupt, "payload/b.bin", 0x12345678u, std::nullopt);

  EXPECT_THAT(install_offline_package(corrupt, context, tools_), FailsContaining("安装包安全签名校验被拒绝："));
  std::vector<std::string> left;
  // Walks the parent and not just the staging folder, so a temporary sibling left behind by the
  // install would also show up in the list.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(staging_folder().parent_path())) {
    left.push_back(std::filesystem::relative(entry.path(), staging_folder().parent_path()).string());
  }
  EXPECT_THAT(left, testing::UnorderedElementsAre("staged_updates", "staged_updates/earlier.txt"));

  std::filesystem::path elsewhere = root_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The real folder has to move away before a link can take its name. The link leads to an
  // existing empty folder, so anything written through it would be found there.
  std::filesystem::rename(staging_folder(), root_ / "old-staging");
  std::filesystem::create_directory_symlink(elsewhere, staging_folder());
  std::filesystem::path good = root_ / "good.zip";
  updater_test::make_zip(good, {{"payload/a.bin", "AAAA"}});
  EXPECT_THAT(install_offline_package(good, context, tools_), FailsContaining("无法创建更新暂存目录："));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

// Cancelling, a blank answer and a missing tool all give `nullopt`, so a caller cannot tell them
// apart. A chosen path is trimmed of blanks and the newline.
TEST_F(OfflineTest, DialogAnswersThePathOrNone) {
  struct Case {
    const char* what;
    std::string zenity;
    std::optional<std::filesystem::path> chosen;
  } cases[] = {
      {"chosen, trimmed", stubs_.add("zenity", "  /tmp/pkg.zip \n", 0), std::filesystem::path("/tmp/pkg.zip")},
      {"cancelled", stubs_.add("zenity-cancel", "", 1), std::nullopt},
      {"only white space", stubs_.add("zenity-blank", " \n", 0), std::nullopt},
      {"tool missing", stubs_.missing("zenity-none"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_offline_package_dialog(*common::posix_process_runner(), c.zenity), c.chosen) << c.what;
  }
  ASSERT_GE(stubs_.calls().size(), 1u);
  EXPECT_EQ(stubs_.calls().front().argv.at(1), "--file-selection");
}

TEST_F(OfflineTest, EndingTheDialogsClosesAnOpenPickerAndEveryLaterOne) {
  // Fault: a dialog still open when the program ended stayed on the screen.
  auto dialogs = std::make_shared<common::ProcessGroupRegistry>();
  const std::string zenity = stubs_.add("zenity-slow", "/tmp/late.zip\n", 0, 30);
  const auto started = std::chrono::steady_clock::now();
  // Starts with a value, so that an empty result at the end can only have been written by the
  // picker thread.
  std::optional<std::filesystem::path> open = std::filesystem::path("unanswered");
  // Set after `open` is written and polled from the test thread. `open` itself is read only after
  // `join`.
  std::atomic<bool> answered{false};
  std::thread picker([&] {
    open = pick_offline_package_dialog(*common::posix_process_runner(), zenity, dialogs);
    answered = true;
  });
  // The result is stored and asserted after `join`. Returning early from a failed ASSERT would
  // destroy a joinable thread, which calls `std::terminate`.
  const ::testing::AssertionResult dialog_started =
      testing_support::wait_until([&] { return !stubs_.calls().empty(); }, "the dialog to start");
  // Comes after the wait for the stub's first call, so it meets a dialog that is already running.
  dialogs->end_all();
  const ::testing::AssertionResult closed =
      testing_support::wait_until([&] { return answered.load(); }, "the ended dialog to answer");
  picker.join();
  ASSERT_TRUE(dialog_started);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(open.has_value());
  // The registry stays ended: a new picker given the same one answers `nullopt` as well.
  EXPECT_EQ(pick_offline_package_dialog(*common::posix_process_runner(), zenity, dialogs), std::nullopt);
  // This bound tells a dialog that was ended from one that was left to finish by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace updater
