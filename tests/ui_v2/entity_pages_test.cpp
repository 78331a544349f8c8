// The entity, project and archive pages drawn headless: wide and stacked
// around 860 points, empty lists, selections from clicks and from outside,
// the edit button, the restore, and the advanced views they open.
#include "ui_v2/entity_pages_v2.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "domain/seeds.h"
#include "main/gui/frame_draw.h"
#include "main/views/master_data_gui.h"
#include "main/views/view_widgets.h"
#include "support/shell_fakes.h"

namespace app::testing {
namespace {

using PageFn = void (*)(QorvTaxPlannerApp&, float);

// Room for the harness window's padding around a page.
constexpr float kWindowPadding = 32.0f;

// The colours of every vertex of the last frame inside `r`.
std::set<ImU32> vertex_colours_in(const ImRect& r) {
  std::set<ImU32> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
      if (r.Contains(v.pos)) out.insert(v.col);
    }
  }
  return out;
}

class MasterDataPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui.set_display(ImVec2(2200, 2400));
    h.store->entities = domain::seed_26_entities();
    h.store->projects = domain::seed_existing_projects();
    for (std::int64_t id : {3, 2, 1}) {
      SavedPlanRecord r;
      r.id = id;
      r.project_name = "项目" + std::to_string(id);
      r.contract_gross_amount = 56000000.0;
      r.created_at = "2026-05-28 20:26:40";
      h.store->saved_plans.push_back(r);
    }
    app = &h.signed_in_app();
  }
  // Draws the page `page_width` wide until its measured heights settle.
  void draw(PageFn page, float page_width) {
    body = [this, page, page_width] {
      GuiHarness::window(
          page_width + kWindowPadding, [&] { page(*app, page_width); }, 2400.0f);
    };
    for (int i = 0; i < 4; ++i) gui.frame(body);
  }
  bool click(WidgetKind kind, std::string_view text, std::size_t n = 0) { return click_nth(gui, kind, text, n, body); }
  bool shows(WidgetKind kind, std::string_view text) const { return gui.find(kind, text) != nullptr; }

  Harness h;
  GuiHarness gui;
  QorvTaxPlannerApp* app = nullptr;
  std::function<void()> body;
};

// [SECTION] Entity page

TEST_F(MasterDataPagesTest, EntityPageWideShowsListDetailAndTheClosedAdvancedView) {
  draw(ui_v2::entities_v2, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::Input, "输入公司编码或名称关键字过滤…"));
  EXPECT_TRUE(shows(WidgetKind::Label, "法人列表 (26)"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "选择查看详情"));
  const RecordedWidget* first = gui.find(WidgetKind::Selectable, "A01 · 岚序建设集团（武汉）有限公司");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->selected);
  EXPECT_EQ(app->selected_entity_code, "A01");
  EXPECT_TRUE(shows(WidgetKind::Label, "A类 · 施工"));
  EXPECT_TRUE(shows(WidgetKind::Label, "容量: 3,050.00 万"));
  // The detail card beside the list.
  const RecordedWidget* name = gui.find(WidgetKind::Label, "岚序建设集团（武汉）有限公司");
  ASSERT_NE(name, nullptr);
  EXPECT_GT(name->min.x, first->max.x);
  EXPECT_TRUE(shows(WidgetKind::Badge, "独立法人"));
  for (const char* text :
       {"企业编码 / 板块", "所属业务: 房屋建筑与市政工程施工总承包 · 区域: 武汉市汉阳区", "信用资质 / 业务分类",
        "具备对外独立签约资格", "年度承接容量上限", "6,500.00 万", "已确认收入: 3,450.00 万", "剩余可承接容量",
        "存量留抵余额: 0.00 万", "年度承接额度利用率:", "53.1%"}) {
    EXPECT_TRUE(shows(WidgetKind::Label, text)) << text;
  }
  EXPECT_TRUE(shows(WidgetKind::Button, "编辑该法人经营数据与容量基线"));
  EXPECT_TRUE(shows(WidgetKind::Button, ui_v2::kEntityAdvancedView));
  EXPECT_FALSE(shows(WidgetKind::Label, "按板块筛选："));
}

