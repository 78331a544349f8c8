/*
 * Draws the sign-in screen as two windows that together fill the viewport, a top bar with the
 * theme picker and a central panel with the account card, and also supplies the password change
 * form. The account state picks the card's texts and whether it has a form; what the user types
 * goes straight into the app's own strings, which the submit calls then work from. Clicks that
 * need another frame are reported through FrameDecision. The top bar's height is measured while it
 * is drawn and kept in the GuiContext, so the next layout can place both windows by it.
 */
#include "main/gui/sign_in_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "main/build_info.h"
#include "ui_style/design_system.h"
#include "ui_style/widgets.h"

namespace app {

using ui_style::shade;
using ui_style::StatusKind;
namespace ext = ui_style::ext;
using ext::Family;

namespace {

struct CardTexts {
  const char* title;
  const char* subtitle;
  const char* button;  // null: no form at all
  // Whether the form asks for the password a second time; read only when there is a button.
  bool confirm;
};

CardTexts card_texts(AccountState state) {
  switch (state) {
    case AccountState::NeedsSetup:
      return {"首次使用 · 创建本机账户", "在本机创建管理员账户，验证值仅保存在当前 Mac 用户目录。", "创建账户并进入",
              true};
    case AccountState::Locked:
    case AccountState::SignedIn: return {"欢迎回来", "输入本机账户密码解锁财税筹划工作台。", "登录工作台", false};
    case AccountState::Unavailable:
      return {"本机认证不可用", "认证文件异常，已拒绝绕过登录；请先检查本机文件权限。", nullptr, false};
  }
  // Reached only by a value outside the enumerators: empty texts and, with a null button, no form.
  return {"", "", nullptr, false};
}

void field_label(const char* text) {
  const ui_style::BoldText label = ui_style::bold_text(text, shade(ui_style::TEXT_SECONDARY), 13.5f);
  ui_style::draw(label);
}

void render_card(QorvTaxPlannerApp& app, GuiContext& gui, float column_width, FrameDecision& decision) {
  ext::FrameStyle style =
      ext::frame_style(shade(ui_style::CARD_FILL), shade(ui_style::FRAME_STROKE), 16.0f, 28.0f, 28.0f);
  // 56 is the two 28s given to frame_style above. The 340 to 520 column set by
  // render_auth_screen() yields 284 to 464, so the 230 floor does not come into play there.
  style.content_width = std::max(column_width - 56.0f, 230.0f);
  style.min_content_width = std::max(column_width - 56.0f, 230.0f);
  ext::begin_frame(style);
  // Read once, so the card keeps one set of texts for the whole frame even if the button below
  // changes the state. The message further down is read after the button and can already reflect
  // the click.
  const CardTexts texts = card_texts(app.local_auth->state());

  draw_app_emblem(gui.emblem, 56.0f, 13.0f);
  ext::space(8.0f);
  ext::text("QORV  /  WORKSPACE", shade(ui_style::ACCENT), Family::Proportional, 12.0f);
  ext::space(16.0f);
  const ui_style::TextStyleSpec heading = ui_style::text_style(ui_style::TextStyle::Heading);
  ext::text_wrapped(texts.title, shade(ui_style::TEXT_MAIN), heading.family, heading.size);
  ext::space(4.0f);
  ext::text_wrapped(texts.subtitle, shade(ui_style::TEXT_SECONDARY), Family::Proportional, 13.5f);

  if (texts.button) {
    ext::space(16.0f);
    field_label("用户名");
    ext::input_text("login_username", app.login_username, {-1.0f, 38.0f, false, "本机管理员用户名"});
    ext::space(8.0f);
    field_label("密码");
    ext::input_text("login_password", app.login_password, {-1.0f, 38.0f, true, "至少 8 位：大写+小写+数字"});
    if (texts.confirm) {
      ext::space(8.0f);
      field_label("确认密码");
      ext::input_text("login_password_confirm", app.login_password_confirm, {-1.0f, 38.0f, true, "再次输入密码"});
    }
    ext::space(16.0f);
    ext::ButtonStyle button;
    button.width = -1.0f;
    button.height = 42.0f;
    button.fill = shade(ui_style::ACCENT);
    button.hover_fill = shade(ui_style::ACCENT);
    button.text = ui_style::WHITE;
    // Disabled while the password is being checked.
    ext::push_disabled(app.auth_check_running());
    // A check under way is shown at once (the button greys out).
    if (ext::button(texts.button, button) && (app.submit_auth() || app.auth_check_running())) {
      // Also reached when submit_auth() returns false but a check is running afterwards. A click
      // that brings neither leaves the decision untouched.
      decision.repaint_now = true;
    }
    // Outside the if, so that the push above is matched whether or not the button was clicked.
    ext::pop_disabled();
  }
  if (!app.local_auth->message().empty()) {
    ext::space(8.0f);
    ui_style::banner(StatusKind::Failure, app.local_auth->message());
  }
  ext::space(16.0f);
  ext::text_wrapped("离线身份校验 · 密码随机盐派生存储 · 本次会话不自动登录", shade(ui_style::TEXT_MUTED),
                    Family::Proportional, 12.0f);
  ext::end_frame();
}

}  // namespace

void apply_theme_change(const FrameDecision& decision) {
  if (decision.theme_changed) ui_style::configure_design_system();
}

void render_theme_picker(QorvTaxPlannerApp& app, FrameDecision& decision) {
  struct Option {
    const char* label;
    ThemeChoice choice;
  };
  static constexpr Option options[] = {
      {"◉ 自动", ThemeChoice::Auto}, {"☀ 浅色", ThemeChoice::Light}, {"☾ 深色", ThemeChoice::Dark}};
  ext::measured("theme_picker", [&] {
    ext::text("外观", shade(ui_style::TEXT_MUTED), Family::Proportional, 12.0f);
    for (const Option& option : options) {
      // A click on the choice already in force is ignored, so it neither reconfigures the design
      // system nor asks for a repaint.
      if (ext::selectable(option.label, app.theme_choice == option.choice) && app.theme_choice != option.choice) {
        const FrameDecision picked = app.choose_theme(option.choice);
        // The theme change is carried out here and not passed on: the caller's decision receives
        // only the repaint requests.
        apply_theme_change(picked);
        decision.repaint_now = true;
        if (picked.repaint_after) decision.want_repaint_after(*picked.repaint_after);
      }
    }
  });
}

void render_auth_screen(QorvTaxPlannerApp& app, GuiContext& gui, FrameDecision& decision) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->WorkPos;
  const float W = vp->WorkSize.x, H = vp->WorkSize.y;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;

