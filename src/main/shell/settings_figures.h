// The "label: value" texts of the settings page and the update panel, built
// from the values they show. GUI-free and pure.
//
// [SECTION] Settings page
// [SECTION] Update panel
#pragma once

#include <string>
#include <string_view>

#include "main/shell/shell_types.h"

namespace app::figures {

// [SECTION] Settings page

struct AccountText {
  std::string narrow_user;  // "当前用户: {user}"
  std::string wide_user;    // "当前登录用户: {user}"
};
AccountText account_text(std::string_view user);

struct DataEnvironmentText {
  std::string narrow_path;   // "数据文件路径: {path}"
  std::string narrow_build;  // "构建编号: {build}"
  std::string wide_build;    // "编译构建 ID: {build}"
};
DataEnvironmentText data_environment_text(std::string_view db_path, std::string_view build_label);

// [SECTION] Update panel

// "上次检查: {at}".
std::string last_check_text(std::string_view at);
// "远端摘要: {digest}".
std::string remote_digest_text(std::string_view digest);

struct OfflinePackageText {
  std::string ready;   // "已就绪离线包: {file name}"
  std::string digest;  // "SHA-256: {hex}"
  std::string path;    // "本地路径: {path as chosen}"
};
OfflinePackageText offline_package_text(const OfflinePackagePreview& preview);

}  // namespace app::figures
