// The data-agent page drawn headless over the real database: wide and
// narrow, busy and idle, the conversation list, messages with evidence
// cards and citations, and what its clicks do.
#include "ui_v2/data_agent_v2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/agent_conversation.h"
#include "support/ai_page_harness.h"
#include "support/consent_withdrawal.h"
#include "ui_style/areas.h"

namespace app::testing {
namespace {

// Drawing, clicking and framing in the tests below go through this one wrapper, so at equal widths
// they lay out the same page.
const AiPageTest::Page kPage = [](QorvTaxPlannerApp& app, float width) { ui_v2::data_agent_v2(app, width); };

// The tests find the consent box by this text, so it has to match the page's label character for
// character.
constexpr const char kConsent[] =
    "允许将脱敏聚合摘要发送至已启用的大模型端点生成深度自然语言研判（未勾选时 100% 运行本地零外发确定性引擎）";
constexpr const char kCardHeader[] = "展开本地确定性数据核验底稿（零幻觉精确口径）";
constexpr const char kBusy[] = "正在联合检索 26 家法人底座、存量台账与归档库...";

// The tests work on two kinds of data. with_conversation puts sessions and messages straight into
// the app's fields without storing them, which is enough for drawing. Tests that select, delete or
// create conversations go through the store instead.
class DataAgentPageTest : public AiPageTest {
 protected:
  AgentChatMessage message(std::int64_t id, std::string role, std::string content) {
    AgentChatMessage m;
    m.id = id;
    m.session_id = 1;
    m.role = std::move(role);
    m.content = std::move(content);
    // The last digit of the id becomes the last digit of the seconds, so the time keeps its
    // length: id 12 gives 09:41:52, where the whole id would give 09:41:512.
    m.created_at = "2026-03-18 09:41:5" + std::to_string(id % 10);
    return m;
  }
  // One conversation in memory: a question, an answer with a card and two
  // citations, an answer with a blank card, and a "User" message.
  QorvTaxPlannerApp& with_conversation() {
    QorvTaxPlannerApp& a = app();
    AgentChatSession s;
    s.id = 1;
    s.title = "A06 的留抵？";
    s.message_count = 4;
    s.updated_at = "2026-03-18 09:41:55";
    AgentChatSession other = s;
    other.id = 2;
    other.title = "往来净头寸诊断";
    other.message_count = 0;
    a.agent_sessions = {s, other};
    // This must equal the session_id that message() writes, which is 1.
    a.current_agent_session_id = 1;
    // Id 2 matters later: the open state of this answer's card is looked up as agent_card_2.
    AgentChatMessage answer = message(2, "assistant", "A06 当前留抵 1200 万。");
    answer.data_card = "【关联法人精准核验】A06 留抵 1200 万";
    answer.source_model = "本地确定性引擎";
    answer.citations = {{"entity", "A06", "A06 · 岚序建工"}, {"saved_archive", "12", "归档 #12"}};
    AgentChatMessage blank = message(3, "assistant", "没有更多数据。");
    // The card is present but holds only whitespace, so a check for a missing or empty string
    // would not be enough to hide it.
    blank.data_card = " \n ";
    // The role is compared with its case: "User" is not "user", so these four messages draw as one
    // question and three answers.
    a.agent_messages = {message(1, "user", "A06 的留抵？"), answer, blank, message(4, "User", "大写角色")};
    return a;
  }
};

TEST_F(DataAgentPageTest, WideAndNarrowLayouts) {
  with_conversation();
  struct Case {
    float width;
    bool list;
    const char* badge;
  } cases[] = {{899.0f, false, "自适应单栏"}, {900.0f, true, "SQLite 持久化"}, {1400.0f, true, "SQLite 持久化"}};
  // 899 and 900 sit on either side of the switch to two panes, so moving that threshold by a
  // single point fails one of these cases.
  for (const Case& c : cases) {
    draw(kPage, c.width);
    EXPECT_EQ(shows(WidgetKind::Label, "问数会话列表"), c.list) << c.width;
    EXPECT_TRUE(shows(WidgetKind::Badge, c.badge)) << c.width;
    EXPECT_EQ(shows(WidgetKind::Label, "所有金额、税率、容量与留抵均由本地确定性引擎实时核算，杜绝大模型数字幻觉。"),
              c.list);
    const char* hint =
        c.list ? "输入财税问数问题，例如：A11 和 B07 当前各有多少留抵税额与剩余容量？2026 年存量项目税负如何？"
               : "输入要查询的法人、存量项目、历史归档或当前沙盘问题...";
    EXPECT_TRUE(shows(WidgetKind::Input, hint)) << c.width;
    // In the single column the button has to fill the pane: at 899 points it must be wider than
    // 839.
    const RecordedWidget& send = get(WidgetKind::Button, "✦ 发送问数请求");
    if (!c.list) {
      EXPECT_GT(send.max.x - send.min.x, c.width - 60.0f) << "as wide as the pane";
    }
  }
  // At 900 the list is 225 wide and the chat pane 659.
  draw(kPage, 900.0f);
  // The checks below take index 0 as the conversation list and index 1 as the chat pane. The list,
  // the 14-point gap and the chat pane add up to 225 + 14 + 659 = 898 of the 900 points.
  const auto panels = all_of(WidgetKind::Card, "v2_card");
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_NEAR(panels[0].max.x - panels[0].min.x, 225.0f, 1.0f);
  EXPECT_NEAR(panels[1].min.x - panels[0].min.x, 225.0f + 14.0f, 1.0f);
  EXPECT_NEAR(panels[1].max.x - panels[1].min.x, 659.0f, 1.0f);
  EXPECT_NEAR(panels[1].min.y, panels[0].min.y, 0.5f) << "aligned at the top";
}

TEST_F(DataAgentPageTest, MessagesCardsAndCitations) {
  QorvTaxPlannerApp& a = with_conversation();
  draw(kPage, 1200.0f);
  EXPECT_EQ(count(WidgetKind::Card, "user_message"), 1u) << "\"User\" is drawn as an answer";
  EXPECT_EQ(count(WidgetKind::Card, "assistant_message"), 3u);
  EXPECT_EQ(count(WidgetKind::Label, "提问 · 业务人员"), 1u);
  EXPECT_TRUE(shows(WidgetKind::Label, "· 引擎: 本地确定性引擎"));
  EXPECT_EQ(count(WidgetKind::Button, kCardHeader), 1u) << "a blank card shows nothing";
  EXPECT_FALSE(shows(WidgetKind::Label, "【关联法人精准核验】A06 留抵 1200 万")) << "closed at first";
  EXPECT_TRUE(shows(WidgetKind::Button, "→ A06 · 岚序建工"));
  EXPECT_TRUE(shows(WidgetKind::Label, "一键溯源跳转:"));

  // The click only flips the section's state, so the page is drawn once more before the card's
  // text is looked for.
  ASSERT_TRUE(click(WidgetKind::Button, kCardHeader, kPage, 1200.0f));
  draw(kPage, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "【关联法人精准核验】A06 留抵 1200 万"));
  EXPECT_TRUE(ui_style::ext::section_open("agent_card_2"));