  // Top panel.
  auto stored = gui.panel_heights.find("auth_top");
  // 60 is a first guess, used until the measurement below has stored a height.
  const float top_h = stored == gui.panel_heights.end() ? 60.0f : stored->second;
  ImGui::SetNextWindowPos(origin, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(W, top_h), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(shade(ui_style::NAV_FILL)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f, 14.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##auth_top", nullptr, flags | ImGuiWindowFlags_NoScrollbar);
  // The window took its padding, border and rounding at Begin, so popping now keeps them from
  // affecting what is drawn inside. The count must match the pushes.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  ui_style::row_left_right([&] { ext::text("Zorvik · 本机工作台", shade(ui_style::TEXT_MAIN), Family::Bold, 17.0f); },
                           [&] { render_theme_picker(app, decision); });
  {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // CursorMaxPos leaves out the bottom padding, so the 14 of WindowPadding is added back:
    // content ending 46 below the window's top gives 60.
    const float h = std::ceil(w->DC.CursorMaxPos.y - w->Pos.y + 14.0f);
    float& slot = gui.panel_heights["auth_top"];
    // A new slot starts at 0, so the first pass stores its height and asks for a relayout. After
    // that, only a change of more than half a point does, which lets the layout settle.
    if (std::fabs(slot - h) > 0.5f) {
      slot = h;
      ext::request_relayout();
    }
  }
  ImGui::End();

  // Central panel.
  ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y + top_h), ImGuiCond_Always);
  // When the viewport is no taller than the top bar, the height stays at 1; ImGui would take 0 as
  // a request to fit the content.
  ImGui::SetNextWindowSize(ImVec2(W, std::max(H - top_h, 1.0f)), ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(shade(ui_style::PAGE_BG)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("##auth_central", nullptr, flags);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  const float avail_h = ImGui::GetContentRegionAvail().y;
  const float avail_w = ext::available_width();
  ext::space(std::clamp(avail_h * 0.1f, 16.0f, 80.0f));
  const float column = std::clamp(avail_w, 340.0f, 520.0f);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // Centres the column: 1000 available and a column of 520 give an offset of 240. Below 340 the
  // column is wider than the space, and the offset stops at 0 instead of going negative.
  ImGui::SetCursorScreenPos(ImVec2(cursor.x + std::max((avail_w - column) * 0.5f, 0.0f), cursor.y));
  ext::begin_region(ext::Flow::Column, column);
  render_card(app, gui, column, decision);
  ext::space(16.0f);
  const std::string version =
      std::string("版本 ") + kVersion + "+" + kBuildId + "  ·  本机 UI 访问控制，不替代磁盘加密";
  ext::text_wrapped(version, shade(ui_style::TEXT_MUTED), Family::Proportional, 12.0f, column, true);
  ext::end_region();
  ImGui::End();
}

// Returns true when the form should close: on cancel, or when submit_password_change() accepts the
// input. A refused submission leaves it open with the typed text in place.
bool render_password_change(QorvTaxPlannerApp& app) {
  bool close = false;
  ext::text("原密码", shade(ui_style::TEXT_MAIN), Family::Proportional, 13.5f);
  ext::input_text("change_pw_old", app.change_pw_old, {340.0f, 32.0f, true, nullptr});
  ext::text("新密码（至少 8 位，含大小写字母与数字）", shade(ui_style::TEXT_MAIN), Family::Proportional, 13.5f);
  ext::input_text("change_pw_new", app.change_pw_new, {340.0f, 32.0f, true, nullptr});
  ext::text("再次输入新密码", shade(ui_style::TEXT_MAIN), Family::Proportional, 13.5f);
  ext::input_text("change_pw_confirm", app.change_pw_confirm, {340.0f, 32.0f, true, nullptr});
  ext::begin_region(ext::Flow::Row, 340.0f, 32.0f);
  // Disabled while the old password is checked and the new one derived.
  ext::push_disabled(app.password_change_running());
  if (ext::button("取消")) close = true;
  if (ext::button("校验旧密码并更新") && app.submit_password_change()) close = true;
  ext::pop_disabled();
  ext::end_region();
  // status_message belongs to the app, not to this form, so only a text that mentions 密码
  // (password) is shown here. Being read after the buttons, it can include the outcome of this
  // frame's click.
  if (app.status_message.find("密码") != std::string::npos) {
    ui_style::banner(ui_style::status_kind(app.status_message), app.status_message);
  }
  return close;
}

}  // namespace app
