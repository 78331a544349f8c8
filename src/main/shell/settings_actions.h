// The settings page's actions: the eight requests of the update panel,
// raised while the page is drawn and carried out afterwards in a fixed
// order, and the texts the page and the panel fill from the state. No
// toolkit here; UI thread only.
//
// [SECTION] Seams
// [SECTION] Requests
// [SECTION] Texts
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "main/shell/app_state.h"

namespace app {

// [SECTION] Seams

// What the requests reach outside the state: the page passes the system's,
// tests their own.
struct SettingsSeams {
  // Puts a text on the clipboard (the toolkit's).
  std::function<void(const std::string& text)> set_clipboard;
  // Stores the release-list token, an empty one clearing it. Failure:
  // "保存 GitHub 只读令牌失败：…".
  std::function<common::Status(std::string_view token)> store_github_token;
  // Starts the installed program with this process's arguments. Failure:
  // the system's text.
  std::function<common::Status()> start_installed_version;
};

// The Secret Service for the token and the executable captured at start-up
// for the restart; the clipboard as given.
SettingsSeams system_settings_seams(std::function<void(const std::string& text)> set_clipboard);

// This process's arguments as it was started (argv[0] first); the captured
// executable path alone when they cannot be read.
std::vector<std::string> current_process_arguments();

// [SECTION] Requests

// The panel's buttons pressed in one frame; all false at its start.
struct SettingsRequests {
  bool copy_diagnostics = false;
  bool save_update_settings = false;
  bool store_token = false;
  bool check_for_updates = false;
  bool install_online = false;
  bool choose_offline_package = false;
  bool install_offline_package = false;
  bool restart = false;
};

// Read from the running jobs each frame, so the panel's buttons re-enable
// in the frame after the pump removed a finished job.
struct UpdateJobsRunning {
  bool check = false;
  bool install = false;
};
UpdateJobsRunning update_jobs_running(const QorvTaxPlannerApp& app);

// Carries out the raised requests in this order: copy the diagnostics, save
// the update settings, store the token, check for updates, install online,
// choose an offline package, install it, restart. Several may run in one
// frame; each overwrites the status line in turn.
void carry_out_settings_requests(QorvTaxPlannerApp& app, const SettingsRequests& requests, const SettingsSeams& seams);

// The diagnostic summary onto the clipboard.
void copy_diagnostics(QorvTaxPlannerApp& app, const SettingsSeams& seams);
// Writes the settings as edited; a refused manifest address goes to the
// panel message and the status line, and nothing is written.
void save_update_settings(QorvTaxPlannerApp& app);
// Stores the typed token; success empties the input, failure keeps it. The
// token itself never reaches a message.
void store_github_token(QorvTaxPlannerApp& app, const SettingsSeams& seams);
// Starts the installed version and asks the window to close; a failure
// leaves the program running with the restart box shown.
void restart_into_new_version(QorvTaxPlannerApp& app, const SettingsSeams& seams);

// The account card's first button.
void open_password_window(QorvTaxPlannerApp& app);

// [SECTION] Texts

// The signed-in user's name; empty without an account.
std::string current_user_name(const QorvTaxPlannerApp& app);
// "2.3.0+" and the build identifier.
std::string build_label();
// "当前版本 v2.3.0 · 构建 {} ({}) · 架构 {} · 纯手动触发（零后台静默联网）".
std::string version_header_text();
// "远端最新: v{} ({channel}) · 发布日期: {}", "-" for an empty date.
std::string remote_version_line(const AvailableUpdateInfo& info);
// Whether the panel offers the online installation for a check result: a
// newer version with an asset for this target.
bool offers_online_install(const AvailableUpdateInfo& info);
// "类型: {} · 体积: {:.2} MB" (MB = 1048576 bytes).
std::string package_kind_and_size(const OfflinePackagePreview& preview);
// The restart box's sentence: the snapshot it names, or why there was none.
std::string restart_box_text(const std::optional<std::string>& snapshot_missing);
// `text` with every occurrence of `secret` (when not empty) masked.
std::string without_secret(std::string text, std::string_view secret);

}  // namespace app