  // The citation carries its target as the text "12"; following it must yield the number 12 as the
  // selected archive as well as change the page.
  ASSERT_TRUE(click(WidgetKind::Button, "→ 归档 #12", kPage, 1200.0f));
  EXPECT_EQ(a.page, NavPage::SavedArchives);
  EXPECT_EQ(a.selected_archive_id, std::optional<std::int64_t>(12));
  EXPECT_EQ(a.status_message, "已定位归档方案：归档 #12");
}

TEST_F(DataAgentPageTest, BusyDisablesTemplatesAndSendAndShowsTheSpinner) {
  QorvTaxPlannerApp& a = with_conversation();
  // Idle has to come first. The job queued in the second pass is not finished in this test, so the
  // page is still busy for the click after the loop.
  for (bool busy : {false, true}) {
    if (busy) a.enqueue_job(JobKind::DataAgent, [](const std::atomic<bool>&) { return JobResult{AgentReplyDone{}}; });
    draw(kPage, 1200.0f);
    EXPECT_EQ(get(WidgetKind::Button, "✦ 留抵税额 Top5").enabled, !busy);
    EXPECT_EQ(get(WidgetKind::Button, "✦ 高风险合规关注点").enabled, !busy);
    EXPECT_EQ(get(WidgetKind::Button, "✦ 发送问数请求").enabled, !busy);
    EXPECT_EQ(shows(WidgetKind::Label, kBusy), busy);
    EXPECT_EQ(gui.count(WidgetKind::Spinner), busy ? 1u : 0u);
    EXPECT_TRUE(get(WidgetKind::Button, "＋ 新对话").enabled);
  }
  const std::size_t before = a.agent_messages.size();
  // The click reports success because the button is found, even though it is disabled. The proof
  // that nothing was asked is the unchanged number of messages.
  ASSERT_TRUE(click(WidgetKind::Button, "✦ 留抵税额 Top5", kPage, 1200.0f));
  EXPECT_EQ(a.agent_messages.size(), before) << "a disabled template asked";
}

// While a question ran, the template and send buttons ignored clicks but
// were drawn exactly as when idle.
TEST_F(DataAgentPageTest, BusyButtonsAreDrawnDimmed) {
  QorvTaxPlannerApp& a = with_conversation();
  // Reads the last frame's vertices and returns the highest alpha among those inside the widget's
  // rectangle, or 0 if there are none. A panel's fill behind the button does not disturb this,
  // since its vertices lie on its own outline, outside the button.
  const auto strongest_alpha = [](const RecordedWidget& w) {
    unsigned strongest = 0;
    const ImRect r(w.min, w.max);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int n = 0; data && n < data->CmdListsCount; ++n) {
      for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
        if (r.Contains(v.pos)) strongest = std::max(strongest, (v.col >> IM_COL32_A_SHIFT) & 0xFFu);
      }
    }
    return strongest;
  };
  // Vertex alpha runs from 0 to 255, so a DisabledAlpha of 0.6 gives a limit of 153. The
  // comparison allows one more for rounding to eight bits.
  const float dimmed = ImGui::GetStyle().DisabledAlpha * 255.0f;
  for (bool busy : {false, true}) {
    // Queued once and left pending, so both widths of this pass are drawn busy.
    if (busy) a.enqueue_job(JobKind::DataAgent, [](const std::atomic<bool>&) { return JobResult{AgentReplyDone{}}; });
    for (float width : {1200.0f, 700.0f}) {
      draw(kPage, width);
      for (const char* label : {"✦ 留抵税额 Top5", "✦ 高风险合规关注点", "✦ 发送问数请求"}) {
        const unsigned alpha = strongest_alpha(get(WidgetKind::Button, label));
        if (busy) {
          EXPECT_LE(alpha, dimmed + 1.0f) << label << " at " << width;
        } else {
          EXPECT_EQ(alpha, 255u) << label << " at " << width;
        }
      }
      // The conversation buttons stay live.
      if (width > 1000.0f) {
        // Looked for at 1200 only, because at 700 the page is a single column without the
        // conversation list.
        EXPECT_EQ(strongest_alpha(get(WidgetKind::Button, "＋ 新对话")), 255u);
      }
    }
  }
}

