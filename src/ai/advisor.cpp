/*
 * Answers a free-form question about a project's tax plan, using a language model when one replies
 * and a fixed report template otherwise. The failover entry point turns the plan, the optimization
 * report and the question into a prompt and passes it on with the endpoint list. If no answer
 * comes back, the same three inputs feed the rule-engine text, so the caller gets a reply in both
 * cases. The functions keep no state between calls and only read the plan and report, whose
 * figures must be computed beforehand.
 */
#include "ai/advisor.h"

#include "ai/endpoint.h"
#include "ai/service_text.h"
#include "common/wan.h"

namespace ai {
namespace {

using common::format_wan;
using text::fixed;

// The adjacent literals join into one string. It holds no plan data; figures and question travel
// in the user text.
constexpr const char kAdvisorSystemText[] =
    "作为Zorvik集团（26家系统内关联法人）税务筹划顾问，请基于以下新项目拆分底稿、帕累托最优前沿候选及参数差分灵敏度回答"
    "问题：";

// Condenses the leading candidates into a single line for the prompt, with the entries separated
// by a full-width semicolon.
std::string candidate_lines(const AlgorithmicOptimizationReport& report) {
  std::vector<std::string> lines;
  // The cap of 3 matches the "前3名" label in advisor_user_text, so change both together. Five
  // candidates give indices 0 to 2, a single one gives just index 0. Nothing is sorted here: the
  // report's own order decides which ones appear.
  for (std::size_t k = 0; k < report.candidates.size() && k < 3; ++k) {
    const ParetoCandidateSolution& c = report.candidates[k];
    lines.push_back(std::string("#") + std::to_string(c.rank) + " 主包" + c.main_contractor_code + "(" +
                    c.main_contractor_name + ")+" + c.objective_label + std::string(" -> L2税负") +
                    format_wan(c.l2_total_group_tax_cash) + "万, L2净余量" + format_wan(c.l2_projected_group_margin) +
                    std::string("万, 消化留抵") + format_wan(c.total_carryover_digested) + "万");
  }
  return text::join(lines, "；");
}

}  // namespace

// Ratios are stored as fractions and scaled here: 0.125 is passed to fixed as 12.5 before the
// percent sign. The question goes last, after a blank line, which sets it apart from the figures.
std::string advisor_user_text(const planner::NewProjectPlanResponse& plan, const AlgorithmicOptimizationReport& report,
                              const std::string& question) {
  return "项目：" + plan.project_name + " | 主包：" + plan.main_contractor_code + " " + plan.main_contractor_name +
         std::string(" | 合同含税：") + format_wan(plan.contract_gross_amount) + "万元\n" + "内部拆分总额：" +
         format_wan(plan.total_internal_allocated_gross) + std::string("万元 (") +
         fixed(plan.overall_internal_ratio * 100.0, 1) + std::string("%) | 消化存量留抵：") +
         format_wan(plan.total_carryover_digested) + "万元\n" + "L2 集团总税负：" +
         format_wan(plan.l2_total_group_tax_cash) + std::string("万元 (综合税负率 ") +
         fixed(plan.effective_group_tax_burden_rate * 100.0, 2) + std::string("%) | L2 集团穿透净余量：") +
         format_wan(plan.l2_projected_group_margin) + "万元\n" + "帕累托最优前3名：" + candidate_lines(report) +
         "\n\n" + "问题：" + question;
}

// Builds the fallback reply from the plan and report alone, without a model call. The question is
// quoted back but does not influence the content, so different questions on the same plan get the
// same figures.
std::string advisor_rule_engine_answer(const planner::NewProjectPlanResponse& plan,
                                       const AlgorithmicOptimizationReport& report, const std::string& question) {
  std::string first;
  // Calling front() on an empty vector is undefined, hence the guard. Without candidates, first
  // stays empty and section 2 shows just its heading and the closing full stop.
  if (!report.candidates.empty()) {
    // The text below says "#1" literally instead of printing c.rank, so it relies on the report
    // listing its best candidate first.
    const ParetoCandidateSolution& c = report.candidates.front();
    first = "帕累托 #1 推荐由【" + c.main_contractor_code + " " + c.main_contractor_name + "】担任主包、采用【" +
            c.objective_label + std::string("】策略（L2 集团总税负 ") + format_wan(c.l2_total_group_tax_cash) +
            " 万、消化留抵 " + format_wan(c.total_carryover_digested) + std::string(" 万、L2 穿透净余量 ") +
            format_wan(c.l2_projected_group_margin) + " 万）";
  }
  std::vector<std::string> sensitivity_lines;
  for (const auto& s : report.shadow_prices) sensitivity_lines.push_back("• " + s.parameter + "：" + s.explanation);
  // Each element becomes one output line, and the empty strings become blank lines. The
  // sensitivity bullets are joined beforehand and fill a single element, however many there are.
  const std::vector<std::string> lines = {
      "【内置运筹与税务专家规则引擎解答（当前本地/云端 LLM 未连接，基于确定性数据实时推演）】",
      "",
      "针对您的问题「" + question + "」：",
      "1. **当前沙盘基准表现**：项目【" + plan.project_name + "】由 " + plan.main_contractor_name +
          " 承接主包（合同额 " + format_wan(plan.contract_gross_amount) + std::string(" 万），拆分 ") +
          format_wan(plan.total_internal_allocated_gross) +
          std::string(" 万至系统内分子公司，主包取得内部专票进项抵扣 ") +
          format_wan(plan.main_input_vat_from_internal) + std::string(" 万，全集团消化存量留抵 ") +
          format_wan(plan.total_carryover_digested) + " 万，L2 合并税负现金流 " +
          format_wan(plan.l2_total_group_tax_cash) + std::string(" 万（综合税负率 ") +
          fixed(plan.effective_group_tax_burden_rate * 100.0, 2) + std::string("%），L2 穿透净余量 ") +
          format_wan(plan.l2_projected_group_margin) + " 万。",
      "2. **帕累托全局寻优结论**：" + first + "。",
      "3. **边际灵敏度（Shadow Price）量化指引**：",
      text::join(sensitivity_lines, "\n"),
      "",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, split in two literals for the width
      "💡 *如需启用大模型自由对话，请启动本地 Tarnel 网关 (`http://127.0.0.1:3425`) 或在下方端点池填入 `DeepSeek` "
      "凭证。*",
  };
  return text::join(lines, "\n");
}

// Returns the answer text first and a label naming its source second.
std::pair<std::string, std::string> ask_ai_tax_advisor_with_failover(
    const ChatContext& ctx, const std::vector<domain::AiModelEndpoint>& endpoints,
    const planner::NewProjectPlanResponse& plan, const AlgorithmicOptimizationReport& report,
    const std::string& question) {
  // The endpoints' failures are not reported: the rule engine answers instead.
  const FailoverOutcome out =
      call_model_with_failover(ctx, enabled_ai_endpoints_by_priority(endpoints),
                               ModelPrompt::single(kAdvisorSystemText, advisor_user_text(plan, report, question)));
  // out.answer may be unset, so it is dereferenced only after this test.
  if (out.answer) return {out.answer->text, source_label(*out.answer)};
  return {advisor_rule_engine_answer(plan, report, question), kAdvisorLocalLabel};
}

// Convenience overload that supplies the default chat context; the other overload lets the caller
// choose one.
std::pair<std::string, std::string> ask_ai_tax_advisor_with_failover(
    const std::vector<domain::AiModelEndpoint>& endpoints, const planner::NewProjectPlanResponse& plan,
    const AlgorithmicOptimizationReport& report, const std::string& question) {
  return ask_ai_tax_advisor_with_failover(default_chat_context(), endpoints, plan, report, question);
}

}  // namespace ai
