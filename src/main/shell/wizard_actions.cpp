// [SECTION] Steps and the recalculation
// [SECTION] Basic data and contract import
// [SECTION] VAT method and tax evidence
// [SECTION] Work packages
// [SECTION] Review and generate
#include "main/shell/wizard_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "common/wan.h"
#include "main/shell/master_data_actions.h"

namespace app {

namespace {

// "{:.0}" of a number: fixed, no decimals, ties to even as the C library does.
std::string no_decimals(double value) {
  // For example 2.5 gives "2" and 3.5 gives "4". snprintf cuts off a number too long for the
  // buffer instead of writing past its end.
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Pads but never shortens: 7 gives "07" and 100 gives "100".
std::string two_digits(std::size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%02zu", n);
  return text;
}

bool independent_of_role(const InternalEntity& e, domain::BusinessRole role) {
  return e.role == role && e.is_independent_legal_entity;
}

// Returns indexes into `entities`, not copies, so they hold only as long as that list is neither
// reordered nor changed in length. Entities that are not independent legal entities are left out
// even when their role matches.
std::vector<std::size_t> positions_of_role(const std::vector<InternalEntity>& entities, domain::BusinessRole role) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (independent_of_role(entities[i], role)) out.push_back(i);
  }
  return out;
}

}  // namespace

// [SECTION] Steps and the recalculation

void wizard_step_back(QorvTaxPlannerApp& app) {
  if (app.wizard_step > 0) --app.wizard_step;
}

void wizard_step_forward(QorvTaxPlannerApp& app) {
  // Comparing step + 1 keeps the last step at kWizardStepCount - 1; at that step the call does
  // nothing.
  if (app.wizard_step + 1 < kWizardStepCount) ++app.wizard_step;
}

void finish_wizard_edit(QorvTaxPlannerApp& app, bool changed) {
  if (changed) app.recalculate_plan();
}

// [SECTION] Basic data and contract import

std::vector<std::size_t> main_contractor_candidates(const std::vector<InternalEntity>& entities) {
  return positions_of_role(entities, domain::BusinessRole::A);
}

// Code "A1" with name "X" gives "A1 · X". The entity options and the candidate options are both
// built on this form.
std::string code_name_text(std::string_view code, std::string_view name) {
  std::string text(code);
  text += " · ";
  text += name;
  return text;
}

std::string entity_option_text(const InternalEntity& entity) { return code_name_text(entity.code, entity.name); }

// Ticking only records the consent and starts nothing. Unticking also cancels the jobs, through
// the strip's cancel when cancellable jobs are running and directly otherwise.
void set_ai_send_consent(QorvTaxPlannerApp& app, bool ticked) {
  app.ai_send_consent = ticked;
  if (ticked) return;
  // The jobs' cancel flags also stop their model calls: nothing more is sent
  // under a consent that is gone.
  if (app.cancellable_jobs_running()) {
    app.cancel_all_from_strip();
  } else {
    app.cancel_all_jobs();
  }
  // The late result of a cancelled job is dropped, so the busy mark is cleared here without
  // waiting for one.
  app.contract_import_busy = false;
}

// No import result gives no texts, which the caller must tell apart from an import that extracted
// 0 characters.
std::optional<ImportStatusTexts> import_status_texts(const QorvTaxPlannerApp& app) {
  if (!app.contract_import_result) return std::nullopt;
  const ContractImportAnalysisResult& r = *app.contract_import_result;
  return ImportStatusTexts{"已导入: " + r.source_file_name,
                           "正文提取: " + std::to_string(r.extracted_char_count) + " 字符 | 状态: 已建立基线"};
}

// [SECTION] VAT method and tax evidence