TEST_F(DataAgentPageTest, ConsentBadgeAndTick) {
  QorvTaxPlannerApp& a = app();
  draw(kPage, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Badge, "模拟 · 非申报"));
  ASSERT_TRUE(click(WidgetKind::Checkbox, kConsent, kPage, 1200.0f));
  EXPECT_TRUE(a.ai_send_consent);
  // The badge is drawn ahead of the box, so it can show the new state only in a frame after the
  // click.
  draw(kPage, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Badge, "已完成"));
  EXPECT_TRUE(shows(WidgetKind::Label, "暂无历史会话，直接提问将自动创建并持久化至本地 SQLite。"));
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "全域财税智能问数已就绪"));
}

// The badge before the box changed its text with the box, so the box moved
// by the difference and a second click at the same point hit the badge.
TEST_F(DataAgentPageTest, TheConsentBoxStaysUnderThePointerWhenToggled) {
  QorvTaxPlannerApp& a = app();
  // 760 gives the single column and 1200 the two panes, so the box is tried in both layouts.
  for (float width : {760.0f, 1200.0f}) {
    SCOPED_TRACE(width);
    draw(kPage, width);
    // Both are copies, because they are compared with widgets recorded in later frames.
    const RecordedWidget before = get(WidgetKind::Checkbox, kConsent);
    const RecordedWidget badge = get(WidgetKind::Badge, "模拟 · 非申报");
    const ImVec2 point((before.min.x + before.max.x) * 0.5f, (before.min.y + before.max.y) * 0.5f);
    // The first click must tick the box and the second, at the same point, must untick it.
    for (bool ticked : {true, false}) {
      ImGuiIO& io = ImGui::GetIO();
      // The pointer is set by hand because the click helper would look the box up again and follow
      // it if it had moved, hiding the very shift this test is about.
      io.MousePos = point;
      const auto b = body(kPage, width);
      // Up, down, up: one frame to hover, one to press and one to release, since ImGui toggles a
      // checkbox on release.
      for (bool down : {false, true, false}) {
        io.MouseDown[0] = down;
        gui.frame(b);
      }
      // ImGui reads this position as no mouse at all, so the following draw is not affected by
      // hovering.
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      EXPECT_EQ(a.ai_send_consent, ticked) << "the click at the same point missed the box";
      draw(kPage, width);
      const RecordedWidget after = get(WidgetKind::Checkbox, kConsent);
      // The four edges are compared exactly, without a tolerance, so even a shift of a fraction of
      // a point fails.
      EXPECT_EQ(after.min.x, before.min.x);
      EXPECT_EQ(after.min.y, before.min.y);
      EXPECT_EQ(after.max.x, before.max.x);
      EXPECT_EQ(after.max.y, before.max.y);
      // The badge keeps one width for both texts, which is what holds the box after it in place.
      const RecordedWidget shown = get(WidgetKind::Badge, ticked ? "已完成" : "模拟 · 非申报");
      EXPECT_EQ(shown.max.x - shown.min.x, badge.max.x - badge.min.x);
    }
  }
}

