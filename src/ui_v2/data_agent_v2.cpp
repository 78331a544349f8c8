// [SECTION] Shapes
// [SECTION] Consent and templates
// [SECTION] Conversation list
// [SECTION] Messages
// [SECTION] Chat panes
// [SECTION] The page
#include "ui_v2/data_agent_v2.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ai_view/ai_widgets.h"
#include "main/shell/ai_actions.h"
#include "main/shell/ai_figures.h"
#include "ui_style/areas.h"
#include "ui_style/fields.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using ai_view::bold;
using ai_view::plain_wrapped;
using ai_view::scaled;
using ext::Family;
namespace role = ui_style::role;
using ui_style::shade;

namespace {

// [SECTION] Shapes

ext::FrameStyle shape(Color fill, Color border, float border_width, float rounding, float margin_x, float margin_y) {
  // The border width comes before the rounding in this list, and then the two margins; all five
  // numbers are floats, so a swapped pair still compiles.
  ext::FrameStyle s = ext::frame_style(fill, border, rounding, margin_x, margin_y);
  s.stroke_width = border_width;
  s.content_width = -1.0f;
  return s;
}

// The soft card and the panel are the kit's inset frame and card.
void begin_soft_card() { begin_v2_inset(); }
void end_soft_card() { end_v2_inset(); }

ext::ButtonStyle template_button_style() {
  ext::ButtonStyle s;
  s.fill = shade(ui_style::CARD_FILL);
  s.hover_fill = shade(ui_style::HOVER_FILL);
  s.stroke = shade(ui_style::FRAME_STROKE);
  s.stroke_width = 1.0f;
  s.rounding = 6.0f;
  s.text = shade(ui_style::TEXT_MAIN);
  s.family = Family::Proportional;
  s.size = 12.0f;
  return s;
}

// The height of 26 is also the line height of the wrapping region in citation_row, so change the
// two together.
ext::ButtonStyle citation_chip_style() {
  ext::ButtonStyle s;
  s.fill = shade(ui_style::CARD_FILL);
  s.hover_fill = shade(ui_style::HOVER_FILL);
  s.stroke = scaled(shade(ui_style::ACCENT), 0.45f);
  s.stroke_width = 1.0f;
  s.rounding = 5.0f;
  s.text = shade(ui_style::ACCENT);
  s.family = Family::Proportional;
  s.size = 11.5f;
  s.height = 26.0f;
  return s;
}

// The braces fill the fields by position, so the order of the numbers matters. The narrow pane
// asks for the full width, the wide one keeps the button beside the note.
ai_view::FilledButton send_button_style(bool full_width) {
  ai_view::FilledButton s{shade(ui_style::SELECTED_TAB), 13.5f, 148.0f, 36.0f, 7.0f};
  s.full_width = full_width;
  return s;
}

constexpr const char kBusyText[] = "正在联合检索 26 家法人底座、存量台账与归档库...";

// [SECTION] Consent and templates

void consent_card(const app::QorvTaxPlannerApp& app, app::AgentPageRequests& requests) {
  // Reads the consent from `app` but never writes it: a change leaves through `requests` and is
  // carried out at the end of the page.
  begin_soft_card();
  ext::begin_region(ext::Flow::Wrap, 0.0f, 28.0f);
  // One width for both texts, so the box after it stays under the pointer.
  ui_style::badge(app.ai_send_consent ? ui_style::StatusKind::Completed : ui_style::StatusKind::Simulated,
                  {ui_style::StatusKind::Completed, ui_style::StatusKind::Simulated});
  // The label wraps in what is left of the line after the badge.
  bool consent = app.ai_send_consent;
  // The box edits the local copy. In a frame where it reports no change, requests.consent stays
  // untouched, so the stored consent is not written again.
  if (ext::checkbox_wrapped(
          "允许将脱敏聚合摘要发送至已启用的大模型端点生成深度自然语言研判（未勾选时 100% 运行本地零外发确定性引擎）",
          consent, ext::available_width())) {
    requests.consent = consent;
  }
  ext::end_region();
  end_soft_card();
}

// While a question is running the buttons are still drawn but disabled, so the card keeps its
// place and a second template cannot be sent.
void template_card(bool busy, app::AgentPageRequests& requests) {
  begin_soft_card();
  ai_view::bold_wrapped("快捷问数模板（点击即问）", shade(ui_style::TEXT_MAIN), 13.5f);
  ext::space(6.0f);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  ext::push_disabled(busy);
  for (std::size_t i = 0; i < app::kAgentQuickTemplates.size(); ++i) {
    const app::AgentTemplate& t = app::kAgentQuickTemplates[i];
    ImGui::PushID(static_cast<int>(i));
    // The request carries the template's question, not its title, and the text in the input box is
    // left alone.
    if (ext::button(std::string("✦ ") + t.title, template_button_style())) requests.template_question = t.question;
    ImGui::PopID();
  }
  ext::pop_disabled();
  ext::end_region();
  end_soft_card();
}

// [SECTION] Conversation list

void conversation_row(const app::AgentChatSession& session, bool selected, app::AgentPageRequests& requests) {
  // Both variants have the same border width, rounding and margins and differ in colour alone, so
  // selecting a row does not move its text.
  const ext::FrameStyle frame =
      selected ? shape(scaled(shade(ui_style::SELECTED_TAB), 0.18f), shade(ui_style::ACCENT), 1.0f, 6.0f, 8.0f, 6.0f)
               : shape(shade(ui_style::INSET_FILL), shade(ui_style::FRAME_STROKE), 1.0f, 6.0f, 8.0f, 6.0f);
  ext::begin_frame(frame);
  ui_style::row_left_right(
      [&] {
        ext::begin_region(ext::Flow::Column, ext::available_width());
        // The selectable draws the title itself, so the bold helper supplies just the text, colour
        // and size to use.
        const ui_style::BoldText title = ui_style::bold_text(session.title, shade(ui_style::TEXT_MAIN), 12.0f);
        if (ext::selectable_wrapped(title.text, selected, title.colour, Family::Bold, title.size)) {
          requests.select = session.id;
        }
        ext::end_region();
      },
      [&] {
        // Removal is noted and not done here: `session` refers into the list being drawn and is
        // read again for the line below, so erasing it now would leave that reference dangling.
        if (ext::small_button("✕")) requests.remove = session.id;
      });
  plain_wrapped(app::agent_session_line(session), shade(ui_style::TEXT_SECONDARY), 12.0f);
  // The frame's rectangle is known once it is closed, which is why the row is recorded after it.
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, "agent_session_row", r.Min, r.Max, true, selected);
}

