// The results page drawn headless over a real database with the real
// engine: no plan, feasible and infeasible plans, every tab and its layouts
// at 839 and 840 points, warnings and none, odd and no scenarios, the
// strategy buttons and the collapsing sections; and, in the whole window,
// the page's scroll across a switch of package or tab.
#include "ui_v2/results_v2.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "main/gui/frame_draw.h"
#include "main/shell/plan_figures.h"
#include "support/page_drawing.h"
#include "ui_style/widgets_logic.h"

namespace app::testing {
namespace {

class ResultsTest : public PageTest {
 protected:
  static void page(QorvTaxPlannerApp& a, float w) { ui_v2::results_v2(a, w); }
  // The page over a changed copy of the plan (set into the state for the frame).
  Body with(const NewProjectPlanResponse& plan) {
    return [plan](QorvTaxPlannerApp& a, float w) {
      a.current_plan = plan;
      ui_v2::results_v2(a, w);
    };
  }
  const RecordedWidget* tab(const char* label) { return gui.find(WidgetKind::Button, label); }
};

TEST_F(ResultsTest, WithoutAPlanTheEmptyStateOpensTheFirstWizardStep) {
  QorvTaxPlannerApp& a = app();
  a.current_plan.reset();
  a.wizard_step = 2;
  settle(page, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "尚无可用方案测算结果"));
  EXPECT_EQ(gui.count(WidgetKind::Card), 0u);
  EXPECT_EQ(tab("分配明细表"), nullptr);
  ASSERT_TRUE(click(WidgetKind::Button, "前往新建方案向导 →", page, 1100.0f));
  EXPECT_EQ(a.page, NavPage::ProjectBuilder);
  EXPECT_EQ(a.wizard_step, 0u);
}

TEST_F(ResultsTest, HeadlineFiguresAndTabClicks) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.results_tab = 0;
  settle(page, 1100.0f);
  for (const char* caption : {"内部已分配", "待分配余额", "集团模拟税费", "模型净余量"}) {
    EXPECT_TRUE(shows(WidgetKind::Card, caption)) << caption;
  }
  EXPECT_TRUE(shows_label("全局可行"));
  // The page's third and fourth cards carry the simulated badge; the matrix
  // below adds two of its cards and its banner.
  EXPECT_EQ(count(WidgetKind::Badge, "模拟 · 非申报"), 5u);
  EXPECT_TRUE(tab("分配明细表")->selected);
  EXPECT_TRUE(shows_label("各专业子项目工作包拆分明细表"));

  struct Step {
    const char* label;
    std::size_t tab;
    const char* shown;
  } steps[] = {
      {"税务穿透分析", 1, "L1 / L2 集团税负穿透测算"},
      {"四策略横向对比", 2, "四种筹划策略横向对比"},
      {"合规风险与凭证", 3, "合规风险与约束校验"},
      {"分配明细表", 0, "各专业子项目工作包拆分明细表"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(click(WidgetKind::Button, s.label, page, 1100.0f));
    EXPECT_EQ(a.results_tab, s.tab);
    draw(page, 1100.0f);
    EXPECT_TRUE(shows_label(s.shown)) << s.label;
  }
  // Any other value shows the risks.
  a.results_tab = 7;
  settle(page, 1100.0f);
  EXPECT_TRUE(shows_label("合规风险与约束校验"));
}

TEST_F(ResultsTest, InfeasiblePlanInHeadlineAndRiskTabAtBothWidths) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = *app().current_plan;
  plan.is_feasible = false;
  app().results_tab = 3;
  struct Case {
    float width;
    const char* banner;
    bool gate;
  } cases[] = {
      {839.0f, "方案未满足全部主体容量约束。", false},
      {840.0f, "方案尚未满足全部主体容量或拆分比例约束，未达放行标准。", true},
  };
  for (const Case& c : cases) {
    settle(with(plan), c.width);
    EXPECT_TRUE(shows_label("存在约束超额")) << c.width;
    EXPECT_TRUE(shows(WidgetKind::Banner, c.banner)) << c.width;
    EXPECT_EQ(shows_label("税收证据核准与申报门禁"), c.gate) << c.width;
    EXPECT_EQ(shows_label("1. 简易计税资格证据"), c.gate) << c.width;
  }
}

