/*
 * Checks how an allocation plan becomes a CSV file: the project code is turned into a file name,
 * each cell is quoted and guarded against formulas, the rows are joined under a fixed header, and
 * the result is put in place of any earlier export. The text functions are tested on their own
 * first, then export_allocation_csv is run through the app state with a temporary home folder. The
 * last tests cover its failures, which must report an error and leave what was there before.
 */
#include "main/shell/csv_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "main/shell/app_state.h"
#include "support/shell_fakes.h"

namespace app {
namespace {

using testing::Harness;

// Unsuitable characters become underscores, and so does each pair of dots from the left: "a....b"
// has two pairs and gives "a__b", while "a...b" has one pair and a dot left over, giving "a_.b".
// Underscores and dots at the ends are then trimmed, an empty rest becomes "project", and the
// length stops at 96 characters.
TEST(SafeProjectFilenameTest, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"../../x", "x"},
      {"", "project"},
      {"?!/\\ ", "project"},
      {"...", "project"},
      {"QORV-2026-NEW01", "QORV-2026-NEW01"},
      {"智造·二期 A", "智造_二期_A"},
      {"a....b", "a__b"},
      {"a...b", "a_.b"},
      {"_.x._", "x"},
      {std::string(120, 'z'), std::string(96, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_project_filename(c.in), c.out) << c.in;
}

// 96 characters of 4 bytes make 384 bytes, so the limit by characters is not enough. Under 150
// bytes at most 37 whole characters fit, 148 bytes; with the 37-byte suffix that is 185, below the
// 255 many file systems allow for a name.
TEST(SafeProjectFilenameTest, LongChineseCodeStaysWithinTheFileNameLimit) {
  std::string code;
  for (int i = 0; i < 96; ++i) code += "\xF0\xA0\x80\x80";  // a 4-byte CJK character
  const std::string stem = safe_project_filename(code);
  EXPECT_LE(stem.size(), 150u);
  EXPECT_EQ(stem.size() % 4, 0u) << "cut inside a character";
  EXPECT_LE((stem + "_26家公司子项目拆分底稿.csv").size(), 255u);
}

// Spreadsheets treat a cell starting with =, +, - or @ as a formula, so an apostrophe is put in
// front, negative numbers included. Leading blanks and control characters are skipped when looking
// for the sign but kept in the output. A sign further in, as in "a-b", changes nothing; inner
// quotes are doubled.
TEST(CsvEscapeCellTest, Table) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"-12.50", "\"'-12.50\""},
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+1", "\"'+1\""},
      {"@cmd", "\"'@cmd\""},
      {" =x", "\"' =x\""},
      {"\t\x01=x", "\"'\t\x01=x\""},
      {"\u3000-x", "\"'\u3000-x\""},
      {"a-b", "\"a-b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a,b\nc", "\"a,b\nc\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_escape_cell(c.in), c.out) << c.in;
}

NewProjectPlanResponse sample_plan() {
  NewProjectPlanResponse plan;
  plan.project_code = "../P-1";
  planner::SubProjectPlanSummary first;
  first.category_label = "大宗材料物资集采 (B类)";
  planner::EntityAllocationItem a;
  a.sub_project_id = "SUB-01";
  a.sub_project_name = "钢材包";
  a.entity_code = "B02";
  a.entity_name = "建材公司";
  a.entity_role = domain::BusinessRole::B;
  a.restructure_role = "集中往来主体";
  a.allocated_gross = 1130000.0;
  a.allocated_net = 1000000.0;
  a.share_in_internal = 0.5;
  a.invoice_vat_rate = 0.13;
  a.vat_amount = 130000.0;
  a.estimated_upstream_input_vat = 110500.0;
  // Just above the halfway point as a double, so two decimals give 0.01. The score 87.25 below is
  // an exact tie and prints as 87.2.
  a.utilized_credit_carryover = 0.005;
  a.net_vat_payable = -1500.25;
  a.surtax_payable = 0.0;
  a.stamp_duty = 339.0;
  a.estimated_external_cost = 850000.0;
  a.capacity_after = 2e7;
  a.match_score = 87.25;
  a.rationale = " =依据,\"说明\"";
  planner::EntityAllocationItem b = a;
  b.entity_code = "C01";
  b.entity_role = domain::BusinessRole::C;
  b.share_in_internal = 1.0 / 3.0;
  b.invoice_vat_rate = 0.03;
  b.rationale = "劳务";
  first.allocations = {a, b};
  // A package without allocations contributes no row.
  planner::SubProjectPlanSummary empty;
  plan.sub_project_summaries = {first, empty};
  return plan;
}

