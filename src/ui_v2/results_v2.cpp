// [SECTION] Pieces
// [SECTION] Tax penetration tab
// [SECTION] Strategy tab
// [SECTION] Risk tab
// [SECTION] Page
#include "ui_v2/results_v2.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ai_view/hub.h"
#include "main/shell/plan_figures.h"
#include "main/shell/plan_view_actions.h"
#include "main/views/allocation_matrix.h"
#include "main/views/tax_penetration.h"
#include "main/views/view_widgets.h"
#include "ui_style/text_roles.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"

namespace ui_v2 {

namespace {

using app::NewProjectPlanResponse;
using ui_style::fmt_wan;
using ui_style::shade;
using ui_style::StatusKind;
namespace ext = ui_style::ext;
namespace fig = app::figures;
namespace role = ui_style::role;

// [SECTION] Pieces

using ui_style::note;

void strong(std::string_view text, float size = 13.5f) { ui_style::bold(text, shade(kHeading), size); }

void plain(std::string_view text) { ext::text(text, shade(kHeading), role::body); }

// The body runs before this returns, so callers can capture their locals by reference in the
// lambda they pass. The same holds for inset().
void card(const std::function<void()>& body) {
  begin_v2_card();
  body();
  end_v2_card();
}

void inset(const std::function<void()>& body) {
  begin_v2_inset();
  body();
  end_v2_inset();
}

// [SECTION] Tax penetration tab

void ledger_lines(const NewProjectPlanResponse& plan) {
  // Reached from the wide tax layout alone; the compact one shows the ledger's status without its
  // lines.
  ui_style::fitted_scroll_area("ledger_lines", 260.0f, [&] {
    const std::vector<planner::TaxLedgerLine>& lines = plan.tax_ledger.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The index serves as the id, so two ledger lines with the same label still get separate
      // ids.
      ImGui::PushID(static_cast<int>(i));
      inset([&] {
        ui_style::bold_wrapped(lines[i].label, shade(kHeading), 13.5f);
        ext::text_wrapped(lines[i].evidence, shade(kSecondary), role::small);
      });
      ext::space(4.0f);
      ImGui::PopID();
    }
  });
}

void tax_wide_cards(const NewProjectPlanResponse& plan) {
  // Each lambda draws the content of one card, and the string is the key of this pair's height
  // record. The risk tab passes another key, so the two tabs do not share a record.
  v2_card_columns(
      "v2_tax_results_height",
      {[&] {
         v2_section("L1 / L2 集团税负穿透测算", "双层模型");
         note(fig::l1_l2_line(plan));
         ext::space(10.0f);
         v2_metric_row(
             {"主包销项税额 (模拟)", fmt_wan(plan.main_output_vat), "工程总承包确认", shade(ui_style::WARNING)},
             {"主包应纳增值税 (模拟)", fmt_wan(plan.main_net_vat_payable), "扣除进项税后", shade(ui_style::ERROR)});
         ext::space(8.0f);
         v2_metric_row(
             {"集团动用存量留抵", fmt_wan(plan.total_carryover_digested), "存量留抵有效消化", shade(ui_style::ACCENT)},
             {"穿透净余留存 (模拟)", fmt_wan(plan.l2_projected_group_margin), "集团综合经济效益",
              shade(ui_style::SUCCESS)});
         ext::space(8.0f);
         ui_style::banner(StatusKind::ToCheck, "凭证支持金额必须经财务审计复核，本测算不能直接用于纳税申报。");
       },
       [&] {
         v2_section("法定税务凭证逐项核对台账", plan.tax_ledger.tax_method_status);
         note("核对计税方式、预缴凭证、分包发票及扣税凭证完整性。");
         ext::space(8.0f);
         ledger_lines(plan);
       }});
}

// The narrow form of the tab: the figures come as ready-made text lines instead of metric rows,
// and the ledger card is reduced to its heading with the tax method status.
void tax_compact_cards(const NewProjectPlanResponse& plan) {
  card([&] {
    v2_section("L1 / L2 集团税负穿透测算", "双层模型");
    for (const std::string& line : fig::compact_tax_lines(plan)) plain(line);
  });
  ext::space(kStackGap);
  card([&] { v2_section("法定税务凭证核对台账", plan.tax_ledger.tax_method_status); });
}

// [SECTION] Strategy tab

ext::FrameStyle scenario_frame(bool current) {
  // The card of the objective in force differs in three ways: the inset fill, the accent stroke
  // and a stroke 1.5 wide instead of 1.0.
  return ext::frame_style(shade(current ? kInsetFill : kCardFill), shade(current ? kAccent : kFrameStroke), 8.0f, 14.0f,
                          12.0f, current ? 1.5f : 1.0f, -1.0f);
}

void separator_line() {
  const float w = std::max(ext::available_width(), 1.0f);
  // The position is taken first, then a Dummy of the same size is submitted there so the layout
  // counts the line. The draw list call alone would paint it without reserving any room.
  const ImVec2 pos = ext::place(ImVec2(w, 1.0f));
  ImGui::Dummy(ImVec2(w, 1.0f));
  ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + w, pos.y), ext::to_u32(shade(kFrameStroke)));
}