TEST_F(MasterDataPagesTest, EntityPageStacksBelow860WithoutEditButton) {
  struct Case {
    float page_width;
    bool wide;
  } cases[] = {{866.0f, true}, {865.9f, false}, {700.0f, false}, {2000.0f, true}};
  for (const Case& c : cases) {
    draw(ui_v2::entities_v2, c.page_width);
    EXPECT_EQ(shows(WidgetKind::Button, "编辑该法人经营数据与容量基线"), c.wide) << c.page_width;
    EXPECT_EQ(shows(WidgetKind::Badge, "选择查看详情"), c.wide) << c.page_width;
    EXPECT_TRUE(shows(WidgetKind::Label, "法人列表 (26)"));
    if (!c.wide) {
      EXPECT_TRUE(shows(WidgetKind::Badge, "A类 · 施工"));
      EXPECT_TRUE(shows(WidgetKind::Label, "承接容量上限: 6,500.00 万"));
      EXPECT_TRUE(shows(WidgetKind::Label, "剩余可承接: 3,050.00 万"));
      EXPECT_FALSE(shows(WidgetKind::Label, "容量: 3,050.00 万"));  // no second row line
    }
    // The advanced view is reachable either way.
    EXPECT_TRUE(shows(WidgetKind::Button, ui_v2::kEntityAdvancedView));
  }
}

TEST_F(MasterDataPagesTest, EntityPageWithoutMatchesOrEntitiesShowsAnEmptyList) {
  for (bool no_entities : {false, true}) {
    if (no_entities) {
      app->entities.clear();
      app->entity_search_text.clear();
    } else {
      app->entity_search_text = "没有这家";
    }
    for (float width : {1000.0f, 700.0f}) {
      draw(ui_v2::entities_v2, width);
      EXPECT_TRUE(shows(WidgetKind::Input, "输入公司编码或名称关键字过滤…"));
      EXPECT_TRUE(shows(WidgetKind::Label, "法人列表 (0)"));
      EXPECT_EQ(gui.count(WidgetKind::Selectable), 0u);
      EXPECT_FALSE(shows(WidgetKind::Button, "编辑该法人经营数据与容量基线"));
      EXPECT_FALSE(shows(WidgetKind::Label, "承接容量上限: 6,500.00 万"));
      EXPECT_TRUE(shows(WidgetKind::Button, ui_v2::kEntityAdvancedView));
      EXPECT_FALSE(app->selected_entity_code.has_value());
    }
  }
  // Clearing the search selects the first entity again.
  app->entities = domain::seed_26_entities();
  app->entity_search_text.clear();
  draw(ui_v2::entities_v2, 1000.0f);
  EXPECT_EQ(app->selected_entity_code, "A01");
}

TEST_F(MasterDataPagesTest, EntityRowClickSelectsAndTheEditButtonOpensTheWindow) {
  draw(ui_v2::entities_v2, 1000.0f);
  ASSERT_TRUE(click(WidgetKind::Selectable, "A06 · 岚序建工集团有限公司"));
  EXPECT_EQ(app->selected_entity_code, "A06");
  EXPECT_TRUE(shows(WidgetKind::Label, "岚序建工集团有限公司"));
  ASSERT_TRUE(click(WidgetKind::Button, "编辑该法人经营数据与容量基线"));
  ASSERT_TRUE(app->entity_edit_draft.has_value());
  EXPECT_EQ(*app->entity_edit_draft, app->entities[5]);

  // The stacked list selects too.
  draw(ui_v2::entities_v2, 700.0f);
  ASSERT_TRUE(click(WidgetKind::Selectable, "B07 · 岚序集采供应链管理有限公司"));
  EXPECT_EQ(app->selected_entity_code, "B07");
}

TEST_F(MasterDataPagesTest, EntitySelectedFromOutsideIsShownOrRepaired) {
  app->selected_entity_code = "C02";
  draw(ui_v2::entities_v2, 1000.0f);
  EXPECT_EQ(app->selected_entity_code, "C02");
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, "C02 · 岚序德阳劳务有限公司")->selected);
  app->selected_entity_code = "Z99";
  draw(ui_v2::entities_v2, 1000.0f);
  EXPECT_EQ(app->selected_entity_code, "A01");
}