TEST_F(ResultsTest, RiskTabWarningsValidationErrorAndNone) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = *app().current_plan;
  app().results_tab = 3;
  plan.compliance_warnings = {"第一条预警", "第二条预警"};
  plan.validation_error = "主包 A06 容量不足";
  settle(with(plan), 1100.0f);
  EXPECT_TRUE(shows_label("合规预警清单:"));
  const RecordedWidget* first = gui.find(WidgetKind::Label, "第一条预警");
  const RecordedWidget* second = gui.find(WidgetKind::Label, "第二条预警");
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->min.y, second->min.y);
  EXPECT_TRUE(shows(WidgetKind::Banner, "主包 A06 容量不足"));
  EXPECT_FALSE(shows(WidgetKind::Banner, "未触发预警规则，无显式合规阻断。"));

  plan.compliance_warnings.clear();
  plan.validation_error.reset();
  settle(with(plan), 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "未触发预警规则，无显式合规阻断。"));
  EXPECT_FALSE(shows_label("合规预警清单:"));
}

TEST_F(ResultsTest, TaxTabCompactBelow840AndTheClosedPenetrationSection) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.results_tab = 1;
  const std::string net = "主包应纳增值税: " + ui_style::fmt_wan(a.current_plan->main_net_vat_payable);
  struct Case {
    float width;
    bool wide;
  } cases[] = {{839.0f, false}, {840.0f, true}};
  for (const Case& c : cases) {
    settle(page, c.width);
    EXPECT_EQ(shows_label("主包销项税额 (模拟)"), c.wide) << c.width;
    EXPECT_EQ(shows_label("法定税务凭证逐项核对台账"), c.wide) << c.width;
    EXPECT_EQ(shows_label(net), !c.wide) << c.width;
    EXPECT_EQ(shows_label("法定税务凭证核对台账"), !c.wide) << c.width;
    EXPECT_TRUE(shows(WidgetKind::Badge, a.current_plan->tax_ledger.tax_method_status)) << c.width;
  }
  // The ledger lines' labels without their amounts.
  for (const planner::TaxLedgerLine& line : a.current_plan->tax_ledger.lines) EXPECT_TRUE(shows_label(line.label));

  const char* section = "打开完整原版 L1/L2 穿透底稿表格（高级视图）";
  EXPECT_FALSE(gui.find(WidgetKind::Button, section)->selected);
  EXPECT_FALSE(shows_label("2026 税务资格与证据勾稽（监管依据 / 模拟值分栏）"));
  ASSERT_TRUE(click(WidgetKind::Button, section, page, 840.0f));
  settle(page, 840.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Button, section)->selected);
  EXPECT_TRUE(shows_label("2026 税务资格与证据勾稽（监管依据 / 模拟值分栏）"));
}

TEST_F(ResultsTest, StrategyButtonMovesTheCurrentCardAndRecalculates) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.results_tab = 2;
  const std::vector<planner::ScenarioComparisonRow> rows = a.current_plan->alternative_scenarios;
  ASSERT_EQ(rows.size(), 4u);
  settle(page, 1100.0f);
  EXPECT_EQ(count(WidgetKind::Button, "✓ 当前生效中"), 1u);
  EXPECT_EQ(count(WidgetKind::Button, "应用此策略并重算"), 3u);
  EXPECT_EQ(count(WidgetKind::Badge, "已完成"), 1u);
  // The current card is the one of the sandbox's objective.
  std::size_t current = 0;
  while (rows[current].objective != a.objective) ++current;
  const RecordedWidget* current_label = gui.find(WidgetKind::Label, rows[current].objective_label);
  const RecordedWidget* current_button = gui.find(WidgetKind::Button, "✓ 当前生效中");
  ASSERT_TRUE(current_label && current_button);
  EXPECT_NEAR(current_label->min.x, current_button->min.x, 1.0f);

  // The second card is not the current one: its button is the first "apply".
  const std::size_t target = current == 1 ? 0 : 1;
  const std::uint64_t epoch = a.jobs.epoch();
  ASSERT_TRUE(click_nth(WidgetKind::Button, "应用此策略并重算", 0, page, 1100.0f));
  const PlanningObjective clicked = a.objective;
  EXPECT_NE(clicked, rows[current].objective);
  EXPECT_EQ(a.current_plan->objective, clicked);
  EXPECT_GT(a.jobs.epoch(), epoch);
  settle(page, 1100.0f);
  std::size_t now = 0;
  while (rows[now].objective != clicked) ++now;
  EXPECT_EQ(now, target);
  const RecordedWidget* moved = gui.find(WidgetKind::Button, "✓ 当前生效中");
  const RecordedWidget* label = gui.find(WidgetKind::Label, rows[now].objective_label);
  ASSERT_TRUE(moved && label);
  EXPECT_NEAR(label->min.x, moved->min.x, 1.0f);
  EXPECT_GT(moved->min.y, label->min.y);

  // The current card's own button recalculates with the same objective.
  const std::uint64_t before = a.jobs.epoch();
  ASSERT_TRUE(click(WidgetKind::Button, "✓ 当前生效中", page, 1100.0f));
  EXPECT_EQ(a.objective, clicked);
  EXPECT_EQ(a.jobs.epoch(), before + 1);
}