// Unticking the page's box only cleared the flag: a running question went
// on, and its late reply was shown and stored under a withdrawn consent.
TEST_F(DataAgentPageTest, UntickingTheBoxStopsEveryModelCallAsTheImportCardDoes) {
  QorvTaxPlannerApp& a = app();
  use_real_model_services(a);
  // Each case ends with the box unticked, and the next one relies on that: its first click must
  // tick the box, not clear it.
  for (const ModelJobCase& c : model_job_cases()) {
    SCOPED_TRACE(c.name);
    SlowThenQuickPeers peers;
    a.ai_endpoints = peers.endpoints();
    ASSERT_TRUE(click(WidgetKind::Checkbox, kConsent, kPage, 1200.0f));
    ASSERT_TRUE(a.ai_send_consent);
    c.start(a, *fixture.h.spawner);
    // The box is unticked while the first endpoint is still being asked, so the job is cancelled
    // in mid-call and not before it starts or after it ends.
    EXPECT_TRUE(withdraw_during_first_attempt(*fixture.h.spawner, peers, [&] {
      EXPECT_TRUE(click(WidgetKind::Checkbox, kConsent, kPage, 1200.0f));
    })) << "the first endpoint was never asked";
    EXPECT_FALSE(a.ai_send_consent);
    // Results reach the app only when the jobs are pumped, so checking earlier would prove nothing
    // about a late reply.
    a.pump_background_jobs();
    // No request at the second endpoint shows that the cancelled job did not fall through to the
    // next one in its list.
    EXPECT_EQ(peers.quick.request_count(), 0u);
    EXPECT_FALSE(c.landed(a));
    EXPECT_EQ(a.status_message, kCancelledJobsText);
    draw(kPage, 1200.0f);
    EXPECT_FALSE(shows(WidgetKind::Label, kBusy));
    EXPECT_TRUE(shows(WidgetKind::Badge, "模拟 · 非申报"));
  }
}

TEST_F(DataAgentPageTest, ATemplateAsksItsQuestionAndKeepsTheEditor) {
  QorvTaxPlannerApp& a = app();
  a.agent_question = "编辑中的问题";
  ASSERT_TRUE(click(WidgetKind::Button, "✦ 2026 存量项目汇总", kPage, 1200.0f));
  // The template sends its own text and leaves a half-written question alone.
  EXPECT_EQ(a.agent_question, "编辑中的问题");
  ASSERT_FALSE(a.agent_messages.empty());
  EXPECT_EQ(a.agent_messages.back().content,
            "汇总 2026 年集团存量在建项目的合同总额、已确认产值、L1 内部交易与已缴税款近况");
  EXPECT_EQ(a.status_message, "正在执行全域财税问数检索与推演...");
  ASSERT_EQ(a.agent_sessions.size(), 1u) << "a conversation was created in the database";
  // The reply has to land first: it is drawn below, and the send button ignores clicks while a
  // question runs.
  finish_jobs();
  draw(kPage, 1200.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "本地答复"));

  // A question of spaces alone counts as empty: the editor is cleared and the user is asked for a
  // question.
  a.agent_question = "  ";
  ASSERT_TRUE(click(WidgetKind::Button, "✦ 发送问数请求", kPage, 1200.0f));
  EXPECT_EQ(a.agent_question, "");
  EXPECT_EQ(a.status_message, "请输入需要查询或推演的财税问题");
}