const char kHeader[] =
    "子项目编号,子项目名称,业务类别,承接公司编码,承接公司名称,ABCD分类,往来重组角色,分配含税合同额(元),"
    "分配不含税收入(元),占子项内部比例,开票增值税率,销项增值税额(元),预计上游进项抵扣(元),消化存量留抵(元),"
    "模拟应纳增值税(元),附加税费(元),印花税(元),L2穿透外部成本(元),分配后剩余容量(元),匹配得分,筹划依据与合规说明";

TEST(AllocationCsvTest, GoldenContent) {
  // The byte order mark lets spreadsheet programs recognise UTF-8. Each row starts with its line
  // break, so the file ends without one and an empty plan yields just the mark and the header.
  const std::string expected =
      std::string("\xEF\xBB\xBF") + kHeader +
      "\n\"SUB-01\",\"钢材包\",\"大宗材料物资集采 (B类)\",\"B02\",\"建材公司\",\"B类\",\"集中往来主体\","
      "\"1130000.00\",\"1000000.00\",\"50.00%\",\"13%\",\"130000.00\",\"110500.00\",\"0.01\",\"'-1500.25\","
      "\"0.00\",\"339.00\",\"850000.00\",\"20000000.00\",\"87.2\",\"' =依据,\"\"说明\"\"\""
      "\n\"SUB-01\",\"钢材包\",\"大宗材料物资集采 (B类)\",\"C01\",\"建材公司\",\"C类\",\"集中往来主体\","
      "\"1130000.00\",\"1000000.00\",\"33.33%\",\"3%\",\"130000.00\",\"110500.00\",\"0.01\",\"'-1500.25\","
      "\"0.00\",\"339.00\",\"850000.00\",\"20000000.00\",\"87.2\",\"劳务\"";
  EXPECT_EQ(allocation_csv_content(sample_plan()), expected);
  EXPECT_EQ(allocation_csv_file_name(sample_plan()), "P-1_26家公司子项目拆分底稿.csv");

  NewProjectPlanResponse none;
  EXPECT_EQ(allocation_csv_content(none), std::string("\xEF\xBB\xBF") + kHeader);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportCsvTest, WritesIntoTheExportsFolderAndReplaces) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.export_allocation_csv();
  EXPECT_EQ(app.status_message, "没有可导出的方案");

  app.current_plan = sample_plan();
  app.export_allocation_csv();
  const auto path = h.home / "Library/Application Support/QORVTaxPlannerUIV2/exports/P-1_26家公司子项目拆分底稿.csv";
  EXPECT_EQ(app.status_message, "已导出 CSV 至：" + path.string());
  EXPECT_EQ(read_file(path), allocation_csv_content(sample_plan()));

  // The second export is shorter than the first, so any leftover of the old content would show.
  app.current_plan->sub_project_summaries.clear();
  app.export_allocation_csv();
  EXPECT_EQ(read_file(path), std::string("\xEF\xBB\xBF") + kHeader);
  // No temporary file is left beside it.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(path.parent_path()), std::filesystem::directory_iterator()), 1);
}

TEST(ExportCsvTest, FailuresNeverClaimSuccessOrDestroyThePreviousSheet) {
  Harness h;
  QorvTaxPlannerApp& app = h.app();
  app.current_plan = sample_plan();
  app.mutable_services().pick_csv_export_path = [](const std::string&) -> common::Result<std::filesystem::path> {
    return common::fail("无法创建导出目录：Permission denied");
  };
  app.export_allocation_csv();
  EXPECT_EQ(app.status_message, "CSV 无法确定目标目录：无法创建导出目录：Permission denied");

  // The target is a folder: the rename fails and the folder survives.
  const auto blocked = h.home / "blocked.csv";
  // A file cannot be renamed over a folder, so the write fails at its last step, after the content
  // was produced.
  std::filesystem::create_directories(blocked / "inside");
  app.mutable_services().pick_csv_export_path = [&](const std::string&) -> common::Result<std::filesystem::path> {
    return blocked;
  };
  app.export_allocation_csv();
  EXPECT_TRUE(app.status_message.starts_with("CSV 写入失败（未导出）：")) << app.status_message;
  EXPECT_TRUE(std::filesystem::exists(blocked / "inside"));
  // The blocked folder is the only entry in the home folder, so the failed export left no
  // temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.home), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace app
