// [SECTION] Page table
// [SECTION] Panels
// [SECTION] Fault banner and jobs strip
// [SECTION] Side navigation
// [SECTION] Status bar and page header
// [SECTION] Page area
// [SECTION] Windows
// [SECTION] Frame
#include "main/gui/frame_draw.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ai_view/endpoint_window.h"
#include "main/build_info.h"
#include "main/gui/pages.h"
#include "main/gui/sign_in_screen.h"
#include "main/views/entity_edit_window.h"
#include "ui_style/design_system.h"
#include "ui_style/widgets.h"
#include "updater/build_constants.h"

namespace app {

using ui_style::shade;
using ui_style::StatusKind;
namespace ext = ui_style::ext;
using ext::Family;

// [SECTION] Page table

const std::array<PageEntry, 11>& page_table() {
  static const std::array<PageEntry, 11> table = {{
      {NavPage::Dashboard, "◈", "首页总览", "工作台", "首页总览 · 集团与当前项目",
       "只展示关键指标、待关注风险与快捷入口"},
      {NavPage::DataAgent, "✦", "智能问数", "工作台", "✦ 智能问数 · 全域财税数据智能体",
       "贯通 26 家法人、存量项目、历史归档与当前沙盘，确定性数据聚合 + 多轮溯源问答"},
      {NavPage::ProjectBuilder, "01", "新建方案", "工作台", "新建方案 · 四步向导",
       "录入合同、主包主体、计税证据与专业工作包；规划数据须人工核对"},
      {NavPage::Results, "02", "方案结果", "工作台", "方案结果 · 分配、税务、策略与风险",
       "独立标签切换，先看结果再展开详细证据"},
      {NavPage::Settings, "⚙", "设置与安全", "系统", "设置与安全",
       "本机账户门禁、外观主题、独立数据环境与双通道手动更新管理"},
      {NavPage::AllocationMatrix, nullptr, nullptr, nullptr, nullptr, nullptr},
      {NavPage::TaxPenetration, nullptr, nullptr, nullptr, nullptr, nullptr},
      {NavPage::AiAdvisorHub, "03", "AI 协同", "工作台", "04 · AI 协同与帕累托寻优中心",
       "确定性运筹建议与可选 AI 协作；分析结果须经人工确认"},
      {NavPage::EntityDirectory, "▤", "法人台账", "数据管理", "26家系统内关联法人底座",
       "26 家集团法人主数据、可承接容量与往来净头寸"},
      {NavPage::ExistingProjects, "▤", "存量项目", "数据管理", "集团存量在建项目台账",
       "存量工程已确认产值、内部交易及外部成本台账"},
      {NavPage::SavedArchives, "▤", "方案归档", "数据管理", "已存筹划方案归档库",
       "最近 50 条本地方案，可恢复参数或确认后删除"},
  }};
  return table;
}

namespace {
GuiContext* g_page_gui = nullptr;
}

GuiContext* page_gui_context() { return g_page_gui; }

namespace {

const PageEntry& entry_of(NavPage page) { return page_table()[static_cast<std::size_t>(page)]; }

// [SECTION] Panels

struct PanelSpec {
  const char* id;
  ImVec2 pos;
  ImVec2 size;  // size.y < 0: the height it had last frame
  ui_style::Color fill;
  std::optional<ui_style::Color> stroke;
  ImVec2 margins;
  ImGuiWindowFlags extra_flags = 0;
};

float panel_height(GuiContext& gui, const char* id, float estimate) {
  auto it = gui.panel_heights.find(id);
  return it == gui.panel_heights.end() ? estimate : it->second;
}

void begin_panel(const PanelSpec& spec) {
  ImGui::SetNextWindowPos(spec.pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(spec.size, ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(spec.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, spec.stroke ? ext::to_vec4(*spec.stroke) : ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, spec.stroke ? 1.0f : 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, spec.margins);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(spec.id, nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                   ImGuiWindowFlags_NoScrollWithMouse | spec.extra_flags);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

// Keeps a height measured in this frame for the next; a change asks for
// another frame at once.
void store_height(GuiContext& gui, const char* id, float height) {
  float& stored = gui.panel_heights[id];
  if (std::fabs(stored - height) > 0.5f) {
    stored = height;
    ext::request_relayout();
  }
}

// Ends a panel whose height follows its content.
void end_measured_panel(GuiContext& gui, const char* id, float margin_y) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float content = w->DC.CursorMaxPos.y - w->Pos.y + margin_y;
  const float height = std::ceil(std::max(content, margin_y * 2.0f));
  ImGui::End();
  store_height(gui, id, height);
}

// [SECTION] Fault banner and jobs strip

void render_db_fault_banner(QorvTaxPlannerApp& app) {
  ui_style::banner(StatusKind::Failure, "数据库故障 / 只读保护：" + *app.db_fault_message);
  if (app.db_fault_message->find("明文密钥") != std::string::npos) {
    const bool waiting = app::snapshot_waiting(app, app::SnapshotPurpose::EndpointMigration);
    ext::push_disabled(waiting);
    if (ext::button("确认备份并逐条迁移旧凭证到 Keychain")) app.migrate_legacy_endpoints_action();
    ext::pop_disabled();
    if (waiting) {
      ext::text_wrapped(app::snapshot_waiting_text(app::SnapshotPurpose::EndpointMigration), shade(ui_style::WARNING),
                        Family::Proportional, 13.5f);
    }
  }
}

// The jobs row's room: the panel keeps it whether or not anything stands
// in it, so a job starting or ending moves nothing.
constexpr float kJobsRowHeight = 32.0f;
constexpr float kJobsMarginY = 4.0f;

void render_jobs_row(QorvTaxPlannerApp& app, const std::string& running) {
  ext::begin_region(ext::Flow::RowRtl, ext::available_width(), kJobsRowHeight);
  // At the row's right end from its first frame, whatever the label says.
  if (app.cancellable_jobs_running() && ext::button("取消所有后台任务")) app.cancel_all_from_strip();
  ext::begin_region(ext::Flow::Row, std::max(ext::available_width(), 40.0f), kJobsRowHeight);
  ui_style::badge(StatusKind::InProgress);
  ext::spinner(16.0f, shade(ui_style::IN_PROGRESS));
  const float label_w = [&] {
    ext::FontScope font(Family::Proportional, 13.5f);
    return ImGui::CalcTextSize(running.c_str()).x + 1.0f;
  }();
  ext::text_ellipsis(running, shade(ui_style::TEXT_SECONDARY), Family::Proportional, 13.5f,
                     std::min(std::max(ext::available_width() - 8.0f, 20.0f), label_w));
  ext::end_region();
  ext::end_region();
}

// The row of running jobs, or alone in its room the status banner, or
// nothing; while jobs run, the banner under the row. Returns the height
// taken under the row.
float render_jobs_strip(QorvTaxPlannerApp& app) {
  const std::string running = app.running_jobs_label();
  const StatusKind kind = ui_style::status_kind(app.status_message);
  const bool banner =
      kind == StatusKind::ToCheck || kind == StatusKind::NeedsConfirmation || kind == StatusKind::Failure;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  if (!running.empty()) {
    render_jobs_row(app, running);
  } else if (banner) {
    // One line; the whole text is on hover and in the status bar.
    ui_style::banner_line(kind, app.status_message, kJobsRowHeight);
  }
  if (running.empty() || !banner) return 0.0f;
  const float row_bottom = start.y + kJobsRowHeight;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  ImGui::SetCursorScreenPos(ImVec2(start.x, row_bottom + spacing));
  ui_style::banner(kind, app.status_message);
  return std::ceil(ImGui::GetCursorScreenPos().y - spacing - row_bottom);
}

// [SECTION] Side navigation

void nav_button(QorvTaxPlannerApp& app, const PageEntry& entry) {
  const bool current = app.page == entry.page;
  ext::ButtonStyle style;
  style.width = -1.0f;
  style.height = 40.0f;
  style.rounding = 8.0f;
  style.family = Family::Bold;
  style.size = 14.0f;
  style.align_left = true;
  style.selected = current;
  if (current) {
    style.fill = shade(ui_style::SELECTED_TAB);
    style.stroke = shade(ui_style::ACCENT);
    style.stroke_width = 1.2f;
    style.text = ui_style::WHITE;
  } else {
    style.fill = ui_style::Color{0, 0, 0, 0};
    style.hover_fill = shade(ui_style::HOVER_FILL);
    style.stroke = ui_style::Color{0, 0, 0, 0};
    style.stroke_width = 0.0f;
    style.text = shade(ui_style::TEXT_MAIN);
  }
  const std::string text = std::string(entry.icon) + "  " + entry.label;
  if (ext::button(text, style, nav_page_name(entry.page))) app.page = entry.page;
}

void render_side_nav(QorvTaxPlannerApp& app, GuiContext& gui) {
  ImGui::BeginChild("nav_scroll", ImVec2(0, 0), false);
  ext::begin_region(ext::Flow::Column, 0.0f);
  // Brand block.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  draw_app_emblem(gui.emblem, 34.0f, 8.0f);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 34.0f + 10.0f, start.y - 2.0f));
  ext::begin_region(ext::Flow::Column, ext::available_width());
  ext::text("智能税务筹划", shade(ui_style::TEXT_MAIN), Family::Bold, 17.5f);
  ext::space(2.0f);
  {
    const std::string version = std::string("v") + kVersion;
    ext::FrameStyle pill = ext::frame_style(ext::straight(ui_style::scale_channels(shade(ui_style::ACCENT), 0.14f)),
                                            std::nullopt, 6.0f, 6.0f, 1.0f);
    ext::begin_frame(pill);
    ext::text(version, shade(ui_style::ACCENT), Family::Proportional, 11.0f);
    ext::end_frame();
  }
  ext::end_region();
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(ImGui::GetCursorScreenPos().y, start.y + 34.0f + 8.0f)));
  ImGui::Separator();
  for (const char* section : kNavSections) {
    ext::space(4.0f);
    ext::text(section, shade(ui_style::TEXT_MUTED), Family::Bold, 12.0f);
    for (const PageEntry& entry : page_table()) {
      if (entry.section && std::string_view(entry.section) == section) nav_button(app, entry);
    }
  }
  ext::end_region();
  ImGui::EndChild();
}

// [SECTION] Status bar and page header

void render_status_bar(QorvTaxPlannerApp& app, FrameDecision& decision) {
  const std::string right = std::string("本机数据隔离 · PDF/Word 合同 · SQLite | v") + kVersion + " · 构建 " +
                            kBuildId + " (" + std::string(updater::kBuildDate) + ")";
  ui_style::row_left_right(
      [&] {
        const StatusKind kind = ui_style::status_kind(app.status_message);
        ui_style::badge(kind);
        ext::text_ellipsis(app.status_message, shade(ui_style::TEXT_SECONDARY), Family::Proportional, 12.5f,
                           std::max(std::min(ext::available_width() - 8.0f,
                                             [&] {
                                               ext::FontScope font(Family::Proportional, 12.5f);
                                               return ImGui::CalcTextSize(app.status_message.c_str()).x + 1.0f;
                                             }()),
                                    40.0f));
      },
      [&] { ext::text(right, shade(ui_style::TEXT_MUTED), Family::Proportional, 12.0f); });
  ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
  ext::text("已登录：" + app.local_auth->username().value_or(""), shade(ui_style::TEXT_SECONDARY), Family::Proportional,
            12.0f);
  if (ext::small_button("锁定 / 退出登录")) {
    app.lock_session();
    decision.repaint_now = true;
  }
  ext::end_region();
}

void render_page_header(QorvTaxPlannerApp& app) {
  const PageEntry& entry = entry_of(app.page);
  bool export_clicked = false, save_clicked = false, import_clicked = false;
  ui_style::row_left_right(
      [&] {
        const ImVec2 bar = ext::place(ImVec2(5.0f, 22.0f));
        ImGui::Dummy(ImVec2(5.0f, 22.0f));
        ImGui::GetWindowDrawList()->AddRectFilled(bar, ImVec2(bar.x + 5.0f, bar.y + 22.0f),
                                                  ext::to_u32(shade(ui_style::ACCENT)), 2.5f);
        if (entry.title) ext::text(entry.title, shade(ui_style::TEXT_MAIN), Family::Bold, 22.0f);
      },
      [&] {
        // Right to left: the first button stands at the right edge.
        if (app.page == NavPage::ProjectBuilder) import_clicked = ext::button("导入合同");
        if (app.page == NavPage::Results) {
          save_clicked = ext::button("保存当前方案");
          export_clicked = ext::button("导出 CSV");
        }
      });
  if (entry.subtitle) ext::text_wrapped(entry.subtitle, shade(ui_style::TEXT_SECONDARY), Family::Proportional, 13.5f);
  if (export_clicked) app.export_allocation_csv();
  if (save_clicked) app.save_current_plan();
  if (import_clicked) app.trigger_import_contract_dialog();
}

// [SECTION] Page area

// The page and the tab it shows: a new one is a new view.
std::string shown_view(const QorvTaxPlannerApp& app) {
  std::string view = nav_page_name(app.page);
  std::optional<std::size_t> tab;
  if (app.page == NavPage::ProjectBuilder) tab = app.wizard_step;
  if (app.page == NavPage::Results) tab = app.results_tab;
  if (app.page == NavPage::AiAdvisorHub) tab = app.advisor_tab;
  if (tab) view += "/" + std::to_string(*tab);
  return view;
}

void render_current_page(QorvTaxPlannerApp& app, GuiContext& gui) {
  const std::string key = std::string("page_scroll_") + nav_page_name(app.page);
  ImGui::BeginChild(key.c_str(), ImVec2(0, 0), false);
  const float width = std::max(ext::available_width() - 6.0f, 100.0f);
  ext::begin_region(ext::Flow::Column, width);
  // Every page has a body (the switch of page_body covers them all).
  if (const PageBody body = page_body(app.page)) body(app, width);
  ext::end_region();
  // Content that got shorter keeps its height as far as the scroll needs
  // it (a page scrolled to its end would otherwise be pulled down), and a
  // control clicked is put back at its place.
  ImGuiWindow* page = ImGui::GetCurrentWindow();
  const float measured = page->DC.CursorMaxPos.y - page->DC.CursorStartPos.y;
  const PageStillness::PageLayout layout =
      gui.stillness.page(shown_view(app), measured, page->Scroll.y, page->ScrollTarget.y < FLT_MAX,
                         page->InnerRect.GetHeight() - page->WindowPadding.y * 2.0f);
  if (layout.content > measured) page->DC.CursorMaxPos.y = page->DC.CursorStartPos.y + layout.content;
  if (layout.scroll) {
    ImGui::SetScrollY(page, *layout.scroll);
    ext::request_relayout();
  }
  ImGui::EndChild();
}

// [SECTION] Windows

void floating_window_style_push() {
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(shade(ui_style::CARD_FILL)));
}

// The password window's content: its 340-point fields and a little room.
constexpr float kPasswordContentWidth = 348.0f;

void render_password_window(QorvTaxPlannerApp& app) {
  floating_window_style_push();
  // The width is given as content, not as a size constraint: the toolkit
  // rounds a constrained size down, half a point short of the title bar's
  // fractional height, and the window opened with a vertical scroll bar.
  ImGui::SetNextWindowContentSize(ImVec2(kPasswordContentWidth, 0.0f));
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.4f),
                          ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  const bool visible =
      ImGui::Begin("修改本机登录密码", &open,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  // The title bar's close button waits, as the window's own buttons do,
  // while a change is under way.
  bool close = !open && !app.password_change_running();
  if (visible) {
    ext::begin_region(ext::Flow::Column, kPasswordContentWidth);
    close = render_password_change(app) || close;
    ext::end_region();
  }
  ImGui::End();
  if (close) app.close_password_dialog();
}

// A window title from outside text: "#" would start the toolkit's id part.
std::string title_text(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '#' ? ' ' : c;
  return out;
}

// Centred and fixed there, neither collapsible nor resizable; the body is
// the AI pages' field editor.
void render_endpoint_window(QorvTaxPlannerApp& app) {
  floating_window_style_push();
  const std::string title = "配置 AI 模型端点 · " + title_text(app.endpoint_edit_draft->name) + "###endpoint_window";
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(500.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  const bool visible =
      ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  AiModelEndpoint copy = *app.endpoint_edit_draft;
  ai_view::EndpointWindowClicks clicks;
  if (visible) {
    ext::begin_region(ext::Flow::Column, ai_view::endpoint_window_content_width());
    clicks = ai_view::render_ai_endpoint_modal(app, copy);
    ext::end_region();
  }
  ImGui::End();
  if (clicks.save) {
    // On failure the draft stays as it was before this frame's edits.
    app.save_endpoint_draft(copy);
  } else if (clicks.cancel) {
    app.endpoint_edit_draft.reset();
  } else {
    app.endpoint_edit_draft = std::move(copy);
  }
}

}  // namespace

void draw_shell(QorvTaxPlannerApp& app, GuiContext& gui, FrameDecision& decision) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->WorkPos;
  const float W = vp->WorkSize.x, H = vp->WorkSize.y;
  float top = origin.y;
  gui.stillness.begin_frame(view_input_now(shown_view(app)), ImGui::GetTime());

