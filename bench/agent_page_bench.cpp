// One whole frame (the shell's logic prefix, the panels and the page)
// through the headless harness at 1360 × 840 on the data-agent page with
// 50 / 1,000 / 10,000 listed conversations and a current conversation of
// 50 / 500 / 2,000 messages, beside a bare frame of the same harness and
// the advisor page. CPU time of the UI thread. Goal: the 10,000-row list and
// the 2,000-message conversation at most 1.5 × their 50 case.
#include <benchmark/benchmark.h>

#include <string>

#include "ai/advisor.h"
#include "main/gui/frame_draw.h"
#include "support/agent_conversation.h"
#include "support/gui_harness.h"
#include "support/page_fixture.h"

namespace {

using app::testing::GuiHarness;
using app::testing::PageFixture;

const ImVec2 kWide(1360, 840);
const ImVec2 kNarrow(980, 680);

// A frame that draws one empty window filling the display.
void bare_frame(benchmark::State& state) {
  GuiHarness gui(kWide);
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(kWide);
    ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
  };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  for (auto _ : state) gui.frame(body);
}

enum class Change { None, Resizing, Replying };

// Frames of the workbench with `sessions` conversations and `messages`
// messages in the current one, scrolled to the end as a reply leaves it.
// Resizing: every frame one point narrower or wider than the last, as while
// the window's edge is dragged. Replying: every other frame a reply arrives
// at the end (and is taken away in the frame after).
void agent_frame(benchmark::State& state, std::size_t sessions, std::size_t messages, ImVec2 display, Change change) {
  GuiHarness gui(display);
  // As the window's renderer: draw lists past 64 Ki vertices are split.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::testing::use_feasible_plan(a);
  app::testing::use_agent_conversation(a, sessions, messages);
  app::GuiContext context;
  const auto body = [&] { app::draw_app_frame(a, context, app::FrameInput{}); };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  app::AgentChatMessage reply = a.agent_messages.empty() ? app::AgentChatMessage{} : a.agent_messages.back();
  reply.id = static_cast<std::int64_t>(messages) + 1;
  reply.content = "新到的答复。" + reply.content;
  int n = 0;
  for (auto _ : state) {
    const bool odd = n++ % 2 == 1;
    if (change == Change::Resizing) gui.set_display(ImVec2(display.x - (odd ? 1.0f : 0.0f), display.y));
    if (change == Change::Replying) {
      if (odd) {
        a.agent_messages.pop_back();
      } else {
        a.agent_messages.push_back(reply);
      }
    }
    gui.frame(body);
  }
  state.counters["widgets"] = static_cast<double>(gui.widgets.size());
  state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
}

// The advisor page on its question tab with the built-in answer.
void advisor_frame(benchmark::State& state, std::size_t tab) {
  GuiHarness gui(kWide);
  PageFixture fixture;
  app::QorvTaxPlannerApp& a = fixture.signed_in();
  app::testing::use_feasible_plan(a);
  auto [answer, engine] =
      ai::ask_ai_tax_advisor_with_failover({}, *a.current_plan, *a.optimization_report, a.ai_question);
  a.ai_answer = answer;
  a.ai_answer_engine = engine;
  a.advisor_tab = tab;
  a.page = app::NavPage::AiAdvisorHub;
  app::GuiContext context;
  const auto body = [&] { app::draw_app_frame(a, context, app::FrameInput{}); };
  for (int i = 0; i < 8; ++i) gui.frame(body);
  for (auto _ : state) gui.frame(body);
  state.counters["widgets"] = static_cast<double>(gui.widgets.size());
}

void add(const std::string& name, std::size_t sessions, std::size_t messages, ImVec2 display = kWide,
         Change change = Change::None) {
  benchmark::RegisterBenchmark(name.c_str(), agent_frame, sessions, messages, display, change)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_BareFrame", bare_frame)->Unit(benchmark::kMicrosecond);
  for (std::size_t n : {50, 1000, 10000}) add("BM_AgentPage/conversations:" + std::to_string(n), n, 50);
  for (std::size_t n : {50, 500, 2000}) add("BM_AgentPage/messages:" + std::to_string(n), 50, n);
  for (std::size_t n : {50, 2000}) add("BM_AgentPage/narrow/messages:" + std::to_string(n), 50, n, kNarrow);
  for (std::size_t n : {50, 2000}) {
    add("BM_AgentPage/resizing/messages:" + std::to_string(n), 50, n, kWide, Change::Resizing);
  }
  for (std::size_t n : {50, 2000}) {
    add("BM_AgentPage/replying/messages:" + std::to_string(n), 50, n, kWide, Change::Replying);
  }
  benchmark::RegisterBenchmark("BM_AdvisorPage/review", advisor_frame, 0)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_AdvisorPage/questions", advisor_frame, 1)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