TEST_F(DataAgentPageTest, ConversationRowsSelectDeleteAndCreate) {
  QorvTaxPlannerApp& a = app();
  BusinessStore& store = *a.db;
  const std::int64_t first = store.create_agent_session("第一段对话")->id;
  ASSERT_TRUE(store.append_agent_message(first, "user", "第一问", {}, std::nullopt, std::nullopt).ok());
  // The list comes newest first, so the three seconds put the second conversation at index 0 and
  // the first at index 1. With equal times that order would not be settled by time, and the
  // indexes below depend on it.
  fixture.h.clock->advance(std::chrono::seconds(3));
  const std::int64_t second = store.create_agent_session("第二段对话")->id;
  a.agent_sessions = *store.list_agent_sessions();
  a.current_agent_session_id = second;
  draw(kPage, 1200.0f);
  EXPECT_TRUE(get(WidgetKind::Selectable, "第二段对话").selected);
  EXPECT_FALSE(get(WidgetKind::Selectable, "第一段对话").selected);
  EXPECT_TRUE(shows(WidgetKind::Label, "1 条消息 · " + a.agent_sessions[1].updated_at));

  ASSERT_TRUE(click(WidgetKind::Selectable, "第一段对话", kPage, 1200.0f));
  EXPECT_EQ(a.current_agent_session_id, first);
  ASSERT_EQ(a.agent_messages.size(), 1u);

  // Index 1 is the second row's button, which belongs to the first conversation, the one just
  // selected. Deleting the current conversation must move the selection to the one that remains
  // and replace the messages with its own, here none.
  ASSERT_TRUE(click_nth(WidgetKind::Button, "✕", 1, kPage, 1200.0f));
  EXPECT_EQ(a.status_message, "已删除该问数会话记录");
  ASSERT_EQ(a.agent_sessions.size(), 1u);
  EXPECT_EQ(a.current_agent_session_id, second);
  EXPECT_TRUE(a.agent_messages.empty());

  ASSERT_TRUE(click(WidgetKind::Button, "＋ 新对话", kPage, 1200.0f));
  EXPECT_EQ(a.status_message, "已新建智能问数对话");
  EXPECT_EQ(a.agent_sessions.size(), 2u);
  draw(kPage, 1200.0f);
  EXPECT_TRUE(get(WidgetKind::Selectable, "新问数对话").selected);
}

TEST_F(DataAgentPageTest, ALongConversationScrollsInsideItsArea) {
  QorvTaxPlannerApp& a = with_conversation();
  // The ids start at 10 to stay clear of the four messages already there.
  for (int i = 0; i < 50; ++i)
    a.agent_messages.push_back(message(10 + i, i % 2 ? "assistant" : "user", "第 " + std::to_string(i) + " 条"));
  draw(kPage, 1200.0f);
  const RecordedWidget& editor =
      get(WidgetKind::Input,
          "输入财税问数问题，例如：A11 和 B07 当前各有多少留抵税额与剩余容量？2026 年存量项目税负如何？");
  const RecordedWidget& pane = get(WidgetKind::Label, "多轮智能问数与证据链溯源");
  // The editor stands below the messages, so its distance from the heading would grow with the
  // conversation if the area did not scroll. The 120 points leave room for what else lies between
  // the two.
  EXPECT_LT(editor.min.y - pane.max.y, 430.0f + 120.0f) << "the messages stay inside their 430-point area";
}

// The page's two scroll areas: the conversation list's and the messages'
// (the wider one).
struct Areas {
  ImGuiWindow* list = nullptr;
  ImGuiWindow* messages = nullptr;
};
// ImGui builds a child window's name from its parent's name, its own and an id, hence the search
// for a part of the name. Unless exactly two windows match, both pointers stay null and callers
// must check them.
Areas scroll_areas() {
  std::vector<ImGuiWindow*> found;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::strstr(w->Name, "##scroll_area")) found.push_back(w);
  }
  // Sorted by width, the narrower conversation list comes first.
  std::sort(found.begin(), found.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Size.x < b->Size.x; });
  return found.size() == 2 ? Areas{found[0], found[1]} : Areas{};
}

// Where a widget stands in the scrolled content of `area`.
float offset_in(const ImGuiWindow* area, const RecordedWidget& w) { return w.min.y - area->Pos.y + area->Scroll.y; }

// A widget that shows only in part counts as in sight; one that merely touches the edge does not.
bool in_sight(const ImGuiWindow* area, const RecordedWidget& w) {
  return w.max.y > area->InnerClipRect.Min.y && w.min.y < area->InnerClipRect.Max.y;
}

