// Step 4 of the project builder: the structure of the project, the last
// plan's checks and the button that recalculates and opens the results.
#include <imgui.h>

#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// Carries the label, value and sub text over unchanged; only the accent goes through shade, as the
// other colours in this step do.
Metric metric(const app::ReviewMetric& m) { return Metric{m.label, m.value, m.sub, shade(m.accent)}; }

void structure_card(const QorvTaxPlannerApp& app) {
  const app::ReviewFigures f = app::review_figures(app);
  v2_section("方案拆解结构总览", "待核验清单");
  v2_metric_row(metric(f.main_contractor), metric(f.contract));
  ext::space(8.0f);
  v2_metric_row(metric(f.package_total), metric(f.difference));
  ext::space(10.0f);
  v2_section("专业子项配比明细");
  float line_h;
  {
    ext::FontScope font(role::body_bold);
    // Measured once, in the role the amount uses, because left_right_row needs the row height
    // before either side is drawn.
    line_h = ImGui::GetTextLineHeight();
  }
  for (std::size_t i = 0; i < app.sub_projects.size(); ++i) {
    const app::SubProjectInput& p = app.sub_projects[i];
    if (i > 0) ext::space(4.0f);
    // The index scopes the widget IDs of each package, so two packages with equal texts stay
    // apart. The pop at the end of the loop body must stay paired with it.
    ImGui::PushID(static_cast<int>(i));
    begin_v2_inset();
    ext::text_wrapped(app::review_package_title(i, p), shade(kHeading), role::body_bold);
    left_right_row(
        line_h, [&] { ext::text(app::package_category_text(p.category), shade(kSecondary), role::caption); },
        [&] {
          // Right to left: the amount stands at the edge, its share before it.
          ext::text(ui_style::fmt_wan(p.total_amount_gross), shade(kHeading), role::body_bold);
          ext::text(app::internal_share_text(p.internal_ratio), shade(kSecondary), role::small);
        });
    end_v2_inset();
    ImGui::PopID();
  }
}

// True when the generate button was clicked.
bool generate_button(bool wide) {
  // look_button reads the negative min_width as a request for the full available width, so the
  // text is not measured for this button.
  ButtonLook look;
  look.bold_size = 14.5f;
  look.text_dark = ui_style::WHITE;
  look.filled = true;
  look.min_width = -1.0f;
  look.height = 44.0f;
  look.rounding = wide ? 8.0f : -1.0f;
  return look_button("⚡ 生成模拟方案并查看结果 →", look);
}

// Reports the click instead of acting on it: app is const here, and wizard_step_review starts the
// calculation once the cards are drawn.
bool check_card(const QorvTaxPlannerApp& app) {
  v2_section("合规硬性校验与沙盘生成", "运筹引擎");
  // Without a banner for the current plan, the hint to press the button below takes its place.
  if (const auto banner = app::review_banner(app.current_plan)) {
    ui_style::banner(banner->kind, banner->text);
  } else {
    note("尚未生成测算方案。点击下方按钮启动运筹求解。");
  }
  ext::space(8.0f);
  begin_v2_inset();
  ext::text("简易计税资格评估:", shade(kHeading), role::detail_bold);
  note(app::simplified_gate_display(app.tax_evidence));
  end_v2_inset();
  ext::space(12.0f);
  const bool clicked = generate_button(true);
  ext::space(8.0f);
  note("说明: 计算结果仅供集团内部财税沙盘推演与决策支撑，本客户端不会生成正式税务纳税申报表。");
  return clicked;
}

}  // namespace

void wizard_step_review(QorvTaxPlannerApp& app) {
  const bool narrow = ext::layout_width() < kCardPairWidth;
  // Set from inside the card callbacks through a reference capture, so it has to outlive both
  // layout branches.
  bool generate = false;
  if (!narrow) {
    v2_card_columns("v2_wizard_review_height", {[&] { structure_card(app); }, [&] { generate = check_card(app); }});
  } else {
    // The narrow layout replaces the metrics and the package list with two prepared lines, and its
    // check card holds only the button, without the banner or the eligibility text.
    const app::ReviewFigures f = app::review_figures(app);
    v2_card_at_least(
        [&] {
          v2_section("方案拆解结构总览", "待核验清单");
          ext::text_wrapped(f.narrow_contract_line, shade(ui_style::TEXT_MAIN), role::body);
          ext::text_wrapped(f.narrow_total_line, shade(ui_style::TEXT_MAIN), role::body);
        },
        0.0f);
    ext::space(kStackGap);
    v2_card_at_least(
        [&] {
          v2_section("合规硬性校验与沙盘生成", "运筹引擎");
          generate = generate_button(false);
        },
        0.0f);
  }
  // Runs after the layout calls, so the drawing code above does not see app change halfway through
  // a card. The narrow flag goes along to generate_plan.
  if (generate) app::generate_plan(app, narrow);
}

}  // namespace ui_v2
