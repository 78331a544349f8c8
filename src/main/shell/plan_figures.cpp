// [SECTION] Number texts
// [SECTION] Dashboard
// [SECTION] Results page
// [SECTION] Tax penetration
// [SECTION] Allocation matrix
#include "main/shell/plan_figures.h"

#include <algorithm>
#include <cmath>

#include "common/fixed_point.h"
#include "common/wan.h"
#include "main/shell/app_state.h"
#include "planner/eligibility.h"

namespace app::figures {

using ui_style::fmt_wan;
namespace pal = ui_style;

// [SECTION] Number texts

std::string percent(double fraction, int decimals) { return common::format_fixed(fraction * 100.0, decimals) + "%"; }

// [SECTION] Dashboard

GroupTotals group_totals(const std::vector<InternalEntity>& entities) {
  GroupTotals t;
  for (const InternalEntity& e : entities) {
    // The floor applies to each entity before the sum, so one that is over its limit does not eat
    // into another's room: limits 100 and 50 with revenues 40 and 70 give 60 + 0 = 60, not 40. A
    // NaN difference passes through, because std::max returns its first argument when the
    // comparison is false.
    t.remaining_capacity += std::max(e.annual_capacity_limit - e.current_recognized_revenue, 0.0);
    t.confirmed_revenue += e.current_recognized_revenue;
    t.carried_over_credit += e.vat_credit_carryover;
  }
  return t;
}

std::array<KpiSpec, 4> dashboard_kpis(const std::vector<InternalEntity>& entities, std::size_t existing_projects) {
  const GroupTotals t = group_totals(entities);
  return {{
      {"集团剩余承接容量", fmt_wan(t.remaining_capacity), "按现有法人台账汇总", pal::ACCENT},
      {"已确认收入", fmt_wan(t.confirmed_revenue), "非预测收入", pal::IN_PROGRESS},
      {"存量留抵余额", fmt_wan(t.carried_over_credit), "非自动可抵扣额", pal::WARNING},
      {"存量项目数", std::to_string(existing_projects), "法人 " + std::to_string(entities.size()) + " 家",
       pal::SUCCESS},
  }};
}

double coverage(double internal_allocated_gross, double contract_amount_wan) {
  // The floor of 1 yuan keeps a zero or negative contract amount from dividing by zero or turning
  // the sign. A contract of 100 万 is 1,000,000 yuan, so 250,000 allocated gives 0.25; a contract
  // of 0 with 500 allocated gives 500, which the clamp cuts to 1.
  const double c = internal_allocated_gross / std::max(common::wan_to_yuan(contract_amount_wan), 1.0);
  // Must come before the clamp: std::clamp compares, NaN compares false, and NaN would be returned
  // as it is.
  if (std::isnan(c)) return 0.0;
  return std::clamp(c, 0.0, 1.0);
}

const char* plan_badge(const std::optional<NewProjectPlanResponse>& plan) {
  if (!plan) return "待测算";
  // All the texts are literals with static storage, so the returned pointer stays valid after the
  // plan is replaced.
  return plan->is_feasible ? "可行方案" : "待核对";
}

std::array<MetricText, 4> blueprint_metrics(const QorvTaxPlannerApp& app) {
  const std::optional<NewProjectPlanResponse>& plan = app.current_plan;
  // The first three metrics read the sandbox's own fields and follow an edit before the plan is
  // recalculated. Only the last one needs a plan and shows "-" in both its places without one.
  return {{
      {"工程项目名称", app.project_name,
       "备案编号: " + (app.project_code.empty() ? std::string("-") : app.project_code), pal::ACCENT},
      {"主包签约法人", app.main_contractor_code + " 公司", "A类独立总承包主体", pal::IN_PROGRESS},
      {"合同含税总额", fmt_wan(common::wan_to_yuan(app.contract_amount_wan)),
       "一般计税基线: " + percent(app.main_vat_rate, 0), pal::WARNING},
      {"系统内拆分 / 待分配", plan ? fmt_wan(plan->total_internal_allocated_gross) : std::string("-"),
       "待分配余额: " + (plan ? fmt_wan(plan->total_unallocated_internal_gross) : std::string("-")), pal::SUCCESS},
  }};
}

GateFigures gate_figures(const TaxEvidenceInput& evidence, double main_vat_rate) {
  // Assessed at whatever rate, because the basis line shows the result even when the banner does
  // not depend on it.
  const planner::SimpleTaxEligibility eligibility = planner::assess_simplified_tax(evidence);
  GateFigures g;
  // Only the 3 % method needs the basis; the 9 % method passes whatever the evidence says.
  if (!eligibility.is_eligible() && main_vat_rate < 0.05) {
    // Needs both conditions: a rate of 0.03 without eligibility lands here, the same evidence at
    // 0.09 does not.
    g.banner = {StatusKind::NeedsConfirmation, "简易计税 3% 资格尚未通过人工签认，系统已锁死自动批准。"};
  } else {
    // Also the branch for a rate of exactly 0.05, and for evidence that is not eligible when the
    // rate is higher, so this banner alone does not say that the evidence passed.
    g.banner = {StatusKind::Completed, "计税方式与准入资格核验符合当前规则约束。"};
  }
  g.basis_line = "当前核验依据: " + eligibility.display();
  return g;
}

std::optional<BannerText> disclaimer_banner(const std::optional<NewProjectPlanResponse>& plan) {
  if (!plan) return std::nullopt;
  if (plan->is_feasible) {
    return BannerText{StatusKind::Completed, "运筹引擎硬性约束守恒通过，所有主体分配均在容量许可范围内。"};
  }
  return BannerText{StatusKind::ToCheck, "当前方案仍有专业工作包未完全满足承接容量或分配比例限制。"};
}

// [SECTION] Results page

std::array<KpiSpec, 4> results_kpis(const NewProjectPlanResponse& plan) {
  // Feasibility changes only the sub-text of the second card; its colour stays WARNING either way.
  return {{
      {"内部已分配", fmt_wan(plan.total_internal_allocated_gross), "模拟测算", pal::ACCENT},
      {"待分配余额", fmt_wan(plan.total_unallocated_internal_gross), plan.is_feasible ? "全局可行" : "存在约束超额",
       pal::WARNING},
      {"集团模拟税费", fmt_wan(plan.l2_total_group_tax_cash), "L2穿透税负", pal::CLASS_D},
      {"模型净余量", fmt_wan(plan.l2_projected_group_margin), "扣除实际成本税金", pal::SUCCESS},
  }};
}

std::vector<ScenarioPair> scenario_pairs(std::size_t count) {
  std::vector<ScenarioPair> pairs;
  // Steps over two positions at a time: a count of 5 gives (0,1), (2,3) and (4, none), and a count
  // of 0 gives no pairs.
  for (std::size_t i = 0; i < count; i += 2) {
    ScenarioPair p;
    p.left = i;
    // Without this test an odd count would hand out a position one past the last scenario.
    if (i + 1 < count) p.right = i + 1;
    pairs.push_back(p);
  }
  return pairs;
}

std::string l1_l2_line(const NewProjectPlanResponse& plan) {
  return "L1 合同流转总额 " + fmt_wan(plan.l1_total_contract_volume) + " | L2 实际外部成本 " +
         fmt_wan(plan.l2_system_external_real_cost);
}

std::array<std::string, 2> compact_tax_lines(const NewProjectPlanResponse& plan) {
  return {"主包应纳增值税: " + fmt_wan(plan.main_net_vat_payable),
          "集团动用留抵: " + fmt_wan(plan.total_carryover_digested)};
}

ScenarioText scenario_text(const planner::ScenarioComparisonRow& row) {
  return ScenarioText{
      "评分 " + common::format_fixed(row.overall_score, 1),
      {"内部拆分额: " + fmt_wan(row.total_internal_gross), "集团模拟税费: " + fmt_wan(row.l2_total_group_tax_cash),
       "模型净余量: " + fmt_wan(row.l2_projected_group_margin)}};
}

// [SECTION] Tax penetration

std::string ledger_basis_line(const planner::TaxEvidenceLedger& ledger) {
  return "计税资格：" + ledger.tax_method_status + " | 数据版本：" + ledger.entity_snapshot_version + " | 规则：" +
         ledger.policy_source;
}

std::vector<GridRow> l1_rows(const NewProjectPlanResponse& plan) {
  const std::optional<double>& prepayment = plan.tax_ledger.calculated_prepayment;
  // A missing prepayment gets words instead of a zero amount, so "not calculated" cannot be
  // mistaken for a calculated 0.
  const std::string prepayment_text = prepayment ? fmt_wan(*prepayment) : std::string("缺当期实付证据、未计算");
  // The fourth row adds two plan fields into one amount: external input VAT of 30,000 and used
  // carry-over of 20,000 are formatted as 50,000.
  return {
      {"L1 全生态合同流转总规模：", fmt_wan(plan.l1_total_contract_volume), pal::TEXT_MAIN},
      {"主包全合同销项/简易基准税额（模拟）：", fmt_wan(plan.main_output_vat), pal::TEXT_MAIN},
      {"内部子项专票模拟额（简易不抵扣）：", fmt_wan(plan.main_input_vat_from_internal), pal::SUCCESS},
      {"外部直采进项测算 + 可用留抵（简易不抵扣）：",
       fmt_wan(plan.main_input_vat_from_external + plan.main_carryover_utilized), pal::WARNING},
      {"主包增值税规划模拟（预缴另列）：",
       fmt_wan(plan.main_net_vat_payable) + " (当期预缴测算：" + prepayment_text + ")", pal::IN_PROGRESS},
  };
}

SignedAmount savings_text(double savings) {
  const std::string text = fmt_wan(savings);
  // A value that is no amount shows its fault text alone.
  if (!std::isfinite(savings) || savings < 0.0) return {text, pal::ERROR};
  // −0.0 is not negative but its text already carries the "-".
  if (text.front() == '-') return {text, pal::SUCCESS};
  // Left for finite values of zero or more whose text has no sign, so positive zero gets the "+"
  // too.
  return {"+" + text, pal::SUCCESS};
}

std::vector<GridRow> l2_rows(const NewProjectPlanResponse& plan) {
  // Text and colour come from one call, so the sign shown and the colour of the row cannot
  // disagree.
  const SignedAmount savings = savings_text(plan.estimated_group_net_savings);
  return {
      {"L2 穿透后系统边界外真实成本流出：", fmt_wan(plan.l2_system_external_real_cost), pal::TEXT_MAIN},
      {"L2 全集团增量现金税费（模拟，非申报）：",
       fmt_wan(plan.l2_total_group_tax_cash) + " (税负率 " + percent(plan.effective_group_tax_burden_rate, 1) + ")",
       pal::IN_PROGRESS},
      {"本方案共激活并消化存量进项留抵：", fmt_wan(plan.total_carryover_digested), pal::WARNING},
      {"与假设全外包基线的模拟差额：", savings.text, savings.colour},
      {"L2 集团模型净余量（非审定利润）：", fmt_wan(plan.l2_projected_group_margin), pal::SUCCESS, 15.5f},
  };
}

const char* role_letter(domain::BusinessRole role) {
  switch (role) {
    case domain::BusinessRole::A: return "A";
    case domain::BusinessRole::B: return "B";
    case domain::BusinessRole::C: return "C";
    case domain::BusinessRole::D: return "D";
  }
  // Reached only by a value outside the four enumerators, such as a cast integer.
  return "A";
}

ImpactCells impact_cells(const planner::EntityImpactSummary& impact) {
  ImpactCells c;
  // The main contractor flag wins over the role, which is not read in this branch.
  if (impact.is_main_contractor) {
    c.role_text = "总包主承接方";
    c.role_bold = true;
    c.role_colour = pal::ACCENT;
  } else {
    c.role_text = std::string(role_letter(impact.role)) + "类子项 (" + std::to_string(impact.sub_project_count) + "项)";
    // The mask keeps the index within 0 to 3, so a stray value of 5 reads entry 1. The colour
    // table has to follow the numeric order of BusinessRole.
    c.role_colour = pal::ROLE_COLOURS[static_cast<std::size_t>(impact.role) & 3u];
  }
  c.revenue_after = fmt_wan(impact.revenue_after) + " (" + percent(impact.capacity_utilization_after, 1) + ")";
  // The threshold compares the value, not its rounded text: 0.9004 shows 90.0% in the error colour.
  c.revenue_after_colour = impact.capacity_utilization_after > 0.9 ? pal::ERROR : pal::SUCCESS;
  // This sum and the next stay plain numbers, unlike revenue_after, so formatting them is left to
  // the caller.
  c.input_and_carryover = impact.added_input_vat + impact.carryover_utilized;
  c.taxes_paid = impact.net_vat_payable + impact.other_taxes_payable;
  return c;
}

std::string impact_table_title(std::size_t impacts) {
  return "本项目法人模拟影响总表（候选 " + std::to_string(impacts) + " 家）";
}

// [SECTION] Allocation matrix

std::array<KpiSpec, 4> matrix_kpis(const NewProjectPlanResponse& plan) {
  return {{
      {"子项目规划总额 (含税)", fmt_wan(plan.total_subprojects_gross),
       "共 " + std::to_string(plan.sub_project_summaries.size()) + " 个内部子项目工作包", pal::IN_PROGRESS},
      {"拆分给系统内公司总额", fmt_wan(plan.total_internal_allocated_gross),
       "系统内承接比例 " + percent(plan.overall_internal_ratio, 1), pal::ACCENT},
      {"系统内子项专票模拟额（简易不抵扣）", fmt_wan(plan.main_input_vat_from_internal),
       "外部直采进项测算 " + fmt_wan(plan.main_input_vat_from_external), pal::CLASS_D},
      {"模拟冲抵存量进项留抵", fmt_wan(plan.total_carryover_digested), "筹划假设，须以当期凭证核对", pal::WARNING},
  }};
}

std::string infeasible_text(const NewProjectPlanResponse& plan) {
  // The plan's own error comes first. is_feasible is not looked at, so a feasible plan would get
  // the reminder as well; the caller has to check it.
  if (plan.validation_error) return *plan.validation_error;
  return "当前拆分方案待核对：容量或候选主体不足，禁止将模拟明细当作已执行结果。";
}

std::string package_button_label(std::size_t position, const planner::SubProjectPlanSummary& summary) {
  // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
  std::string label = "#";
  // Positions count from 0 and labels from 1, so position 0 reads "#1".
  label += std::to_string(position + 1);
  label += ' ';
  label += summary.sub_project_name;
  label += " (";
  label += fmt_wan(summary.internal_gross_amount);
  label += ')';
  return label;
}

PackageCardText package_card_text(const planner::SubProjectPlanSummary& s) {
  return {s.category_label + "  ·  " + s.sub_project_name,
          "拆分 " + std::to_string(s.assigned_entity_count) + " 家内部法人  |  内部总额 " +
              fmt_wan(s.internal_gross_amount) + " (" + percent(s.internal_ratio, 1) + ")  |  外部 " +
              fmt_wan(s.external_gross_amount)};
}

std::string allocation_table_id(const planner::SubProjectPlanSummary& summary) {
  return "alloc_detail_table_" + summary.sub_project_id;
}

AllocationCells allocation_cells(const planner::EntityAllocationItem& item) {
  AllocationCells c;
  // The colour hangs on the wording: the role text is searched for "集中" anywhere in it, and
  // rewording that role would silently move it to the secondary colour.
  c.role_colour = item.restructure_role.find("集中") != std::string::npos ? pal::CLASS_D : pal::TEXT_SECONDARY;
  c.share = percent(item.share_in_internal, 1);
  // Whole percents only: 0.09 reads "9%".
  c.rate = percent(item.invoice_vat_rate, 0);
  // NaN compares false, so it shows "—" like 0 and negatives.
  c.carryover_shown = item.utilized_credit_carryover > 0.0;
  c.score = common::format_fixed(item.match_score, 1) + "分";
  return c;
}

}  // namespace app::figures