TEST_F(MasterDataPagesTest, EntityAdvancedViewOpensTheDirectory) {
  draw(ui_v2::entities_v2, 1200.0f);
  ASSERT_TRUE(click(WidgetKind::Button, ui_v2::kEntityAdvancedView));
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_TRUE(shows(WidgetKind::Label, "按板块筛选："));
  EXPECT_TRUE(shows(WidgetKind::Selectable, "全部 26 家"));
  EXPECT_EQ(count_of(gui, WidgetKind::Button, "调整水位"), 26u);
  // The page's search text is the directory's too, each with its own rule.
  app->entity_search_text = "宋立诚";
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_TRUE(shows(WidgetKind::Label, "法人列表 (0)"));
  EXPECT_EQ(count_of(gui, WidgetKind::Button, "调整水位"), 1u);
  ASSERT_TRUE(click(WidgetKind::Button, ui_v2::kEntityAdvancedView));
  EXPECT_FALSE(shows(WidgetKind::Label, "按板块筛选："));
}

// [SECTION] Project page

TEST_F(MasterDataPagesTest, ProjectPageEmptyShowsOnlyItsEmptyState) {
  app->existing_projects.clear();
  for (float width : {1000.0f, 700.0f}) {
    draw(ui_v2::projects_v2, width);
    EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无存量工程项目"));
    EXPECT_EQ(gui.count(WidgetKind::Card), 0u);
  }
}

TEST_F(MasterDataPagesTest, ProjectPageWideWithItsLedgerAndStackedWithout) {
  draw(ui_v2::projects_v2, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "存量项目清单 (5)"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "点击查看"));
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, "QORV-2026-001 · 天府新区综合管廊及配套道路工程")->selected);
  EXPECT_TRUE(shows(WidgetKind::Label, "主包: A06"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "QORV-2026-001"));
  for (const char* text : {"签约主包主体", "岚序建工集团有限公司", "主体编码: A06", "合同总投资额", "12,800.00 万",
                           "工程总造价含税", "已确认施工收入", "6,840.00 万", "内部关联交易总额", "4,250.00 万"}) {
    EXPECT_TRUE(shows(WidgetKind::Label, text)) << text;
  }
  ASSERT_TRUE(click(WidgetKind::Button, ui_v2::kProjectLedgerView));
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_TRUE(shows(WidgetKind::Card, "存量在建重点项目合同总额"));
  EXPECT_TRUE(shows(WidgetKind::Label, "共 5 个重点在建工程项目"));

  ASSERT_TRUE(click(WidgetKind::Selectable, "QORV-2026-003 · 金牛区安置房建设项目（二期）"));
  EXPECT_EQ(app->selected_project_index, 2u);

  draw(ui_v2::projects_v2, 700.0f);
  EXPECT_FALSE(shows(WidgetKind::Badge, "点击查看"));
  EXPECT_TRUE(shows(WidgetKind::Label, "主包: 岚序城建工程有限公司 · 合同: 9,200.00 万"));
  EXPECT_FALSE(shows(WidgetKind::Button, ui_v2::kProjectLedgerView));
  EXPECT_FALSE(shows(WidgetKind::Card, "存量在建重点项目合同总额"));
}

TEST_F(MasterDataPagesTest, ProjectSelectionBeyondTheListShowsNoDetailUntilAClick) {
  app->selected_project_index = 7;
  draw(ui_v2::projects_v2, 1000.0f);
  EXPECT_EQ(app->selected_project_index, 7u);
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == WidgetKind::Selectable) {
      EXPECT_FALSE(w.selected) << w.text;
    }
  }
  EXPECT_FALSE(shows(WidgetKind::Label, "签约主包主体"));
  ASSERT_TRUE(click(WidgetKind::Selectable, "QORV-2026-005 · 锦江区城市快速路下穿隧道工程"));
  EXPECT_EQ(app->selected_project_index, 4u);
  gui.frame(body);
  EXPECT_TRUE(shows(WidgetKind::Label, "签约主包主体"));
}