TEST_F(DataAgentPageTest, LongListsDrawWhatIsInSightWhereTheWholeListPutsIt) {
  QorvTaxPlannerApp& a = app();
  use_agent_conversation(a, 1000, 2000);
  // As the window's renderer: a draw list past 64 Ki vertices is split.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  const auto frame = body(kPage, 1200.0f);
  // Several frames let the row heights and the scroll position settle before anything is read.
  for (int i = 0; i < 4; ++i) gui.frame(frame);
  Areas areas = scroll_areas();
  ASSERT_TRUE(areas.list && areas.messages);
  // At the conversation's top, with the fonts replaced every row is drawn
  // and measured anew.
  ImGui::SetScrollY(areas.messages, 0.0f);
  gui.frame(frame);
  ui_style::ext::set_stand_ins(ui_style::ext::stand_ins());
  gui.frame(frame);
  EXPECT_EQ(count(WidgetKind::Card, "user_message"), 1000u);
  EXPECT_EQ(count(WidgetKind::Card, "agent_session_row"), 1000u);
  std::map<std::string, float> whole;
  for (const RecordedWidget& w : gui.widgets) {
    // Offsets are taken in the scrolled content, so they can be compared between scroll positions:
    // a row 500 points above the area's top with a scroll of 600 has offset 100.
    if (w.kind == WidgetKind::Label && w.text.starts_with("第 ")) whole[w.text] = offset_in(areas.messages, w);
    if (w.kind == WidgetKind::Selectable) whole[w.text] = offset_in(areas.list, w);
  }
  // 2000 messages and 1000 conversations. Two rows with the same text would share a key and make
  // the total fall short.
  ASSERT_EQ(whole.size(), 3000u);

  // Then only what is in sight, the conversation scrolled to its end.
  ImGui::SetScrollY(areas.messages, 1.0e9f);
  // ImGui applies a scroll request when the window next begins and limits it to the real end, so
  // the huge value simply means the bottom.
  for (int i = 0; i < 3; ++i) gui.frame(frame);
  areas = scroll_areas();
  EXPECT_LT(count(WidgetKind::Card, "user_message") + count(WidgetKind::Card, "assistant_message"), 20u);
  EXPECT_LT(count(WidgetKind::Card, "agent_session_row"), 20u);
  const RecordedWidget& last = get(WidgetKind::Label, a.agent_messages.back().content);
  EXPECT_TRUE(in_sight(areas.messages, last));
  // Counts the rows compared, so that the loop cannot pass by finding nothing to check.
  std::size_t checked = 0;
  for (const RecordedWidget& w : gui.widgets) {
    const bool message = w.kind == WidgetKind::Label && w.text.starts_with("第 ");
    if (!message && w.kind != WidgetKind::Selectable) continue;
    // Checked first because reading a missing key from the map would insert an offset of 0.
    ASSERT_TRUE(whole.count(w.text)) << w.text;
    // Exact equality: the space left for skipped rows must add up to just what those rows take
    // when drawn.
    EXPECT_EQ(offset_in(message ? areas.messages : areas.list, w), whole[w.text]) << w.text;
    ++checked;
  }
  EXPECT_GT(checked, 4u);

  // A reply keeps the end in sight.
  AgentChatMessage reply = a.agent_messages.back();
  // A new id keeps the reply apart from the message it was copied from.
  reply.id += 1;
  reply.content = "第 1001 问答复。新到的答复";
  a.agent_messages.push_back(reply);
  for (int i = 0; i < 3; ++i) gui.frame(frame);
  areas = scroll_areas();
  const RecordedWidget& arrived = get(WidgetKind::Label, reply.content);
  EXPECT_TRUE(in_sight(areas.messages, arrived));
  // Being partly in sight is not enough here: the bottom of the new reply must lie within the
  // visible area.
  EXPECT_LE(arrived.max.y, areas.messages->InnerClipRect.Max.y);

  // A row of the long list selects its conversation.
  const std::string second = a.agent_sessions[1].title;
  // With rows skipped, a click must still reach the conversation drawn at that point, so the
  // selection is checked by id and then by the highlighted row.
  ASSERT_TRUE(click(WidgetKind::Selectable, second, kPage, 1200.0f));
  EXPECT_EQ(a.current_agent_session_id, a.agent_sessions[1].id);
  draw(kPage, 1200.0f);
  EXPECT_TRUE(get(WidgetKind::Selectable, second).selected);
  EXPECT_FALSE(get(WidgetKind::Selectable, a.agent_sessions[0].title).selected);
}

}  // namespace
}  // namespace app::testing