const char* simplified_basis_closed_text(SimplifiedTaxBasis basis) {
  // Worded apart from simplified_basis_list_text: LaborOnly and Pre2026Transition read differently
  // there, so a change of wording has to be considered in both.
  switch (basis) {
    case SimplifiedTaxBasis::None: return "未选择事由";
    case SimplifiedTaxBasis::LaborOnly: return "清包工（需证据）";
    case SimplifiedTaxBasis::OwnerSupplied: return "甲供工程（新立项不可仅凭甲供）";
    case SimplifiedTaxBasis::Pre2026Transition: return "2026年前已适用简易过渡";
  }
  return "";
}

const char* simplified_basis_list_text(SimplifiedTaxBasis basis) {
  switch (basis) {
    case SimplifiedTaxBasis::None: return "未选择事由";
    case SimplifiedTaxBasis::LaborOnly: return "清包工（需举证）";
    case SimplifiedTaxBasis::OwnerSupplied: return "甲供工程（新立项不可仅凭甲供）";
    case SimplifiedTaxBasis::Pre2026Transition: return "2026年前过渡";
  }
  return "";
}

const char* objective_wizard_text(PlanningObjective objective) {
  switch (objective) {
    case PlanningObjective::Balanced: return "综合平衡";
    case PlanningObjective::TaxMin: return "税负最低";
    case PlanningObjective::ProfitMax: return "模型净余量";
    case PlanningObjective::RiskConcentration: return "集中往来";
  }
  return "";
}

std::string simplified_gate_line(const TaxEvidenceInput& evidence) {
  return "资格评估结果: " + simplified_gate_display(evidence);
}

// Runs after an edit of the VAT method or its evidence. A rate below 0.05 counts as the simplified
// method: 0.03 needs eligible evidence, while 0.09 is left alone whatever the evidence says.
void finish_tax_step(QorvTaxPlannerApp& app, bool changed) {
  if (!changed) return;
  // The rate is corrected before the recalculation below, so the plan is never computed here with
  // a simplified rate that the evidence does not support.
  if (app.main_vat_rate < 0.05 && !planner::assess_simplified_tax(app.tax_evidence).is_eligible()) {
    app.main_vat_rate = kGeneralVatRate;
    app.status_message = kSimplifiedFallbackStatus;
  }
  app.recalculate_plan();
}

// [SECTION] Work packages

const char* package_category_text(SubProjectCategory category) {
  switch (category) {
    case SubProjectCategory::Subcontract: return "专业分包工程 (A类)";
    case SubProjectCategory::Material: return "大宗材料物资集采 (B类)";
    case SubProjectCategory::Labor: return "建筑施工劳务分包 (C类)";
    case SubProjectCategory::Equipment: return "机械设备租赁周转 (D类)";
  }
  return "";
}

void add_work_package(QorvTaxPlannerApp& app) {
  // The count before the insertion is both the new package's index and one less than its number.
  // With two packages present, the new one is "SUB-03" and index 2 is selected.
  const std::size_t n = app.sub_projects.size();
  SubProjectInput p;
  p.id = "SUB-" + two_digits(n + 1);
  p.name = "新工作包 " + std::to_string(n + 1);
  p.category = SubProjectCategory::Material;
  p.total_amount_gross = 100000.0;
  p.internal_ratio = 0.8;
  p.max_single_entity_share = 0.5;
  p.prefer_high_deduction_mode = true;
  app.sub_projects.push_back(std::move(p));
  app.selected_package_index = n;
  app.recalculate_plan();
}

// A position past the end changes nothing and does not recalculate.
void remove_work_package(QorvTaxPlannerApp& app, std::size_t position) {
  if (position >= app.sub_projects.size()) return;
  app.sub_projects.erase(app.sub_projects.begin() + static_cast<std::ptrdiff_t>(position));
  const std::size_t n = app.sub_projects.size();
  // Keeps the selection inside the shorter list. With three packages and index 2 selected, a
  // removal leaves n = 2 and the selection becomes min(2, 1) = 1; an empty list gives 0, which
  // also avoids computing n - 1 on an unsigned zero.
  app.selected_package_index = n == 0 ? 0 : std::min(app.selected_package_index, n - 1);
  app.recalculate_plan();
}