// Draws one strategy with its button. The button texts repeat from card to card, so the caller
// must have pushed an id of its own for each card, as scenario_pairs() does.
void scenario_card(app::QorvTaxPlannerApp& app, const planner::ScenarioComparisonRow& row) {
  const bool current = row.objective == app.objective;
  const fig::ScenarioText text = fig::scenario_text(row);
  ext::begin_frame(scenario_frame(current));
  // Taken after begin_frame(), so the height worked out below is that of the content, without the
  // frame's upper margin.
  const float top = ImGui::GetCursorScreenPos().y;
  // The score goes first into a right-to-left row and so takes the right edge. The nested
  // left-to-right row then gets the width that is left for the label and badge; drawn the other
  // way round, the label row would claim the whole width.
  ext::begin_region(ext::Flow::RowRtl, 0.0f, 28.0f);
  ui_style::bold(text.score, shade(ui_style::WARNING), 13.0f);
  ext::begin_region(ext::Flow::Row, std::max(ext::available_width(), 1.0f), 28.0f);
  ui_style::bold(row.objective_label, shade(kHeading), 14.0f);
  if (current) ui_style::badge(StatusKind::Completed);
  ext::end_region();
  ext::end_region();
  separator_line();
  for (const std::string& line : text.lines) plain(line);
  ext::space(6.0f);
  // Also on the current card: the plan is recalculated with the same objective.
  constexpr const char* kCurrent = "✓ 当前生效中";
  constexpr const char* kApply = "应用此策略并重算";
  // One width for both texts, so a second click at the same point lands on it.
  ext::ButtonStyle style;
  style.width = ext::button_width_of_widest({kCurrent, kApply}, style);
  // The row belongs to the page's copy of the plan, so it stays valid even if the recalculation
  // replaces app.current_plan during this call.
  if (ext::button(current ? kCurrent : kApply, style)) app::apply_objective(app, row.objective);
  // ImGui leaves the cursor one item spacing below the last item, so that spacing is taken off to
  // get the height really used. With a spacing of 8 and the cursor 188 below the top, 180 is used
  // and the filler is 40 + 8 = 48. Content of 220 or more gets no filler.
  const float used = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - top;
  if (used < 220.0f) ext::space(220.0f - used + ImGui::GetStyle().ItemSpacing.y);
  ext::end_frame();
}

// Lays the cards out two to a row by moving the cursor by hand, then reserves each finished row as
// one item.
void scenario_pairs(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  const float width = ext::available_width();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Rounded down so that two columns and the gap never exceed the width: with 901 and a spacing of
  // 8, each column is 446, the second starts at 454 and ends at 900.
  const float col = std::floor((width - spacing) * 0.5f);
  for (const fig::ScenarioPair& pair : fig::scenario_pairs(plan.alternative_scenarios.size())) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float bottom = origin.y;
    const std::optional<std::size_t> cells[2] = {pair.left, pair.right};
    for (int c = 0; c < 2; ++c) {
      // A pair may lack one side, for example with an odd number of scenarios; that column then
      // stays blank.
      if (!cells[c]) continue;
      ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(c) * (col + spacing), origin.y));
      // The id is the scenario's index in the plan, not the column number, which would repeat in
      // every row and make the buttons of different rows collide.
      ImGui::PushID(static_cast<int>(*cells[c]));
      ext::begin_region(ext::Flow::Column, col);
      scenario_card(app, plan.alternative_scenarios[*cells[c]]);
      bottom = std::max(bottom, ext::end_region().Max.y);
      ImGui::PopID();
    }
    // Both cells were placed by hand, so the cursor goes back to the row's origin and one Dummy as
    // high as the taller card moves the layout past both. Without it the next pair could start
    // beside or over this one.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, bottom - origin.y));
    ext::space(14.0f);
  }
}

// [SECTION] Risk tab

void warning_list(const NewProjectPlanResponse& plan) {
  // Looks at the warning list alone. Feasibility and the validation error are separate fields,
  // which risk_results_v2() shows above this list.
  if (plan.compliance_warnings.empty()) {
    ui_style::banner(StatusKind::Completed, "未触发预警规则，无显式合规阻断。");
    return;
  }
  strong("合规预警清单:");
  ext::space(4.0f);
  for (std::size_t i = 0; i < plan.compliance_warnings.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    inset([&] { ext::text_wrapped(plan.compliance_warnings[i], shade(ui_style::WARNING), role::small); });
    ext::space(4.0f);
    ImGui::PopID();
  }
}

// Holds bare pointers, which is enough here because both texts are string literals that live as
// long as the program.
struct GateItem {
  const char* title;
  const char* text;
};
// The array size must match the number of entries: with fewer than four, the rest would hold null
// pointers, which strong() would turn into a string_view. The titles carry their own numbers, so a
// reordering means editing them too.
constexpr std::array<GateItem, 4> kEvidenceGate = {{
    {"1. 简易计税资格证据", "甲供工程/清包工证明或2026年以前实际适用证据原件"},
    {"2. 异地预缴凭证", "施工地完税凭证号及实际入库税单，杜绝内部估算替代"},
    {"3. 26家法人关联定价", "内部专业分包价款须符合公允关联交易定价原则与发票规范"},
    {"4. 留抵税额抵扣前提", "主包必须具有真实的进项增值税发票，且进项发票未被阻断"},
}};

