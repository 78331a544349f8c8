// The "label: value" texts of the settings page and the update panel, read
// without a frame; values are shown as they stand (empty, paths with spaces).
#include "main/shell/settings_figures.h"

#include <gtest/gtest.h>

namespace app::figures {
namespace {

TEST(SettingsTexts, AccountAndDataEnvironment) {
  const AccountText account = account_text("admin");
  EXPECT_EQ(account.narrow_user, "当前用户: admin");
  EXPECT_EQ(account.wide_user, "当前登录用户: admin");
  EXPECT_EQ(account_text("").narrow_user, "当前用户: ");

  const DataEnvironmentText env = data_environment_text("/home/user/my data/qorv.sqlite3", "2.3.0+abc");
  EXPECT_EQ(env.narrow_path, "数据文件路径: /home/user/my data/qorv.sqlite3");
  EXPECT_EQ(env.narrow_build, "构建编号: 2.3.0+abc");
  EXPECT_EQ(env.wide_build, "编译构建 ID: 2.3.0+abc");
}

TEST(UpdatePanelTexts, CheckDigestAndOfflinePackage) {
  EXPECT_EQ(last_check_text("2026-03-18 09:42:10"), "上次检查: 2026-03-18 09:42:10");
  EXPECT_EQ(remote_digest_text("ab12"), "远端摘要: ab12");

  OfflinePackagePreview preview;
  preview.path = "/media/usb/更新 包.zip";
  preview.file_name = "更新 包.zip";
  preview.sha256_hex = std::string(64, 'f');
  const OfflinePackageText t = offline_package_text(preview);
  EXPECT_EQ(t.ready, "已就绪离线包: 更新 包.zip");
  EXPECT_EQ(t.digest, "SHA-256: " + std::string(64, 'f'));
  EXPECT_EQ(t.path, "本地路径: /media/usb/更新 包.zip");
}

}  // namespace
}  // namespace app::figures
