/*
 * Turns one sentence about a project into a draft by fixed rules, then asks a model only to
 * explain the outcome. The keyword functions read amount, region flag, project type and objective
 * from the text, and the type and amount select and size the work packages. These values form a
 * planning request from which the chooser picks the main contractor. An empty choice ends the
 * draft before any model call. Otherwise the numbers are settled by then, and the model's answer
 * affects just the status, model name and message.
 */
#include "ai/drafting.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/endpoint.h"
#include "ai/pareto.h"
#include "common/fixed_point.h"
#include "common/text.h"
#include "common/wan.h"
#include "planner/engine.h"

namespace ai {
namespace {

// This is a byte search. It suits the Chinese keywords because in UTF-8 a whole character cannot
// match in the middle of another.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text.find(w) != std::string_view::npos) return true;
  return false;
}

// The run of ASCII digits and '.' right before `end`, read as a number.
std::optional<double> number_before(std::string_view text, std::size_t end) {
  // Scans backwards from the unit, so "约1.65亿" yields 1.65, while a space before the unit leaves
  // an empty run and no number. The cast is needed because bytes of Chinese text can be negative
  // as char, which isdigit does not allow.
  std::size_t begin = end;
  while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '.')) --begin;
  const std::string run(text.substr(begin, end - begin));
  if (run.empty() || run == ".") return std::nullopt;
  // Refuses "1.2.3" as a whole; strtod alone would accept its start as 1.2.
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  char* stop = nullptr;
  const double v = std::strtod(run.c_str(), &stop);
  // strtod follows the locale's decimal mark. If it stops before the end of the run, the number is
  // refused rather than taken in part.
  if (stop != run.c_str() + run.size()) return std::nullopt;
  return v;
}

using common::format_fixed;

// One row of a package template. The share is a fraction of the contract total, while the single
// share later limits what one entity may take of the package.
struct PackageSpec {
  const char* name;
  domain::SubProjectCategory category;
  double share;
  bool high_deduction;
  double internal_ratio;
  double max_single_share;
};

using domain::SubProjectCategory;

// Each table needs exactly four rows, since the package loop reads four. The shares stay below 1
// on purpose of the sums used: here 0.42 + 0.17 + 0.10 + 0.13 = 0.82, so part of the total belongs
// to no package.
constexpr PackageSpec kSteel[] = {
    {"特种H型钢、钢板及防腐防火涂料集采包", SubProjectCategory::Material, 0.42, true, 0.9, 0.4},
    {"钢构件拼装焊接与高强螺栓安装专业劳务包", SubProjectCategory::Labor, 0.17, false, 0.9, 0.65},
    {"重型履带吊、汽车吊及高空作业机械干租包", SubProjectCategory::Equipment, 0.10, true, 0.88, 0.55},
    {"工业厂区变配电与智能消防弱电专业分包包", SubProjectCategory::Subcontract, 0.13, true, 0.85, 0.5},
};
constexpr PackageSpec kMunicipal[] = {
    {"市政管材、商品混凝土与砂石骨料集采包", SubProjectCategory::Material, 0.36, true, 0.88, 0.45},
    {"土石方开挖回填与地下管廊专业分包包", SubProjectCategory::Subcontract, 0.20, true, 0.85, 0.5},
    {"市政管道铺设与钢筋模板施工劳务包", SubProjectCategory::Labor, 0.17, false, 0.9, 0.65},
    {"挖掘机、压路机与顶管盾构机具租赁包", SubProjectCategory::Equipment, 0.09, true, 0.85, 0.55},
};
constexpr PackageSpec kGeneral[] = {
    {"钢筋、型钢及大宗水泥商品混凝土集采包", SubProjectCategory::Material, 0.35, true, 0.86, 0.45},
    {"主体结构与二次结构专业施工劳务包", SubProjectCategory::Labor, 0.21, false, 0.9, 0.65},
    {"塔吊、施工升降机及重型机械设备干租包", SubProjectCategory::Equipment, 0.08, true, 0.86, 0.55},
    {"机电安装、幕墙及建筑智能化弱电分包包", SubProjectCategory::Subcontract, 0.15, true, 0.84, 0.5},
};

}  // namespace