  if (app.db_fault_message) {
    const float h = panel_height(gui, "fault", 120.0f);
    begin_panel({"##fault_banner", ImVec2(origin.x, top), ImVec2(W, h), shade(ui_style::PAGE_BG), std::nullopt,
                 ImVec2(16.0f, 16.0f)});
    render_db_fault_banner(app);
    end_measured_panel(gui, "fault", 16.0f);
    top += h;
  }

  {
    // The row's height always; the room of a banner under it is held.
    const float under = gui.stillness.banner_room(panel_height(gui, "jobs_banner", 0.0f));
    const float h = kJobsRowHeight + kJobsMarginY * 2.0f + under;
    begin_panel({"##jobs_strip", ImVec2(origin.x, top), ImVec2(W, h), shade(ui_style::PAGE_BG), std::nullopt,
                 ImVec2(16.0f, kJobsMarginY)});
    const float measured = render_jobs_strip(app);
    ImGui::End();
    store_height(gui, "jobs_banner", measured);
    top += h;
  }

  {
    const float h = std::max(origin.y + H - top, 1.0f);
    ImGui::SetNextWindowPos(ImVec2(origin.x, top), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(224.0f, h), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(195.0f, h), ImVec2(260.0f, h));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(shade(ui_style::NAV_FILL)));
    ImGui::PushStyleColor(ImGuiCol_Border, ext::to_vec4(shade(ui_style::FRAME_STROKE)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 16.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("##side_nav", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    gui.nav_width = ImGui::GetWindowWidth();
    render_side_nav(app, gui);
    ImGui::End();
  }

  const float x = origin.x + gui.nav_width;
  const float w = std::max(W - gui.nav_width, 1.0f);
  const float status_h = panel_height(gui, "status", 72.0f);
  begin_panel({"##status_bar", ImVec2(x, origin.y + H - status_h), ImVec2(w, status_h), shade(ui_style::NAV_FILL),
               shade(ui_style::FRAME_STROKE), ImVec2(18.0f, 7.0f)});
  render_status_bar(app, decision);
  end_measured_panel(gui, "status", 7.0f);

  const float header_h = panel_height(gui, "header", 84.0f);
  begin_panel({"##page_header", ImVec2(x, top), ImVec2(w, header_h), shade(ui_style::PAGE_BG),
               shade(ui_style::FRAME_STROKE), ImVec2(20.0f, 12.0f)});
  render_page_header(app);
  end_measured_panel(gui, "header", 12.0f);

  const float page_top = top + header_h;
  begin_panel({"##central", ImVec2(x, page_top), ImVec2(w, std::max(origin.y + H - status_h - page_top, 1.0f)),
               shade(ui_style::PAGE_BG), std::nullopt, ImVec2(20.0f, 16.0f)});
  g_page_gui = &gui;
  render_current_page(app, gui);
  g_page_gui = nullptr;
  gui.stillness.laid_out(ImGui::GetCurrentWindow());
  ImGui::End();
  // A held height that went leaves a scroll to follow in the next frame.
  if (gui.stillness.let_go()) ext::request_relayout();

  // Windows, only while still signed in (the lock button may have locked).
  if (!app.signed_in()) return;
  views::render_entity_edit_modal(app);
  if (app.endpoint_edit_draft) render_endpoint_window(app);
  if (app.password_dialog_open) render_password_window(app);
}

// [SECTION] Frame

FrameDecision draw_app_frame(QorvTaxPlannerApp& app, GuiContext& gui, const FrameInput& input) {
  FrameDecision decision = app.begin_frame(input);
  apply_theme_change(decision);
  if (decision.auth_screen_only) {
    gui.stillness.forget();
    render_auth_screen(app, gui, decision);
  } else {
    draw_shell(app, gui, decision);
  }
  const bool unsettled = ext::take_relayout_request();
  if (!decision.auth_screen_only) gui.stillness.end_frame(!unsettled);
  if (unsettled) decision.repaint_now = decision.layout_unsettled = true;
  return decision;
}

}  // namespace app
