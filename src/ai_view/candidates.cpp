/*
 * Draws the candidate table and the sensitivity cards from one report, and applies a clicked
 * candidate at the very end. Rows do not act on a click themselves: candidate_row stores the
 * choice in an optional owned by draw_pareto_section, which calls apply_pareto_candidate once
 * everything that reads the report has been drawn. Row texts come through the view kept in
 * app.list_views, which is matched to the report before the table asks for rows.
 */
#include "ai_view/candidates.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ai_view/ai_widgets.h"
#include "ai_view/sensitivity.h"
#include "main/shell/ai_actions.h"
#include "main/shell/ai_figures.h"
#include "main/shell/list_rows.h"
#include "main/shell/wizard_actions.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ui_style::shade;

namespace {

// The order here is the order in which candidate_row emits its cells, so a column added or moved
// in one place must follow in the other. The list is built once and shared by later frames.
const std::vector<ui_style::TableColumn>& candidate_columns() {
  static const std::vector<ui_style::TableColumn> columns = {
      {"帕累托秩", 0.08f, 65.0f},        {"推荐主包法人(A类)", 0.18f, 125.0f}, {"寻优策略", 0.10f, 75.0f},
      {"子项专票抵扣链", 0.16f, 110.0f}, {"L2集团总税负", 0.12f, 90.0f},       {"L2穿透净余量", 0.11f, 82.0f},
      {"消化留抵", 0.09f, 70.0f},        {"集中往来", 0.07f, 58.0f},           {"一键应用", 0.0f, 88.0f},
  };
  return columns;
}

// The apply asked for in this drawing: a later click replaces an earlier one.
struct PendingChoice {
  // Holds copies, not references into the report, so the choice outlives the row that set it.
  std::string main_contractor_code;
  app::PlanningObjective objective;
  bool prefer_high_deduction_mode;
};

void candidate_row(const ai::ParetoCandidateSolution& c, const app::CandidateRowText& text, bool current,
                   std::optional<PendingChoice>& pending) {
  ui_style::wide_table_cell([&] {
    bold_ellipsis(text.rank, c.is_pareto_optimal ? shade(ui_style::SUCCESS) : shade(ui_style::ACCENT), 12.5f);
  });
  ui_style::wide_table_cell([&] { bold_ellipsis(text.contractor, shade(ui_style::TEXT_MAIN), 13.0f); });
  ui_style::wide_table_cell([&] { bold_ellipsis(c.objective_label, shade(ui_style::ACCENT), 12.5f); });
  ui_style::wide_table_cell([&] { plain_ellipsis(c.deduction_chain_label, shade(ui_style::TEXT_SECONDARY), 12.5f); });
  ui_style::wide_table_cell([&] {
    ext::begin_region(ext::Flow::RowRtl, 0.0f, ImGui::GetTextLineHeight());
    bold(text.group_tax, shade(ui_style::SIMULATED), 12.5f);
    ext::end_region();
  });
  // These cells fill the columns between the group tax and the hub share. With nine columns and
  // seven other cells, amounts has to hold two entries, or the cells after it land under the wrong
  // headings.
  for (const std::string& amount : text.amounts) {
    ui_style::wide_table_cell([&] { ui_style::money_right(ui_style::StatusKind::Simulated, amount); });
  }
  ui_style::wide_table_cell([&] { plain_ellipsis(text.hub_share, shade(ui_style::CLASS_D), 12.5f); });
  ui_style::wide_table_cell([&] {
    // The row already in use gets a label in place of the button, so it cannot be applied again.
    // The return leaves only this cell's lambda.
    if (current) {
      bold("✓ 当前使用", shade(ui_style::SUCCESS), 12.5f);
      return;
    }
    FilledButton apply{shade(ui_style::ACCENT), 12.0f, 76.0f, 26.0f};
    if (filled_button("应用方案", apply)) {
      pending = PendingChoice{c.main_contractor_code, c.objective, c.prefer_high_deduction_mode};
    }
  });
}

}  // namespace

// An available width of 1000 gives a table of 928; 700 would give 628 and is raised to 650.
float candidate_table_width(float available) { return ui_style::table_width(available, 72.0f); }

void draw_pareto_section(const app::AlgorithmicOptimizationReport& report, app::QorvTaxPlannerApp& app) {
  ext::begin_region(ext::Flow::Column, ext::available_width());
  ui_style::draw_section_title(app::pareto_section_title(report), shade(ui_style::SUCCESS));
  ui_style::badge(ui_style::StatusKind::Simulated);
  plain_ellipsis(
      "同时寻优【低 L2 集团税负】、【高 L2 "
      "穿透毛利】、【高留抵消化】与【高集中往来占比】，点击右侧按钮可一键切换该方案。",
      shade(ui_style::TEXT_SECONDARY), 12.5f);
  ext::space(8.0f);

  const float table_w = candidate_table_width(ext::available_width());
  std::optional<PendingChoice> pending;
  app::CandidateView& view = app.list_views.candidates;
  // Must come before the table, whose rows look up their texts in this view by index.
  app::follow_candidates(view, report.candidates);
  ui_style::scroll_table(
      "pareto_candidates",
      [&] {
        // Returning here skips the end call as well, which belongs only to a table that was begun.
        if (!ui_style::begin_wide_table("##pareto_candidate_table", candidate_columns(), table_w)) return;
        // Only the rows in sight are drawn.
        ui_style::wide_table_rows(report.candidates.size(), 36.0f, [&](std::size_t i) {
          const ai::ParetoCandidateSolution& c = report.candidates[i];
          candidate_row(c, view.rows.get(i, c, [&] { return app::candidate_row_text(c); }),
                        app::candidate_is_current(c, app.main_contractor_code, app.objective), pending);
        });
        ui_style::end_wide_table();
      },
      kCandidateTableMinWidth);
  if (report.candidates.empty()) {
    ui_style::empty_state("没有可应用的候选方案", "先校验主包承接资质、年度容量和专业子项目匹配条件。");
  }

  separator_line(16.0f, 8.0f);
  ui_style::draw_section_title("参数扰动敏感性分析 · 非对偶影子价格、非审定税额", shade(ui_style::WARNING));
  ext::space(8.0f);
  draw_sensitivity_cards(report.shadow_prices);
  // Last: the apply replaces the report this section draws from.
  if (pending) {
    // Runs at most once per frame, since pending starts empty on each drawing and holds a single
    // choice.
    app::apply_pareto_candidate(app, pending->main_contractor_code, pending->objective,
                                pending->prefer_high_deduction_mode);
  }
  ext::end_region();
}

}  // namespace ai_view
