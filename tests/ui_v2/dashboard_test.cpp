// The dashboard drawn headless over a real database: the empty state, the
// figures and cards with and without a plan, the read-only protection, the
// gate by method, the layouts at 839 and 840 points, equal card heights
// and its navigation clicks.
#include "ui_v2/dashboard_v2.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "support/page_drawing.h"

namespace app::testing {
namespace {

class DashboardTest : public PageTest {
 protected:
  static void page(QorvTaxPlannerApp& a, float w) { ui_v2::dashboard_v2(a, w); }
};

TEST_F(DashboardTest, WithoutEntitiesOnlyTheEmptyState) {
  // Before sign-in the entity list is empty.
  QorvTaxPlannerApp& signed_out = fixture.h.app();
  ASSERT_TRUE(signed_out.entities.empty());
  gui.in_window(1100.0f, [&] { ui_v2::dashboard_v2(signed_out, 1000.0f); });
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "尚无可用法人数据"));
  EXPECT_EQ(gui.count(WidgetKind::Card), 0u);
  EXPECT_EQ(gui.count(WidgetKind::Button), 0u);
}

TEST_F(DashboardTest, FiguresAndCardsByPlanState) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  struct Case {
    const char* what;
    int plan;  // 0 none, 1 feasible, 2 infeasible
    const char* badge;
    bool coverage;
    const char* disclaimer;  // banner text, or null for the plain line
  } cases[] = {
      {"no plan", 0, "待测算", false, nullptr},
      {"feasible", 1, "可行方案", true, "运筹引擎硬性约束守恒通过，所有主体分配均在容量许可范围内。"},
      {"infeasible", 2, "待核对", true, "当前方案仍有专业工作包未完全满足承接容量或分配比例限制。"},
  };
  const NewProjectPlanResponse feasible = *a.current_plan;
  for (const Case& c : cases) {
    if (c.plan == 0) {
      a.current_plan.reset();
    } else {
      a.current_plan = feasible;
      a.current_plan->is_feasible = c.plan == 1;
    }
    settle(page, 1100.0f);
    EXPECT_TRUE(shows(WidgetKind::Badge, c.badge)) << c.what;
    EXPECT_EQ(shows_label("内部拆分覆盖率:"), c.coverage) << c.what;
    if (c.disclaimer) {
      EXPECT_TRUE(shows(WidgetKind::Banner, c.disclaimer)) << c.what;
    } else {
      EXPECT_TRUE(shows_label("暂无测算结果。点击上方按钮立项后可在此查验风险。")) << c.what;
    }
    EXPECT_EQ(shows_label("-"), c.plan == 0) << c.what;
  }
  // The figures over the seeded master data.
  EXPECT_TRUE(shows(WidgetKind::Card, "集团剩余承接容量"));
  EXPECT_TRUE(shows_label("法人 " + std::to_string(a.entities.size()) + " 家"));
  EXPECT_TRUE(shows_label(std::to_string(a.existing_projects.size())));
  EXPECT_TRUE(shows_label(a.main_contractor_code + " 公司"));
  EXPECT_TRUE(shows_label("75.0%"));
}

TEST_F(DashboardTest, GateCardByMethodAndProtection) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  a.tax_evidence = TaxEvidenceInput{};
  a.main_vat_rate = 0.03;
  settle(page, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "简易计税 3% 资格尚未通过人工签认，系统已锁死自动批准。"));
  EXPECT_TRUE(shows_label("当前核验依据: 待人工确认：缺合同签订日期"));
  EXPECT_FALSE(shows(WidgetKind::Banner, "独立数据副本验证异常，写入保护已激活。"));
  a.main_vat_rate = 0.09;
  a.db_fault_message = "数据库完整性检查未通过";
  settle(page, 1100.0f);
  EXPECT_TRUE(shows(WidgetKind::Banner, "计税方式与准入资格核验符合当前规则约束。"));
  EXPECT_TRUE(shows(WidgetKind::Banner, "独立数据副本验证异常，写入保护已激活。"));
}

TEST_F(DashboardTest, CardsSideBySideFrom840WithEqualHeights) {
  use_feasible_plan(app());
  struct Case {
    float width;
    bool side_by_side;
  } cases[] = {{839.0f, false}, {840.0f, true}, {1100.0f, true}};
  for (const Case& c : cases) {
    settle(page, c.width);
    const RecordedWidget* blueprint = gui.find(WidgetKind::Label, "当前筹划方案沙盘");
    const RecordedWidget* shortcuts = gui.find(WidgetKind::Label, "核心业务快捷导航");
    const RecordedWidget* gate = gui.find(WidgetKind::Label, "合规资质与计税门禁");
    const RecordedWidget* disclaimer = gui.find(WidgetKind::Label, "测算性质与审计声明");
    ASSERT_TRUE(blueprint && shortcuts && gate && disclaimer);
    EXPECT_EQ(std::abs(blueprint->min.y - shortcuts->min.y) < 1.0f, c.side_by_side) << c.width;
    EXPECT_EQ(std::abs(gate->min.y - disclaimer->min.y) < 1.0f, c.side_by_side) << c.width;
    if (!c.side_by_side) continue;
    // Equal cards, and the sandbox button at the bottom of its card.
    const RecordedWidget* left = nth_widget(WidgetKind::Card, "v2_card", 0);
    const RecordedWidget* right = nth_widget(WidgetKind::Card, "v2_card", 1);
    const RecordedWidget* go = gui.find(WidgetKind::Button, "进入四步向导：编辑方案与工作包 →");
    ASSERT_TRUE(left && right && go);
    EXPECT_NEAR(left->max.y, right->max.y, 1.0f) << c.width;
    EXPECT_NEAR(left->max.y - go->max.y, 16.0f, 1.0f) << c.width;
    EXPECT_NEAR(go->max.y - go->min.y, 36.0f, 0.5f);
    // Each card stays inside its half of the row.
    EXPECT_LE(left->max.x, right->min.x) << c.width;
  }
}