// The button took the width of its text, which changes with the click: the
// current card's button was narrower, and a second click at the same point
// could miss it.
TEST_F(ResultsTest, TheStrategyButtonKeepsItsWidthWhenItsCardBecomesCurrent) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.results_tab = 2;
  settle(page, 1100.0f);
  const RecordedWidget* apply = nth_widget(WidgetKind::Button, "应用此策略并重算", 0);
  ASSERT_NE(apply, nullptr);
  const RecordedWidget before = *apply;
  const ImVec2 point((before.min.x + before.max.x) * 0.5f, (before.min.y + before.max.y) * 0.5f);
  press_at(point, page, 1100.0f);
  settle(page, 1100.0f);
  const RecordedWidget* current = nullptr;
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == WidgetKind::Button && w.text == "✓ 当前生效中") current = &w;
  }
  ASSERT_NE(current, nullptr);
  EXPECT_FLOAT_EQ(current->min.x, before.min.x);
  EXPECT_FLOAT_EQ(current->max.x - current->min.x, before.max.x - before.min.x);
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == WidgetKind::Button && w.text == "应用此策略并重算") {
      EXPECT_FLOAT_EQ(w.max.x - w.min.x, before.max.x - before.min.x);
    }
  }
}

TEST_F(ResultsTest, OddAndNoScenarios) {
  use_feasible_plan(app());
  NewProjectPlanResponse plan = *app().current_plan;
  app().results_tab = 2;
  plan.alternative_scenarios.resize(3);
  settle(with(plan), 1100.0f);
  const RecordedWidget* first = gui.find(WidgetKind::Label, plan.alternative_scenarios[0].objective_label);
  const RecordedWidget* second = gui.find(WidgetKind::Label, plan.alternative_scenarios[1].objective_label);
  const RecordedWidget* third = gui.find(WidgetKind::Label, plan.alternative_scenarios[2].objective_label);
  ASSERT_TRUE(first && second && third);
  EXPECT_NEAR(first->min.y, second->min.y, 1.0f);
  EXPECT_GT(second->min.x, first->min.x);
  // The last row holds one card, in the left column.
  EXPECT_NEAR(third->min.x, first->min.x, 1.0f);
  EXPECT_GT(third->min.y, first->min.y + 220.0f);

  plan.alternative_scenarios.clear();
  settle(with(plan), 1100.0f);
  EXPECT_TRUE(shows_label("基于同一套确定性数学规划模型，对不同目标权重进行全域求解对比。"));
  EXPECT_EQ(count(WidgetKind::Button, "应用此策略并重算"), 0u);
  EXPECT_EQ(count(WidgetKind::Button, "✓ 当前生效中"), 0u);
}

TEST_F(ResultsTest, StrategyTabEmbedsTheHubBehindItsClosedSection) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.results_tab = 2;
  settle(page, 1100.0f);
  const char* section = "查看完整敏感性分析与影子价格算子明细（高级视图）";
  ASSERT_NE(gui.find(WidgetKind::Button, section), nullptr);
  EXPECT_FALSE(gui.find(WidgetKind::Button, section)->selected);
  const std::size_t closed = gui.widgets.size();
  ASSERT_TRUE(click(WidgetKind::Button, section, page, 1100.0f));
  settle(page, 1100.0f);
  EXPECT_TRUE(gui.find(WidgetKind::Button, section)->selected);
  EXPECT_GT(gui.widgets.size(), closed);
}

