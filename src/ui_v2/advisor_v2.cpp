// [SECTION] Shared pieces
// [SECTION] Tab 0: planning review
// [SECTION] Tab 1: questions
// [SECTION] Tab 2: gateway and endpoints
// [SECTION] The page
#include "ui_v2/advisor_v2.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ai/endpoint.h"
#include "ai_view/ai_widgets.h"
#include "ai_view/hub.h"
#include "main/shell/ai_figures.h"
#include "main/shell/plan_view_actions.h"
#include "ui_style/areas.h"
#include "ui_style/fields.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using ai_view::bold;
using ai_view::plain_wrapped;
namespace role = ui_style::role;
using ui_style::shade;
using ui_style::StatusKind;

namespace {

// [SECTION] Shared pieces

// Help texts and notices: size 12 in the page's muted colour.
void muted(std::string_view text) { plain_wrapped(text, shade(ui_style::TEXT_SECONDARY), 12.0f); }

// Shades the fill on each call, so buttons built from it follow a change of theme in the next
// frame.
ai_view::FilledButton primary(float size, float min_w, float min_h, float rounding) {
  return ai_view::FilledButton{shade(ui_style::SELECTED_TAB), size, min_w, min_h, rounding};
}

// The whole hub in a section closed at first.
void hub_section(app::QorvTaxPlannerApp& app, const char* key, const char* title) {
  // The hub is rendered only while the section is open; a closed one costs just its header. `key`
  // identifies the section, and the review and endpoint tabs pass different ones.
  if (ext::collapsing_section(key, title, shade(ui_style::TEXT_MAIN), role::body)) {
    ai_view::render_page_ai_advisor_hub(app, ext::available_width());
  }
}

// Hides ui_style::banner inside this namespace, which is why status_block() calls that one by its
// full name.
void banner(app::QorvTaxPlannerApp& app) {
  begin_v2_inset();
  bool go = false;
  ui_style::row_left_right(
      [&] {
        plain_wrapped("需要跨 26 家法人、存量在建台账与历史归档做多轮穿透问答？已升级为左侧独立工作台「✦ 智能问数」。",
                      shade(ui_style::TEXT_SECONDARY), 12.5f);
      },
      [&] { go = ai_view::filled_button("✦ 前往全域智能问数工作台 →", primary(12.5f, 0.0f, 32.0f, 6.0f)); });
  end_v2_inset();
  // The click is only noted inside the row and acted on here, after the inset is closed, so the
  // page does not change halfway through drawing it.
  if (go) app::open_page(app, app::NavPage::DataAgent);
}

// [SECTION] Tab 0: planning review

void review_console(app::QorvTaxPlannerApp& app) {
  v2_section("AI 审查控制台", "方案智能诊断");
  muted("对当前拆分结构、税负穿透与留抵消化进行大模型多角度推演审查。");
  ext::space(10.0f);
  ai_view::FilledButton run = primary(13.5f, 0.0f, 38.0f, 7.0f);
  run.full_width = true;
  // The click is kept until the end of the function. Starting the review here could change
  // planning_review while the lines below are choosing what to show from it and holding a
  // reference into it.
  const bool clicked = ai_view::filled_button("发起当前方案 AI 审查", run);
  ext::space(10.0f);
  if (!app.planning_review) {
    muted("提示: 尚未运行审查。点击上方按钮后将调用已配置的模型端点。");
  } else {
    const app::AiPlanningReviewResult& review = *app.planning_review;
    begin_v2_inset();
    ai_view::bold_wrapped("审查执行摘要", shade(ui_style::TEXT_MAIN), 13.5f);
    ext::space(4.0f);
    plain_wrapped(review.executive_summary, shade(ui_style::TEXT_SECONDARY), 13.0f);
    end_v2_inset();
    ext::space(8.0f);
    ai_view::bold_wrapped("推荐理由与风险点:", shade(ui_style::TEXT_MAIN), 13.5f);
    ext::space(4.0f);
    // At most four reasons are shown: a list of 6 gives 4, a list of 2 gives 2. The index serves
    // as the ID scope, so equal texts do not share one.
    const std::size_t shown = std::min<std::size_t>(review.why_recommended.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) {
      ImGui::PushID(static_cast<int>(i));
      begin_v2_inset();
      plain_wrapped("• " + review.why_recommended[i], shade(ui_style::TEXT_MAIN), 12.5f);
      end_v2_inset();
      ext::space(4.0f);
      ImGui::PopID();
    }
    if (review.why_recommended.empty()) {
      begin_v2_inset();
      muted("• 未检出异常合规风险，主要税负与主体拆分比率均在预设健康区间内。");
      end_v2_inset();
    }
  }
  if (clicked) app.trigger_ai_review();
}

void reasoning_card(app::QorvTaxPlannerApp& app) {
  v2_section("深度推理链与依据", "思维过程");
  if (!app.planning_review) {
    muted("完成审查后，此处将呈现大模型给出的深度推理依据与税务政策引文。");
  } else {
    // The reasoning scrolls in an area of its own, so a long text does not push the hub section
    // below it out of reach.
    ext::begin_scroll_area("advisor_reasoning", 280.0f, false);
    begin_v2_inset();
    muted(app.planning_review->reasoning_text);
    end_v2_inset();
    ext::end_scroll_area(false);
  }
  ext::space(10.0f);
  hub_section(app, kReviewHubSection, "打开原版高级 AI 协同中心（包含提示词配置）");
}

void review_tab(app::QorvTaxPlannerApp& app) {
  // Uses the layout width, which does not depend on the page's scroll bar, so the bar cannot flip
  // the choice back and forth. The same breakpoint goes to v2_card_columns(). Below it the tab is
  // a single card with the title and the button; the summary and the reasoning are drawn only by
  // the pair.
  if (ext::layout_width() >= kCardPairWidth) {
    v2_card_columns("advisor_review", {[&] { review_console(app); }, [&] { reasoning_card(app); }}, kCardPairWidth);
    return;
  }
  begin_v2_card();
  v2_section("AI 审查控制台", "方案智能诊断");
  const bool clicked = ext::button("发起当前方案 AI 审查");
  end_v2_card();
  // Runs after the card is closed, as in review_console(), so both layouts start the review the
  // same way.
  if (clicked) app.trigger_ai_review();
}

// [SECTION] Tab 1: questions

void question_tab(app::QorvTaxPlannerApp& app) {
  begin_v2_card();
  v2_section("工程税务筹划智能问答", "实时答疑");
  muted("可咨询建筑工程一般计税 vs 简易计税选型、大宗建材进项抵扣、关联企业定价风控等业务问题。");
  ext::space(10.0f);
  ext::MultilineStyle editor;
  editor.rows = 3;
  // The editor works on app.ai_question itself, and trigger_ai_qa() gets no text passed: the
  // question lives in the app state, not in this function.
  ext::multiline_input("advisor_question", app.ai_question, editor);
  ext::space(8.0f);
  const bool ask = ai_view::filled_button("提交向 AI 提问", primary(13.0f, 140.0f, 34.0f, 6.0f));
  // Without an answer the whole inset is left out, so no empty frame stands under the button.
  if (!app.ai_answer.empty()) {
    ext::space(12.0f);
    begin_v2_inset();
    bold("AI 专家回复:", shade(ui_style::ACCENT), 13.5f);
    ext::space(4.0f);
    plain_wrapped(app.ai_answer, shade(ui_style::TEXT_MAIN), 13.0f);
    end_v2_inset();
  }
  ext::space(8.0f);
  muted("声明: AI 答复仅作为政策与实务参考，不可代替集团法务及正式财税申报审计签章。");
  end_v2_card();
  // Asked for only once the card is complete, so the answer drawn above is not replaced in the
  // middle of the frame.
  if (ask) app.trigger_ai_qa();
}

// [SECTION] Tab 2: gateway and endpoints

void status_block(const app::EndpointCheckFigures& figures, const app::QorvTaxPlannerApp& app) {
  // The cases exclude each other and are tried in this order: no endpoint enabled, a probe
  // running, never probed (nothing is drawn), and last the outcome of the latest probe. A running
  // probe therefore hides the previous outcome.
  const app::EndpointCheckTexts texts = app::endpoint_check_texts(figures);
  if (figures.enabled == 0) {
    ui_style::banner(StatusKind::ToCheck, "尚无已启用的模型端点，请在下方高级设置中启用。");
    return;
  }
  if (figures.probe_running) {
    ext::begin_region(ext::Flow::Row, 0.0f, 24.0f);
    ext::spinner(16.0f, shade(ui_style::IN_PROGRESS));
    ext::text(texts.probing, shade(ui_style::TEXT_MAIN), role::body);
    ext::end_region();
    return;
  }
  if (!figures.has_last_probe) return;
  // A single failed endpoint is enough for the warning level; Completed needs a count of 0.
  ui_style::banner(figures.failed != 0 ? StatusKind::ToCheck : StatusKind::Completed, texts.outcome);
  // Dereferenced without a test of its own, so has_last_probe must be true only when last_probe_at
  // is set.
  muted(app::last_probe_text(*app.last_probe_at));
}

void endpoint_row(const app::AiModelEndpoint& endpoint, const app::QorvTaxPlannerApp& app, bool probe_running) {
  // Results are found by endpoint id. In an entry, `first` tells whether the endpoint was
  // reachable and `second` is the detail text shown under the row. `entry` may be read only when
  // has_entry is true.
  const auto entry = app.probe_results.find(endpoint.id);
  const bool has_entry = entry != app.probe_results.end();
  begin_v2_inset();
  ext::begin_region(ext::Flow::RowRtl, 0.0f, 32.0f);
  // A running probe comes before any stored result, so the row does not show an old outcome next
  // to the spinner; the detail text below is held back for the same reason.
  if (probe_running) {
    ext::spinner(16.0f, shade(ui_style::IN_PROGRESS));
  } else if (has_entry) {
    const bool reachable = entry->second.first;
    // Right to left: the outcome text stands at the edge, the badge before it.
    bold(reachable ? "连接正常" : "连接失败", reachable ? shade(ui_style::SUCCESS) : shade(ui_style::ERROR), 13.5f);
    ui_style::badge(reachable ? StatusKind::Completed : StatusKind::Failure);
  } else {
    ext::text("待探测", shade(ui_style::TEXT_MUTED), role::small);
  }
  // Opened after the status has taken its place at the right edge, so name and model get the
  // remaining width, at least 40 points. The inner region has to be closed before the outer one.
  ext::begin_region(ext::Flow::Row, std::max(ext::available_width(), 40.0f), 32.0f);
  bold(endpoint.name, shade(ui_style::TEXT_MAIN), 14.0f);
  ext::text(app::endpoint_model_text(endpoint), shade(ui_style::TEXT_MUTED), role::small);
  ext::end_region();
  ext::end_region();
  // Stands after both regions are closed, which puts the detail text on a line under the row
  // instead of inside it.
  if (!probe_running && has_entry) {
    ext::space(3.0f);
    muted(entry->second.second);
  }
  end_v2_inset();
}

void endpoint_tab(app::QorvTaxPlannerApp& app) {
  // Taken once per frame and used by the button, the status block and the rows, so all of them
  // show the same probe state.
  const app::EndpointCheckFigures figures = app::endpoint_check_figures(app);
  const app::EndpointCheckTexts texts = app::endpoint_check_texts(figures);
  bool check = false;
  begin_v2_card();
  ext::begin_region(ext::Flow::RowRtl, 0.0f, 32.0f);
  // Covers just the check button; the pop follows at once so that the title and the rest of the
  // card are not greyed out with it.
  ext::push_disabled(!figures.can_check);
  check = ext::button(figures.has_last_probe ? "重新检查连通性" : "检查连接状态");
  ext::pop_disabled();
  ext::begin_region(ext::Flow::Row, std::max(ext::available_width(), 40.0f), 32.0f);
  v2_section("本地模型网关与云端端点池", texts.enabled_badge);
  ext::end_region();
  ext::end_region();
  ext::space(8.0f);
  muted("向已启用端点发送毫秒级健康探针，支持本机 Tarnel (3425) 与云端 DeepSeek 自动故障转移。");
  if (figures.disabled != 0) muted(texts.disabled_note);
  ext::space(10.0f);
  status_block(figures, app);
  ext::space(10.0f);
  // The rows cover the enabled endpoints only; disabled ones appear merely as the note above. With
  // none enabled the loop draws nothing and status_block() explains why.
  const std::vector<app::AiModelEndpoint> enabled = ai::enabled_ai_endpoints(app.ai_endpoints);
  for (std::size_t i = 0; i < enabled.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    endpoint_row(enabled[i], app, figures.probe_running);
    ext::space(6.0f);
    ImGui::PopID();
  }
  ext::space(12.0f);
  hub_section(app, kEndpointHubSection, "打开完整端点配置与 API Key 凭证管理（高级视图）");
  end_v2_card();
  // Started after the rows have been drawn, so probe_results is not touched while they read it.
  if (check) app.check_enabled_endpoints_v2();
}

}  // namespace

// [SECTION] The page

void advisor_v2(app::QorvTaxPlannerApp& app, float page_width) {
  ext::begin_region(ext::Flow::Column, page_width);
  banner(app);
  ext::space(12.0f);
  v2_tab_row(app.advisor_tab, {"AI 方案审查", "筹划智能问答", "模型网关与端点池"});
  ext::space(14.0f);
  // Read after the tab row has been drawn. Any index other than 0 and 1 shows the endpoint tab, so
  // an unexpected value such as 7 does not leave the page blank.
  switch (app.advisor_tab) {
    case 0: review_tab(app); break;
    case 1: question_tab(app); break;
    default: endpoint_tab(app); break;
  }
  ext::end_region();
}

}  // namespace ui_v2
