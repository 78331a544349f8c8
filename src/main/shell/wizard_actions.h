// What the four steps of the project builder do to the plan sandbox, and the
// figures and texts they show, without the GUI toolkit: step navigation, the
// main-contractor and candidate lists, the consent (the import card's and
// the data-agent page's), the simplified-tax gate with its fall-back,
// adding, removing and editing work packages, the reconciliation with the
// contract and the review figures of the last step. Pages draw these and
// call these. UI thread: every action that changes a planning input
// recalculates synchronously (which cancels the running jobs); the figures
// are pure.
//
// [SECTION] Steps and the recalculation
// [SECTION] Basic data and contract import
// [SECTION] VAT method and tax evidence
// [SECTION] Work packages
// [SECTION] Review and generate
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/app_state.h"
#include "planner/eligibility.h"
#include "ui_style/palette.h"
#include "ui_style/widgets_logic.h"

namespace app {

using domain::SubProjectCategory;
using planner::SimplifiedTaxBasis;

// [SECTION] Steps and the recalculation

inline constexpr std::size_t kWizardStepCount = 4;

// "← 上一步": one step back (nothing on the first step). Never recalculates.
void wizard_step_back(QorvTaxPlannerApp& app);
// "下一步 →": one step on (nothing from the last step). Never recalculates.
void wizard_step_forward(QorvTaxPlannerApp& app);

// The end of a frame of steps 1 to 3: one recalculation when a planning
// input changed, none otherwise.
void finish_wizard_edit(QorvTaxPlannerApp& app, bool changed);

// [SECTION] Basic data and contract import

// Positions in `entities` of those that may sign the main contract (class A
// and an independent legal entity), in list order.
std::vector<std::size_t> main_contractor_candidates(const std::vector<InternalEntity>& entities);
// "{code} · {name}": the one label of a coded record (entities, projects,
// candidates).
std::string code_name_text(std::string_view code, std::string_view name);
// code_name_text of the entity.
std::string entity_option_text(const InternalEntity& entity);

// Either consent box (the import card's, the data-agent page's) after a
// click. Withdrawing it cancels every running job but an installation (not
// only those given endpoints) and clears the import's busy flag; when a job
// was cancelled the status line says so as the cancel button does. Ticking
// it starts nothing.
void set_ai_send_consent(QorvTaxPlannerApp& app, bool ticked);

// The status box of the import card once a reading has been applied: "已导入:
// {file}" over "正文提取: {n} 字符 | 状态: 已建立基线". None before.
struct ImportStatusTexts {
  std::string title;
  std::string detail;
};
std::optional<ImportStatusTexts> import_status_texts(const QorvTaxPlannerApp& app);

// [SECTION] VAT method and tax evidence

inline constexpr double kGeneralVatRate = 0.09;
inline constexpr double kSimplifiedVatRate = 0.03;
inline constexpr const char kSimplifiedFallbackStatus[] = "简易资格未获人工核准，已恢复一般计税 9%";

// The four grounds in the order the combo box lists them.
inline constexpr SimplifiedTaxBasis kSimplifiedBases[] = {SimplifiedTaxBasis::None, SimplifiedTaxBasis::LaborOnly,
                                                          SimplifiedTaxBasis::OwnerSupplied,
                                                          SimplifiedTaxBasis::Pre2026Transition};
// What the closed combo box shows and what its list offers (two differ).
const char* simplified_basis_closed_text(SimplifiedTaxBasis basis);
const char* simplified_basis_list_text(SimplifiedTaxBasis basis);

inline constexpr PlanningObjective kWizardObjectives[] = {PlanningObjective::Balanced, PlanningObjective::TaxMin,
                                                          PlanningObjective::ProfitMax,
                                                          PlanningObjective::RiskConcentration};
// "综合平衡", "税负最低", "模型净余量", "集中往来".
const char* objective_wizard_text(PlanningObjective objective);

// "资格评估结果: {display}" of the gate on `evidence`, judged afresh.
std::string simplified_gate_line(const TaxEvidenceInput& evidence);

// The end of a frame of step 2: when something changed, a rate below 5 %
// that the gate no longer allows falls back to 9 % with its status line, then
// one recalculation. Nothing when nothing changed.
void finish_tax_step(QorvTaxPlannerApp& app, bool changed);

// [SECTION] Work packages

inline constexpr SubProjectCategory kCategoryListOrder[] = {SubProjectCategory::Material, SubProjectCategory::Labor,
                                                            SubProjectCategory::Equipment,
                                                            SubProjectCategory::Subcontract};
// "专业分包工程 (A类)" and the like.
const char* package_category_text(SubProjectCategory category);

// Appends "SUB-{n+1:02}" / "新工作包 {n+1}" (material, 10 万元, 80 % inside,
// at most 50 % per entity, high deduction, no preferred entities), selects
// it and recalculates. The identifier comes from the count only.
void add_work_package(QorvTaxPlannerApp& app);
// Removes the package at `position` (nothing when out of range), clamps the
// selection to the new last package (0 when none is left) and recalculates.
void remove_work_package(QorvTaxPlannerApp& app, std::size_t position);
// A click on a list row: only the selection changes.
void select_work_package(QorvTaxPlannerApp& app, std::size_t position);

// The editor's amount in 万元 stored in yuan.
void set_package_amount_wan(SubProjectInput& package, double wan);
// A candidate's box: ticking appends the code, unticking removes every
// occurrence. True when the list changed.
bool set_preferred_entity(SubProjectInput& package, const std::string& code, bool ticked);
// Positions in `entities` of the candidates of a category: the matching
// class and an independent legal entity, in list order.
std::vector<std::size_t> package_candidates(const std::vector<InternalEntity>& entities, SubProjectCategory category);
// "{code} · {name} (剩余容量: {fmt_wan(max(capacity − revenue, 0))})".
std::string candidate_option_text(const InternalEntity& entity);

// "专业工作包拆解 · 共 {n} 项", "{pos+1:02} · {name}" and "工作包 {pos+1:02} 参数配置".
std::string package_summary_title(std::size_t count);
std::string package_row_title(std::size_t position, const SubProjectInput& package);
std::string package_editor_title(std::size_t position);

// A removal asked for by the editor, carried out after drawing.
struct RemoveRequest {
  bool requested = false;
  std::size_t position = 0;
};
// The end of a frame of step 3: a removal (which recalculates), else one
// recalculation when the editor changed something.
void finish_package_step(QorvTaxPlannerApp& app, const RemoveRequest& removal, bool changed);

// The packages against the contract, in yuan: the difference counts as
// balanced up to 0.01 yuan either way (plus the binary rounding of the
// amounts, so a difference of one cent is balanced).
struct PackageReconciliation {
  double sum = 0.0;
  double contract = 0.0;
  double difference = 0.0;
  bool balanced = true;
};
PackageReconciliation reconcile_packages(double contract_amount_wan, const std::vector<SubProjectInput>& packages);
// Step 3's reconciliation: the badge and its text.
struct ReconciliationLine {
  ui_style::StatusKind kind = ui_style::StatusKind::Completed;
  std::string totals;  // "子项合计: {} | 合同总额: {}"
  std::string text;
};
ReconciliationLine reconciliation_line(const PackageReconciliation& r);

// [SECTION] Review and generate

// One metric cell of the review: texts and the dark value of its accent.
struct ReviewMetric {
  std::string label;
  std::string value;
  std::string sub;
  ui_style::Color accent;
};
struct ReviewFigures {
  ReviewMetric main_contractor;
  ReviewMetric contract;
  ReviewMetric package_total;
  ReviewMetric difference;
  // The narrow layout's two lines.
  std::string narrow_contract_line;  // "主包: {} · 合同: {}"
  std::string narrow_total_line;     // "工作包合计: {} ({}项)"
};
ReviewFigures review_figures(const QorvTaxPlannerApp& app);

// "基准税率: {rate × 100:.0}%".
std::string base_rate_text(double rate);
// "{pos+1:02}. {name}" and "内部占比 {ratio × 100:.0}% | ".
std::string review_package_title(std::size_t position, const SubProjectInput& package);
std::string internal_share_text(double internal_ratio);

// The check card's banner for the last plan; none without a plan.
struct ReviewBanner {
  ui_style::StatusKind kind = ui_style::StatusKind::Info;
  std::string text;
};
std::optional<ReviewBanner> review_banner(const std::optional<NewProjectPlanResponse>& plan);
// "简易计税资格评估:"'s line: the gate's display text on `evidence`.
std::string simplified_gate_display(const TaxEvidenceInput& evidence);

// The generate button: recalculates, then opens the results page on its
// first tab unless the new plan carries a validation error. In the narrow
// layout (no banner) that error also goes to the status line.
void generate_plan(QorvTaxPlannerApp& app, bool narrow_layout);

}  // namespace app
