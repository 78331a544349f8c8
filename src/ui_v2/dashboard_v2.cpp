// [SECTION] Pieces
// [SECTION] Cards
// [SECTION] Page
#include "ui_v2/dashboard_v2.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "main/shell/plan_figures.h"
#include "main/shell/plan_view_actions.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"

namespace ui_v2 {

namespace {

using app::NavPage;
using ui_style::shade;
namespace ext = ui_style::ext;
namespace fig = app::figures;
using ext::Family;
namespace role = ui_style::role;

// [SECTION] Pieces

float content_height(float top) {
  // Distance from `top` to the bottom of the last item. ImGui leaves the cursor one item spacing
  // below that item, so the spacing is taken off again: with top 100, spacing 8 and the cursor at
  // 258, the result is 150. With nothing drawn the sum would be negative, hence the clamp at 0.
  return std::max(ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - top, 0.0f);
}

// Turns the text figures into the kit's cell and passes the accent through shade() here, so
// callers must not shade it a second time.
Metric metric(const fig::MetricText& m) { return Metric{m.label, m.value, m.sub, shade(m.accent)}; }

// Two cards of the dashboard: side by side with equal heights from 840
// points, stacked below. The kit pads them to the pair's height and follows
// the heights they report, so the pair shrinks when its content does.
void card_pair(const char* sync_name, const SizedCardBody& left, const SizedCardBody& right) {
  v2_card_columns(sync_name, std::vector<SizedCardBody>{left, right});
}

struct Shortcut {
  const char* title;
  const char* subtitle;
  NavPage target;
  ui_style::Color accent;
};

// The order is the display order, and the index is also the ImGui ID of the entry in
// dashboard_quick_actions_card.
constexpr std::array<Shortcut, 4> kShortcuts = {{
    {"01 新建方案 / 编辑参数", "录入合同、核定资质与拆分工作包", NavPage::ProjectBuilder, ui_style::ACCENT},
    {"02 查看方案测算结果", "查阅分配明细、穿透与策略对比", NavPage::Results, ui_style::SUCCESS},
    {"03 26 家法人台账", "施工、物资、劳务、租赁法人容量", NavPage::EntityDirectory, ui_style::IN_PROGRESS},
    {"04 AI 审查与帕累托寻优", "模型审查、运筹寻优与连接测试", NavPage::AiAdvisorHub, ui_style::CLASS_D},
}};

// Bar, title over subtitle, and "前往 →" against the right edge.
bool shortcut_entry(const Shortcut& s) {
  // The button's width is measured before anything is drawn, because the text column gets what the
  // button leaves over.
  const char* go = "前往 →";
  const float width = ext::available_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  float button_w;
  {
    ext::FontScope font(role::body_bold);
    button_w = std::floor(ImGui::CalcTextSize(go).x + ImGui::GetStyle().FramePadding.x * 2.0f);
  }
  const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
  const float text_h = ext::line_height(role::body_bold) + spacing.y + ext::line_height(role::caption);
  // The row is as tall as its tallest piece: the two text lines, the 32-point button or the
  // 24-point bar. The pieces are then centred in it one by one; with 30 points of text the row is
  // 32, the text starts 1 point down and the bar 4.
  const float row_h = std::max({text_h, 32.0f, 24.0f});
  // 3.5 points of bar and 6 of gap; the same 9.5 is taken off the column's width below.
  const float text_x = start.x + 3.5f + 6.0f;
  ImGui::SetCursorScreenPos(ImVec2(text_x, start.y + std::floor((row_h - text_h) * 0.5f)));
  // In a row 400 wide with a 70-point button and a spacing of 8, the text gets 400 - 9.5 - 70 - 8
  // = 312.5 points. The minimum of 40 keeps the width positive in a very narrow card.
  ext::begin_region(ext::Flow::Column, std::max(width - 9.5f - button_w - spacing.x, 40.0f));
  ui_style::bold(s.title, shade(kHeading), 13.5f);
  ext::text(s.subtitle, shade(kSecondary), role::caption);
  ext::end_region();
  const ImVec2 bar(start.x, start.y + std::floor((row_h - 24.0f) * 0.5f));
  ImGui::GetWindowDrawList()->AddRectFilled(bar, ImVec2(bar.x + 3.5f, bar.y + 24.0f), ext::to_u32(shade(s.accent)),
                                            1.75f);
  ImGui::SetCursorScreenPos(ImVec2(start.x + width - button_w, start.y + std::floor((row_h - 32.0f) * 0.5f)));
  ext::ButtonStyle style;
  style.width = button_w;
  const bool clicked = ext::button(go, style);
  // The pieces were placed by absolute positions, so the cursor now depends on whichever came
  // last. Going back to the start and submitting one item of the full row size makes the layout
  // below continue from the row's real height.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, row_h));
  return clicked;
}

}  // namespace

// [SECTION] Cards

float dashboard_blueprint_card(app::QorvTaxPlannerApp& app, float min_height) {
  const float top = ImGui::GetCursorScreenPos().y;
  v2_section("当前筹划方案沙盘", fig::plan_badge(app.current_plan));
  const std::array<fig::MetricText, 4> m = fig::blueprint_metrics(app);
  // Two rows of two cells when there is room, otherwise the same four cells one below the other,
  // in the same order.
  if (ext::layout_width() >= ui_style::kBannerRowWidth) {
    v2_metric_row(metric(m[0]), metric(m[1]));
    ext::space(8.0f);
    v2_metric_row(metric(m[2]), metric(m[3]));
  } else {
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (i > 0) ext::space(6.0f);
      v2_metric_cell(m[i].label, m[i].value, m[i].sub, shade(m[i].accent));
    }
  }
  // Without a plan there is no coverage to show; the block drops out and the card reports a
  // smaller height.
  if (app.current_plan) {
    const double cover = fig::coverage(app.current_plan->total_internal_allocated_gross, app.contract_amount_wan);
    ext::space(10.0f);
    ext::begin_region(ext::Flow::Row, 0.0f, 22.0f);
    ext::text("内部拆分覆盖率:", shade(kSecondary), role::small);
    ui_style::bold(fig::percent(cover, 1), shade(kAccent), 12.5f);
    ext::end_region();
    ext::space(3.0f);
    ui_style::draw_progress_bar(shade(kAccent), cover, 6.0f);
  }
  // 12 points of gap and the 36-point button; padding goes above the button
  // so that in a pair of equal cards it sits at the bottom.
  const float content = content_height(top);
  // Example: content of 200 reports 248. If the pair is 300 high, the button moves down by 52 to
  // 264 and ends at 300; with a min_height of 0 there is no padding and it runs from 212 to 248.
  const float reported = content + 48.0f;
  // The gap is exact (not on top of the item spacing), so the card's drawn
  // height is what it reports.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, top + content + std::max(min_height - reported, 0.0f) + 12.0f));
  ext::ButtonStyle style;
  style.width = -1.0f;
  style.height = 36.0f;
  style.rounding = 7.0f;
  style.fill = shade(kSelectedTab);
  style.text = ui_style::WHITE;
  style.family = Family::Bold;
  style.size = ui_style::snap_bold_size(13.5f);
  if (ext::button("进入四步向导：编辑方案与工作包 →", style)) app::open_page(app, NavPage::ProjectBuilder);
  // The padding is left out on purpose: a height reported with it would feed back into the pair
  // and keep it from shrinking.
  return reported;
}