// [SECTION] Archive page

TEST_F(MasterDataPagesTest, ArchivePageEmptyShowsOnlyItsEmptyState) {
  app->saved_plans.clear();
  draw(ui_v2::archives_v2, 1000.0f);
  EXPECT_TRUE(shows(WidgetKind::EmptyState, "暂无已归档历史筹划方案"));
  EXPECT_FALSE(shows(WidgetKind::Button, ui_v2::kArchiveAdvancedView));
  EXPECT_FALSE(app->selected_archive_id.has_value());
}

TEST_F(MasterDataPagesTest, ArchivePageSelectsTheNewestAndFollowsDeletions) {
  app->selected_archive_id = 2;
  draw(ui_v2::archives_v2, 1000.0f);
  EXPECT_EQ(app->selected_archive_id, 2);
  EXPECT_TRUE(shows(WidgetKind::Label, "已归档方案 (3)"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "历史快照"));
  EXPECT_TRUE(gui.find(WidgetKind::Selectable, "#2 · 项目2")->selected);
  EXPECT_TRUE(shows(WidgetKind::Label, "归档记录 #2 · 项目2"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "快照参数"));
  EXPECT_TRUE(shows(WidgetKind::Label, "归档时间: 2026-05-28 20:26:40"));
  EXPECT_TRUE(shows(WidgetKind::Button, "⚡ 恢复此方案参数至工作台并复核"));
  // A deleted plan's selection moves to the newest on the next frame.
  app->saved_plans.erase(app->saved_plans.begin() + 1);
  draw(ui_v2::archives_v2, 1000.0f);
  EXPECT_EQ(app->selected_archive_id, 3);
  ASSERT_TRUE(click(WidgetKind::Selectable, "#1 · 项目1"));
  EXPECT_EQ(app->selected_archive_id, 1);
}

TEST_F(MasterDataPagesTest, ArchivePageStackedRestoresOnlyInTheAdvancedView) {
  draw(ui_v2::archives_v2, 700.0f);
  EXPECT_TRUE(shows(WidgetKind::Label, "已归档方案 (3)"));
  EXPECT_FALSE(shows(WidgetKind::Badge, "历史快照"));
  EXPECT_TRUE(shows(WidgetKind::Badge, "#3"));
  EXPECT_TRUE(shows(WidgetKind::Label, "合同金额: 5,600.00 万"));
  EXPECT_TRUE(shows(WidgetKind::Label, "归档时间: 2026-05-28 20:26:40"));
  EXPECT_FALSE(shows(WidgetKind::Button, "⚡ 恢复此方案参数至工作台并复核"));
  ASSERT_TRUE(click(WidgetKind::Button, ui_v2::kArchiveAdvancedView));
  for (int i = 0; i < 3; ++i) gui.frame(body);
  EXPECT_EQ(count_of(gui, WidgetKind::Button, "恢复此方案参数"), 3u);
}

// [SECTION] Framed rows

// The row's second line: the first label drawn after its title.
const RecordedWidget* second_line(const GuiHarness& gui, std::string_view title) {
  bool after = false;
  for (const RecordedWidget& w : gui.widgets) {
    if (after && w.kind == WidgetKind::Label) return &w;
    after = after || (w.kind == WidgetKind::Selectable && w.text == title);
  }
  return nullptr;
}

