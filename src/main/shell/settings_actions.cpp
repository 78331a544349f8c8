// [SECTION] Seams
// [SECTION] Requests
// [SECTION] Texts
#include "main/shell/settings_actions.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/text.h"
#include "db/secret_service_store.h"
#include "updater/build_constants.h"
#include "updater/config.h"
#include "updater/install.h"
#include "updater/panic.h"
#include "updater/token.h"

namespace app {

// [SECTION] Seams

std::vector<std::string> current_process_arguments() {
  // The kernel lists the arguments here, each ended by a NUL byte. If the file cannot be opened,
  // the read below yields an empty string and the fallback at the end applies.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // Read through to the end of the stream, since files under /proc report no useful size. The
  // extra parentheses keep this from being parsed as a function declaration.
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // For the seven bytes "app", NUL, "-x", NUL: start 0 finds end 3 and gives "app", start 4 finds
  // end 6 and gives "-x", and start 7 ends the loop. Two NULs in a row give an empty argument,
  // which is kept so that later ones do not shift.
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // A last argument without its NUL runs to the end of the data; start then passes raw.size()
    // and the loop stops.
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw, start, end - start);
    start = end + 1;
  }
  // If the executable path is unknown too, the list is returned empty.
  if (args.empty()) {
    if (auto exe = updater::running_executable_path(); exe.ok()) args.push_back(exe->string());
  }
  return args;
}

SettingsSeams system_settings_seams(std::function<void(const std::string& text)> set_clipboard) {
  SettingsSeams seams;
  seams.set_clipboard = std::move(set_clipboard);
  seams.store_github_token = [](std::string_view token) {
    return updater::save_github_token(db::MacKeychain(), token);
  };
  // The arguments are read when the restart is carried out, not when the seams are built.
  seams.start_installed_version = [] { return updater::restart_into_installed_version(current_process_arguments()); };
  return seams;
}

// [SECTION] Requests

UpdateJobsRunning update_jobs_running(const QorvTaxPlannerApp& app) {
  // An installation counts as running from the moment its snapshot is waiting, before its job
  // exists. Without the second condition the install button would be enabled again during the copy
  // and a second installation could be asked for.
  return UpdateJobsRunning{
      app.jobs.is_running(JobKind::UpdateCheck),
      app.jobs.is_running(JobKind::UpdateInstall) || snapshot_waiting(app, SnapshotPurpose::UpdateInstall)};
}

void copy_diagnostics(QorvTaxPlannerApp& app, const SettingsSeams& seams) {
  if (seams.set_clipboard) seams.set_clipboard(updater::diagnostic_summary_text());
  app.status_message = "已复制完整软件版本与运行诊断信息到剪贴板";
}

void save_update_settings(QorvTaxPlannerApp& app) {
  const common::Status saved = app.updater_config.save();
  if (!saved.ok()) {
    app.updater_message = saved.error();
    app.status_message = saved.error();
    return;
  }
  app.updater_message = "更新通道配置已校验并保存至本机应用目录";
  app.status_message = "已保存双通道更新配置";
}

std::string without_secret(std::string text, std::string_view secret) {
  // An empty secret must leave here: find() would match it at every position, and the loop would
  // insert masks without end.
  if (secret.empty()) return text;
  std::size_t at = 0;
  // With the secret "tok", "bad tok tok" matches at 4 and becomes "bad *** tok"; the search
  // resumes at 7, matches at 8 and gives "bad *** ***".
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), "***");
    // Steps over the mask just written. Otherwise a secret such as "*" would be found inside its
    // own mask and the loop would not end.
    at += 3;
  }
  return text;
}