// The pair's height is not used here, nor in the two cards below: their padding goes under the
// content, which is the kit's work.
float dashboard_quick_actions_card(app::QorvTaxPlannerApp& app, float) {
  const float top = ImGui::GetCursorScreenPos().y;
  v2_section("核心业务快捷导航", "工作流入口");
  for (std::size_t i = 0; i < kShortcuts.size(); ++i) {
    // The four buttons share one label, and ImGui derives an item's ID from its label, so without
    // the index their IDs would collide.
    ImGui::PushID(static_cast<int>(i));
    begin_v2_inset();
    const bool go = shortcut_entry(kShortcuts[i]);
    end_v2_inset();
    ext::space(6.0f);
    ImGui::PopID();
    // Navigation waits until the inset and the ID scope are closed; the remaining entries are
    // still drawn in this frame.
    if (go) app::open_page(app, kShortcuts[i].target);
  }
  return v2_content_height(top);
}

float dashboard_gateways_card(app::QorvTaxPlannerApp& app, float) {
  const float top = ImGui::GetCursorScreenPos().y;
  v2_section("合规资质与计税门禁", "法定准入核验");
  // The database fault comes on top of the gate's own banner and does not replace it.
  if (app.db_fault_message) {
    ui_style::banner(ui_style::StatusKind::Failure, "独立数据副本验证异常，写入保护已激活。");
    ext::space(6.0f);
  }
  const fig::GateFigures gate = fig::gate_figures(app.tax_evidence, app.main_vat_rate);
  ui_style::banner(gate.banner.kind, gate.banner.text);
  ext::space(6.0f);
  ext::text_wrapped(gate.basis_line, shade(kSecondary), role::small);
  return v2_content_height(top);
}

float dashboard_disclaimer_card(app::QorvTaxPlannerApp& app, float) {
  const float top = ImGui::GetCursorScreenPos().y;
  v2_section("测算性质与审计声明", "风险防范");
  // An empty result means there is no banner for the current plan, and a plain line takes its
  // place. The declaration below is drawn in both cases.
  if (const std::optional<fig::BannerText> banner = fig::disclaimer_banner(app.current_plan)) {
    ui_style::banner(banner->kind, banner->text);
  } else {
    ext::text_wrapped("暂无测算结果。点击上方按钮立项后可在此查验风险。", shade(kSecondary), role::small);
  }
  ext::space(6.0f);
  ext::text_wrapped("声明: 本沙盘所有测算结果属于辅助筹划与推演，非正式纳税申报数据，必须经人工复核法定凭证。",
                    shade(kSecondary), role::small);
  return v2_content_height(top);
}

// [SECTION] Page

void dashboard_v2(app::QorvTaxPlannerApp& app, float) {
  // Without entities the whole page is this notice; neither the figures nor the cards are drawn.
  if (app.entities.empty()) {
    ui_style::empty_state("尚无可用法人数据", "请先登录并检查独立 V2 数据副本。");
    return;
  }
  // A local array, so the accents can be shaded in place before the grid reads them.
  std::array<ui_style::KpiSpec, 4> kpis = fig::dashboard_kpis(app.entities, app.existing_projects.size());
  for (ui_style::KpiSpec& k : kpis) k.accent = shade(k.accent);
  ui_style::draw_kpi_grid(kpis);
  ext::space(14.0f);
  // Both pairs are drawn in the same frame and their heights are unrelated, so they go by
  // different names.
  card_pair(
      "v2_dash_middle_height", [&](float h) { return dashboard_blueprint_card(app, h); },
      [&](float h) { return dashboard_quick_actions_card(app, h); });
  ext::space(14.0f);
  card_pair(
      "v2_dash_bottom_height", [&](float h) { return dashboard_gateways_card(app, h); },
      [&](float h) { return dashboard_disclaimer_card(app, h); });
}

}  // namespace ui_v2