// Only the title text of a framed row answered clicks: a click to its right
// or on the row's second line did nothing.
TEST_F(MasterDataPagesTest, AClickAnywhereInAFramedRowSelectsIt) {
  struct Case {
    const char* what;
    PageFn page;
    const char* right_of_title;
    const char* second_line_of;
    std::function<std::string()> selected;
    const char* after_first;
    const char* after_second;
  } cases[] = {
      {"entities", ui_v2::entities_v2, "A03 · 岚序市政路桥工程有限公司", "A05 · 岚序智联通信工程有限公司",
       [this] { return app->selected_entity_code.value_or(""); }, "A03", "A05"},
      {"projects", ui_v2::projects_v2, "QORV-2026-002 · 锦江装配式钢结构产业园厂房工程",
       "QORV-2026-004 · 汉阳滨江片区市政道路改造工程", [this] { return std::to_string(app->selected_project_index); },
       "1", "3"},
      {"archives", ui_v2::archives_v2, "#2 · 项目2", "#1 · 项目1",
       [this] { return std::to_string(app->selected_archive_id.value_or(0)); }, "2", "1"},
  };
  for (const Case& c : cases) {
    draw(c.page, 1000.0f);
    const RecordedWidget* title = gui.find(WidgetKind::Selectable, c.right_of_title);
    ASSERT_NE(title, nullptr) << c.what;
    click_at(gui, ImVec2(title->max.x + 6.0f, (title->min.y + title->max.y) * 0.5f), body);
    EXPECT_EQ(c.selected(), c.after_first) << c.what << ": right of the title";

    draw(c.page, 1000.0f);
    const RecordedWidget* line = second_line(gui, c.second_line_of);
    ASSERT_NE(line, nullptr) << c.what;
    click_at(gui, ImVec2((line->min.x + line->max.x) * 0.5f, (line->min.y + line->max.y) * 0.5f), body);
    EXPECT_EQ(c.selected(), c.after_second) << c.what << ": second line";
  }
}

// The smallest rectangle holding every vertex of the last frame in colour `c`.
ImRect extent_of_colour(ImU32 c) {
  ImRect out(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  const ImDrawData* data = ImGui::GetDrawData();
  for (int n = 0; data && n < data->CmdListsCount; ++n) {
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer) {
      if (v.col == c) out.Add(v.pos);
    }
  }
  return out;
}