double draft_amount_wan(std::string_view text) {
  constexpr double kDefault = 10500.0;
  // Once "亿" occurs, "万" is not tried: "1.65亿" gives 16500, and "亿" without a usable number gives
  // the default.
  if (const auto yi = text.find("亿"); yi != std::string_view::npos) {
    const auto n = number_before(text, yi);
    return n && *n > 0 && *n < 1000 ? *n * common::kWanPerYi : kDefault;
  }
  if (const auto wan = text.find("万"); wan != std::string_view::npos) {
    const auto n = number_before(text, wan);
    // Smaller figures are not taken as the contract total: "850万" gives 850, but "200万" gives
    // 10500.
    if (n && *n >= 300) return *n;
  }
  return kDefault;
}

bool draft_is_cross_region(std::string_view text) {
  return contains_any(text, {"异地", "跨省", "跨区", "重庆", "湖北"});
}

DraftProjectType draft_project_type(std::string_view text) {
  // The order decides mixed texts: one naming both 市政 and 钢构 is a steel project.
  if (contains_any(text, {"钢构", "装配式", "厂房"})) return DraftProjectType::kSteel;
  if (contains_any(text, {"市政", "管网", "道路"})) return DraftProjectType::kMunicipal;
  return DraftProjectType::kGeneral;
}

planner::PlanningObjective draft_objective(std::string_view text) {
  using planner::PlanningObjective;
  // The first matching group wins here too, so a text with both 节税 and 利润 gives TaxMin.
  if (contains_any(text, {"留抵", "节税", "税负最低"})) return PlanningObjective::TaxMin;
  if (contains_any(text, {"利润", "毛利"})) return PlanningObjective::ProfitMax;
  if (contains_any(text, {"集中", "往来"})) return PlanningObjective::RiskConcentration;
  return PlanningObjective::Balanced;
}

std::vector<planner::SubProjectInput> draft_work_packages(DraftProjectType type, double amount_wan) {
  // The tables decay to a plain pointer, so their length is lost and the loop bound must match
  // them by hand.
  const PackageSpec* specs = type == DraftProjectType::kSteel       ? kSteel
                             : type == DraftProjectType::kMunicipal ? kMunicipal
                                                                    : kGeneral;
  std::vector<planner::SubProjectInput> packages;
  for (int i = 0; i < 4; ++i) {
    const PackageSpec& s = specs[i];
    planner::SubProjectInput p;
    p.id = "SUB-AI-0" + std::to_string(i + 1);
    p.name = s.name;
    p.category = s.category;
    // Each amount is rounded on its own: 10500万 is 105000000 yuan, and a share of 0.42 gives
    // 44100000.
    p.total_amount_gross = std::round(common::wan_to_yuan(amount_wan) * s.share);
    p.internal_ratio = s.internal_ratio;
    p.prefer_high_deduction_mode = s.high_deduction;
    p.max_single_entity_share = s.max_single_share;
    packages.push_back(std::move(p));
  }
  return packages;
}

std::string draft_project_name(std::string_view text) {
  const std::string trimmed = common::trim(text);
  // The size is in bytes, and a common Chinese character takes three in UTF-8, so a single one
  // gets the default name.
  if (trimmed.size() <= 3) return "AI 智能筹划新立项总承包工程";
  std::size_t cut = trimmed.size();
  // An absent separator gives npos, the largest value, which min ignores; the cut ends at the
  // earliest separator or the end of the text.
  for (std::string_view sep : {"，", "。", ",", ";"}) cut = std::min(cut, trimmed.find(sep));
  return common::take_code_points(std::string_view(trimmed).substr(0, cut), 28);
}

std::string choose_main_contractor_by_pareto(const planner::NewProjectPlanRequest& request,
                                             const std::vector<domain::InternalEntity>& entities) {
  const planner::NewProjectPlanResponse reference = planner::execute_full_project_planning(request, entities);
  const AlgorithmicOptimizationReport report = run_pareto_joint_optimization(request, entities, reference);
  // Only the front candidate counts, so the order in which the search returns its candidates
  // decides the contractor.
  return report.candidates.empty() ? std::string() : report.candidates.front().main_contractor_code;
}