void conversation_list(const app::QorvTaxPlannerApp& app, app::AgentPageRequests& requests) {
  ui_style::row_left_right([&] { bold("问数会话列表", shade(ui_style::TEXT_MAIN), 15.0f); },
                           [&] {
                             if (ext::small_button("＋ 新对话")) requests.new_session = true;
                           });
  ext::space(8.0f);
  // The heading and its button for a new conversation are already drawn, so they stay available
  // when the list is empty.
  if (app.agent_sessions.empty()) {
    plain_wrapped("暂无历史会话，直接提问将自动创建并持久化至本地 SQLite。", shade(ui_style::TEXT_SECONDARY), 12.0f);
    return;
  }
  ext::begin_scroll_area("agent_sessions", 460.0f, false);
  const auto& sessions = app.agent_sessions;
  // The first callback gives a row's key and the second draws it. The key is built from the id,
  // the message count and the lengths of the texts, so a longer title or another message yields a
  // new key.
  ext::clipped_rows(
      "rows", sessions.size(),
      [&](std::size_t i) {
        const app::AgentChatSession& s = sessions[i];
        return ext::row_key(s.id, s.title.size(), s.message_count, s.updated_at.size());
      },
      [&](std::size_t i) {
        conversation_row(sessions[i], app.current_agent_session_id == sessions[i].id, requests);
        // The gap is drawn inside the row's callback, so it belongs to the row and not to the list
        // around it.
        ext::space(6.0f);
      });
  ext::end_scroll_area(false);
}

// [SECTION] Messages

void evidence_card(const app::AgentChatMessage& message) {
  // The message must have a data_card, since it is dereferenced below without a test;
  // message_bubble asks shows_evidence_card first.
  ext::space(8.0f);
  // The message id goes into the key, so opening one card leaves the others closed: message 42
  // uses "agent_card_42".
  const std::string key = "agent_card_" + std::to_string(message.id);
  if (!ext::collapsing_section(key, "展开本地确定性数据核验底稿（零幻觉精确口径）", shade(ui_style::IN_PROGRESS),
                               role::small)) {
    return;
  }
  ext::begin_frame(shape(shade(ui_style::CARD_FILL), shade(ui_style::FRAME_STROKE), 1.0f, 6.0f, 10.0f, 10.0f));
  plain_wrapped(*message.data_card, shade(ui_style::TEXT_SECONDARY), 12.0f);
  ext::end_frame();
}

