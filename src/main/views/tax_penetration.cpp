// [SECTION] Pieces
// [SECTION] Ledger card
// [SECTION] L1 and L2 cards
// [SECTION] Entity impact card
// [SECTION] Comparison and compliance cards
// [SECTION] The view
#include "main/views/tax_penetration.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/fixed_point.h"
#include "main/shell/plan_figures.h"
#include "main/shell/plan_view_actions.h"
#include "main/views/plan_page.h"
#include "ui_style/text_roles.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"

namespace views {

namespace {

using app::NewProjectPlanResponse;
using app::PlanningObjective;
using ui_style::Color;
using ui_style::shade;
using ui_style::StatusKind;
namespace ext = ui_style::ext;
namespace fig = app::figures;
using ext::Family;
namespace role = ui_style::role;

// [SECTION] Pieces

using ui_style::bold;
using ui_style::bold_wrapped;

// A money cell in what is left of a row after its first items.
void money_rest(StatusKind kind, double yuan, float row_height) {
  // Takes the width left after the badge or text already placed, so the amount can align within
  // it. The minimum of 1 keeps the width positive when the row is already full.
  ext::begin_region(ext::Flow::Row, std::max(ext::available_width(), 1.0f), row_height);
  ui_style::money_right(kind, yuan);
  ext::end_region();
}

// An analysis card whose content is at least `min_height` high.
void card_at_least(float min_height, const std::function<void()>& body) {
  ui_style::begin_analysis_card();
  // The cursor ends one item spacing below the last item, so that spacing is taken off before
  // comparing. With a minimum of 210, spacing 8, a top at 100 and the cursor at 258 afterwards,
  // `used` is 150 and the filler is 210 - 150 + 8 = 68.
  const float top = ImGui::GetCursorScreenPos().y;
  body();
  const float used = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - top;
  if (used < min_height) ext::space(min_height - used + ImGui::GetStyle().ItemSpacing.y);
  ui_style::end_analysis_card();
}

// Two cards in equal columns from 900 points, else the second 16 below.
void card_pair(const std::function<void()>& left, const std::function<void()>& right) {
  // The width is measured once, before either card moves the cursor. At 1000 points with a spacing
  // of 8, each column is floor(992 / 2) = 496 wide and the right one starts 504 points after the
  // left.
  const float width = ext::available_width();
  if (width < kPenetrationColumnsWidth) {
    left();
    ext::space(16.0f);
    right();
    return;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const float col = std::floor((width - spacing) * 0.5f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float bottom = origin.y;
  // Pointers avoid copying the two callables, which stay alive in the caller for the length of the
  // call.
  const std::function<void()>* parts[2] = {&left, &right};
  for (int i = 0; i < 2; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + static_cast<float>(i) * (col + spacing), origin.y));
    // Separate ID scopes keep equal widget names in the two columns from colliding.
    ImGui::PushID(i);
    ext::begin_region(ext::Flow::Column, col);
    (*parts[i])();
    // The taller of the two columns decides where the content below the pair begins.
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::PopID();
  }
  // Each column moved the cursor by hand, so it returns to the origin and one Dummy claims the
  // whole block. Without it the next item would follow the right column alone and could overlap a
  // taller left one.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
}

// [SECTION] Ledger card

const std::vector<ui_style::TableColumn>& ledger_columns() {
  // Built on the first call and kept for the program's life, so the returned reference stays valid
  // across frames.
  static const std::vector<ui_style::TableColumn> columns = {
      {"台账项目", 0.20f, 150.0f},
      {"证据支持金额（待复核）", 0.21f, 190.0f},
      {"模拟金额（非申报）", 0.21f, 190.0f},
      {"证明材料 / 校验情况", 0.0f, 200.0f},
  };
  return columns;
}

// Fills one row that the caller has already begun. The four cells have to follow the order of
// `ledger_columns`, since nothing else ties a cell to its heading.
void ledger_line(const planner::TaxLedgerLine& line) {
  const float wrap_row = 24.0f;
  ui_style::grid_cell([&] { ext::text_wrapped(line.label, shade(ui_style::TEXT_MAIN), role::detail); });
  ui_style::grid_cell([&] {
    ext::begin_region(ext::Flow::Wrap, 0.0f, wrap_row);
    // Tests whether an amount is present, not its value: a supported amount of 0 is shown as a
    // figure, and only a missing one gets the badge and the missing-proof text. The simulated
    // amount below follows the same rule.
    if (line.regulatory_amount) {
      ext::text("证据", shade(ui_style::SUCCESS), role::small);
      money_rest(StatusKind::Info, *line.regulatory_amount, wrap_row);
    } else {
      ui_style::badge(StatusKind::ToCheck);
      ext::text("— 缺凭证", shade(ui_style::TEXT_MUTED), role::body);
    }
    ext::end_region();
  });
  ui_style::grid_cell([&] {
    ext::begin_region(ext::Flow::Wrap, 0.0f, wrap_row);
    if (line.simulated_amount) {
      ui_style::badge(StatusKind::Simulated);
      money_rest(StatusKind::Simulated, *line.simulated_amount, wrap_row);
    } else {
      ext::text("— 未模拟", shade(ui_style::TEXT_MUTED), role::body);
    }
    ext::end_region();
  });
  ui_style::grid_cell([&] { ext::text_wrapped(line.evidence, shade(ui_style::TEXT_SECONDARY), role::detail); });
}

void ledger_card(const NewProjectPlanResponse& plan) {
  const planner::TaxEvidenceLedger& ledger = plan.tax_ledger;
  ui_style::begin_analysis_card();
  ui_style::draw_section_title("2026 税务资格与证据勾稽（监管依据 / 模拟值分栏）", shade(ui_style::WARNING));
  ext::text_wrapped(fig::ledger_basis_line(ledger), shade(ui_style::TEXT_SECONDARY), role::small);
  ext::text_wrapped(
      "未完成独立税务复核：以下表格不可直接用于增值税申报。仅监管依据列有对应已核验证据时显示数字；模拟列永不视为正式税"
      "额。",
      shade(ui_style::WARNING), role::small);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 24.0f);
  ui_style::badge(ui_style::status_kind(ledger.tax_method_status));
  ext::text(ledger.tax_method_status, shade(ui_style::TEXT_SECONDARY), role::body);
  ext::end_region();
  if (ledger.lines.empty()) {
    ui_style::empty_state("无证据台账行", "请填写纳税期次、合规合同和完税凭证；当前不可申报。");
  } else {
    const float w = ui_style::table_width(ext::available_width(), 0.0f);
    ui_style::scroll_table(
        "ledger",
        [&] {
          // A grid that did not begin must not be ended, so the early return leaves before
          // `end_grid`.
          if (!ui_style::begin_grid("ledger_grid", ledger_columns(), w, {true, 16.0f, 8.0f})) return;
          ui_style::grid_row();
          // One colour per entry of `ledger_columns`, by index; a fifth column would need a colour
          // here and a higher loop bound.
          const Color header_colours[4] = {ui_style::TEXT_MAIN, ui_style::SUCCESS, ui_style::SIMULATED,
                                           ui_style::TEXT_SECONDARY};
          for (std::size_t i = 0; i < 4; ++i) {
            ui_style::grid_cell([&] { bold(ledger_columns()[i].title, shade(header_colours[i]), 12.5f); });
          }
          for (const planner::TaxLedgerLine& line : ledger.lines) {
            ui_style::grid_row();
            ledger_line(line);
          }
          ui_style::end_grid();
        },
        1050.0f);
  }
  ui_style::end_analysis_card();
}

// [SECTION] L1 and L2 cards

void figure_grid(const char* id, const std::vector<fig::GridRow>& rows) {
  // Both layer cards share these columns, so `id` is what tells their grids apart.
  static const std::vector<ui_style::TableColumn> columns = {{"label", 0.0f, 0.0f}, {"value", 0.0f, 80.0f}};
  if (!ui_style::begin_grid(id, columns, ext::available_width(), {false, 14.0f, 9.0f})) return;
  for (const fig::GridRow& row : rows) {
    ui_style::grid_row();
    ui_style::grid_cell([&] { ext::text(row.label, shade(ui_style::TEXT_MAIN), role::body); });
    ui_style::grid_cell([&] { bold_wrapped(row.value, shade(row.colour), row.size); });
  }
  ui_style::end_grid();
}

void layer_card(const char* title, Color bar, const char* note, const char* grid_id,
                const std::vector<fig::GridRow>& rows) {
  // The common minimum gives the L1 and L2 cards the same height side by side as long as neither
  // needs more than 210. The body runs before this call returns, so capturing `rows` by reference
  // is enough.
  card_at_least(210.0f, [&] {
    ui_style::draw_section_title(title, shade(bar));
    ui_style::badge(StatusKind::Simulated);
    ext::text_ellipsis(note, shade(ui_style::TEXT_MUTED), role::small, ext::available_width());
    ext::space(8.0f);
    figure_grid(grid_id, rows);
  });
}

// [SECTION] Entity impact card

const std::vector<ui_style::TableColumn>& impact_columns() {
  static const std::vector<ui_style::TableColumn> columns = {
      {"系统内公司", 0.21f, 130.0f}, {"本项目角色", 0.11f, 80.0f},          {"新增含税额", 0.11f, 80.0f},
      {"筹划前收入", 0.11f, 80.0f},  {"筹划后收入(容量率)", 0.15f, 105.0f}, {"进项+留抵消化", 0.11f, 80.0f},
      {"实缴税费", 0.10f, 75.0f},    {"预计留存毛利", 0.0f, 80.0f},
  };
  return columns;
}

// Draws the eight cells in the order of `impact_columns`. Texts, colours and sums that need
// working out come from one `impact_cells` call, while the plain amounts are read from `impact`
// directly.
void impact_row(const planner::EntityImpactSummary& impact) {
  const fig::ImpactCells cells = fig::impact_cells(impact);
  ui_style::wide_table_cell([&] {
    // The mask keeps the colour index within 0 to 3 whatever number the role holds; a value of 5,
    // for instance, picks entry 1.
    bold(impact.entity_code, shade(ui_style::ROLE_COLOURS[static_cast<std::size_t>(impact.role) & 3u]), 13.0f);
    // Only the text, colour and size are taken from the bold style here, because the name is drawn
    // through the ellipsis call, which shortens it to fit.
    const ui_style::BoldText name = ui_style::bold_text(impact.entity_name, shade(ui_style::TEXT_MAIN), 13.0f);
    // After the code: the name gets what the spacing leaves.
    ext::text_ellipsis(name.text, name.colour, Family::Bold, name.size, std::max(ext::available_width(), 1.0f));
  });
  ui_style::wide_table_cell([&] {
    if (cells.role_bold) {
      bold(cells.role_text, shade(cells.role_colour), 12.5f);
    } else {
      ext::text(cells.role_text, shade(cells.role_colour), role::detail);
    }
  });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, impact.added_gross_amount); });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Info, impact.revenue_before); });
  ui_style::wide_table_cell([&] {
    // Laid out from the right, so the text lines up with the right-aligned amounts in the
    // neighbouring cells.
    ext::begin_region(ext::Flow::RowRtl, 0.0f, 24.0f);
    bold(cells.revenue_after, shade(cells.revenue_after_colour), 12.5f);
    ext::end_region();
  });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, cells.input_and_carryover); });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, cells.taxes_paid); });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, impact.projected_entity_margin); });
}

