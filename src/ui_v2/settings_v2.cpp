// [SECTION] Cards
// [SECTION] Page
#include "ui_v2/settings_v2.h"

#include <imgui.h>

#include <optional>
#include <string_view>

#include "main/shell/settings_figures.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"

namespace ui_v2 {

using app::QorvTaxPlannerApp;
using ui_style::shade;
namespace ext = ui_style::ext;
namespace role = ui_style::role;

namespace {

// [SECTION] Cards

// Body text in the heading colour, wrapped: the account and path lines.
void heading_wrapped(std::string_view text) { ext::text_wrapped(text, shade(kHeading), role::body); }
using ui_style::small_text;

// The view is handed on without a copy, so the badge text must outlive its use; the callers pass
// literals. In the narrow layout the heading gets no badge.
std::optional<std::string_view> badge_if(bool wide, std::string_view badge) {
  if (!wide) return std::nullopt;
  return badge;
}

void appearance_card(bool wide, const SettingsChrome& chrome) {
  v2_section("外观主题", badge_if(wide, "高对比/防疲劳"));
  // The picker is optional; calling an empty std::function would throw.
  if (chrome.theme_picker) chrome.theme_picker();
  ext::space(8.0f);
  small_text(wide ? "支持跟随系统外观自动切换，或按本地时间在07:00-19:00自动启用日间浅色。"
                  : "支持跟随系统偏好或根据本地作息自动切换明暗模式。");
}

// The lock acts at once; the next frame shows the sign-in screen.
void lock_now(QorvTaxPlannerApp& app) {
  // The callers go on drawing after this returns, so the code behind the lock button still runs
  // once with the session locked.
  app.lock_session();
  ext::request_relayout();
}

void account_card(QorvTaxPlannerApp& app, bool wide) {
  v2_section("本机账户安全", badge_if(wide, "PBKDF2 门禁"));
  // Read before the buttons, so a lock in this frame does not change the name being drawn.
  const app::figures::AccountText text = app::figures::account_text(app::current_user_name(app));
  if (!wide) {
    heading_wrapped(text.narrow_user);
    ext::space(8.0f);
    ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
    if (ext::button("修改密码")) app::open_password_window(app);
    if (ext::button("锁定工作台")) lock_now(app);
    ext::end_region();
    return;
  }
  heading_wrapped(text.wide_user);
  ext::space(10.0f);
  if (ext::button("修改管理员密码")) app::open_password_window(app);
  ext::space(6.0f);
  if (ext::button("立即锁定工作台")) lock_now(app);
  ext::space(8.0f);
  small_text("采用 PBKDF2-HMAC-SHA256 (31万次迭代) + CSPRNG 安全随机盐保全。");
}

void data_environment_card(const QorvTaxPlannerApp& app, bool wide) {
  v2_section("独立数据环境", badge_if(wide, "V2 隔离"));
  const std::string path = app::resolve_db_path().string();
  const app::figures::DataEnvironmentText text = app::figures::data_environment_text(path, app::build_label());
  if (!wide) {
    small_text(text.narrow_path);
    small_text(text.narrow_build);
    return;
  }
  heading_wrapped("V2 专有数据库路径:");
  small_text(path);
  ext::space(6.0f);
  small_text(text.wide_build);
  ext::space(6.0f);
  // Only the presence of a fault message counts here; its text is not shown, a fixed sentence
  // stands for it.
  if (app.db_fault_message) {
    ui_style::banner(ui_style::StatusKind::Failure, "数据库副本完整性校验失败，已进入保护模式。");
  } else {
    ui_style::banner(ui_style::StatusKind::Completed, "V2 私有数据库运行良好，物理隔离旧版数据。");
  }
}

// The seams are made on the first call and shared by all later ones, so the returned reference
// stays valid. The clipboard function captures nothing and needs a current ImGui context when it
// runs.
const app::SettingsSeams& system_seams() {
  static const app::SettingsSeams seams =
      app::system_settings_seams([](const std::string& text) { ImGui::SetClipboardText(text.c_str()); });
  return seams;
}

}  // namespace

// [SECTION] Page

void settings_v2(QorvTaxPlannerApp& app, float page_width, const SettingsChrome& chrome,
                 const app::SettingsSeams& seams) {
  // Starts empty in each frame, so a click is carried out once and not repeated in the next frame.
  app::SettingsRequests requests;
  // Read once, so the whole panel is drawn from one state of the jobs.
  const app::UpdateJobsRunning running = app::update_jobs_running(app);

  ext::begin_region(ext::Flow::Column, page_width);
  // The same limit goes to v2_card_columns() below, so the long texts and the three columns switch
  // together.
  const bool wide = ext::layout_width() >= kSettingsColumnsWidth;
  v2_card_columns("v2_settings_cards_height",
                  {[&] { appearance_card(wide, chrome); }, [&] { account_card(app, wide); },
                   [&] { data_environment_card(app, wide); }},
                  kSettingsColumnsWidth);
  ext::space(16.0f);
  render_updater_settings_panel(app, running, requests, chrome.emblem);
  ext::end_region();

  // Comes after the drawing: the panel only raises flags, and the state it draws from does not
  // change under it.
  app::carry_out_settings_requests(app, requests, seams);
}

void settings_v2(QorvTaxPlannerApp& app, float page_width, const SettingsChrome& chrome) {
  settings_v2(app, page_width, chrome, system_seams());
}

}  // namespace ui_v2
