// [SECTION] Texts of the quick choices
// [SECTION] Section A: drafting from one sentence
// [SECTION] Section C: planning review and one-click adjustments
// [SECTION] Section D: questions to the tax advisor
// [SECTION] The page
#include "ai_view/hub.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "ai_view/ai_widgets.h"
#include "ai_view/candidates.h"
#include "ai_view/endpoint_pool.h"
#include "main/shell/ai_actions.h"
#include "main/shell/ai_figures.h"
#include "ui_style/fields.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ext::Family;
using ui_style::shade;
using ui_style::StatusKind;

// [SECTION] Texts of the quick choices

namespace {

// The caption labels the button and the description is the text handed to drafting. Both point to
// string literals, so a pointer to a chosen entry stays valid after the loop that found it.
struct QuickExample {
  const char* caption;
  const char* description;
};

constexpr std::array<QuickExample, 3> kDraftExamples = {{
    {"1.2亿装配式钢构 (高留抵消化)",
     "天府新区智造基地装配式钢构厂房总承包项目，总投资1.2亿元，钢材采购占比高，希望最大化消化集团内部存量留抵税额"},
    {"7500万跨省市政管廊 (异地2%预缴+集中往来)",
     "重庆双城经济圈跨省市政道路及地下综合管廊工程，合同总额7500万元，异地施工需优先控制集中往来风险"},
    {"1.5亿大体量商业房建 (集团利润最大化)",
     "成都高新金融城超高层商业综合体总包工程，合同额1.5亿元，追求集团L2合并穿透利润最大化"},
}};

// Each string is both the button's label and the question sent, so rewording a button also changes
// what is asked.
constexpr std::array<const char*, 3> kPresetQuestions = {"如何最大化消化存量留抵？", "13%干租与9%湿租哪个划算？",
                                                         "异地施工2%预缴注意事项"};

// The section cards of the hub: the analysis card frame (16 × 14, radius 10).
class SectionCard {
 public:
  // The constructor opens the card and the destructor closes it, so the early returns in
  // section_review and section_questions still leave begin and end paired. Copying is deleted
  // because a copy would close the same card a second time.
  SectionCard() { ui_style::begin_analysis_card(); }
  ~SectionCard() { ui_style::end_analysis_card(); }
  SectionCard(const SectionCard&) = delete;
  SectionCard& operator=(const SectionCard&) = delete;
};

// [SECTION] Section A: drafting from one sentence

void section_drafting(app::QorvTaxPlannerApp& app) {
  SectionCard card;
  // The click is only noted inside the row's callback and acted on once row_left_right has
  // returned, so the app state does not change halfway through the row.
  bool draft = false;
  ui_style::row_left_right(
      [&] { ui_style::draw_section_title("A. 组合枚举策略 自然语言一键智能立项与全域寻优", shade(ui_style::ACCENT)); },
      [&] {
        draft =
            filled_button("✦ AI 一键拆解并应用最优方案", FilledButton{shade(ui_style::ACCENT), 13.5f, 195.0f, 32.0f});
      });
  if (draft) app.trigger_ai_nl_project_draft();
  plain_wrapped(
      "用一句话描述新接工程规模、业态（房建/钢构/跨省市政）及筹划偏好，系统自动拆解工作包并从 10 家独立 A "
      "类公司中锁定帕累托最优主包。",
      shade(ui_style::TEXT_SECONDARY), 12.5f);
  ext::space(8.0f);
  ext::MultilineStyle editor;
  editor.rows = 2;
  editor.hint =
      "例如：新接天府新区一宗 1.2 "
      "亿元重型装配式钢构厂房总包项目，钢材采购占比高，希望最大化消化集团内部存量留抵税额并收敛集中往来风险...";
  if (ext::multiline_input("nl_project_text", app.nl_project_text, editor)) app::nl_project_text_edited(app);
  ext::space(4.0f);
  // A click is kept as a pointer into the constant table and applied after end_region, so the wrap
  // region is closed before drafting starts.
  const QuickExample* chosen = nullptr;
  ext::begin_region(ext::Flow::Wrap, 0.0f, 28.0f);
  bold("快捷指令示例：", shade(ui_style::TEXT_MUTED), 12.0f);
  for (const QuickExample& example : kDraftExamples) {
    if (ext::small_button(example.caption)) chosen = &example;
  }
  ext::end_region();
  if (chosen) app::draft_from_example(app, chosen->description);
}

// [SECTION] Section C: planning review and one-click adjustments

void adjustment_cards(app::QorvTaxPlannerApp& app, const app::AiPlanningReviewResult& review) {
  const ui_style::Color green = shade(ui_style::SUCCESS);
  ext::space(16.0f);
  bold_wrapped("可执行参数调优指令（点击即可一键修改沙盘并重算）：", green, 13.5f);
  ext::space(4.0f);
  // Holds the index of the clicked card until the loop is over. Index 0 is a valid choice, hence
  // an optional and not a plain number.
  std::optional<std::size_t> marked;
  for (std::size_t i = 0; i < review.actionable_adjustments.size(); ++i) {
    const ai::AiActionableAdjustment& adjustment = review.actionable_adjustments[i];
    // All the buttons in this loop carry the same label, so the index on the ID stack keeps their
    // ImGui identities apart. The matching PopID must be reached in every pass.
    ImGui::PushID(static_cast<int>(i));
    begin_inner_card(green, 0.45f);
    ui_style::row_left_right([&] { bold_wrapped(adjustment.title, green, 13.5f); },
                             [&] {
                               if (filled_button("一键调优", FilledButton{green, 12.0f, 82.0f, 26.0f})) marked = i;
                             });
    plain_wrapped(adjustment.detail, shade(ui_style::TEXT_SECONDARY), 12.5f);
    end_inner_card();
    ext::space(4.0f);
    ImGui::PopID();
  }
  // The reference passed on points into the caller's copy of the review, so it remains valid while
  // the app drops its own.
  if (marked) app::apply_review_adjustment(app, review.actionable_adjustments[*marked]);
}

void section_review(app::QorvTaxPlannerApp& app) {
  SectionCard card;
  bool rerun = false;
  ui_style::row_left_right(
      [&] { ui_style::draw_section_title("C. Velqua 双引擎筹划审查与一键调优", shade(ui_style::CLASS_D)); },
      [&] {
        rerun = filled_button("↻ 重新审查", FilledButton{shade(ui_style::CLASS_D), 12.0f, 105.0f, 30.0f});
      });
  // Runs before the review is tested and copied below, so the rest of the section shows whatever
  // state the trigger leaves behind.
  if (rerun) app.trigger_ai_review();
  ext::space(8.0f);
  // Without a review the card consists of the title row and its button, which is how a first
  // review can be started from here.
  if (!app.planning_review) return;
  // Drawn from a copy: an adjustment clears the review in this frame.
  const app::AiPlanningReviewResult review = *app.planning_review;
  ui_style::badge(StatusKind::Simulated);
  // One colour serves both the border and the headline: green for a review that counts as online,
  // the accent colour for any other.
  const ui_style::Color accent = app::review_is_online(review) ? shade(ui_style::SUCCESS) : shade(ui_style::ACCENT);
  begin_inner_card(accent, 0.5f);
  bold_wrapped(app::review_headline(review), accent, 13.5f);
  ext::space(4.0f);
  plain_wrapped(review.executive_summary, shade(ui_style::TEXT_MAIN), 13.5f);
  end_inner_card();
  // The check keeps the heading of the adjustment list from standing above nothing.
  if (!review.actionable_adjustments.empty()) adjustment_cards(app, review);
  ext::space(8.0f);
  bold_wrapped("多维财税与四流合一审查要点：", shade(ui_style::TEXT_MAIN), 13.5f);
  ext::space(4.0f);
  for (std::size_t i = 0; i < review.findings.size(); ++i) {
    const ai::AiFinding& finding = review.findings[i];
    const ui_style::Color colour = app::finding_colour(finding.severity);
    ImGui::PushID(static_cast<int>(i));
    begin_inner_card(colour, 0.45f);
    bold_wrapped(app::finding_title(finding), colour, 13.5f);
    ext::space(4.0f);
    plain_wrapped(finding.detail, shade(ui_style::TEXT_SECONDARY), 12.5f);
    end_inner_card();
    ext::space(4.0f);
    ImGui::PopID();
  }
}

// [SECTION] Section D: questions to the tax advisor

void section_questions(app::QorvTaxPlannerApp& app) {
  SectionCard card;
  ui_style::draw_section_title("D. 新项目税务筹划 AI 顾问交互问答", shade(ui_style::IN_PROGRESS));
  plain_wrapped("自动携带当前新项目 L1/L2 穿透底稿、帕累托最优候选及 26 家公司水位回答针对性问题",
                shade(ui_style::TEXT_SECONDARY), 12.0f);
  ext::space(8.0f);
  ext::MultilineStyle editor;
  editor.rows = 3;
  editor.hint = "输入您想咨询的税务筹划或子项目拆分问题...";
  if (ext::multiline_input("ai_question", app.ai_question, editor)) app::hub_question_edited(app);
  ext::space(8.0f);
  bool send = false;
  // Like the send flag, this only remembers a click until the wrap region is closed.
  const char* preset = nullptr;
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  send = filled_button("发送提问 ->", FilledButton{shade(ui_style::ACCENT), 13.5f, 105.0f, 30.0f});
  for (const char* question : kPresetQuestions) {
    if (ext::small_button(question)) preset = question;
  }
  ext::end_region();
  // At most one question starts per frame, and the send button wins over a preset.
  if (send) {
    app.trigger_ai_qa();
  } else if (preset) {
    app::ask_preset_question(app, preset);
  }
  // Read after the triggers above, so an answer they clear is already gone in this frame. The
  // return skips only the answer box; the card is closed by its destructor.
  if (app.ai_answer.empty()) {
    ui_style::empty_state("尚无问答回复", "输入需要核对的税务问题，点击发送；任务进度与失败原因显示于全局状态区。");
    return;
  }
  ext::space(8.0f);
  begin_inner_card(shade(ui_style::ACCENT), 0.5f);
  // The engine is optional even when there is an answer; without it the source line is left out
  // and the text moves up.
  if (app.ai_answer_engine) {
    bold_wrapped(app::answer_source_text(*app.ai_answer_engine), shade(ui_style::IN_PROGRESS), 12.0f);
    ext::space(4.0f);
  }
  plain_wrapped(app.ai_answer, shade(ui_style::TEXT_MAIN), 13.5f);
  end_inner_card();
}

// Section D closes its own card before the pool's card opens, so the two are stacked and not
// nested. Both layouts of lower_area use this pair as one block.
void questions_and_pool(app::QorvTaxPlannerApp& app) {
  section_questions(app);
  ext::space(16.0f);
  SectionCard card;
  draw_endpoint_pool(app);
}

// Section C, and D with E below it: side by side from 900 points.
void lower_area(app::QorvTaxPlannerApp& app) {
  const float width = ext::available_width();
  if (app::hub_column_count(width) == 1) {
    section_review(app);
    ext::space(16.0f);
    questions_and_pool(app);
    return;
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Rounding down keeps both columns on whole points and within the width. With a width of 901 and
  // a spacing of 8, 446.5 becomes 446, and 446 + 8 + 446 = 900.
  const float column = std::floor((width - spacing) * 0.5f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ext::begin_region(ext::Flow::Column, column);
  section_review(app);
  // The bottom edge of the left column has to be kept now, because the cursor is about to go back
  // up for the right one.
  const float left_bottom = ext::end_region().Max.y;
  // The right column starts at the same height as the left; in the example above its x is origin.x
  // + 454.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + column + spacing, origin.y));
  ext::begin_region(ext::Flow::Column, column);
  questions_and_pool(app);
  const float right_bottom = ext::end_region().Max.y;
  // One filler item from the shared origin, as high as the taller column, stands for the whole
  // area in the layout. Without it the next content would follow the right column alone and could
  // overlap a longer left one.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, std::max(left_bottom, right_bottom) - origin.y));
}

}  // namespace

// [SECTION] The page

void render_page_ai_advisor_hub(app::QorvTaxPlannerApp& app, float page_width) {
  // This region has no guard object, so each return below has to call end_region itself.
  ext::begin_region(ext::Flow::Column, page_width);
  // A running job only adds a banner; the page below stays usable.
  if (app.jobs.any_running()) {
    ui_style::banner(StatusKind::InProgress,
                     "AI 后台任务正在进行；可以从全局状态横幅取消，继续编辑会自动令旧结果失效。");
  }
  // The summary cards dereference the plan, so the page must stop here without one. The drafting
  // section is then not drawn either.
  if (!app.current_plan) {
    ui_style::empty_state("暂无 AI 协同分析底稿", "请先在「立项」生成有效方案；未授权外发时仍可查看确定性建议。");
    ext::end_region();
    return;
  }
  // This check must come before the report is dereferenced below.
  if (!app.optimization_report) {
    ui_style::empty_state("暂无组合枚举候选", "当前主体容量或项目输入未满足运筹条件，请返回立项检查。");
    ext::end_region();
    return;
  }
  // Section B applies candidates, which replaces the report: it reads
  // nothing of it after its apply, and nothing after it here does.
  const app::AlgorithmicOptimizationReport& report = *app.optimization_report;
  // A report without candidates is not a reason to stop: the warning is added and all sections are
  // still drawn, so they must cope with an empty list.
  if (report.candidates.empty()) {
    ui_style::banner(StatusKind::ToCheck, "当前无可行帕累托候选，请核对法人资格、容量和子项目分配比例。");
  }
  ui_style::draw_kpi_grid(app::hub_kpi_specs(*app.current_plan, report, app.planning_review));
  ext::space(16.0f);
  section_drafting(app);
  ext::space(16.0f);
  {
    // The braces end this card before the gap and lower_area; otherwise the cards of the lower
    // area would be drawn inside it.
    SectionCard card;
    draw_pareto_section(report, app);
  }
  ext::space(16.0f);
  lower_area(app);
  ext::end_region();
}

}  // namespace ai_view