void impact_card(const NewProjectPlanResponse& plan) {
  ui_style::begin_analysis_card();
  ui_style::draw_section_title(fig::impact_table_title(plan.entity_impacts.size()), shade(ui_style::IN_PROGRESS));
  ui_style::badge(StatusKind::Simulated);
  ext::space(16.0f);
  const float w = ui_style::table_width(ext::available_width(), 64.0f);
  ui_style::wide_table_view("entity_impact", "entity_impact_table", impact_columns(), w, 1050.0f, 35.0f,
                            plan.entity_impacts.size(), [&](std::size_t i) { impact_row(plan.entity_impacts[i]); });
  ui_style::end_analysis_card();
}

// [SECTION] Comparison and compliance cards

const std::vector<ui_style::TableColumn>& comparison_columns() {
  static const std::vector<ui_style::TableColumn> columns = {
      {"筹划目标策略", 0.24f, 150.0f}, {"内部拆分额", 0.16f, 105.0f}, {"消化留抵", 0.16f, 105.0f},
      {"L2集团税负", 0.16f, 105.0f},   {"L2穿透余量", 0.16f, 105.0f}, {"评分", 0.0f, 50.0f},
  };
  return columns;
}

// `current` only marks the selected row. A click is stored in `pending` and nothing is
// recalculated here, because the remaining rows and the compliance card are still to be drawn from
// the same plan.
void comparison_card(const NewProjectPlanResponse& plan, PlanningObjective current,
                     std::optional<PlanningObjective>& pending) {
  card_at_least(190.0f, [&] {
    ui_style::draw_section_title("四大筹划优化目标横向对比（点击切换策略）", shade(ui_style::CLASS_D));
    ext::space(8.0f);
    const float w = ui_style::table_width(ext::available_width(), 0.0f);
    ui_style::scroll_table(
        "objective_comparison",
        [&] {
          if (!ui_style::begin_grid("objective_grid", comparison_columns(), w, {true, 10.0f, 9.0f})) return;
          ui_style::grid_row();
          for (const ui_style::TableColumn& c : comparison_columns()) {
            ui_style::grid_cell([&] { bold(c.title, shade(ui_style::TEXT_SECONDARY), 12.5f); });
          }
          for (const planner::ScenarioComparisonRow& row : plan.alternative_scenarios) {
            ui_style::grid_row();
            ui_style::grid_cell([&] {
              // Choosing the row that is already current sets `pending` too, so it also leads to
              // an `apply_objective` call.
              if (ext::selectable(row.objective_label, row.objective == current, Family::Bold,
                                  ui_style::snap_bold_size(13.0f))) {
                pending = row.objective;
              }
            });
            // In the order of the second to fifth headings: internal split, digested carry-over,
            // L2 tax, L2 margin. The label before them and the score after them are drawn
            // separately.
            const double amounts[4] = {row.total_internal_gross, row.total_carryover_digested,
                                       row.l2_total_group_tax_cash, row.l2_projected_group_margin};
            for (double amount : amounts) {
              ui_style::grid_cell([&] { ui_style::money_right(StatusKind::Simulated, amount); });
            }
            ui_style::grid_cell(
                [&] { bold(common::format_fixed(row.overall_score, 1), shade(ui_style::ACCENT), 13.0f); });
          }
          ui_style::end_grid();
        },
        850.0f);
  });
}

