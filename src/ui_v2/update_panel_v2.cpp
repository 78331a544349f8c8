// [SECTION] Colours and frames
// [SECTION] Header, message and restart box
// [SECTION] Online card
// [SECTION] Offline card
// [SECTION] Panel
#include "ui_v2/update_panel_v2.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "main/shell/settings_figures.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "updater/config.h"

namespace ui_v2 {

using app::QorvTaxPlannerApp;
using app::SettingsRequests;
using app::UpdateJobsRunning;
using ui_style::shade;
namespace ext = ui_style::ext;
using ext::Family;
namespace role = ui_style::role;

namespace {

// [SECTION] Colours and frames

// Dark values; the light ones come through shade(). The panel itself is a
// V2 inset frame (the same fill, stroke, rounding and margins).
constexpr Color kChannelCardFill = ui_style::FAINT_BG;
constexpr Color kSuccessGreen = ui_style::SUCCESS;
constexpr Color kActionTeal = ui_style::SELECTED_TAB;

// A function and not a constant, because shade() depends on the theme in use and the style must
// follow a change of it. The same goes for restart_box_style().
ext::FrameStyle channel_card_style() {
  return ext::frame_style(shade(kChannelCardFill), shade(kFrameStroke), 8.0f, 14.0f, 14.0f, 1.0f, -1.0f);
}

ext::FrameStyle restart_box_style() {
  // Fill and stroke come from the same shaded green, the fill scaled to 0.14 of it, so the two
  // stay matched in either theme.
  return ext::frame_style(ext::straight(ui_style::scale_channels(shade(kSuccessGreen), 0.14f)), shade(kSuccessGreen),
                          7.0f, 14.0f, 10.0f, 1.0f, -1.0f);
}

// A bold 13 button with a filled colour and white text.
ext::ButtonStyle filled_button(Color fill, float rounding) {
  // The fill must arrive already shaded, as all callers pass it, while the text stays white in
  // both themes. Callers may still adjust the returned style, as check_row() does with the width.
  ext::ButtonStyle s;
  s.family = Family::Bold;
  s.size = ui_style::snap_bold_size(13.0f);
  s.fill = fill;
  s.text = ui_style::WHITE;
  s.rounding = rounding;
  return s;
}

using ui_style::bold_wrapped;
using ui_style::small_text;
void field_label(std::string_view text) { ext::text_wrapped(text, shade(kSecondary), role::field); }

// [SECTION] Header, message and restart box

void header(const EmblemDrawer& emblem, SettingsRequests& requests) {
  ui_style::row_left_right(
      [&] {
        // Without an emblem an empty square of the same 40 by 40 is reserved, so the title starts
        // at the same place either way.
        if (emblem) {
          emblem(40.0f, 9.0f);
        } else {
          ext::place(ImVec2(40.0f, 40.0f));
          ImGui::Dummy(ImVec2(40.0f, 40.0f));
        }
        ext::space(8.0f);
        // The column takes what the emblem leaves, but at least 120, so with 90 left the title
        // still wraps at 120 instead of in a narrower strip.
        ext::begin_region(ext::Flow::Column, std::max(ext::available_width(), 120.0f));
        bold_wrapped("软件版本与双通道手动更新", shade(kHeading), 16.5f);
        small_text(app::version_header_text());
        ext::end_region();
      },
      [&] {
        // Like the other buttons of the panel this only sets a flag; the page acts on it once the
        // drawing is done.
        if (ext::button("复制版本诊断信息")) requests.copy_diagnostics = true;
      });
}

// Drawn only while a restart is pending. The wording depends on whether the installation went
// through without a snapshot.
void restart_box(const QorvTaxPlannerApp& app, SettingsRequests& requests) {
  ext::begin_frame(restart_box_style());
  ui_style::row_left_right(
      [&] { bold_wrapped(app::restart_box_text(app.installed_without_snapshot), shade(kHeading), 13.5f); },
      [&] {
        if (ext::button("↻ 立即重启应用切换至新版本", filled_button(shade(kSuccessGreen), -1.0f))) {
          requests.restart = true;
        }
      });
  ext::end_frame();
}

// [SECTION] Online card

constexpr const char kManifestLabel[] =
    "主通道更新清单 HTTPS 地址（须为已绑定的自定义域名，禁止 *.workers.dev、*.pages.dev、*.r2.dev 裸默认共享域名）";
// Goes into the input's hint only and is not written to manifest_url, so an untouched field stays
// empty.
constexpr const char kManifestHint[] = "https://updates.example.com/qorv-desk/manifest.json";

void channel_choice(app::UpdaterConfig& config) {
  ext::begin_region(ext::Flow::Wrap, 0.0f, 28.0f);
  for (const app::UpdateChannel channel :
       {app::UpdateChannel::CloudflareManifest, app::UpdateChannel::GitHubReleases}) {
    // The choice is written at once, so the options act as a pair of radio buttons. After a click
    // on the first, the second is compared with the new value in the same frame; after a click on
    // the second, the first catches up in the next frame.
    if (ext::selectable(updater::channel_label(channel), config.preferred_channel == channel)) {
      config.preferred_channel = channel;
    }
  }
  ext::end_region();
}

// Owner and repository in two equal columns.
void repository_fields(app::UpdaterConfig& config) {
  const float width = ext::available_width();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Rounded down so both columns and the gap fit: with 401 and a spacing of 8, each is 196, the
  // second starts at 204 and ends at 400.
  const float col = std::floor((width - spacing) * 0.5f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y;
  // The value points into the config, so one loop can edit both fields and typed text lands there
  // directly. The ids must differ, because nothing else separates the two inputs.
  struct Field {
    const char* label;
    const char* id;
    const char* hint;
    std::string* value;
  } fields[] = {
      {"GitHub Owner (可选备用)", "##github_owner", "组织或用户名", &config.github_owner},
      {"GitHub Repo (可选备用)", "##github_repo", "qorv-desk-tax-planner", &config.github_repo},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (col + spacing), origin.y));
    ext::begin_region(ext::Flow::Column, col);
    field_label(fields[i].label);
    ext::InputStyle style;
    style.hint = fields[i].hint;
    ext::input_text(fields[i].id, *fields[i].value, style);
    bottom = std::max(bottom, ext::end_region().Max.y);
  }
  // The fields were placed by hand, so the row is reserved from its origin with the height of the
  // taller column; otherwise the next control would not be sure to start below both.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
}

void token_row(QorvTaxPlannerApp& app, SettingsRequests& requests) {
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  ext::InputStyle style;
  // Keeps 125 free for the button after it, but never goes below 120: a room of 500 gives a field
  // of 375, and a room of 200 gives 120 instead of 75.
  style.width = std::max(ext::available_width() - 125.0f, 120.0f);
  style.password = true;
  style.hint = "可选只读 GitHub Token（防匿名 60次/小时限流）";
  // The token is typed into a field of the app and not into updater_config, and it has its own
  // request, separate from saving the channel settings.
  ext::input_text("##github_token", app.github_token_input, style);
  if (ext::button("存入凭证库")) requests.store_token = true;
  ext::end_region();
}

void check_row(const QorvTaxPlannerApp& app, const UpdateJobsRunning& running, SettingsRequests& requests) {
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  // Covers the check button alone. The matching pop comes before the save button, so the settings
  // can still be saved while an installation runs.
  ext::push_disabled(running.install);
  constexpr const char* kChecking = "正在检查更新...";
  constexpr const char* kCheck = "↻ 手动检查更新";
  // One width for both texts, so the button after it stays where it was.
  ext::ButtonStyle style = filled_button(shade(kActionTeal), 6.0f);
  style.width = ext::button_width_of_widest({kChecking, kCheck}, style);
  // The text changes while a check runs, so a fixed id is given; an id taken from the text would
  // make it another widget halfway through.
  if (ext::button(running.check ? kChecking : kCheck, style, "##check")) requests.check_for_updates = true;
  ext::pop_disabled();
  if (ext::button("保存通道配置")) requests.save_update_settings = true;
  if (app.last_update_check_at) {
    ext::text(app::figures::last_check_text(*app.last_update_check_at), shade(kMuted), role::small);
  }
  ext::end_region();
}

void update_details(const app::AvailableUpdateInfo& info, const UpdateJobsRunning& running,
                    SettingsRequests& requests) {
  ext::space(10.0f);
  ext::separator(shade(kFrameStroke));
  ext::space(6.0f);
  bold_wrapped(app::remote_version_line(info), shade(kHeading), 12.5f);
  // The notice and the digest are both optional and leave no gap when absent; the release notes
  // are drawn in any case.
  if (info.fallback_notice) small_text(*info.fallback_notice);
  small_text(info.release_notes);
  if (info.asset_digest) small_text(app::figures::remote_digest_text(*info.asset_digest));
  // An update that cannot be installed online still shows its details, only without the button.
  // The return stands before push_disabled(), so the push and pop stay balanced.
  if (!app::offers_online_install(info)) return;
  ext::space(6.0f);
  ext::push_disabled(running.install);
  if (ext::button("⚡ 备份数据库并在线下载升级", filled_button(shade(kSuccessGreen), 6.0f))) {
    requests.install_online = true;
  }
  ext::pop_disabled();
}

// The inputs edit app.updater_config in place, before anything is saved; saving, checking, storing
// the token and installing are only requested.
void online_card(QorvTaxPlannerApp& app, const UpdateJobsRunning& running, SettingsRequests& requests) {
  bold_wrapped("01 · 在线双通道更新（主通道 + GitHub 备用）", shade(kHeading), 14.0f);
  ext::space(8.0f);
  channel_choice(app.updater_config);
  field_label(kManifestLabel);
  ext::InputStyle manifest;
  manifest.hint = kManifestHint;
  ext::input_text("##manifest_url", app.updater_config.manifest_url, manifest);
  repository_fields(app.updater_config);
  ext::checkbox("主通道不可达时自动回退尝试 GitHub Releases 备用源", app.updater_config.auto_fallback_to_github);
  token_row(app, requests);
  check_row(app, running, requests);
  // The reference into available_update holds for the whole call, because drawing raises requests
  // and does not replace the update.
  if (app.available_update) update_details(*app.available_update, running, requests);
}

// [SECTION] Offline card

void offline_card(const QorvTaxPlannerApp& app, const UpdateJobsRunning& running, SettingsRequests& requests) {
  bold_wrapped("02 · 内网/隔离环境离线更新包导入 (.zip / .app / .exe)", shade(kHeading), 14.0f);
  small_text(
      "适用于无外网或专网隔离办公环境：选择正式签名的发布压缩包 (.zip)、macOS 应用包 (.app) 或 Windows 程序 "
      "(.exe)，系统将自动完成 SHA-256 摘要核算、代码签名/Bundle ID 核验、SQLite 备份与同卷原子替换。");
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  // Both buttons are blocked during an installation, so the package cannot be changed or installed
  // a second time from here meanwhile.
  ext::push_disabled(running.install);
  ext::ButtonStyle choose;
  choose.family = Family::Bold;
  choose.size = ui_style::snap_bold_size(13.0f);
  choose.fill = shade(kChannelCardFill);
  choose.hover_fill = shade(ui_style::HOVER_FILL);
  choose.stroke = shade(kFrameStroke);
  choose.stroke_width = 1.0f;
  choose.text = shade(kHeading);
  if (ext::button("选择本地离线更新包...", choose)) requests.choose_offline_package = true;
  if (ext::button("✓ 校验签名并执行离线更新", filled_button(shade(kActionTeal), -1.0f))) {
    requests.install_offline_package = true;
  }
  ext::pop_disabled();
  ext::end_region();
  ext::separator(shade(kFrameStroke));
  // Everything below reads the preview, so without a chosen package the card ends here with a
  // hint.
  if (!app.offline_package_preview) {
    small_text("尚未选择离线更新包。更新全过程严格保留独立 SQLite 库（qorv_tax_planner_v2.sqlite3）与本机账户凭证。");
    return;
  }
  const app::OfflinePackagePreview& preview = *app.offline_package_preview;
  const app::figures::OfflinePackageText text = app::figures::offline_package_text(preview);
  bold_wrapped(text.ready, shade(kSuccessGreen), 12.5f);
  small_text(app::package_kind_and_size(preview));
  small_text(text.digest);
  small_text(text.path);
}

// Both cards in equal columns, stretched to the taller one on the next frame.
void channel_cards(QorvTaxPlannerApp& app, const UpdateJobsRunning& running, SettingsRequests& requests) {
  // Both bodies run inside this call, so capturing the parameters by reference is enough. The key
  // must differ from that of the settings cards, whose heights are recorded separately.
  equal_height_columns("v2_update_cards_height",
                       {[&] { online_card(app, running, requests); }, [&] { offline_card(app, running, requests); }},
                       0.0f, channel_card_style());
}

// The narrow panel has no settings fields, only the three actions. They raise the same flags as
// the wide cards, so the code that carries them out need not know the layout.
void narrow_buttons(const UpdateJobsRunning& running, SettingsRequests& requests) {
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  ext::push_disabled(running.install);
  if (ext::button("↻ 手动检查更新")) requests.check_for_updates = true;
  if (ext::button("选择本地离线更新包...")) requests.choose_offline_package = true;
  if (ext::button("✓ 执行离线更新")) requests.install_offline_package = true;
  ext::pop_disabled();
  ext::end_region();
}

}  // namespace

// [SECTION] Panel

void render_updater_settings_panel(QorvTaxPlannerApp& app, const UpdateJobsRunning& running, SettingsRequests& requests,
                                   const EmblemDrawer& emblem) {
  // Puts the panel's ids in a scope of their own, so its labels cannot clash with equal ones
  // elsewhere on the page. The pop at the end must be reached on every path, hence no early
  // return.
  ImGui::PushID("update_panel");
  begin_v2_inset();
  header(emblem, requests);
  ext::space(12.0f);
  if (app.updater_message) {
    // The banner's kind is derived from the message text itself, so rewording an updater message
    // can change how it is shown.
    ui_style::banner(ui_style::status_kind(*app.updater_message), *app.updater_message);
    ext::space(10.0f);
  }
  // Independent of the message above, so both can appear together, and shown in either layout.
  if (app.update_restart_pending) {
    restart_box(app, requests);
    ext::space(10.0f);
  }
  if (ext::layout_width() >= kUpdateCardsWidth) {
    channel_cards(app, running, requests);
  } else {
    narrow_buttons(running, requests);
  }
  end_v2_inset();
  ImGui::PopID();
}

}  // namespace ui_v2