// A framed row reacts to the whole frame, yet only its title line showed the
// hover fill: a pointer on the second line gave no sign the row would react.
TEST_F(MasterDataPagesTest, TheHoverFillCoversTheWholeFramedRow) {
  const ImU32 hover = ui_style::ext::to_u32(ui_style::shade(ui_style::HOVER_FILL));
  const struct {
    PageFn page;
    const char* title;  // of a row that is not selected
  } cases[] = {
      {ui_v2::entities_v2, "A05 · 岚序智联通信工程有限公司"},
      {ui_v2::projects_v2, "QORV-2026-004 · 汉阳滨江片区市政道路改造工程"},
      {ui_v2::archives_v2, "#1 · 项目1"},
  };
  for (const auto& c : cases) {
    draw(c.page, 1000.0f);
    EXPECT_TRUE(extent_of_colour(hover).Min.x > extent_of_colour(hover).Max.x) << c.title << ": nothing hovered";
    const RecordedWidget* title = gui.find(WidgetKind::Selectable, c.title);
    const RecordedWidget* line = second_line(gui, c.title);
    ASSERT_TRUE(title && line) << c.title;
    ASSERT_FALSE(title->selected) << c.title;
    ImGui::GetIO().MousePos = ImVec2((line->min.x + line->max.x) * 0.5f, (line->min.y + line->max.y) * 0.5f);
    for (int i = 0; i < 3; ++i) gui.frame(body);
    const ImRect fill = extent_of_colour(hover);
    EXPECT_LT(fill.Min.y, title->min.y) << c.title;
    EXPECT_GT(fill.Max.y, line->max.y) << c.title;
    EXPECT_LT(fill.Min.x, title->min.x) << c.title;
    EXPECT_GT(fill.Max.x, title->max.x) << c.title;
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
}

// The texts of a selected archive row kept the muted and heading colours,
// unreadable on the selected fill in the light palette.
TEST_F(MasterDataPagesTest, SelectedRowsDrawTheirSecondLineInWhite) {
  const ImU32 white = ui_style::ext::to_u32(ui_style::WHITE);
  for (PageFn page : {ui_v2::entities_v2, ui_v2::projects_v2, ui_v2::archives_v2}) {
    for (bool light : {true, false}) {
      ui_style::ACTIVE_LIGHT = light;
      ui_style::configure_design_system();
      draw(page, 1000.0f);
      const RecordedWidget* selected = nullptr;
      const RecordedWidget* other = nullptr;
      for (const RecordedWidget& w : gui.widgets) {
        if (w.kind != WidgetKind::Selectable) continue;
        if (w.selected && !selected) selected = &w;
        if (!w.selected && !other) other = &w;
      }
      ASSERT_TRUE(selected && other);
      // Both texts of line two: the first two labels after the title.
      for (const RecordedWidget* row : {selected, other}) {
        bool after = false;
        int seen = 0;
        for (const RecordedWidget& w : gui.widgets) {
          if (after && w.kind == WidgetKind::Label && seen < 2) {
            ++seen;
            const std::set<ImU32> colours = vertex_colours_in(ImRect(w.min, w.max));
            ASSERT_FALSE(colours.empty()) << w.text;
            EXPECT_EQ(colours == std::set<ImU32>{white}, row == selected) << w.text << (light ? " light" : " dark");
          }
          after = after || &w == row;
        }
        EXPECT_EQ(seen, 2);
      }
    }
  }
  ui_style::ACTIVE_LIGHT = false;
  ui_style::configure_design_system();
}

// A list scrolled out of sight measured its skipped rows and came back
// squeezed to a strip for a frame.
TEST(MasterDataPagesInFrame, ListKeepsItsHeightWhileScrolledOutOfSight) {
  Harness h;
  for (std::int64_t id = 50; id >= 1; --id) {
    SavedPlanRecord r;
    r.id = id;
    r.project_name = "项目" + std::to_string(id);
    h.store->saved_plans.push_back(r);
  }
  QorvTaxPlannerApp& app = h.signed_in_app();
  app.page = NavPage::SavedArchives;
  GuiHarness gui;
  GuiContext context;
  const auto frames = [&] {
    for (int i = 0; i < 4; ++i) {
      gui.frame([&] { draw_app_frame(app, context, {}); });
      const RecordedWidget* rows = gui.find(WidgetKind::Card, "archive_rows");
      ASSERT_NE(rows, nullptr);
      EXPECT_FLOAT_EQ(rows->max.y - rows->min.y, 540.0f) << i;
    }
  };
  gui.frame([&] { draw_app_frame(app, context, {}); });
  frames();
  // Open the advanced view and scroll the page to it, then back.
  views::request_section_open(ui_v2::kArchiveAdvancedView, true);
  frames();
  views::request_section_open(ui_v2::kArchiveAdvancedView, false);
  frames();
}

TEST(ArchivePageOnDisk, RestoreOpensTheBuilderAtStepZero) {
  PageFixture f;
  QorvTaxPlannerApp& app = edited_after_one_saved_plan(f, 3);
  GuiHarness gui;
  gui.set_display(ImVec2(1400, 1400));
  const auto body = [&] {
    GuiHarness::window(
        1100.0f, [&] { ui_v2::archives_v2(app, 1084.0f); }, 1400.0f);
  };
  for (int i = 0; i < 4; ++i) gui.frame(body);
  ASSERT_TRUE(click_nth(gui, WidgetKind::Button, "⚡ 恢复此方案参数至工作台并复核", 0, body));
  EXPECT_EQ(app.status_message, "归档方案参数已恢复至工作台；请人工复核证据");
  EXPECT_EQ(app.project_name, "智能制造产业园二期工程总承包项目");
  EXPECT_EQ(app.page, NavPage::ProjectBuilder);
  EXPECT_EQ(app.wizard_step, 0u);
}

// [SECTION] Long lists

bool click(GuiHarness& gui, WidgetKind kind, std::string_view text, const std::function<void()>& body) {
  return click_nth(gui, kind, text, 0, body);
}

// `n` saved plans, ids n … 1.
void fill_plans(StoreData& store, std::size_t n) {
  for (std::int64_t id = static_cast<std::int64_t>(n); id >= 1; --id) {
    SavedPlanRecord r;
    r.id = id;
    r.project_name = "项目" + std::to_string(id);
    r.contract_gross_amount = 56000000.0;
    r.created_at = "2026-05-28 20:26:40";
    store.saved_plans.push_back(r);
  }
}

// A page over saved plans in a window 900 high that scrolls like the page
// area.
class LongListsTest : public ::testing::Test {
 protected:
  void SetUp() override { gui.set_display(ImVec2(1400, 900)); }
  QorvTaxPlannerApp& with_plans(std::size_t n) {
    fill_plans(*h.store, n);
    return h.signed_in_app();
  }
  void draw(PageFn page, float width, int frames = 4) {
    body = [this, page, width] {
      GuiHarness::window(
          width + kWindowPadding, [&] { page(*app, width); }, 900.0f);
    };
    for (int i = 0; i < frames; ++i) gui.frame(body);
  }
  // Scrolls the window (or the list area named `child`) to `y`.
  void scroll_to(float y, const char* child = nullptr) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      const std::string_view name(w->Name);
      if (child ? name.find(child) != std::string_view::npos : name == "harness_window") ImGui::SetScrollY(w, y);
    }
  }
  // The archive page over 2000 plans, `width` wide: its title, fewer than
  // `most` rows drawn, the newest selected.
  void open_archive_of_2000(float width, std::size_t most) {
    app = &with_plans(2000);
    draw(ui_v2::archives_v2, width);
    EXPECT_TRUE(gui.find(WidgetKind::Label, "已归档方案 (2000)"));
    EXPECT_LT(shown(WidgetKind::Selectable, "· 项目"), most);
    EXPECT_TRUE(gui.find(WidgetKind::Selectable, "#2000 · 项目2000")->selected);
  }
  std::size_t shown(WidgetKind kind, std::string_view part) const {
    std::size_t n = 0;
    for (const RecordedWidget& w : gui.widgets) n += w.kind == kind && w.text.find(part) != std::string::npos;
    return n;
  }

  Harness h;
  GuiHarness gui;
  QorvTaxPlannerApp* app = nullptr;
  std::function<void()> body;
};

