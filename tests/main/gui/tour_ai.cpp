// The AI pages of the tour: the advisor page's three tabs (the question tab
// also scrolled to the answer's end), the hub inside the endpoint tab (its
// top, its candidates, its answer and its end), the data-agent
// page with a long conversation and an open evidence card, and the endpoint
// window. Every stop starts from the feasible plan with the local review
// and answer.
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ai/advisor.h"
#include "ai/planning_review.h"
#include "data_agent/agent.h"
#include "support/agent_conversation.h"
#include "tour_stops.h"
#include "ui_style/areas.h"
#include "ui_v2/advisor_v2.h"

namespace app::tour {

namespace {

// Scrolls the page's scroll area (drawn at least once before) to `y`.
void scroll_page(NavPage page, float y) {
  const std::string name = std::string("page_scroll_") + nav_page_name(page);
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find(name) != std::string_view::npos) ImGui::SetScrollY(window, y);
  }
}

// Scrolls the page's scroll area so that the label `text`, as the last
// frame drew it, stands near its top.
void scroll_page_to_label(NavPage page, std::string_view text) {
  const std::string name = std::string("page_scroll_") + nav_page_name(page);
  for (const ui_style::ext::RecordedWidget& w : last_frame_widgets()) {
    if (w.kind != ui_style::ext::WidgetKind::Label || w.text != text) continue;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(window->Name).find(name) == std::string_view::npos) continue;
      ImGui::SetScrollY(window, window->Scroll.y + w.min.y - window->InnerRect.Min.y - 12.0f);
    }
    return;
  }
}

// The feasible plan with what the jobs would have stored: the local review,
// the advisor's local answer and a finished probe of the default pool.
void with_results(QorvTaxPlannerApp& app) {
  use_feasible_plan(app);
  app.planning_review = ai::local_planning_review(*app.current_plan, *app.optimization_report);
  auto [answer, engine] =
      ai::ask_ai_tax_advisor_with_failover({}, *app.current_plan, *app.optimization_report, app.ai_question);
  app.ai_answer = answer;
  app.ai_answer_engine = engine;
  app.probe_results.clear();
  for (const AiModelEndpoint& e : app.ai_endpoints) {
    const bool up = e.id == 1;
    app.probe_results[e.id] = {up, up ? "在线可用 (38ms) · 响应: pong" : "未就绪: Couldn't connect to server"};
  }
  app.last_probe_at = "2026-03-18 09:42:10";
  app.endpoint_reset_confirm_open = false;
  app.endpoint_edit_draft.reset();
  app.page = NavPage::AiAdvisorHub;
  ui_style::ext::set_section_open(ui_v2::kReviewHubSection, false);
  ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, false);
  scroll_page(NavPage::AiAdvisorHub, 0.0f);
}

// 25 questions with the local agent's answers, in memory.
void long_conversation(QorvTaxPlannerApp& app) {
  static const char* const questions[] = {"A06 的留抵？", "A11 和 B07 当前各有多少留抵税额与剩余容量？",
                                          "2026 年存量项目税负如何？", "那它的留抵呢？", "当前沙盘推荐哪个主包？"};
  const AgentSystemSnapshot snapshot = app::testing::local_agent_snapshot(app);
  AgentChatSession session;
  session.id = 1;
  session.title = "A06 的留抵？";
  session.created_at = "2026-03-18 09:30:02";
  session.updated_at = "2026-03-18 09:41:55";
  session.message_count = 50;
  AgentChatSession older = session;
  older.id = 2;
  older.title = "往来净头寸诊断：哪些主体适合承接往来重组消峰";
  older.message_count = 4;
  older.updated_at = "2026-03-17 16:05:40";
  app.agent_sessions = {session, older};
  app.current_agent_session_id = 1;
  app.agent_messages.clear();
  for (int i = 0; i < 25; ++i) {
    const std::string question = questions[i % 5];
    const AgentTurnReply reply = data_agent::run_data_agent_turn(snapshot, app.agent_messages, question);
    AgentChatMessage asked;
    asked.id = 2 * i + 1;
    asked.session_id = 1;
    asked.role = "user";
    asked.content = question;
    asked.created_at = "2026-03-18 09:41:50";
    AgentChatMessage answered;
    answered.id = 2 * i + 2;
    answered.session_id = 1;
    answered.role = "assistant";
    answered.content = reply.content;
    answered.data_card = reply.data_card;
    answered.source_model = reply.source_model;
    answered.citations = reply.citations;
    answered.created_at = "2026-03-18 09:41:51";
    app.agent_messages.push_back(std::move(asked));
    app.agent_messages.push_back(std::move(answered));
  }
  ui_style::ext::set_section_open("agent_card_50", true);
  app.agent_question = "B07 的剩余容量？";
  app.page = NavPage::DataAgent;
}

}  // namespace

std::vector<TourStop> ai_tour_stops() {
  return {
      {"advisor-review",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 0;
       }},
      {"advisor-questions",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 1;
       }},
      // The built-in answer down to its last line, which opens with an
      // emoji drawn through a stand-in glyph.
      {"advisor-answer-end",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 1;
         scroll_page(NavPage::AiAdvisorHub, 1.0e7f);
       }},
      // The hub inside the endpoint tab: its header at the bottom here,
      // then scrolled to its top and to its end.
      {"advisor-endpoints",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, true);
       }},
      {"ai-hub",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, true);
         scroll_page(NavPage::AiAdvisorHub, ui_style::ext::section_offset(ui_v2::kEndpointHubSection));
       }},
      {"ai-hub-candidates",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, true);
         scroll_page(NavPage::AiAdvisorHub, ui_style::ext::section_offset(ui_v2::kEndpointHubSection) + 640.0f);
       }},
      // Section D with the built-in answer (the stop before drew the hub).
      {"ai-hub-answer",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, true);
         scroll_page_to_label(NavPage::AiAdvisorHub, "D. 新项目税务筹划 AI 顾问交互问答");
       }},
      {"ai-hub-lower",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         ui_style::ext::set_section_open(ui_v2::kEndpointHubSection, true);
         scroll_page(NavPage::AiAdvisorHub, 1.0e7f);
       }},
      {"endpoint-window",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         app.advisor_tab = 2;
         if (!app.ai_endpoints.empty()) {
           app.endpoint_edit_draft = app.ai_endpoints.front();
           app.endpoint_edit_draft->auth_token = "sk-tour-secret";
         }
       }},
      {"data-agent",
       [](QorvTaxPlannerApp& app) {
         with_results(app);
         long_conversation(app);
       }},
  };
}

}  // namespace app::tour
