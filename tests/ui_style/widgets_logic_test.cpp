/*
 * Checks plain functions that turn amounts, status texts and widths into text, kinds, colours and
 * sizes, without opening a window or loading a font. The larger tests walk a local table and
 * stream the input into the failure message, so a broken row names itself. Fitting the figure size
 * needs text widths, so that test passes in its own measure with predictable results.
 */
#include "ui_style/widgets_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ui_style {
namespace {

// The yuan amount is divided by 10,000 and rounded to two decimals: 123456789 gives 12345.6789,
// shown as 12,345.68. The sign survives rounding to zero, so -1 reads -0.00. NaN and both
// infinities share one text.
TEST(FmtWanTest, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double yuan;
    const char* text;
  } cases[] = {
      {std::nan(""), "— 金额无效"},
      {inf, "— 金额无效"},
      {-inf, "— 金额无效"},
      {0.0, "0.00 万"},
      {123456789.0, "12,345.68 万"},
      {1234567890.0, "123,456.79 万"},
      {-2500.0, "-0.25 万"},
      {-1.0, "-0.00 万"},
      {-123456789000.0, "-12,345,678.90 万"},
      {9999.0, "1.00 万"},
      {1000.0 * 10000.0, "1,000.00 万"},
      {100.0 * 10000.0, "100.00 万"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_wan(c.yuan), c.text) << c.yuan;
}

// Several rows hold words of two kinds, so they pin which one wins. A count with both successes
// and failures is a Failure, and 已确认 alone is Info while 已确认且通过 is Completed. Empty text is Info.
TEST(StatusKindTest, Table) {
  struct Case {
    const char* text;
    StatusKind kind;
  } cases[] = {
      {"校验未通过", StatusKind::Failure},
      {"已确认", StatusKind::Info},
      {"请确认后继续", StatusKind::NeedsConfirmation},
      {"待人工复核", StatusKind::NeedsConfirmation},
      {"正在保存", StatusKind::InProgress},
      {"已保存", StatusKind::Completed},
      {"待核对：发票", StatusKind::ToCheck},
      {"预计节税", StatusKind::Simulated},
      {"AI 审查已提交后台；可点击取消", StatusKind::InProgress},
      {"后台任务 Contract 超时已取消（旧结果不会覆盖新参数）", StatusKind::Failure},
      {"已确认且通过", StatusKind::Completed},
      {"端点连接检查完成：2 成功、1 失败（共 3 个）", StatusKind::Failure},
      {"数据库已校验 · 可导入合同，云端发送需单独确认", StatusKind::NeedsConfirmation},
      {"", StatusKind::Info},
  };
  for (const Case& c : cases) EXPECT_EQ(status_kind(c.text), c.kind) << c.text;
}

TEST(StatusKindTest, BadgesAndColours) {
  EXPECT_STREQ(status_badge_text(StatusKind::Failure), "错误 / 只读");
  EXPECT_STREQ(status_badge_text(StatusKind::Simulated), "模拟 · 非申报");
  EXPECT_EQ(status_colour(StatusKind::NeedsConfirmation), rgb(0xE5B15E));
  EXPECT_EQ(money_colour(StatusKind::Info), TEXT_MAIN);
  EXPECT_EQ(money_colour(StatusKind::Completed), rgb(0x43B38B));
  EXPECT_STREQ(money_hover_text(StatusKind::Simulated), "模拟测算，非税务申报凭证");
  EXPECT_STREQ(money_hover_text(StatusKind::Failure), "当前数据");
}

// The lower end of a step belongs to that step: 21 gives 22, but 20.9 gives 17. Sizes outside the
// range stop at 22.5 and 12.
TEST(BoldTextTest, SizeSnapping) {
  struct Case {
    float in, out;
  } cases[] = {{30, 22.5f}, {22.5f, 22.5f}, {22.4f, 22}, {21, 22},        {20.9f, 17}, {16, 17},
               {15.9f, 15}, {14.5f, 15},    {14, 13.5f}, {12.75f, 13.5f}, {12.7f, 12}, {8, 12}};
  for (const Case& c : cases) EXPECT_EQ(snap_bold_size(c.in), c.out) << c.in;
}

TEST(KpiTest, SimulatedCaptions) {
  EXPECT_FALSE(is_kpi_simulated("待消化留抵"));
  EXPECT_TRUE(is_kpi_simulated("预计节税"));
  EXPECT_TRUE(is_kpi_simulated("集团综合税负"));
  EXPECT_FALSE(is_kpi_simulated("合同总额"));
  std::array<KpiSpec, 4> specs{{{"合同总额", "", "", ACCENT},
                                {"待消化留抵", "", "", ACCENT},
                                {"内部比例", "", "", ACCENT},
                                {"项目数", "", "", ACCENT}}};
  EXPECT_FALSE(kpi_grid_simulated(specs));
  // One simulated caption is enough to mark the whole grid.
  specs[3].caption = "推荐方案";
  EXPECT_TRUE(kpi_grid_simulated(specs));
}

TEST(KpiTest, GridColumnsAndWidth) {
  EXPECT_EQ(kpi_columns(899.9f), 2);
  EXPECT_EQ(kpi_columns(900.0f), 4);
  // Three gaps of 8 leave 976, a quarter of that is 244, and 30 more comes off for 214. In the
  // next case the same sum gives 16, which is raised to 80.
  EXPECT_FLOAT_EQ(kpi_content_width(1000.0f, 8.0f, 4), (1000.0f - 24.0f) / 4.0f - 30.0f);
  EXPECT_FLOAT_EQ(kpi_content_width(100.0f, 8.0f, 2), 80.0f);
}

TEST(KpiTest, ValueSizeFitting) {
  // Each byte is as wide as the size: "a" × n at size s measures n × s.
  int calls = 0;
  TextMeasure measure = [&](std::string_view text, float size) {
    ++calls;
    return static_cast<float>(text.size()) * size;
  };
  std::array<KpiSpec, 4> specs{
      {{"a", "1234", "", ACCENT}, {"b", "12", "", ACCENT}, {"c", "1", "", ACCENT}, {"d", "", "", ACCENT}}};
  EXPECT_EQ(fit_kpi_value_size(specs, 200.0f, measure), 22.5f);
  EXPECT_EQ(fit_kpi_value_size(specs, 80.0f, measure), 20.0f);  // 4 × 20 fits, 4 × 20.5 not

  specs[0].value = std::string(400, 'x');
  calls = 0;
  EXPECT_EQ(fit_kpi_value_size(specs, 80.0f, measure), 13.0f);
  // That is 19 sizes in steps of 0.5, with four values measured at each.
  EXPECT_EQ(calls, 19 * 4);  // 22.5 down to 13.5; 13 is not measured
}

// The fill stays between 2 points and the full width, and NaN counts as no progress.
TEST(ProgressBarTest, FillWidth) {
  EXPECT_FLOAT_EQ(progress_fill_width(100.0f, -0.5), 2.0f);
  EXPECT_FLOAT_EQ(progress_fill_width(100.0f, 0.0), 2.0f);
  EXPECT_FLOAT_EQ(progress_fill_width(100.0f, std::nan("")), 2.0f);
  EXPECT_FLOAT_EQ(progress_fill_width(100.0f, 0.5), 50.0f);
  EXPECT_FLOAT_EQ(progress_fill_width(100.0f, 3.0), 100.0f);
}

}  // namespace
}  // namespace ui_style