void select_work_package(QorvTaxPlannerApp& app, std::size_t position) { app.selected_package_index = position; }

void set_package_amount_wan(SubProjectInput& package, double wan) {
  package.total_amount_gross = common::wan_to_yuan(wan);
}

// Returns whether the list changed, so the caller can tell if a recalculation is due. Ticking
// appends at the end without looking for the code; unticking erases every copy of it and returns
// false when there was none.
bool set_preferred_entity(SubProjectInput& package, const std::string& code, bool ticked) {
  std::vector<std::string>& codes = package.preferred_entity_codes;
  if (ticked) {
    codes.push_back(code);
    return true;
  }
  const auto before = codes.size();
  codes.erase(std::remove(codes.begin(), codes.end(), code), codes.end());
  return codes.size() != before;
}

// The cast depends on both enums listing their values in the same order; inserting or moving a
// value in one of them alone would offer entities of the wrong class. As with the main contractor,
// only independent legal entities qualify.
std::vector<std::size_t> package_candidates(const std::vector<InternalEntity>& entities, SubProjectCategory category) {
  // A category and the entity class that may take it share their index.
  return positions_of_role(entities, static_cast<domain::BusinessRole>(static_cast<std::uint8_t>(category)));
}

std::string candidate_option_text(const InternalEntity& entity) {
  return entity_option_text(entity) + " (剩余容量: " + ui_style::fmt_wan(remaining_capacity(entity)) + ")";
}

std::string package_summary_title(std::size_t count) { return "专业工作包拆解 · 共 " + std::to_string(count) + " 项"; }

// Positions count from 0 and titles from 1, so position 0 shows as "01".
std::string package_row_title(std::size_t position, const SubProjectInput& package) {
  return two_digits(position + 1) + " · " + package.name;
}

std::string package_editor_title(std::size_t position) { return "工作包 " + two_digits(position + 1) + " 参数配置"; }

// A removal takes precedence over an edit. remove_work_package recalculates by itself, so
// returning here avoids a second calculation.
void finish_package_step(QorvTaxPlannerApp& app, const RemoveRequest& removal, bool changed) {
  if (removal.requested) {
    remove_work_package(app, removal.position);
    return;
  }
  finish_wizard_edit(app, changed);
}

// Everything is compared in yuan; only the contract amount arrives in 万. A contract of 100 万 with
// packages of 600000 and 300000 gives a difference of 100000. The difference is positive when the
// packages fall short of the contract and negative when they exceed it.
PackageReconciliation reconcile_packages(double contract_amount_wan, const std::vector<SubProjectInput>& packages) {
  PackageReconciliation r;
  for (const SubProjectInput& p : packages) r.sum += p.total_amount_gross;
  r.contract = common::wan_to_yuan(contract_amount_wan);
  r.difference = r.contract - r.sum;
  // A cent typed in yuan or 万 is rarely exactly 0.01 in binary: allow the
  // rounding of the amounts themselves. A NaN difference is not balanced.
  const double scale = std::max(std::fabs(r.contract), std::fabs(r.sum));
  // For amounts around 1000000 the second term is about 0.0000000009, just enough for a difference
  // of one cent to pass. It grows with the larger of the two totals, as the rounding error of a
  // double does.
  r.balanced = std::fabs(r.difference) <= 0.01 + scale * 4.0 * std::numeric_limits<double>::epsilon();
  return r;
}

ReconciliationLine reconciliation_line(const PackageReconciliation& r) {
  ReconciliationLine line;
  line.totals = "子项合计: " + ui_style::fmt_wan(r.sum) + " | 合同总额: " + ui_style::fmt_wan(r.contract);
  if (r.balanced) {
    line.kind = ui_style::StatusKind::Completed;
    line.text = "工作包总和与合同金额完全勾稽守恒";
  } else {
    line.kind = ui_style::StatusKind::ToCheck;
    line.text = "存在未拆分差额 " + ui_style::fmt_wan(r.difference) + "（需人工核对）";
  }
  return line;
}

