/*
 * Turns one entity, project or saved plan into the finished strings that the pages display. Each
 * function depends only on its arguments and keeps no state, so they can be called in any order
 * and as often as needed. Amounts go through fmt_wan, while derived figures such as the remaining
 * capacity come from master_data_actions, so the texts follow the same rules as the rest of the
 * shell.
 */
#include "main/shell/master_data_figures.h"

#include <cstdio>

#include "main/shell/master_data_actions.h"
#include "main/shell/wizard_actions.h"
#include "ui_style/widgets_logic.h"

namespace app::figures {

using ui_style::fmt_wan;

// [SECTION] Entity page

EntityDetailText entity_detail_text(const InternalEntity& e) {
  EntityDetailText t;
  t.segment_line = "所属业务: " + e.segment + " · 区域: " + e.region;
  t.revenue_line = "已确认收入: " + fmt_wan(e.current_recognized_revenue);
  t.carryover_line = "存量留抵余额: " + fmt_wan(e.vat_credit_carryover);
  t.limit_line = "承接容量上限: " + fmt_wan(e.annual_capacity_limit);
  // Floored at zero by remaining_capacity: for an entity over its limit this line shows zero
  // although the limit minus the revenue printed above is negative.
  t.remaining_line = "剩余可承接: " + fmt_wan(remaining_capacity(e));
  return t;
}

std::string entity_row_capacity(const InternalEntity& e) { return "容量: " + fmt_wan(remaining_capacity(e)); }

std::string entity_editor_title(const InternalEntity& e) { return "调整公司税务与容量水位 · " + e.code + " " + e.name; }

std::string compliance_notes_text(const InternalEntity& e) { return "涉税合规要求：" + e.tax_compliance_notes; }

std::string list_title(std::string_view head, std::size_t n) {
  return std::string(head) + " (" + std::to_string(n) + ")";
}

// [SECTION] Project page

std::string project_option_text(const ExistingProject& p) { return code_name_text(p.code, p.name); }

ProjectDetailText project_detail_text(const ExistingProject& p) {
  ProjectDetailText t;
  t.entity_code_line = "主体编码: " + p.main_entity_code;
  t.row_entity_line = "主包: " + p.main_entity_code;
  t.stacked_line = "主包: " + p.main_entity_name + " · 合同: " + fmt_wan(p.contract_total);
  t.status_line = "[" + p.status + "] · 主承包单位：" + p.main_entity_code + " " + p.main_entity_name;
  return t;
}

std::string project_tax_and_remainder(const ExistingProject& p) {
  // The remainder is passed on with its sign, so a project whose cost and tax exceed its revenue
  // hands fmt_wan a negative amount.
  return fmt_wan(p.tax_paid) + " / " + fmt_wan(l2_remainder(p));
}

std::string project_count_text(std::size_t n) { return "共 " + std::to_string(n) + " 个重点在建工程项目"; }

// [SECTION] Archive page

ArchiveText archive_text(const SavedPlanRecord& r) {
  const std::string id = std::to_string(r.id);
  ArchiveText t;
  t.id_badge = "#" + id;
  // The titles build on one another, so the order of assignment matters: id 12 and project X give
  // "#12", then "#12 · X", then "归档记录 #12 · X".
  t.row_title = t.id_badge + " · " + r.project_name;
  t.card_title = "归档记录 " + t.row_title;
  t.stored_at = "归档时间: " + r.created_at;
  t.contract_line = "合同金额: " + fmt_wan(r.contract_gross_amount);
  t.view_title = "归档 " + t.id_badge + "  ·  " + r.project_name + " (" + r.project_code + ")";
  char score[32];
  // One decimal is kept; snprintf cuts an overlong number to the buffer instead of writing past
  // it.
  std::snprintf(score, sizeof score, "%.1f", r.overall_score);
  t.view_score_line = std::string("评分 ") + score + "  |  保存时间：" + r.created_at;
  return t;
}

std::array<ArchiveFigure, 4> archive_figures(const SavedPlanRecord& r) {
  return {{
      {"主承包单位：" + r.main_contractor_name, false},
      {"总包合同：" + fmt_wan(r.contract_gross_amount), false},
      {"拟内部拆分：" + fmt_wan(r.total_internal_allocated_gross), true},
      {"L2 模拟税费 " + fmt_wan(r.l2_total_group_tax_cash) + " · 模型净余量 " + fmt_wan(r.l2_projected_group_margin),
       true},
  }};
}

}  // namespace app::figures