// Has the same minimum height as the comparison card beside it, so the pair stays level until one
// of them grows past 190.
void compliance_card(const NewProjectPlanResponse& plan) {
  card_at_least(190.0f, [&] {
    ui_style::draw_section_title("四流合一与税务合规执行要点", shade(ui_style::WARNING));
    ext::space(8.0f);
    ext::FrameStyle frame =
        ext::frame_style(shade(ui_style::INSET_FILL), shade(ui_style::FRAME_STROKE), 8.0f, 13.0f, 11.0f);
    frame.margin_top = frame.margin_bottom = 11.0f;
    frame.content_width = -1.0f;
    for (std::size_t i = 0; i < plan.compliance_warnings.size(); ++i) {
      // The index gives each frame its own ID scope, so two warnings with the same wording do not
      // clash.
      ImGui::PushID(static_cast<int>(i));
      ext::begin_frame(frame);
      ext::text_wrapped(plan.compliance_warnings[i], shade(ui_style::TEXT_MAIN), role::body);
      ext::end_frame();
      ext::space(4.0f);
      ImGui::PopID();
    }
  });
}

}  // namespace

// [SECTION] The view

void draw_tax_penetration(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  // Lives for one call only: the comparison card fills it and the end of this function acts on it,
  // so a click never carries over into a later frame.
  std::optional<PlanningObjective> pending;
  // Scopes the widget IDs, so this view can be drawn inside another page without clashing with
  // names used there.
  ImGui::PushID("tax_penetration");
  ledger_card(plan);
  ext::space(16.0f);
  card_pair(
      [&] {
        // The temporary rows live until `layer_card` returns, which covers the whole drawing of
        // the card.
        layer_card("L1 全生态合同与主包增值税抵扣链条", ui_style::ACCENT,
                   "反映主包单位与系统内各承接公司账面签署的合同额与增值税专票流转", "l1_grid", fig::l1_rows(plan));
      },
      [&] {
        layer_card("L2 集团合并穿透视角（内部关联交易全额抵销后）", ui_style::SUCCESS,
                   "抵销 26 家系统内单位之间的内部流转后，穿透测算流出集团边界的真实成本与税负", "l2_grid",
                   fig::l2_rows(plan));
      });
  ext::space(16.0f);
  impact_card(plan);
  ext::space(16.0f);
  card_pair([&] { comparison_card(plan, app.objective, pending); }, [&] { compliance_card(plan); });
  ImGui::PopID();
  // After everything is drawn, so this frame shows one plan throughout.
  if (pending) app::apply_objective(app, *pending);
}

// The page width goes unnamed because the cards measure the available width themselves.
// `plan_page` passes its copy of the plan to `draw_tax_penetration` through a plain function
// pointer, so that signature has to keep matching `PlanView`.
void render_page_tax_penetration(app::QorvTaxPlannerApp& app, float) {
  plan_page(app, "暂无税务穿透数据", "请先完成项目参数和计算；无证据时仅可查看模拟值。", draw_tax_penetration);
}

}  // namespace views