// Regression: the sandbox card once grew by the item spacing on every frame
// and never stopped asking for another one.
TEST_F(DashboardTest, SettledPageAsksForNoFurtherFrame) {
  use_feasible_plan(app());
  settle(page, 1100.0f);
  const float bottom = nth_widget(WidgetKind::Card, "v2_card", 0)->max.y;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(draw(page, 1100.0f));
  EXPECT_FLOAT_EQ(nth_widget(WidgetKind::Card, "v2_card", 0)->max.y, bottom);
}

// The pair's cards padded themselves to the stored height before the kit
// measured them, so the record only ever grew: a long project name later
// shortened, or a banner that went away, left blank space for good.
TEST_F(DashboardTest, CardPairsShrinkBackWhenTheirContentDoes) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  const std::string name = a.project_name;
  std::string long_name;
  for (int i = 0; i < 40; ++i) long_name += "超长项目名称的第" + std::to_string(i) + "段";
  struct Case {
    const char* what;
    std::size_t card;  // the first card of the pair among the four
    std::function<void(bool)> tall;
  } cases[] = {
      {"long project name", 0, [&](bool on) { a.project_name = on ? long_name : name; }},
      {"protection banner", 2,
       [&](bool on) { a.db_fault_message = on ? std::optional<std::string>("数据库完整性检查未通过") : std::nullopt; }},
  };
  const auto pair_height = [&](std::size_t card) {
    const RecordedWidget* left = nth_widget(WidgetKind::Card, "v2_card", card);
    const RecordedWidget* right = nth_widget(WidgetKind::Card, "v2_card", card + 1);
    EXPECT_TRUE(left && right);
    if (!left || !right) return 0.0f;
    EXPECT_NEAR(left->max.y - left->min.y, right->max.y - right->min.y, 1.0f);
    return left->max.y - left->min.y;
  };
  for (const Case& c : cases) {
    settle(page, 1100.0f);
    const float natural = pair_height(c.card);
    c.tall(true);
    settle(page, 1100.0f);
    ASSERT_GT(pair_height(c.card), natural + 10.0f) << c.what;
    c.tall(false);
    settle(page, 1100.0f);
    EXPECT_NEAR(pair_height(c.card), natural, 0.5f) << c.what;
  }
}

TEST_F(DashboardTest, NarrowSandboxCardStacksItsFourMetrics) {
  use_feasible_plan(app());
  struct Case {
    float width;  // the card's content is 36 points narrower
    bool pairs;
  } cases[] = {{395.0f, false}, {396.0f, true}};
  for (const Case& c : cases) {
    settle(page, c.width);
    const RecordedWidget* first = gui.find(WidgetKind::Label, "工程项目名称");
    const RecordedWidget* second = gui.find(WidgetKind::Label, "主包签约法人");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::abs(first->min.y - second->min.y) < 1.0f, c.pairs) << c.width;
  }
}

TEST_F(DashboardTest, NavigationClicks) {
  QorvTaxPlannerApp& a = app();
  use_feasible_plan(a);
  struct Case {
    std::size_t shortcut;  // position of "前往 →", or 4 for the sandbox button
    NavPage page;
    std::size_t step;
  } cases[] = {
      {4, NavPage::ProjectBuilder, 0},  {0, NavPage::ProjectBuilder, 0}, {1, NavPage::Results, 3},
      {2, NavPage::EntityDirectory, 3}, {3, NavPage::AiAdvisorHub, 3},
  };
  for (const Case& c : cases) {
    a.page = NavPage::Dashboard;
    a.wizard_step = 3;
    settle(page, 1100.0f);
    if (c.shortcut == 4) {
      ASSERT_TRUE(click(WidgetKind::Button, "进入四步向导：编辑方案与工作包 →", page, 1100.0f));
    } else {
      ASSERT_TRUE(click_nth(WidgetKind::Button, "前往 →", c.shortcut, page, 1100.0f));
    }
    EXPECT_EQ(a.page, c.page) << c.shortcut;
    EXPECT_EQ(a.wizard_step, c.step) << c.shortcut;
  }
}

}  // namespace
}  // namespace app::testing
