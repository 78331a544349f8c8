/*
 * Turns plans, reports, reviews, endpoints and chat records into the finished texts, colours and
 * measurements that the AI pages draw. Nearly all of it works on the arguments alone; the shaded
 * colours also depend on the active palette, and the connectivity figures read the endpoint list,
 * the probe results and the job registry of the application state. Those figures are counted first
 * and then turned into texts by a separate function, so the counting rules stand in one place.
 * Nothing here changes the state, so the functions can be called in any order and again on each
 * frame.
 */
#include "main/shell/ai_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "domain/endpoint.h"
#include "ui_style/palette.h"

namespace app {

using ui_style::shade;

// [SECTION] Hub

std::string percent_text(double fraction) {
  // snprintf is bounded by the buffer, so a huge value is cut short rather than written past its
  // end. The value is rounded to one decimal: 0.0725 shows as a figure with one digit after the
  // point, 1.0 as "100.0%".
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", fraction * 100.0);
  return text;
}

std::array<ui_style::KpiSpec, 4> hub_kpi_specs(const NewProjectPlanResponse& plan,
                                               const AlgorithmicOptimizationReport& report,
                                               const std::optional<AiPlanningReviewResult>& review) {
  std::array<ui_style::KpiSpec, 4> specs;
  specs[0] = {"内部运筹遍历候选方案数", std::to_string(report.enumerated_count) + " 组",
              "枚举非支配筛出 " + std::to_string(report.pareto_count) + " 组前沿", shade(ui_style::ACCENT)};

  std::string best;
  double saving = 0.0;
  // Without candidates the card falls back to the plan's own main contractor, by name alone and
  // with a saving of 0; with candidates it shows code and name.
  if (report.candidates.empty()) {
    best = plan.main_contractor_name;
  } else {
    // The first list entry is taken as number one; its rank field is not looked at, so the card
    // relies on the report's order.
    const ai::ParetoCandidateSolution& first = report.candidates.front();
    best = first.main_contractor_code + " · " + first.main_contractor_name;
    // A negative or undefined saving reads as none.
    if (first.tax_saving_vs_current > 0.0) saving = first.tax_saving_vs_current;
  }
  specs[1] = {"帕累托 #1 模拟推荐主包法人", best, "相对当前主包潜在模拟差额 +" + ui_style::fmt_wan(saving),
              shade(ui_style::SUCCESS)};

  specs[2] = {"模拟动用存量留抵额", ui_style::fmt_wan(plan.total_carryover_digested),
              "L2 集团模型税负率 " + percent_text(plan.effective_group_tax_burden_rate), shade(ui_style::WARNING)};

  // A review may be present without a model name, so both are checked; the dereference in the next
  // line relies on it.
  const bool with_model = review && review->model_name;
  specs[3] = {"当前协同推理模式", with_model ? *review->model_name : std::string("确定性枚举求解（未调用模型）"),
              "确定性计算 + 参数扰动方案筛选", shade(ui_style::CLASS_D)};
  return specs;
}

int hub_column_count(float available_width) { return available_width < 900.0f ? 1 : 2; }

bool review_is_online(const AiPlanningReviewResult& review) { return review.status == "OK"; }

std::string review_headline(const AiPlanningReviewResult& review) {
  // For an online review, missing names are filled in: with no endpoint name and model "m" the
  // line ends in "AI (m)", and with no model name the brackets stay empty.
  if (!review_is_online(review)) return "● 内置帕累托运筹 + 参数差分灵敏度引擎直出（可随时接入本地/DeepSeek）";
  return "● 在线大模型协同推理：" + review.endpoint_name.value_or("AI") + " (" + review.model_name.value_or("") + ")";
}

ui_style::Color finding_colour(std::string_view severity) {
  // The severity is compared exactly, so "warn" in lower case gets the colour of an ordinary
  // finding.
  if (severity == "WARN") return shade(ui_style::WARNING);
  if (severity == "CRITICAL") return shade(ui_style::ERROR);
  return shade(ui_style::IN_PROGRESS);
}

std::string finding_title(const ai::AiFinding& finding) {
  return "[" + finding.severity + " · " + finding.category + "] " + finding.title;
}

std::string answer_source_text(std::string_view engine) { return "响应来源：" + std::string(engine); }

// [SECTION] Candidate table

bool candidate_is_current(const ai::ParetoCandidateSolution& candidate, const std::string& main_contractor_code,
                          PlanningObjective objective) {
  // Two candidates that differ only in the deduction mode both count as current, so more than one
  // row can be marked.
  return candidate.main_contractor_code == main_contractor_code && candidate.objective == objective;
}

std::string candidate_rank_text(const ai::ParetoCandidateSolution& candidate) {
  // The brackets are needed: + binds tighter than ?:, so without them the rank would be joined to
  // the second text alone.
  return (candidate.is_pareto_optimal ? "★ 前沿 #" : "候选 #") + std::to_string(candidate.rank);
}

std::string pareto_section_title(const AlgorithmicOptimizationReport& report) {
  return "B. 内部运筹引擎：枚举 " + std::to_string(report.enumerated_count) + " 组候选的非支配方案筛选";
}

std::string candidate_group_tax_text(const ai::ParetoCandidateSolution& candidate) {
  return ui_style::fmt_wan(candidate.l2_total_group_tax_cash) + " (" +
         percent_text(candidate.effective_group_tax_burden_rate) + ")";
}

// [SECTION] Sensitivity cards and endpoint pool

std::string sensitivity_scope_text(const ai::ShadowPriceSensitivity& sensitivity) {
  return "作用范围：" + sensitivity.scope;
}

std::string endpoint_card_title(const AiModelEndpoint& endpoint) {
  return "[优先级 " + std::to_string(endpoint.priority) + "] " + endpoint.name + " · " + endpoint.model_name;
}

std::string endpoint_address_text(const AiModelEndpoint& endpoint) {
  return "地址：" + endpoint.endpoint_url + "  |  " + endpoint.notes;
}

// [SECTION] Data-agent page

AgentPageLayout agent_page_layout(float width) {
  AgentPageLayout out;
  out.two_columns = width >= 900.0f;
  // In one column list_width stays 0 and the chat takes the whole width.
  if (!out.two_columns) {
    out.chat_width = width;
    return out;
  }
  // A quarter of the width, held within its bounds: at 1000 points the list gets 250 and the chat
  // 1000 - 250 - 16 = 734; at 1200 the quarter would be 300, so the list stops at 290 and the chat
  // gets 894.
  out.list_width = std::clamp(width * 0.25f, 220.0f, 290.0f);
  out.chat_width = std::max(width - out.list_width - 16.0f, 420.0f);
  return out;
}

// Title first, then the question. The size is fixed at 8: with fewer entries the rest would hold
// null pointers. Figures such as the 26 companies and the year 2026 are plain text and do not
// follow the data.
const std::array<AgentTemplate, 8> kAgentQuickTemplates = {{
    {"留抵税额 Top5", "盘点 26 家关联法人中待消化存量进项留抵税额最高的前 5 家公司，以及它们各自的剩余容量"},
    {"A 类主包容量对比", "对比所有 A 类总承包主体的年度承载上限、当前已确认营收与剩余可承接容量"},
    {"B 类建材 13% 票源", "梳理 B 类商贸建材供应链主体的剩余额度、进项留抵与外部真实成本穿透率"},
    {"2026 存量项目汇总", "汇总 2026 年集团存量在建项目的合同总额、已确认产值、L1 内部交易与已缴税款近况"},
    {"往来净头寸诊断", "分析 26 家公司当前的集团内部往来净头寸分布，哪些主体适合承接往来重组消峰？"},
    {"历史归档方案复盘", "统计已保存筹划方案归档库中的代表性项目、主包单位、L2 模拟税费与综合评分"},
    {"当前沙盘穿透解读", "结合当前新立项沙盘与帕累托寻优结果，解读推荐主包与各子项拆分的节税逻辑"},
    {"高风险合规关注点", "筛查容量接近饱和或存在非独立核算分支机构限制的关联主体合规注意事项"},
}};

std::string agent_session_line(const AgentChatSession& session) {
  return std::to_string(session.message_count) + " 条消息 · " + session.updated_at;
}

// Any role other than exactly "user" is treated as not coming from the user.
bool is_user_message(const AgentChatMessage& message) { return message.role == "user"; }

std::string agent_engine_text(std::string_view model) { return "· 引擎: " + std::string(model); }

bool shows_evidence_card(const AgentChatMessage& message) {
  // The presence test must come first, since the blank test dereferences the optional.
  return message.data_card && !common::is_blank(*message.data_card);
}

// [SECTION] Advisor page

EndpointCheckFigures endpoint_check_figures(const QorvTaxPlannerApp& app) {
  EndpointCheckFigures out;
  for (const AiModelEndpoint& endpoint : app.ai_endpoints) {
    // Skipped before the lookup, so a probe result left from when an endpoint was still enabled
    // does not count.
    if (!endpoint.enabled) continue;
    ++out.enabled;
    const auto entry = app.probe_results.find(endpoint.id);
    // An enabled endpoint without a result counts as neither online nor failed. With 5 enabled and
    // results for 3 of them, 2 online and 1 failed add up to 3, not 5.
    if (entry == app.probe_results.end()) continue;
    if (entry->second.first) {
      ++out.online;
    } else {
      ++out.failed;
    }
  }
  // Cannot wrap below zero, because enabled was counted from this same list.
  out.disabled = app.ai_endpoints.size() - out.enabled;
  out.probe_running = app.jobs.is_running(JobKind::Probe);
  out.has_last_probe = app.last_probe_at.has_value();
  out.can_check = !out.probe_running && out.enabled > 0;
  return out;
}

EndpointCheckTexts endpoint_check_texts(const EndpointCheckFigures& figures) {
  // All four texts are built whatever the figures say, for example a disabled note with 0; which
  // of them to show is left to the caller.
  EndpointCheckTexts t;
  t.enabled_badge = "已启用 " + std::to_string(figures.enabled) + " 个";
  t.disabled_note = "另有 " + std::to_string(figures.disabled) + " 个已停用端点，本次测试已自动跳过。";
  t.probing = "正在探测 " + std::to_string(figures.enabled) + " 个端点响应延时，请稍候…";
  t.outcome =
      "探测完成: " + std::to_string(figures.online) + " 个端点在线 · " + std::to_string(figures.failed) + " 个异常";
  return t;
}

std::string last_probe_text(std::string_view at) { return "最近探测时间: " + std::string(at); }

std::string endpoint_model_text(const AiModelEndpoint& endpoint) { return "(" + endpoint.model_name + ")"; }

// [SECTION] Endpoint window

std::vector<std::string> quick_models(std::string_view provider_tag) {
  if (provider_tag == "local_tarnel") return {"auto/hy4free", "auto/deepseek-v4.1-flash", "auto/gpt-6.1-sol"};
  if (provider_tag == "cloud_deepseek") return {"deepseek-chat", "deepseek-reasoner"};
  // An unknown or empty provider tag gives no buttons.
  return {};
}

}  // namespace app