// Called for messages with at least one citation; without any, the caption would stand there
// alone.
void citation_row(const app::AgentChatMessage& message, app::AgentPageRequests& requests) {
  ext::space(8.0f);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 26.0f);
  ext::text("一键溯源跳转:", shade(ui_style::TEXT_MUTED), role::caption);
  for (std::size_t i = 0; i < message.citations.size(); ++i) {
    // Two citations of one message may have the same label; the index keeps their button IDs
    // apart.
    ImGui::PushID(static_cast<int>(i));
    // The jump is requested, not made, so the rest of the message list is still drawn on this
    // page.
    if (ext::button("→ " + message.citations[i].label, citation_chip_style())) requests.citation = message.citations[i];
    ImGui::PopID();
  }
  ext::end_region();
}

// Heading line, text, evidence and citations in one frame, in that order. Who wrote the message
// decides the colours, the heading and the name under which the bubble is recorded; the optional
// parts depend on what the message holds, not on its author.
void message_bubble(const app::AgentChatMessage& message, app::AgentPageRequests& requests) {
  const bool user = app::is_user_message(message);
  const ext::FrameStyle frame =
      user ? shape(scaled(shade(ui_style::SELECTED_TAB), 0.14f), scaled(shade(ui_style::ACCENT), 0.55f), 1.0f, 8.0f,
                   14.0f, 10.0f)
           : shape(shade(ui_style::INSET_FILL), shade(ui_style::FRAME_STROKE), 1.0f, 8.0f, 14.0f, 10.0f);
  ext::begin_frame(frame);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 20.0f);
  if (user) {
    bold("提问 · 业务人员", shade(ui_style::ACCENT), 12.0f);
  } else {
    bold("✦ 回答 · 全域财税智能体", shade(ui_style::SUCCESS), 12.0f);
  }
  // A message without a source model shows no engine caption, and the time follows the heading
  // directly.
  if (message.source_model) {
    ext::text(app::agent_engine_text(*message.source_model), shade(ui_style::TEXT_MUTED), role::caption);
  }
  ext::text(message.created_at, shade(ui_style::TEXT_MUTED), role::fine);
  ext::end_region();
  ext::space(6.0f);
  plain_wrapped(message.content, shade(ui_style::TEXT_MAIN), 13.5f);
  if (app::shows_evidence_card(message)) evidence_card(message);
  if (!message.citations.empty()) citation_row(message, requests);
  const ext::Rect r = ext::end_frame();
  ext::record(ext::WidgetKind::Card, user ? "user_message" : "assistant_message", r.Min, r.Max);
}

// What a bubble's height depends on. A stored message never changes, so
// its ids and the lengths of its texts tell it from another; the open state
// of its card changes by a click, in sight, where the bubble is measured.
std::uint64_t message_key(const app::AgentChatMessage& m) {
  // Adding 1 keeps a missing text apart from an empty one: no data card counts as 0, an empty card
  // as 1 and a card of 5 bytes as 6. Something new that changes a bubble's height has to be added
  // here as well.
  return ext::row_key(m.id, m.session_id, m.role.size(), m.content.size(), m.created_at.size(),
                      m.data_card ? m.data_card->size() + 1 : 0, m.source_model ? m.source_model->size() + 1 : 0,
                      m.citations.size());
}

// The waiting line comes after the clipped rows and is not one of them, so it needs no key and
// does not change the row count.
void draw_agent_messages(const app::QorvTaxPlannerApp& app, bool busy, app::AgentPageRequests& requests) {
  const auto& messages = app.agent_messages;
  ext::clipped_rows(
      "messages", messages.size(), [&](std::size_t i) { return message_key(messages[i]); },
      [&](std::size_t i) {
        message_bubble(messages[i], requests);
        ext::space(10.0f);
      });
  if (busy) {
    ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
    ext::spinner(16.0f, shade(ui_style::IN_PROGRESS));
    ext::text(kBusyText, shade(ui_style::TEXT_SECONDARY), role::small);
    ext::end_region();
  }
}

// The message list, or the empty state without messages.
void messages_or_empty(const app::QorvTaxPlannerApp& app, bool busy, app::AgentPageRequests& requests) {
  if (app.agent_messages.empty()) {
    ui_style::empty_state("全域财税智能问数已就绪",
                          "支持直接提问法人编码（如 A06、A11、B07）、年份（2025/2026）、业务类别、存量项目或归档方案，"
                          "并支持「那它的留抵呢？」等多轮指代追问。");
    return;
  }
  // This flag is repeated in the matching end call; the session list passes false to both of its
  // calls.
  ext::begin_scroll_area("agent_messages", 430.0f, true);
  draw_agent_messages(app, busy, requests);
  ext::end_scroll_area(true);
}

