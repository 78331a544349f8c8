// The texts of the entity, project and archive pages, read without a frame:
// each line as the page shows it, with the edge values a record can hold
// (negative remaining capacity, non-finite amounts, empty names).
#include "main/shell/master_data_figures.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "main/shell/wizard_actions.h"

namespace app::figures {
namespace {

// Each test fills a record by hand, passes it to the text builders and compares the returned
// strings exactly, so a change in spacing, separator or rounding fails. Amounts go in as yuan and
// come out in 万, divided by 10,000 with two decimals and thousands separators. The tests share no
// state except this NaN, which stands for an amount that cannot be shown as a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EntityPageTexts, DetailLinesAndRowCapacity) {
  struct Case {
    double capacity, revenue, carryover;
    const char* limit;
    const char* remaining;
    const char* revenue_line;
    const char* carryover_line;
    const char* row_capacity;
  } cases[] = {
      {50'000'000.0, 12'345'600.0, 1'000'000.0, "承接容量上限: 5,000.00 万", "剩余可承接: 3,765.44 万",
       "已确认收入: 1,234.56 万", "存量留抵余额: 100.00 万", "容量: 3,765.44 万"},
      // Revenue over the limit leaves nothing, never a negative amount.
      {1'000'000.0, 3'000'000.0, 0.0, "承接容量上限: 100.00 万", "剩余可承接: 0.00 万", "已确认收入: 300.00 万",
       "存量留抵余额: 0.00 万", "容量: 0.00 万"},
      {kNaN, 0.0, kNaN, "承接容量上限: — 金额无效", "剩余可承接: — 金额无效", "已确认收入: 0.00 万",
       "存量留抵余额: — 金额无效", "容量: — 金额无效"},
  };
  for (const Case& c : cases) {
    InternalEntity e;
    e.segment = "市政";
    e.region = "华东";
    e.annual_capacity_limit = c.capacity;
    e.current_recognized_revenue = c.revenue;
    e.vat_credit_carryover = c.carryover;
    const EntityDetailText t = entity_detail_text(e);
    EXPECT_EQ(t.segment_line, "所属业务: 市政 · 区域: 华东");
    EXPECT_EQ(t.limit_line, c.limit) << c.capacity;
    // Remaining capacity is the limit less the recognised revenue: 50,000,000 − 12,345,600 =
    // 37,654,400 yuan, shown as 3,765.44 万. The carryover takes no part in it.
    EXPECT_EQ(t.remaining_line, c.remaining) << c.capacity;
    // Each line is judged on its own amount: in the last row the NaN limit spoils the limit and
    // remaining lines, while a revenue of 0 still reads 0.00 万.
    EXPECT_EQ(t.revenue_line, c.revenue_line) << c.revenue;
    EXPECT_EQ(t.carryover_line, c.carryover_line) << c.carryover;
    EXPECT_EQ(entity_row_capacity(e), c.row_capacity) << c.capacity;
  }
}

TEST(ProjectPageTexts, OptionAndDetailLines) {
  ExistingProject p;
  p.code = "P2026-01";
  p.name = "滨江综合体";
  p.main_entity_code = "A01";
  p.main_entity_name = "一公司";
  p.contract_total = 123'456'789.0;
  p.status = "在建";
  EXPECT_EQ(project_option_text(p), "P2026-01 · 滨江综合体");
  const ProjectDetailText t = project_detail_text(p);
  EXPECT_EQ(t.entity_code_line, "主体编码: A01");
  EXPECT_EQ(t.row_entity_line, "主包: A01");
  // 123,456,789 yuan is 12,345.6789 万, which rounds up to 12,345.68. This line names the
  // contractor, while the row line above gives its code.
  EXPECT_EQ(t.stacked_line, "主包: 一公司 · 合同: 12,345.68 万");
  EXPECT_EQ(t.status_line, "[在建] · 主承包单位：A01 一公司");
}

TEST(CodeNameText, OneLabelForEveryCodedRecord) {
  struct Case {
    const char* code;
    const char* name;
    const char* text;
  } cases[] = {{"B03", "建材公司", "B03 · 建材公司"}, {"", "", " · "}, {"A01", "", "A01 · "}};
  // The separator stays even when a part is empty, so two empty strings still give " · ".
  for (const Case& c : cases) EXPECT_EQ(code_name_text(c.code, c.name), c.text);
  InternalEntity e;
  e.code = "B03";
  e.name = "建材公司";
  ExistingProject p;
  p.code = "B03";
  p.name = "建材公司";
  // The two results are compared with each other, not with a fixed text, so a change to one option
  // format must be made to the other as well.
  EXPECT_EQ(entity_option_text(e), project_option_text(p));
}

TEST(ArchivePageTexts, TitlesLinesAndFigures) {
  SavedPlanRecord r;
  r.id = 42;
  r.project_code = "P-7";
  r.project_name = "港区仓储";
  r.main_contractor_name = "一公司";
  r.contract_gross_amount = 56'000'000.0;
  r.total_internal_allocated_gross = 20'000'000.0;
  r.l2_total_group_tax_cash = -150'000.0;
  r.l2_projected_group_margin = kNaN;
  r.overall_score = 87.26;
  r.created_at = "2026-03-01 08:00:00";
  const ArchiveText t = archive_text(r);
  EXPECT_EQ(t.row_title, "#42 · 港区仓储");
  EXPECT_EQ(t.card_title, "归档记录 #42 · 港区仓储");
  EXPECT_EQ(t.stored_at, "归档时间: 2026-03-01 08:00:00");
  EXPECT_EQ(t.contract_line, "合同金额: 5,600.00 万");
  EXPECT_EQ(t.view_title, "归档 #42  ·  港区仓储 (P-7)");
  // The score is rounded to one decimal, 87.26 to 87.3.
  EXPECT_EQ(t.view_score_line, "评分 87.3  |  保存时间：2026-03-01 08:00:00");

  const auto figures = archive_figures(r);
  const struct {
    const char* text;
    bool simulated;
  } expected[] = {
      {"主承包单位：一公司", false},
      {"总包合同：5,600.00 万", false},
      {"拟内部拆分：2,000.00 万", true},
      {"L2 模拟税费 -15.00 万 · 模型净余量 — 金额无效", true},
  };
  // Figures are matched by position, so a new or moved figure needs its row in the expected table
  // at the same index. The flag is part of the check: the contractor and contract are recorded
  // facts, the split and the L2 line are simulated.
  for (std::size_t i = 0; i < figures.size(); ++i) {
    EXPECT_EQ(figures[i].text, expected[i].text) << i;
    EXPECT_EQ(figures[i].simulated, expected[i].simulated) << i;
  }
}

}  // namespace
}  // namespace app::figures