// The archive list drew every saved plan's row in every frame, out of sight
// or not.
TEST_F(LongListsTest, ArchiveListDrawsTheRowsInSightAndSelectsThemScrolled) {
  open_archive_of_2000(1000.0f, 20);
  EXPECT_FLOAT_EQ(gui.find(WidgetKind::Card, "archive_rows")->max.y - gui.find(WidgetKind::Card, "archive_rows")->min.y,
                  540.0f);
  // The list's end, scrolled to: the oldest plan is there and a click on it
  // selects it.
  scroll_to(1.0e9f, "##rows");
  draw(ui_v2::archives_v2, 1000.0f);
  ASSERT_TRUE(click(gui, WidgetKind::Selectable, "#1 · 项目1", body));
  EXPECT_EQ(app->selected_archive_id, 1);
  EXPECT_LT(shown(WidgetKind::Selectable, "· 项目"), 20u);
  // Back at the top the newest is there again, not selected.
  scroll_to(0.0f, "##rows");
  draw(ui_v2::archives_v2, 1000.0f);
  EXPECT_FALSE(gui.find(WidgetKind::Selectable, "#2000 · 项目2000")->selected);
}

// The advanced archive list drew one card per saved plan in every frame,
// and its draw lists grew with the archive.
TEST_F(LongListsTest, AdvancedArchiveListDrawsTheCardsInSightWhereverScrolled) {
  const auto vertices = [&] {
    std::size_t n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data && i < data->CmdListsCount; ++i)
      n += static_cast<std::size_t>(data->CmdLists[i]->VtxBuffer.Size);
    return n;
  };
  Harness twenty;
  fill_plans(*twenty.store, 20);
  app = &twenty.signed_in_app();
  views::request_section_open(ui_v2::kArchiveAdvancedView, true);
  draw(ui_v2::archives_v2, 1000.0f, 6);
  const std::size_t few = vertices();
  app = &with_plans(3000);
  views::request_section_open(ui_v2::kArchiveAdvancedView, true);
  draw(ui_v2::archives_v2, 1000.0f, 6);
  EXPECT_LT(count_of(gui, WidgetKind::Button, "恢复此方案参数"), 12u);
  EXPECT_LT(vertices(), few + few / 2);

  // Deep in the list: the cards there are drawn, each under its own plan.
  scroll_to(200000.0f);
  draw(ui_v2::archives_v2, 1000.0f, 6);
  const RecordedWidget* heading = gui.find_containing(WidgetKind::Label, "归档 #");
  ASSERT_NE(heading, nullptr);
  const std::int64_t id = std::stoll(heading->text.substr(heading->text.find('#') + 1));
  EXPECT_LT(id, 2900);
  EXPECT_GT(id, 100);
  // Settled: the cards stay where they are from frame to frame.
  const ImVec2 at = heading->min;
  ui_style::ext::take_relayout_request();
  draw(ui_v2::archives_v2, 1000.0f, 2);
  EXPECT_FALSE(ui_style::ext::take_relayout_request());
  const RecordedWidget* again = gui.find(WidgetKind::Label, heading->text);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->min.y, at.y);
  // Its delete button asks about that plan.
  const std::string text = heading->text;
  std::size_t card = 0;
  for (const RecordedWidget& w : gui.widgets) {
    if (w.kind == WidgetKind::Label && w.text == text) break;
    card += w.kind == WidgetKind::Button && w.text == "删除此归档…";
  }
  ASSERT_TRUE(click_nth(gui, WidgetKind::Button, "删除此归档…", card, body));
  EXPECT_EQ(app->archive_delete_pending, id);
}