// Fixed guidance that takes nothing from the plan, so it reads the same for every result.
void evidence_gate() {
  v2_section("税收证据核准与申报门禁", "法定指引");
  note("财税实务门禁要求: 必须凭合法有效的工程总包合同、开工报告、合规分包发票及银行付款凭证进行核准。");
  ext::space(10.0f);
  for (std::size_t i = 0; i < kEvidenceGate.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    inset([&] {
      strong(kEvidenceGate[i].title);
      note(kEvidenceGate[i].text);
    });
    ext::space(4.0f);
    ImGui::PopID();
  }
}

}  // namespace

void tax_results_v2(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  // A width exactly at the limit counts as wide, here and in risk_results_v2(), so both tabs
  // change layout at the same point.
  if (ext::layout_width() >= kCardPairWidth) {
    tax_wide_cards(plan);
  } else {
    tax_compact_cards(plan);
  }
  ext::space(kStackGap);
  card([&] {
    // The full table is drawn only when the section reports itself open, and from the same plan
    // copy as the cards above.
    if (views::collapsing_section("打开完整原版 L1/L2 穿透底稿表格（高级视图）")) {
      views::draw_tax_penetration(app, plan);
    }
  });
}

void strategy_results_v2(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  card([&] {
    v2_section("四种筹划策略横向对比", "多目标运筹寻优");
    note("基于同一套确定性数学规划模型，对不同目标权重进行全域求解对比。");
    ext::space(10.0f);
    scenario_pairs(app, plan);
  });
  ext::space(kStackGap);
  card([&] {
    if (views::collapsing_section("查看完整敏感性分析与影子价格算子明细（高级视图）")) {
      // The hub receives the app rather than the frame's plan copy. The width is asked for inside
      // the card, so it is the room left there and not the page's width.
      ai_view::render_page_ai_advisor_hub(app, ext::available_width());
    }
  });
}

void risk_results_v2(app::QorvTaxPlannerApp&, const NewProjectPlanResponse& plan) {
  // The narrow layout shows the feasibility banner alone; the validation error, the warnings and
  // the evidence gate belong to the wide one.
  if (ext::layout_width() < kCardPairWidth) {
    card([&] {
      v2_section("合规风险与约束校验", "硬性防线");
      if (!plan.is_feasible) ui_style::banner(StatusKind::Failure, "方案未满足全部主体容量约束。");
    });
    return;
  }
  v2_card_columns("v2_risk_results_height",
                  {[&] {
                     v2_section("合规风险与约束校验", "硬性防线");
                     if (!plan.is_feasible) {
                       ui_style::banner(StatusKind::Failure, "方案尚未满足全部主体容量或拆分比例约束，未达放行标准。");
                       ext::space(8.0f);
                     }
                     // Tested apart from feasibility, so both failure banners can stand one above
                     // the other.
                     if (plan.validation_error) {
                       ui_style::banner(StatusKind::Failure, *plan.validation_error);
                       ext::space(8.0f);
                     }
                     warning_list(plan);
                   },
                   [] { evidence_gate(); }});
}

// [SECTION] Page

void results_v2(app::QorvTaxPlannerApp& app, float) {
  // Must come before the copy below, which dereferences current_plan.
  if (!app.current_plan) {
    ui_style::empty_state("尚无可用方案测算结果", "请先在「新建方案」中录入参数并点击生成。");
    if (ext::button("前往新建方案向导 →")) app::open_page(app, app::NavPage::ProjectBuilder);
    return;
  }
  // The frame's plan: a recalculation below shows from the next frame on.
  const NewProjectPlanResponse plan = *app.current_plan;
  std::array<ui_style::KpiSpec, 4> kpis = fig::results_kpis(plan);
  // The accents arrive as unshaded colours and are adapted to the theme here, once, which is why
  // the array is a copy that can be changed.
  for (ui_style::KpiSpec& k : kpis) k.accent = shade(k.accent);
  ui_style::draw_kpi_grid(kpis);
  ext::space(kStackGap);
  // Built on the first call and kept, since the labels are constants and the tab row takes
  // strings.
  static const std::vector<std::string> tabs(std::begin(kResultsTabs), std::end(kResultsTabs));
  // Drawn before the switch reads results_tab, so a tab chosen in this call already shows its body
  // in this frame.
  v2_tab_row(app.results_tab, tabs);
  ext::space(kStackGap);
  // The case numbers follow the order of kResultsTabs. The default serves tab 3 and also any value
  // out of range, so a body is always drawn.
  switch (app.results_tab) {
    case 0: views::draw_allocation_matrix(app, plan); break;
    case 1: tax_results_v2(app, plan); break;
    case 2: strategy_results_v2(app, plan); break;
    default: risk_results_v2(app, plan); break;
  }
}

}  // namespace ui_v2
