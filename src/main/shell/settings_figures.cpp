/*
 * Puts a fixed Chinese label in front of each value and returns the joined text as an owned
 * string. Nothing here checks or shortens a value, so an empty one leaves the bare label.
 */
#include "main/shell/settings_figures.h"

namespace app::figures {

namespace {

// The result owns its characters, so both views need to last only for the call.
std::string labelled(std::string_view label, std::string_view value) {
  std::string text(label);
  text += value;
  return text;
}

}  // namespace

// [SECTION] Settings page

AccountText account_text(std::string_view user) {
  return AccountText{labelled("当前用户: ", user), labelled("当前登录用户: ", user)};
}

// Both build texts take the same build label and differ only in their wording.
DataEnvironmentText data_environment_text(std::string_view db_path, std::string_view build_label) {
  return DataEnvironmentText{labelled("数据文件路径: ", db_path), labelled("构建编号: ", build_label),
                             labelled("编译构建 ID: ", build_label)};
}

// [SECTION] Update panel

std::string last_check_text(std::string_view at) { return labelled("上次检查: ", at); }

std::string remote_digest_text(std::string_view digest) { return labelled("远端摘要: ", digest); }

OfflinePackageText offline_package_text(const OfflinePackagePreview& preview) {
  return OfflinePackageText{labelled("已就绪离线包: ", preview.file_name), labelled("SHA-256: ", preview.sha256_hex),
                            labelled("本地路径: ", preview.path.string())};
}

}  // namespace app::figures