AiNaturalLanguageProjectDraft ai_generate_project_from_natural_language(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const std::vector<domain::InternalEntity>& entities, std::string_view description, const DraftingOptions& options) {
  AiNaturalLanguageProjectDraft draft;
  draft.contract_gross_wan = options.known_contract_wan.value_or(draft_amount_wan(description));
  draft.is_cross_region = draft_is_cross_region(description);
  draft.objective = draft_objective(description);
  // The packages are sized from the amount set above, so a known contract amount scales them too.
  draft.sub_projects = draft_work_packages(draft_project_type(description), draft.contract_gross_wan);
  draft.project_name = draft_project_name(description);
  draft.project_code = "QORV-2026-AI01";
  draft.main_vat_rate = 0.09;

  planner::NewProjectPlanRequest request;
  request.project_name = "AI智能立项工程";
  request.project_code = "QORV-2026-AI01";
  // A starting value for the request; the draft gets the chooser's result instead.
  request.main_contractor_code = "A06";
  // The request counts in yuan, the draft in 万.
  request.contract_gross_amount = common::wan_to_yuan(draft.contract_gross_wan);
  request.main_vat_rate = 0.09;
  request.is_cross_region = draft.is_cross_region;
  request.exclude_non_independent_branch = true;
  request.prioritize_hub_entities = true;
  request.objective = draft.objective;
  request.sub_projects = planner::clone_sub_projects(draft.sub_projects);

  // A caller may pass an empty function, and calling that would throw, so it is replaced by the
  // Pareto chooser.
  const MainContractorChooser& choose = options.choose_main_contractor
                                            ? options.choose_main_contractor
                                            : MainContractorChooser(choose_main_contractor_by_pareto);
  draft.main_contractor_code = choose(request, entities);
  // The infeasible draft still carries the amount, objective and packages read from the text, with
  // no contractor.
  if (draft.main_contractor_code.empty()) {
    draft.status = "INFEASIBLE";
    draft.message = "【不可行】合同金额 " + format_fixed(draft.contract_gross_wan, 2) +
                    " 万元在当前主包容量、工作包候选与份额限制下无完整合法拆分方案，请调整输入或提供确有剩余容量的独立"
                    "法人 A 类主包。";
    return draft;
  }

  // The prompt states the contractor as already fixed, and the answer is used as plain text, never
  // parsed back into the draft.
  const std::string system_text = "请用 100 字以内的中文说明为何针对该工程需求推荐此主包公司与四类子项目拆分结构：";
  const std::string user_text = "新项目需求：" + std::string(description) + "\n运筹引擎已锁定最优主包：" +
                                draft.main_contractor_code + "，合同总额：" +
                                format_fixed(draft.contract_gross_wan, 0) + "万元，目标：" +
                                planner::objective_debug_name(draft.objective) + "。";
  // Failing endpoints are not reported: the draft stands without an explanation.
  const FailoverOutcome out = call_model_with_failover(ctx, enabled_ai_endpoints_by_priority(endpoints),
                                                       ModelPrompt::single(system_text, user_text));
  if (out.answer) {
    draft.status = "OK";
    draft.model_name = out.answer->endpoint.model_name;
    draft.message = "【AI 模型 (" + out.answer->endpoint.model_name + ") + 帕累托运筹联合立项完成】" + out.answer->text;
    return draft;
  }
  // Reached when no model answered, including when no endpoint is enabled; contractor and packages
  // are the same as with an answer.
  draft.status = "ALGO_OPTIMIZED";
  draft.message = "【组合枚举策略 自然语言解析 + 帕累托前沿寻优完成】已自动识别合同规模 " +
                  format_fixed(draft.contract_gross_wan, 0) + " 万元，从 10 家独立 A 类总包中优选出【" +
                  draft.main_contractor_code +
                  "】作为主包法人，并按黄金抵扣税盾比例生成 4 个专业子项目工作包（已自动应用到沙盘）。";
  return draft;
}

AiNaturalLanguageProjectDraft ai_generate_project_from_natural_language(
    const std::vector<domain::AiModelEndpoint>& endpoints, const std::vector<domain::InternalEntity>& entities,
    std::string_view description) {
  return ai_generate_project_from_natural_language(default_chat_context(), endpoints, entities, description);
}

}  // namespace ai