// The advanced views' headers took the toolkit's tree-node frame, whose
// hover and open fill ran some pixels past the card's right border.
TEST_F(ResultsTest, AdvancedViewHeadersStayInsideTheirCards) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  struct Case {
    std::size_t tab;
    const char* section;
  } cases[] = {{1, "打开完整原版 L1/L2 穿透底稿表格（高级视图）"},
               {2, "查看完整敏感性分析与影子价格算子明细（高级视图）"}};
  // Every vertex of the last frame on the header's rows lies within the card
  // that holds the header (a fill has its vertices at its corners).
  const auto inside_its_card = [&](const char* section, const char* state) {
    const RecordedWidget* header = gui.find(WidgetKind::Button, section);
    ASSERT_NE(header, nullptr) << section;
    const RecordedWidget* card = nullptr;
    for (const RecordedWidget& w : gui.widgets) {
      if (w.kind != WidgetKind::Card || w.min.y > header->min.y || w.max.y < header->max.y) continue;
      if (!card || w.max.y - w.min.y < card->max.y - card->min.y) card = &w;
    }
    ASSERT_NE(card, nullptr) << section;
    EXPECT_LE(header->max.x, card->max.x) << section << " " << state;
    const ImDrawData* data = ImGui::GetDrawData();
    int outside = 0;
    for (int n = 0; n < data->CmdListsCount; ++n) {
      for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
        if (v.pos.y < header->min.y - 0.5f || v.pos.y > header->max.y + 0.5f) continue;
        outside += v.pos.x > card->max.x + 1.5f || v.pos.x < card->min.x - 1.5f;
      }
    }
    EXPECT_EQ(outside, 0) << section << " " << state;
  };
  for (const Case& c : cases) {
    a.results_tab = c.tab;
    for (float width : {1100.0f, 720.0f}) {
      settle(page, width);
      inside_its_card(c.section, "closed");
      const RecordedWidget* header = gui.find(WidgetKind::Button, c.section);
      ASSERT_NE(header, nullptr);
      ImGui::GetIO().MousePos = ImVec2(header->max.x - 20.0f, (header->min.y + header->max.y) * 0.5f);
      draw(page, width);
      draw(page, width);
      inside_its_card(c.section, "hovered");
      ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
      ASSERT_TRUE(click(WidgetKind::Button, c.section, page, width));
      settle(page, width);
      ASSERT_TRUE(gui.find(WidgetKind::Button, c.section)->selected);
      inside_its_card(c.section, "open");
      ASSERT_TRUE(click(WidgetKind::Button, c.section, page, width));
      settle(page, width);
    }
  }
}

// Every tab settles (no endless relayout) in both palettes at both sizes.
TEST_F(ResultsTest, EveryTabSettlesInBothPalettesAtBothSizes) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  for (const bool light : {false, true}) {
    ui_style::ACTIVE_LIGHT = light;
    for (const float width : {720.0f, 1100.0f}) {
      for (std::size_t t = 0; t < 4; ++t) {
        a.results_tab = t;
        settle(page, width);
        EXPECT_TRUE(tab(ui_v2::kResultsTabs[t])->selected) << light << " " << width << " " << t;
      }
    }
  }
}

// The whole window at 1360 × 840 on the results page over the feasible
// plan, with the page's scroll area and its content height in every frame.
class ResultsWindow {
 public:
  explicit ResultsWindow(std::size_t tab) : app_(fixture_.signed_in()) {
    use_feasible_plan(app_);
    app_.page = NavPage::Results;
    app_.results_tab = tab;
    for (int i = 0; i < 8; ++i) frame();
  }

  QorvTaxPlannerApp& app() { return app_; }

  void frame() {
    gui_.frame([&] { draw(); });
  }
  bool click(std::string_view button) {
    return gui_.click(WidgetKind::Button, button, [&] { draw(); });
  }
  // `notches` turns of the wheel down over the page, a frame each.
  void wheel(int notches) {
    ImGuiIO& io = ImGui::GetIO();
    const ImRect r = page()->InnerRect;
    io.MousePos = ImVec2((r.Min.x + r.Max.x) * 0.5f, (r.Min.y + r.Max.y) * 0.5f);
    for (int i = 0; i < notches; ++i) {
      io.MouseWheel = -1.0f;
      frame();
      io.MouseWheel = 0.0f;
      frame();
    }
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }

  // The page's scroll area (not the areas inside it, whose names extend its own).
  ImGuiWindow* page() const {
    ImGuiWindow* found = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      const std::string_view name(w->Name);
      if (name.find("page_scroll_Results") != std::string_view::npos &&
          (!found || name.size() < std::string_view(found->Name).size())) {
        found = w;
      }
    }
    return found;
  }
  float scroll() const { return page()->Scroll.y; }
  // The content height and the scroll of every frame since the last clear.
  struct Drawn {
    std::size_t tab, package;
    float content, scroll;
    bool table_bar;  // a vertical bar in a table's sideways area
  };
  std::vector<Drawn> drawn;

 private:
  void draw() {
    draw_app_frame(app_, context_, {});
    if (const ImGuiWindow* w = page()) {
      bool table_bar = false;
      for (const ImGuiWindow* c : ImGui::GetCurrentContext()->Windows) {
        table_bar |=
            c->Active && c->ScrollbarY && std::string_view(c->Name).find("##scroll_table") != std::string_view::npos;
      }
      drawn.push_back({app_.results_tab, app_.selected_package_index, w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y,
                       w->Scroll.y, table_bar});
    }
  }

  PageFixture fixture_;
  GuiHarness gui_;
  GuiContext context_;
  QorvTaxPlannerApp& app_;
};

// A table shown for the first time took 1 point of the page for a frame, so
// the page, scrolled down, jumped to its top on the first switch to a package
// (and the next frame, left on screen, showed a vertical bar in the table).
TEST(ResultsPageScroll, StaysOnASwitchToAPackageNotShownBefore) {
  ResultsWindow w(0);
  ASSERT_NE(w.page(), nullptr);
  // One turn stays within the scroll range of every package's page.
  w.wheel(1);
  const float scrolled = w.scroll();
  ASSERT_GT(scrolled, 0.0f);
  const std::vector<planner::SubProjectPlanSummary>& summaries = w.app().current_plan->sub_project_summaries;
  ASSERT_GE(summaries.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) {
    const std::string button = app::figures::package_button_label(k, summaries[k]);
    w.drawn.clear();
    ASSERT_TRUE(w.click(button)) << button;
    for (int i = 0; i < 4; ++i) w.frame();
    ASSERT_EQ(w.app().selected_package_index, k);
    // From the frame of the switch on, the page has its settled height; the
    // scroll never moves.
    const float settled = w.drawn.back().content;
    for (const ResultsWindow::Drawn& d : w.drawn) {
      EXPECT_FLOAT_EQ(d.scroll, scrolled) << button;
      EXPECT_FALSE(d.table_bar) << button;
      if (d.package == k) {
        EXPECT_NEAR(d.content, settled, 0.5f) << button;
      }
    }
  }
}

// Every tab shown for the first time over a page scrolled down: from the
// frame after the switch on, the scroll stays where the new tab's height
// lets it (a shorter tab pulls it up to its own end, nothing further).
TEST(ResultsPageScroll, AFirstSwitchOfTabKeepsWhatTheNewTabAllows) {
  for (std::size_t from = 0; from < 4; ++from) {
    for (std::size_t to = 0; to < 4; ++to) {
      if (from == to) continue;
      ResultsWindow w(from);
      w.wheel(1);
      const float scrolled = w.scroll();
      w.drawn.clear();
      ASSERT_TRUE(w.click(ui_v2::kResultsTabs[to])) << from << " → " << to;
      for (int i = 0; i < 4; ++i) w.frame();
      ASSERT_EQ(w.app().results_tab, to);
      const float allowed = std::min(scrolled, w.page()->ScrollMax.y);
      int frames_of_tab = 0;
      for (const ResultsWindow::Drawn& d : w.drawn) {
        if (d.tab != to) continue;
        // The switch's own frame was laid out under the scroll of the one
        // before, and so was the next: the page keeps its height while the
        // pointer is on it, as it was for the switch's click.
        if (frames_of_tab >= 2) {
          EXPECT_FLOAT_EQ(d.scroll, allowed) << from << " → " << to;
        }
        ++frames_of_tab;
      }
    }
  }
}

}  // namespace
}  // namespace app::testing