// [SECTION] Review and generate

ReviewFigures review_figures(const QorvTaxPlannerApp& app) {
  // Uses the same reconciliation as the package step's line, so both pages agree on what counts as
  // balanced.
  const PackageReconciliation r = reconcile_packages(app.contract_amount_wan, app.sub_projects);
  const std::string count = std::to_string(app.sub_projects.size());
  ReviewFigures f;
  f.main_contractor = {"主包公司", app.main_contractor_code + " 公司", "A类独立法人接单", ui_style::ACCENT};
  f.contract = {"合同总金额", ui_style::fmt_wan(r.contract), base_rate_text(app.main_vat_rate), ui_style::WARNING};
  f.package_total = {"工作包合计", ui_style::fmt_wan(r.sum), "工作包数量: " + count + " 个", ui_style::IN_PROGRESS};
  if (r.balanced) {
    // The zero is written out because a balanced result may still carry a difference of up to
    // about one cent.
    f.difference = {"差额核验", "0.00 万", "完全平衡守恒", ui_style::SUCCESS};
  } else {
    f.difference = {"差额核验", ui_style::fmt_wan(r.difference), "存在未拆分差额", ui_style::ERROR};
  }
  f.narrow_contract_line = "主包: " + app.main_contractor_code + " · 合同: " + ui_style::fmt_wan(r.contract);
  f.narrow_total_line = "工作包合计: " + ui_style::fmt_wan(r.sum) + " (" + count + "项)";
  return f;
}

// Takes the rate as a fraction: 0.09 gives "9%".
std::string base_rate_text(double rate) { return "基准税率: " + no_decimals(rate * 100.0) + "%"; }

std::string review_package_title(std::size_t position, const SubProjectInput& package) {
  return two_digits(position + 1) + ". " + package.name;
}

// Rounding matters here: 0.29 * 100 lies slightly below 29 in binary and would show as 28 if it
// were cut off. The trailing separator expects more text after it.
std::string internal_share_text(double internal_ratio) {
  return "内部占比 " + no_decimals(internal_ratio * 100.0) + "% | ";
}

// The order of the checks decides the banner: a validation error is shown with its own text before
// feasibility is looked at, and no plan means no banner.
std::optional<ReviewBanner> review_banner(const std::optional<NewProjectPlanResponse>& plan) {
  if (!plan) return std::nullopt;
  if (plan->validation_error) return ReviewBanner{ui_style::StatusKind::Failure, *plan->validation_error};
  if (plan->is_feasible) {
    return ReviewBanner{ui_style::StatusKind::Completed, "已通过计算引擎全部硬性校验，主体容量与资质规则守恒通过。"};
  }
  return ReviewBanner{ui_style::StatusKind::ToCheck, "存在分配容量不足或比例约束，当前方案未达到全局可行定案标准。"};
}

// The text comes from the same assessment that finish_tax_step asks for eligibility, so the shown
// result and the fallback to the general rate rest on one rule.
std::string simplified_gate_display(const TaxEvidenceInput& evidence) {
  return planner::assess_simplified_tax(evidence).display();
}

// Recalculates first, so the results page opens on the current inputs. Without a plan, or with a
// validation error, the page stays where it is. A plan that is merely not feasible still opens the
// results.
void generate_plan(QorvTaxPlannerApp& app, bool narrow_layout) {
  app.recalculate_plan();
  if (!app.current_plan) return;
  if (app.current_plan->validation_error) {
    // The narrow layout shows no banner: the status line says why nothing happened.
    if (narrow_layout) app.status_message = *app.current_plan->validation_error;
    return;
  }
  // Opens the results on their first tab, whichever one was last in view.
  app.results_tab = 0;
  app.page = NavPage::Results;
}

}  // namespace app