void store_github_token(QorvTaxPlannerApp& app, const SettingsSeams& seams) {
  // A seam that was not set counts as a failed store, so the input is kept. The explicit Status
  // gives both branches of the conditional one type.
  const common::Status stored = seams.store_github_token
                                    ? seams.store_github_token(app.github_token_input)
                                    : common::Status(common::fail("保存 GitHub 只读令牌失败：凭证库不可用"));
  if (!stored.ok()) {
    // The store promises never to echo the secret; a message is masked anyway.
    app.status_message = without_secret(stored.error(), common::trim(app.github_token_input));
    return;
  }
  app.github_token_input.clear();
  app.status_message = "GitHub 只读访问令牌已安全存入系统凭证库";
}

void restart_into_new_version(QorvTaxPlannerApp& app, const SettingsSeams& seams) {
  const common::Status started =
      seams.start_installed_version ? seams.start_installed_version() : common::Status(common::fail("无法启动新版本"));
  if (!started.ok()) {
    const std::string text = "重启新版本进程失败：" + started.error();
    app.updater_message = text;
    app.status_message = text;
    return;
  }
  // Reached only after the new process was started, so a failed start does not close the running
  // program.
  app.close_requested = true;
}

void open_password_window(QorvTaxPlannerApp& app) { app.password_dialog_open = true; }

void carry_out_settings_requests(QorvTaxPlannerApp& app, const SettingsRequests& requests, const SettingsSeams& seams) {
  // Separate ifs, not a chain: a request that fails does not hold back those after it. Saving the
  // settings and storing the token come before the check and the installations, and the restart
  // comes last because it asks the window to close.
  if (requests.copy_diagnostics) copy_diagnostics(app, seams);
  if (requests.save_update_settings) save_update_settings(app);
  if (requests.store_token) store_github_token(app, seams);
  if (requests.check_for_updates) app.trigger_manual_update_check();
  if (requests.install_online) app.trigger_online_update_install();
  if (requests.choose_offline_package) app.trigger_offline_package_picker();
  if (requests.install_offline_package) app.trigger_offline_update_install();
  if (requests.restart) restart_into_new_version(app, seams);
}

// [SECTION] Texts

std::string current_user_name(const QorvTaxPlannerApp& app) {
  // Both a missing account object and an account without a stored name give the empty string.
  return app.local_auth ? app.local_auth->username().value_or("") : "";
}

std::string build_label() { return std::string(updater::kRunningVersion) + "+" + std::string(updater::build_id()); }

std::string version_header_text() {
  return "当前版本 v" + std::string(updater::kRunningVersion) + " · 构建 " + std::string(updater::build_id()) + " (" +
         std::string(updater::kBuildDate) + ") · 架构 " + std::string(updater::target_triple()) +
         " · 纯手动触发（零后台静默联网）";
}

std::string remote_version_line(const AvailableUpdateInfo& info) {
  const std::string date = info.release_date.empty() ? "-" : info.release_date;
  return "远端最新: v" + info.latest_version + " (" + std::string(updater::channel_label(info.channel)) +
         ") · 发布日期: " + date;
}

bool offers_online_install(const AvailableUpdateInfo& info) {
  return info.update_available && info.asset_url.has_value();
}

std::string package_kind_and_size(const OfflinePackagePreview& preview) {
  char size[48];
  // The cast comes before the division so that the fraction survives: 1572864 bytes give "1.50".
  // Even the largest 64-bit size needs only 17 characters here, well within the buffer.
  std::snprintf(size, sizeof size, "%.2f", static_cast<double>(preview.size_bytes) / 1048576.0);
  return "类型: " + preview.kind_label + " · 体积: " + size + " MB";
}

std::string restart_box_text(const std::optional<std::string>& snapshot_missing) {
  // The optional holds the reason for a missing snapshot, so an absent value is the good case: the
  // snapshot was taken.
  if (!snapshot_missing) return "✓ 新版本已完成签名校验与原子替换，本地 SQLite 业务数据已提前快照备份。";
  return "✓ 新版本已完成签名校验与原子替换；安装前未生成本地 SQLite 快照（" + *snapshot_missing + "）。";
}

}  // namespace app