// The plan of the first card in sight.
std::int64_t first_card(const GuiHarness& gui) {
  const RecordedWidget* heading = gui.find_containing(WidgetKind::Label, "归档 #");
  return heading ? std::stoll(heading->text.substr(heading->text.find('#') + 1)) : -1;
}

// A change of the window's width moved the advanced list to plans far from
// those in sight (every card above changes height, and the rows above the
// cards are stacked below 860), and its first frame drew hundreds of cards.
TEST_F(LongListsTest, CardsInSightStayInSightWhenTheWidthChanges) {
  app = &with_plans(3000);
  views::request_section_open(ui_v2::kArchiveAdvancedView, true);
  draw(ui_v2::archives_v2, 1000.0f, 6);
  scroll_to(150000.0f);
  draw(ui_v2::archives_v2, 1000.0f, 6);
  const std::int64_t before = first_card(gui);
  ASSERT_GT(before, 0);
  for (float width : {880.0f, 1300.0f, 700.0f, 1000.0f, 760.0f, 1000.0f}) {
    for (int i = 0; i < 4; ++i) {
      draw(ui_v2::archives_v2, width, 1);
      EXPECT_LT(shown(WidgetKind::Label, "归档 #"), 12u) << width << " frame " << i;
    }
    EXPECT_LE(std::abs(first_card(gui) - before), 1) << width;
  }
}

TEST_F(LongListsTest, StackedListsDrawTheRowsInSight) {
  open_archive_of_2000(700.0f, 60);
  ASSERT_TRUE(click(gui, WidgetKind::Selectable, "#1990 · 项目1990", body));
  EXPECT_EQ(app->selected_archive_id, 1990);
}

// [SECTION] Dispatch

TEST(MasterDataPagesInFrame, NavigationReachesTheThreePages) {
  Harness h;
  h.store->entities = domain::seed_26_entities();
  h.store->projects = domain::seed_existing_projects();
  QorvTaxPlannerApp& app = h.signed_in_app();
  GuiHarness gui;
  GuiContext context;
  struct Case {
    NavPage page;
    const char* shown;
    WidgetKind kind;
  } cases[] = {
      {NavPage::EntityDirectory, "法人列表 (26)", WidgetKind::Label},
      {NavPage::ExistingProjects, "存量项目清单 (5)", WidgetKind::Label},
      {NavPage::SavedArchives, "暂无已归档历史筹划方案", WidgetKind::EmptyState},
  };
  for (const Case& c : cases) {
    app.page = c.page;
    for (int i = 0; i < 3; ++i) gui.frame([&] { draw_app_frame(app, context, {}); });
    EXPECT_NE(gui.find(c.kind, c.shown), nullptr) << c.shown;
  }
}

}  // namespace
}  // namespace app::testing