// [SECTION] Chat panes

void send_button(bool busy, bool full_width, app::AgentPageRequests& requests) {
  // Disabled while a question is running, so a second one cannot be sent from here. The click sets
  // a flag and nothing more; the question itself stays in app.agent_question.
  ext::push_disabled(busy);
  if (ai_view::filled_button("✦ 发送问数请求", send_button_style(full_width))) requests.send = true;
  ext::pop_disabled();
}

void wide_chat_pane(app::QorvTaxPlannerApp& app, bool busy, app::AgentPageRequests& requests) {
  v2_section("多轮智能问数与证据链溯源", "SQLite 持久化");
  messages_or_empty(app, busy, requests);
  ai_view::separator_line(12.0f, 8.0f);
  ext::MultilineStyle editor;
  editor.rows = 3;
  editor.hint = "输入财税问数问题，例如：A11 和 B07 当前各有多少留抵税额与剩余容量？2026 年存量项目税负如何？";
  // The editor writes straight into app.agent_question, unlike the clicks, which go through
  // `requests`; that is why the panes take `app` without const. The narrow pane uses the same id
  // and the same string, so a half-typed question survives a change of layout.
  ext::multiline_input("agent_question", app.agent_question, editor);
  ext::space(8.0f);
  ui_style::row_left_right(
      [&] {
        plain_wrapped("所有金额、税率、容量与留抵均由本地确定性引擎实时核算，杜绝大模型数字幻觉。",
                      shade(ui_style::TEXT_SECONDARY), 12.0f);
      },
      [&] { send_button(busy, false, requests); });
}

// The single column has no conversation list beside it, so switching, removing and starting
// conversations is offered in the wide layout.
void narrow_chat_pane(app::QorvTaxPlannerApp& app, bool busy, app::AgentPageRequests& requests) {
  v2_section("多轮智能问数与证据链溯源", "自适应单栏");
  messages_or_empty(app, busy, requests);
  ext::space(10.0f);
  ext::MultilineStyle editor;
  editor.rows = 3;
  editor.hint = "输入要查询的法人、存量项目、历史归档或当前沙盘问题...";
  ext::multiline_input("agent_question", app.agent_question, editor);
  ext::space(8.0f);
  send_button(busy, true, requests);
}

}  // namespace

// [SECTION] The page

void data_agent_v2(app::QorvTaxPlannerApp& app, float page_width) {
  ext::begin_region(ext::Flow::Column, page_width);
  // One set of requests for the whole page: the cards and panes fill it while drawing, and the
  // last line carries it out.
  app::AgentPageRequests requests;
  consent_card(app, requests);
  ext::space(12.0f);
  // Read once, so the template buttons, the waiting line and the send button agree within a frame.
  const bool busy = app.jobs.is_running(app::JobKind::DataAgent);
  template_card(busy, requests);
  ext::space(14.0f);

  // The column widths come from the space really available here, while the choice between one and
  // two columns uses layout_width.
  const app::AgentPageLayout layout = app::agent_page_layout(ext::available_width());
  // Chosen where the page's scroll bar cannot flip it.
  if (app::agent_page_layout(ext::layout_width()).two_columns) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ext::begin_region(ext::Flow::Column, layout.list_width);
    begin_v2_card();
    conversation_list(app, requests);
    end_v2_card();
    const float left_bottom = ext::end_region().Max.y;
    // The cursor stands below the list after its region ends, so it is put back to the top, one
    // list width and a 14-point gap to the right. With the origin at x 20 and a list of 280, the
    // chat starts at 314.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + layout.list_width + 14.0f, origin.y));
    ext::begin_region(ext::Flow::Column, layout.chat_width);
    begin_v2_card();
    wide_chat_pane(app, busy, requests);
    end_v2_card();
    const float right_bottom = ext::end_region().Max.y;
    ImGui::SetCursorScreenPos(origin);
    // One item over both columns, as tall as the longer one, so that what follows starts below
    // both. With the origin at y 100 and bottoms at 600 and 720, it is 620 high.
    ImGui::Dummy(ImVec2(layout.list_width + 14.0f + layout.chat_width, std::max(left_bottom, right_bottom) - origin.y));
  } else {
    begin_v2_card();
    narrow_chat_pane(app, busy, requests);
    end_v2_card();
  }
  ext::end_region();
  // Has to stay last: selecting or removing a conversation affects the lists whose elements the
  // code above holds by reference while drawing.
  app::run_agent_page_requests(app, requests);
}

}  // namespace ui_v2
