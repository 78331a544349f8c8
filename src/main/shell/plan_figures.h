// The figures the dashboard, the results page and the two analysis views
// compute from the state: sums over the entity list, coverage and shares,
// the texts of headline cards and table cells, and the colour a figure takes
// by its value. GUI-free and pure: colours are the dark palette values that
// the drawing code passes through ui_style::shade.
//
// [SECTION] Number texts
// [SECTION] Dashboard
// [SECTION] Results page
// [SECTION] Tax penetration
// [SECTION] Allocation matrix
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/shell_types.h"
#include "ui_style/palette.h"
#include "ui_style/widgets_logic.h"

namespace app {

class QorvTaxPlannerApp;

namespace figures {

using ui_style::Color;
using ui_style::KpiSpec;
using ui_style::StatusKind;

// [SECTION] Number texts

// `fraction` × 100 with `decimals` decimals and "%": 0.25 → "25.0%"
// (common::format_fixed of the product).
std::string percent(double fraction, int decimals);

// [SECTION] Dashboard

struct GroupTotals {
  // Σ max(capacity − recognised revenue, 0).
  double remaining_capacity = 0.0;
  double confirmed_revenue = 0.0;
  double carried_over_credit = 0.0;
};
GroupTotals group_totals(const std::vector<InternalEntity>& entities);

// The four headline cards over the master data.
std::array<KpiSpec, 4> dashboard_kpis(const std::vector<InternalEntity>& entities, std::size_t existing_projects);

// Internal allocation over the contract (万 → yuan, divisor at least 1
// yuan), clamped to 0…1.
double coverage(double internal_allocated_gross, double contract_amount_wan);

// "待测算" without a plan, "可行方案" when feasible, else "待核对".
const char* plan_badge(const std::optional<NewProjectPlanResponse>& plan);

struct MetricText {
  std::string label;
  std::string value;
  std::string sub;
  Color accent;
};
// The sandbox card's four metrics, in order.
std::array<MetricText, 4> blueprint_metrics(const QorvTaxPlannerApp& app);

struct BannerText {
  StatusKind kind = StatusKind::Info;
  std::string text;
};
// The gate card: the banner and the line naming the eligibility basis.
struct GateFigures {
  BannerText banner;
  std::string basis_line;
};
GateFigures gate_figures(const TaxEvidenceInput& evidence, double main_vat_rate);

// The disclaimer card's banner; none without a plan.
std::optional<BannerText> disclaimer_banner(const std::optional<NewProjectPlanResponse>& plan);

// [SECTION] Results page

std::array<KpiSpec, 4> results_kpis(const NewProjectPlanResponse& plan);

// The strategy tab's scenarios in pairs of positions; an odd last row has
// no right partner.
struct ScenarioPair {
  std::size_t left = 0;
  std::optional<std::size_t> right;
};
std::vector<ScenarioPair> scenario_pairs(std::size_t count);

// "L1 合同流转总额 {fmt_wan(l1)} | L2 实际外部成本 {fmt_wan(l2)}".
std::string l1_l2_line(const NewProjectPlanResponse& plan);
// The narrow tax card: "主包应纳增值税: {}" and "集团动用留抵: {}".
std::array<std::string, 2> compact_tax_lines(const NewProjectPlanResponse& plan);
// A strategy card: "评分 {score:.1}" and "内部拆分额: {}", "集团模拟税费: {}",
// "模型净余量: {}".
struct ScenarioText {
  std::string score;
  std::array<std::string, 3> lines;
};
ScenarioText scenario_text(const planner::ScenarioComparisonRow& row);

// [SECTION] Tax penetration

// One row of the L1 or L2 grid: label, value text, value colour and the
// value's bold size.
struct GridRow {
  std::string label;
  std::string value;
  Color colour;
  float size = 14.0f;
};
std::vector<GridRow> l1_rows(const NewProjectPlanResponse& plan);
std::vector<GridRow> l2_rows(const NewProjectPlanResponse& plan);

// "计税资格：{status} | 数据版本：{snapshot} | 规则：{policy}".
std::string ledger_basis_line(const planner::TaxEvidenceLedger& ledger);

// The difference to the all-external baseline: "+" and the amount when it is
// not negative (success colour); the amount alone, which already begins with
// "-", in the failure colour otherwise, and so is a value that is no amount.
// Never "+-".
struct SignedAmount {
  std::string text;
  Color colour;
};
SignedAmount savings_text(double savings);

// The cells of one entity-impact row that are computed rather than shown.
struct ImpactCells {
  std::string role_text;
  bool role_bold = false;
  Color role_colour;
  std::string revenue_after;
  Color revenue_after_colour;
  double input_and_carryover = 0.0;
  double taxes_paid = 0.0;
};
ImpactCells impact_cells(const planner::EntityImpactSummary& impact);

// "本项目法人模拟影响总表（候选 {n} 家）".
std::string impact_table_title(std::size_t impacts);

// "A" to "D".
const char* role_letter(domain::BusinessRole role);

// [SECTION] Allocation matrix

std::array<KpiSpec, 4> matrix_kpis(const NewProjectPlanResponse& plan);

// The banner text of an infeasible plan: its validation error, else the
// fixed reminder.
std::string infeasible_text(const NewProjectPlanResponse& plan);

// "#{k + 1} {name} ({internal amount})".
std::string package_button_label(std::size_t position, const planner::SubProjectPlanSummary& summary);
// The package card's title and its one-line summary.
struct PackageCardText {
  std::string title;
  std::string summary;
};
PackageCardText package_card_text(const planner::SubProjectPlanSummary& summary);
// "alloc_detail_table_{sub_project_id}".
std::string allocation_table_id(const planner::SubProjectPlanSummary& summary);

struct AllocationCells {
  Color role_colour;
  std::string share;
  std::string rate;
  // Carry-over above 0 is shown as an amount, otherwise as "—".
  bool carryover_shown = false;
  std::string score;
};
AllocationCells allocation_cells(const planner::EntityAllocationItem& item);

}  // namespace figures
}  // namespace app
