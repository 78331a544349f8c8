// What the AI pages compute from the state before drawing it: the hub's
// headline cards, the labels of the candidate table and of the review, the
// layout of the data-agent page, the connectivity figures of the advisor
// page and the quick choices of the endpoint window. Pure functions (the
// ones returning colours read ACTIVE_LIGHT); UI thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/app_state.h"
#include "ui_style/widgets_logic.h"

namespace app {

// [SECTION] Hub

// "{:.1}%" of a fraction, e.g. 0.1234 → "12.3%".
std::string percent_text(double fraction);

// The four headline cards of the hub from the copies of plan, report and
// review; accents teal, green, amber, blue-grey of the active palette.
std::array<ui_style::KpiSpec, 4> hub_kpi_specs(const NewProjectPlanResponse& plan,
                                               const AlgorithmicOptimizationReport& report,
                                               const std::optional<AiPlanningReviewResult>& review);

// One column below 900 points, else two.
int hub_column_count(float available_width);

// A review written by a model: status exactly "OK".
bool review_is_online(const AiPlanningReviewResult& review);
// The first line of the review summary card.
std::string review_headline(const AiPlanningReviewResult& review);
// "[{severity} · {category}] {title}", the heading of one finding.
std::string finding_title(const ai::AiFinding& finding);
// "响应来源：{engine}" above an answer.
std::string answer_source_text(std::string_view engine);
// "WARN" amber, "CRITICAL" red, anything else cyan (shaded).
ui_style::Color finding_colour(std::string_view severity);

// [SECTION] Candidate table

// Current: same main contractor (byte for byte) and objective; the
// deduction mode is not compared.
bool candidate_is_current(const ai::ParetoCandidateSolution& candidate, const std::string& main_contractor_code,
                          PlanningObjective objective);
// "★ 前沿 #{rank}" for a Pareto-optimal candidate, else "候选 #{rank}".
std::string candidate_rank_text(const ai::ParetoCandidateSolution& candidate);
// "B. 内部运筹引擎：枚举 {n} 组候选的非支配方案筛选".
std::string pareto_section_title(const AlgorithmicOptimizationReport& report);
// "{fmt_wan(tax)} ({rate:.1}%)".
std::string candidate_group_tax_text(const ai::ParetoCandidateSolution& candidate);

// [SECTION] Sensitivity cards and endpoint pool

// "作用范围：{scope}".
std::string sensitivity_scope_text(const ai::ShadowPriceSensitivity& sensitivity);
// "[优先级 {priority}] {name} · {model}", the title of an endpoint card.
std::string endpoint_card_title(const AiModelEndpoint& endpoint);
// "地址：{url}  |  {notes}".
std::string endpoint_address_text(const AiModelEndpoint& endpoint);

// [SECTION] Data-agent page

struct AgentPageLayout {
  bool two_columns = false;
  float list_width = 0.0f;  // P = width × 0.25 within 220…290
  float chat_width = 0.0f;  // max(width − P − 16, 420); the whole width in one column
};
// Two columns from 900 points.
AgentPageLayout agent_page_layout(float width);

struct AgentTemplate {
  const char* title;
  const char* question;
};
extern const std::array<AgentTemplate, 8> kAgentQuickTemplates;

// "{message_count} 条消息 · {updated_at}".
std::string agent_session_line(const AgentChatSession& session);
bool is_user_message(const AgentChatMessage& message);
// "· 引擎: {model}" under an answer.
std::string agent_engine_text(std::string_view model);
// An evidence card is shown for a present card that is not blank.
bool shows_evidence_card(const AgentChatMessage& message);

// [SECTION] Advisor page

struct EndpointCheckFigures {
  std::size_t enabled = 0;
  std::size_t disabled = 0;
  // Over the enabled endpoints with a probe entry.
  std::size_t online = 0;
  std::size_t failed = 0;
  bool probe_running = false;
  bool has_last_probe = false;
  // The check button: no probe running and at least one enabled endpoint.
  bool can_check = false;
};
EndpointCheckFigures endpoint_check_figures(const QorvTaxPlannerApp& app);

// The texts of the endpoint tab over its figures.
struct EndpointCheckTexts {
  std::string enabled_badge;  // "已启用 {enabled} 个"
  std::string disabled_note;  // "另有 {disabled} 个已停用端点，本次测试已自动跳过。"
  std::string probing;        // "正在探测 {enabled} 个端点响应延时，请稍候…"
  std::string outcome;        // "探测完成: {online} 个端点在线 · {failed} 个异常"
};
EndpointCheckTexts endpoint_check_texts(const EndpointCheckFigures& figures);
// "最近探测时间: {at}".
std::string last_probe_text(std::string_view at);
// "({model})" after an endpoint's name.
std::string endpoint_model_text(const AiModelEndpoint& endpoint);

// [SECTION] Endpoint window

// The quick-model buttons of a provider tag (compared exactly).
std::vector<std::string> quick_models(std::string_view provider_tag);

}  // namespace app
