// [SECTION] Reading a model reply
// [SECTION] Adjustments and the user text
// [SECTION] The local engine
// [SECTION] The review

#include "ai/planning_review.h"

#include <cmath>

#include "ai/advisor.h"
#include "ai/endpoint.h"
#include "ai/service_text.h"
#include "common/text.h"
#include "common/wan.h"

namespace ai {

// [SECTION] Reading a model reply

namespace {

using common::format_wan;
using common::yuan_to_wan;
using text::fixed;
using text::signed_fixed;

// The keys named in this prompt are the ones apply_model_reply looks up, so a key must be renamed
// in both places.
constexpr const char kReviewSystemText[] =
    "作为Zorvik集团税务筹划分析模块，请根据以下运筹计算结果输出 JSON 评估报告（包含 recommended_objective_code, "
    "recommended_main_contractor_code, executive_summary, why_recommended 数组, findings 数组）：";
// Must match, character for character, the parameter text that the internal-ratio rerun in
// pareto.cpp writes.
constexpr const char kRatioParameter[] = "子项目系统内承接比例 +5% 参数差分边际效应";
constexpr std::size_t kFreeTextSummaryChars = 360;

// A missing key and a value of another type, such as a number or null, both give the fallback. A
// string that is present but empty is returned as it is.
std::string string_or(const nlohmann::json& object, const char* key, const std::string& fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Writes only the recommendation, the summary, the reasons and the findings. Each field has its
// own fallback, so a partly usable reply is still used and no shape of JSON object is rejected.
void apply_model_reply(AiPlanningReviewResult& r, const std::string& reply,
                       const planner::NewProjectPlanResponse& plan) {
  const std::optional<nlohmann::json> found = extract_json_object(reply);
  // A reply without a JSON object is still an answer: its opening text becomes the summary, and
  // the recommendation falls back to the balanced objective with the current main contractor.
  if (!found || !found->is_object()) {
    r.recommended_objective_code = "BALANCED";
    r.recommended_main_contractor_code = plan.main_contractor_code;
    // Cut by code points rather than bytes, because a Chinese character takes three bytes in UTF-8
    // and a byte limit could split one.
    r.executive_summary = common::take_code_points(reply, kFreeTextSummaryChars);
    r.why_recommended = {"大模型返回了自由文本格式筹划建议，已结合内部帕累托运筹引擎结果联合展示"};
    return;
  }
  const nlohmann::json& o = *found;
  // Upper-casing lets a reply of "tax_min" match the spelling that objective_code uses.
  r.recommended_objective_code = common::ascii_upper(string_or(o, "recommended_objective_code", "BALANCED"));
  r.recommended_main_contractor_code = string_or(o, "recommended_main_contractor_code", plan.main_contractor_code);
  r.executive_summary = string_or(o, "executive_summary", "已完成新项目子项拆分与帕累托前沿税务审查。");
  if (const auto why = o.find("why_recommended"); why != o.end() && why->is_array()) {
    // Elements that are not strings are passed over, and a missing list leaves the reasons empty.
    for (const auto& item : *why)
      if (item.is_string()) r.why_recommended.push_back(item.get<std::string>());
  }
  if (const auto findings = o.find("findings"); findings != o.end() && findings->is_array()) {
    for (const auto& item : *findings) {
      // Never destroyed: jobs still read it while the process exits.
      static const nlohmann::json& kEmpty = *new const nlohmann::json(nlohmann::json::object());
      // An element that is not an object is read as an empty one, so it still produces a finding
      // made of the defaults: INFO, the general category and title, and no detail. The number of
      // findings therefore equals the length of the array.
      const nlohmann::json& f = item.is_object() ? item : kEmpty;
      r.findings.push_back(AiFinding{common::ascii_upper(string_or(f, "severity", "INFO")),
                                     string_or(f, "category", "税务筹划"), string_or(f, "title", "筹划建议"),
                                     string_or(f, "detail", "")});
    }
  }
}

}  // namespace

// [SECTION] Adjustments and the user text

const char* objective_code(planner::PlanningObjective objective) {
  switch (objective) {
    case planner::PlanningObjective::Balanced: return "BALANCED";
    case planner::PlanningObjective::TaxMin: return "TAX_MIN";
    case planner::PlanningObjective::ProfitMax: return "PROFIT_MAX";
    case planner::PlanningObjective::RiskConcentration: return "RISK_CONCENTRATION";
  }
  // Reached only by a value outside the four enumerators.
  return "BALANCED";
}

// Builds at most three buttons in a fixed order: the top-ranked variant, the lowest tax, and the
// higher internal ratio. The figures come from the engine's report alone, so the local and the
// model path offer the same buttons.
std::vector<AiActionableAdjustment> planning_review_adjustments(const planner::NewProjectPlanResponse& plan,
                                                                const AlgorithmicOptimizationReport& report) {
  std::vector<AiActionableAdjustment> out;
  if (!report.candidates.empty()) {
    const ParetoCandidateSolution& first = report.candidates.front();
    // No button when the best variant already has the plan's main contractor and objective; a
    // difference in deduction mode alone does not bring one up.
    if (first.main_contractor_code != plan.main_contractor_code || first.objective != plan.objective) {
      AiActionableAdjustment a;
      a.title = "一键应用帕累托 #1 方案：主包切换为 " + first.main_contractor_code + " " + first.main_contractor_name +
                " + 【" + first.objective_label + "】";
      a.detail = std::string("经内部运筹引擎遍历 ") + std::to_string(report.enumerated_count) +
                 std::string(" 组候选方案，该组合位列帕累托前沿第 1 名：可消化存量留抵 ") +
                 format_wan(first.total_carryover_digested) + std::string(" 万，9家集中往来主体承接占比 ") +
                 fixed(first.hub_share * 100.0, 0) + "%。";
      a.main_contractor_code = first.main_contractor_code;
      a.prefer_high_deduction_mode = first.prefer_high_deduction_mode;
      a.objective = first.objective;
      // Both deltas are positive for an improvement: a saving of 50,000 yuan becomes 5 万. The
      // other adjustments keep the same sign rule.
      a.expected_tax_delta_wan = yuan_to_wan(first.tax_saving_vs_current);
      a.expected_margin_delta_wan = yuan_to_wan(first.margin_gain_vs_current);
      out.push_back(std::move(a));
    }

    // The lowest tax cash, the first on ties; a NaN figure is never the lowest.
    const ParetoCandidateSolution* lowest = &report.candidates.front();
    // Looks at the selected candidates, not at every enumerated variant. A NaN start is replaced
    // by the next candidate, and the strict comparison then keeps the earlier of equals: for NaN,
    // 900,000, 900,000 the second one wins.
    for (const auto& c : report.candidates)
      if (c.l2_total_group_tax_cash < lowest->l2_total_group_tax_cash || std::isnan(lowest->l2_total_group_tax_cash))
        lowest = &c;
    // A gap of 1000 yuan or less is not worth a button. If a figure is NaN the comparison is
    // false, so none appears then either.
    if (std::abs(lowest->l2_total_group_tax_cash - plan.l2_total_group_tax_cash) > 1000.0) {
      AiActionableAdjustment a;
      a.title = "一键切换极限节税方案：" + lowest->main_contractor_code + " 主包 + 税负现金最低策略";
      a.detail = "优先调用高留抵分子公司冲抵销项税，集团 L2 合并税负现金流可降至 " +
                 format_wan(lowest->l2_total_group_tax_cash) + " 万（综合税负率 " +
                 fixed(lowest->effective_group_tax_burden_rate * 100.0, 2) + "%）。";
      a.main_contractor_code = lowest->main_contractor_code;
      a.prefer_high_deduction_mode = lowest->prefer_high_deduction_mode;
      a.objective = planner::PlanningObjective::TaxMin;
      a.expected_tax_delta_wan = yuan_to_wan(lowest->tax_saving_vs_current);
      a.expected_margin_delta_wan = yuan_to_wan(lowest->margin_gain_vs_current);
      out.push_back(std::move(a));
    }
  }
  // Only the internal-ratio rerun can back a +5 % button: when it was
  // infeasible, a later rerun's deltas would promise a change it does not make.
  if (plan.overall_internal_ratio < 0.92 && !report.shadow_prices.empty() &&
      report.shadow_prices.front().parameter == kRatioParameter) {
    // Looking at the front entry is enough, because sensitivities() appends the ratio rerun before
    // the others. The emptiness test in the condition must stay ahead of front(), which is
    // undefined on an empty vector.
    const ShadowPriceSensitivity& s = report.shadow_prices.front();
    AiActionableAdjustment a;
    a.title = "一键将各子项目内部承接比例上调 +5%（扩大内部留抵税盾）";
    a.detail = s.explanation;
    // The same step as in the rerun behind the quoted deltas. Changing one without the other would
    // make the button promise figures for a different change.
    a.internal_ratio_delta = 0.05;
    // The sensitivity stores rerun minus current, where a tax cut is negative, while an adjustment
    // shows a saving as positive: -3.2 becomes 3.2. The margin already has the right direction.
    a.expected_tax_delta_wan = -s.tax_delta_wan;
    a.expected_margin_delta_wan = s.margin_delta_wan;
    out.push_back(std::move(a));
  }
  return out;
}

// Lays out the plan's key figures, the leading candidates and the sensitivities as plain lines for
// the model. Amounts are converted to 万 and fractions to percentages here, so the model gets them
// with their units.
std::string planning_review_user_text(const planner::NewProjectPlanResponse& plan,
                                      const AlgorithmicOptimizationReport& report) {
  std::vector<std::string> candidates;
  // Passes on at most the first five of the up to eight candidates, which are already in rank
  // order.
  for (std::size_t k = 0; k < report.candidates.size() && k < 5; ++k) {
    const ParetoCandidateSolution& c = report.candidates[k];
    candidates.push_back(std::string("- 排名#") + std::to_string(c.rank) + ": 主包=" + c.main_contractor_code + "(" +
                         c.main_contractor_name + "), 目标=" + c.objective_label + ", 计税=" + c.deduction_chain_label +
                         std::string(", L2集团税负=") + format_wan(c.l2_total_group_tax_cash) + "万(税负率" +
                         fixed(c.effective_group_tax_burden_rate * 100.0, 2) +
                         "%), L2穿透净余量=" + format_wan(c.l2_projected_group_margin) + std::string("万, 消化留抵=") +
                         format_wan(c.total_carryover_digested) + std::string("万, 集中主体占比=") +
                         fixed(c.hub_share * 100.0, 0) + "%");
  }
  std::vector<std::string> sensitivities;
  for (const auto& s : report.shadow_prices) sensitivities.push_back("- 【" + s.parameter + "】" + s.explanation);
  const std::vector<std::string> parts = {
      "项目：" + plan.project_name + " (" + plan.project_code + ") | 当前主包：" + plan.main_contractor_code + " " +
          plan.main_contractor_name + std::string(" | 合同额：") + format_wan(plan.contract_gross_amount) +
          "万 | 内部拆分：" + format_wan(plan.total_internal_allocated_gross) + std::string("万 (") +
          fixed(plan.overall_internal_ratio * 100.0, 1) + "%)",
      std::string("L2集团总税负：") + format_wan(plan.l2_total_group_tax_cash) + "万 (税负率 " +
          fixed(plan.effective_group_tax_burden_rate * 100.0, 2) + "%) | 消化存量留抵：" +
          format_wan(plan.total_carryover_digested) + std::string("万 | L2穿透净余量：") +
          format_wan(plan.l2_projected_group_margin) + "万",
      "帕累托最优候选：",
      text::join(candidates, "\n"),
      "边际灵敏度：",
      text::join(sensitivities, "\n"),
  };
  return text::join(parts, "\n");
}

// [SECTION] The local engine

std::string describe_entity_carryover_snapshot(const planner::NewProjectPlanResponse& plan,
                                               const std::vector<std::string>& codes) {
  // The output follows the order of `codes`, not that of the snapshot. A code without an entry is
  // left out silently, and the break takes only the first entry of a repeated code.
  std::vector<std::string> parts;
  for (const std::string& code : codes) {
    for (const auto& entry : plan.entity_carryover_snapshot) {
      if (entry.code != code) continue;
      parts.push_back(entry.code + " " + entry.name + std::string(" ") + format_wan(entry.carryover_gross) + "万元");
      break;
    }
  }
  return parts.empty() ? std::string("本轮无可用主体留抵快照") : text::join(parts, "；");
}

// Builds the whole review from the plan and the report without calling a model. The status
// ALGO_FALLBACK lets a caller tell it from an answered review, which has OK.
AiPlanningReviewResult local_planning_review(const planner::NewProjectPlanResponse& plan,
                                             const AlgorithmicOptimizationReport& report) {
  AiPlanningReviewResult r;
  r.status = "ALGO_FALLBACK";
  r.actionable_adjustments = planning_review_adjustments(plan, report);
  // Without candidates there is no front() to describe, so the review recommends staying with the
  // current main contractor.
  if (report.candidates.empty()) {
    r.recommended_objective_code = "BALANCED";
    r.recommended_main_contractor_code = plan.main_contractor_code;
    r.executive_summary = "已完成内部运筹计算。";
  } else {
    const ParetoCandidateSolution& c = report.candidates.front();
    r.recommended_objective_code = objective_code(c.objective);
    r.recommended_main_contractor_code = c.main_contractor_code;
    // The two differences quoted near the end are relative to the current plan; they read as zero
    // when that plan is infeasible, because metrics_of leaves them unset.
    r.executive_summary =
        std::string("【内部帕累托运筹求解器诊断（已遍历 ") + std::to_string(report.enumerated_count) +
        " 组主包×目标×税率矩阵，筛出 " + std::to_string(report.pareto_count) + " 组帕累托最优解）】\n" + "当前主包【" +
        plan.main_contractor_code + " " + plan.main_contractor_name +
        std::string("】方案下，集团 L2 合并总税负现金流为 ") + format_wan(plan.l2_total_group_tax_cash) +
        std::string(" 万（综合税负率 ") + fixed(plan.effective_group_tax_burden_rate * 100.0, 2) +
        "%），激活存量留抵 " + format_wan(plan.total_carryover_digested) + std::string(" 万，L2 穿透净余量 ") +
        format_wan(plan.l2_projected_group_margin) + " 万。\n" + "运筹参数差分寻优显示：若采用帕累托 #1 方案【" +
        c.main_contractor_code + " " + c.main_contractor_name + " 主包 + " + c.objective_label + " + " +
        c.deduction_chain_label + "】，可将集团 L2 穿透净余量优化至 " + format_wan(c.l2_projected_group_margin) +
        std::string(" 万（差额 ") + signed_fixed(yuan_to_wan(c.margin_gain_vs_current), 2) +
        std::string(" 万），L2 综合税负现金流调整至 ") + format_wan(c.l2_total_group_tax_cash) + " 万（节税 " +
        signed_fixed(yuan_to_wan(c.tax_saving_vs_current), 2) + " 万），且 9 家集中往来主体承接占比达 " +
        fixed(c.hub_share * 100.0, 0) + "%。";
  }
  // Taken from the sensitivities alone, so the reasons stay empty when no rerun was made or
  // feasible.
  for (const auto& s : report.shadow_prices) r.why_recommended.push_back("【" + s.parameter + "】" + s.explanation);

  // Asks for a fixed set of entities; those not in the plan's snapshot drop out, and if none is
  // there the text says that no snapshot is available.
  const std::string baseline = describe_entity_carryover_snapshot(plan, {"B01", "B02", "B03", "A11", "A09"});
  r.findings.push_back(AiFinding{
      "INFO", "进项留抵税盾",
      std::string("系统内本方案模拟消化存量留抵 ") + format_wan(plan.total_carryover_digested) + " 万元（非正式税额）",
      "实时主体留抵基线：" + baseline + "；数据来源=" + plan.entity_snapshot_version +
          "（本次传入 InternalEntity/本机数据库读取快照）。本次主包内部进项测算 " +
          format_wan(plan.main_input_vat_from_internal) + " 万元；仅为规划模拟，不代表已认证发票或可以直接申报。"});
  // One finding per warning, after the carry-over finding, in the plan's order. The severity rests
  // on the wording: a warning containing "预警" becomes WARN, any other INFO, so rephrasing a
  // warning in the planner can change its level here.
  for (const std::string& warning : plan.compliance_warnings) {
    r.findings.push_back(AiFinding{text::contains(warning, "预警") ? "WARN" : "INFO", "四流合一与稽查风控",
                                   "税务合规门禁自动校验", warning});
  }
  r.reasoning_text =
      "本地 Tarnel 网关(3425) 未启动或模型不可达，且未配置云端凭证；当前由内置【枚举非支配筛选 帕累托多目标运筹求解器 "
      "+ "
      "参数差分参数扰动敏感性引擎】直接输出精确数学筹划结论。启动 Tarnel 网关或填入 DeepSeek "
      "凭证后点击重新运行，即可叠加 "
      "LLM 自然语言推演。";
  return r;
}

// [SECTION] The review

AiPlanningReviewResult run_ai_planning_review_with_failover(const ChatContext& ctx,
                                                            const std::vector<domain::AiModelEndpoint>& endpoints,
                                                            const planner::NewProjectPlanResponse& plan,
                                                            const AlgorithmicOptimizationReport& report) {
  // Only enabled endpoints are handed over, ordered by priority. The outcome carries the failed
  // attempts and, if one endpoint answered, its answer.
  const FailoverOutcome out =
      call_model_with_failover(ctx, enabled_ai_endpoints_by_priority(endpoints),
                               ModelPrompt::single(kReviewSystemText, planning_review_user_text(plan, report)));
  // The log lists the failures first and the successful attempt, if there is one, last.
  std::vector<AiAttemptLog> attempts;
  for (const FailedAttempt& a : out.failures) {
    attempts.push_back({a.endpoint.name, a.endpoint.endpoint_url, a.endpoint.model_name, "ERROR",
                        failure_reason(a.failure), a.elapsed_ms});
  }
  // When no endpoint answered, which includes having none enabled, the engine's own review is
  // returned with the failure log attached, so the user still gets a result and can see why the
  // model is absent.
  if (!out.answer) {
    AiPlanningReviewResult r = local_planning_review(plan, report);
    r.attempts = std::move(attempts);
    return r;
  }
  const ModelAnswer& answer = *out.answer;
  attempts.push_back({answer.endpoint.name, answer.endpoint.endpoint_url, answer.endpoint.model_name, "SUCCESS",
                      "推理成功 (" + std::to_string(answer.elapsed_ms) + "ms)", answer.elapsed_ms});
  AiPlanningReviewResult r;
  r.status = "OK";
  r.endpoint_name = answer.endpoint.name;
  r.model_name = answer.endpoint.model_name;
  // Keeps the complete reply, so nothing is lost when apply_model_reply shortens free text for the
  // summary or ignores parts of the JSON.
  r.reasoning_text = answer.text;
  r.attempts = std::move(attempts);
  // The buttons come from the engine's report and not from the reply, so text produced by the
  // model never sets the values that a button applies. apply_model_reply leaves this field alone.
  r.actionable_adjustments = planning_review_adjustments(plan, report);
  apply_model_reply(r, answer.text, plan);
  return r;
}

// Uses the default chat context; the overload above takes one from the caller, for example to
// substitute another in a test.
AiPlanningReviewResult run_ai_planning_review_with_failover(const std::vector<domain::AiModelEndpoint>& endpoints,
                                                            const planner::NewProjectPlanResponse& plan,
                                                            const AlgorithmicOptimizationReport& report) {
  return run_ai_planning_review_with_failover(default_chat_context(), endpoints, plan, report);
}

}  // namespace ai
