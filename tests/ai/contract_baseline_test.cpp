/*
 * Checks how contract text is turned into a planning record, first through the small readers
 * (amounts, keyword values, dates, main contractor, work packages) and then through the two entry
 * points that combine them. The table tests feed short Chinese texts to one reader each and
 * compare exact results. The reading tests go through read_contract_text, or through
 * extract_contract_fast_baseline, which extracts the text from a file first. The last group covers
 * the drafting rules, since the reading takes its default amount and its default packages from
 * there. Amounts are in wan (10000 yuan) while package totals are in yuan, so a factor of 10000
 * appears between the two.
 */
#include "ai/contract_baseline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/drafting.h"
#include "common/text.h"
#include "support/entities.h"
#include "support/fake_chat_server.h"
#include "support/result_matchers.h"
#include "support/stub_tools.h"

namespace ai {
namespace {

using domain::AiModelEndpoint;
using domain::BusinessRole;
using domain::SubProjectCategory;
using testing::EndsWith;
using testing::HasSubstr;
using testing_support::entity;
using testing_support::IsOk;
using testing_support::TempFolder;

// Results are whole wan. 1.2亿 gives 1.2 × 10000 = 12000, 1500000元 gives 1500000 / 10000 = 150, and
// 12,345.67万元 rounds to 12346. Digit groups may use the ASCII or the full-width comma.
TEST(ContractBaselineHelpers, NumberWithUnitInWan) {
  struct Case {
    std::string text;
    std::optional<double> wan;
  };
  const std::vector<Case> cases = {
      {"：人民币1.2亿元", 12000},
      {"12,345.67万元", 12346},
      {"12，000 万元", 12000},
      {"800000元", std::nullopt},         // yuan below 1000000 is no amount
      {"800000元，另计 3000万元", 3000},  // ... and the scan goes on
      {"1500000元", 150},
      {"2500.5万", 2501},                          // halves away from zero
      {"5000", std::nullopt},                      // no unit
      {"5000 m2", std::nullopt},                   // unit shorter than 3 bytes
      {"面积 5000 平方米，造价 2000 万元", 2000},  // other units are passed over
      {"1.2.3万元", std::nullopt},                 // not a number
      {"\t 88\t万", 88},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
  // tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(extract_number_with_unit_wan(c.text), c.wan) << c.text;
}

// The value loses its enclosing 《》 or 【】 and ends at a line break or a mark such as ；. When the
// first occurrence of one name gives nothing usable, the next name in the list is tried, which is
// how 长江大桥工程 is found after the refused X.
TEST(ContractBaselineHelpers, ValueAfterKeyword) {
  const std::vector<std::string_view> names = {"工程名称", "项目名称"};
  struct Case {
    std::string text;
    // Counted in characters, not bytes: a limit of 4 keeps 一二三四, which takes 12 bytes in UTF-8.
    std::size_t limit;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"工程名称：《滨江综合体》（一期）", 36, "滨江综合体"},
      {"工程名称:\t【A栋】；其他", 36, "A栋"},
      {"工程名称：X\n项目名称：长江大桥工程", 36, "长江大桥工程"},  // one character is refused
      {"项目名称：HT-01 \r\n下一行", 36, "HT-01"},
      {"工程名称：一二三四五六七八九十", 4, "一二三四"},
      {"工程名称：X。工程名称：后来的名称", 36, std::nullopt},  // later occurrences are not read
      {"合同正文", 36, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_after_keyword(c.text, names, c.limit), c.value) << c.text;
}

// The search has two stages with different lower bounds. A number near a price keyword counts from
// 100 wan; failing that, a number from the whole text counts from 200 wan. If both stages refuse,
// the answer is 10500.
TEST(ContractBaselineHelpers, ContractAmount) {
  // Puts 100 characters between the two occurrences of 合同金额, so that 2600 has to come from the
  // second occurrence and not from the neighbourhood of the first.
  const std::string filler(100, 'x');
  struct Case {
    const char* what;
    std::string text;
    // Not optional, unlike in the other tables: the function gives 10500 when it finds nothing, so
    // a caller cannot tell that default from a contract that really states 10500.
    double wan;
  };
  // In the 50万元 row the whole-text stage meets 50 first, refuses it as below 200 and does not go
  // on to the 300 behind it. The result is therefore 10500, not 300.
  const std::vector<Case> cases = {
      {"yi after the first keyword", "签约合同价：1.2亿元", 12000},
      {"grouped digits", "合同总价：12,345.67万元", 12346},
      {"yuan too small, next number in the window", "合同总价：800000元，即合同金额 3000万元", 3000},
      {"below 100 after the keyword, then 50 in the whole text", "合同总价50万元，另有暂列金 300万元", 10500},
      {"whole-text number from 200", "工程面积 5000 平方米，投资约 8000万元", 8000},
      {"whole-text number below 200", "另付 150万元", 10500},
      {"no amount at all", "合同正文没有金额", 10500},
      {"next occurrence of the same keyword", "合同金额：见附件" + filler + "合同金额：2600万元", 2600},
      {"above 500000 is refused", "中标价 600000万元", 10500},
      {"yen sign", "¥ 4,500万元", 4500},
  };
  for (const auto& c : cases) EXPECT_EQ(find_contract_amount_wan(c.text), c.wan) << c.what;
}

// Accepted dates come out as YYYY-MM-DD with zeros filled in. They must exist in the calendar:
// 2024/02/29 passes because 2024 is a leap year, 2023/02/29 does not. An impossible date does not
// end the search, so month 13 is passed over for the later 2026-12-01.
TEST(ContractBaselineHelpers, SigningDate) {
  // Sixty characters are enough to push the date past the 50-character window behind the keyword.
  const std::string far(60, 'x');
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  const std::vector<Case> cases = {
      {"签订日期：2026年3月5日", "2026-03-05"},
      {"签订日期：2026-13-01，补签 2026-12-01", "2026-12-01"},
      {"签署日期 2026.2.30", std::nullopt},
      {"签约日期：2024/02/29", "2024-02-29"},
      {"签约日期：2023/02/29", std::nullopt},
      {"签订日期：" + far + "2026-01-01", std::nullopt},                // outside the 50-character window
      {"签订于2025年12月1日。合同签订日期：2026-01-02", "2026-01-02"},  // keyword order decides
  };
  for (const auto& c : cases) EXPECT_EQ(find_signing_date(c.text), c.date) << c.text;
}

// pdftotext writes "2026 年 3 月 5 日", which the date rule did not read, so
// a PDF contract gave no signing date.
TEST(ContractBaselineHelpers, SigningDateWithWhiteSpaceAroundTheMarkers) {
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  // White space here includes line breaks and the ideographic space U+3000, which takes three
  // bytes in UTF-8, so skipping single ASCII blanks would not be enough. The row with 30 February
  // shows that an impossible date in the spaced form is also passed over for the next one.
  const std::vector<Case> cases = {
      {"签订日期：2026 年 3 月 5 日", "2026-03-05"},
      {"签订日期：2026年 12 月1日", "2026-12-01"},
      {"签订日期：2026\u3000年\u30003\u3000月\u30005\u3000日", "2026-03-05"},
      {"签订日期：2026  年\n 3 月 5 日", "2026-03-05"},
      {"签订日期：2026 年 2 月 30 日，2026 年 3 月 1 日", "2026-03-01"},
      {"签订日期：2026 - 3 - 5", std::nullopt},  // blanks only around 年 and 月
      {"签订日期：2026 3 5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_signing_date(c.text), c.date) << c.text;
}

TEST(ContractBaselineHelpers, MainContractorOnlyIndependentClassA) {
  // Each entry but A01 breaks one condition: A02 has class A but false as its last argument, B01
  // has the wrong class, and A03 has no name. A search for an empty string succeeds in any text,
  // so A03 would otherwise match everywhere.
  const std::vector<domain::InternalEntity> entities = {
      entity("A02", "蜀都建工集团第二分公司", BusinessRole::A, false),
      entity("B01", "蜀都建材贸易有限公司", BusinessRole::B),
      entity("A01", "四川华西建设集团有限公司", BusinessRole::A),
      entity("A03", "", BusinessRole::A),
  };
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  const std::vector<Case> cases = {
      {"承包人：蜀都建工集团第二分公司", std::nullopt},  // a branch is never the main contractor
      {"承包人：蜀都建材贸易有限公司", std::nullopt},
      {"承包人：四川华西建设集团有限公司", "A01"},
      {"承包人：四川华西建设（简称）", "A01"},  // first six characters of the name
      {"主包编号 A01", "A01"},
      {"无承包人信息", std::nullopt},  // an empty name does not match every text
  };
  for (const auto& c : cases) EXPECT_EQ(find_main_contractor(c.text, entities), c.code) << c.text;
}

// The four slots are, in order, material, labour, equipment and subcontract. A line goes to a free
// slot whose words it holds, so 钢筋绑扎劳务二标 lands under labour once 一标 has taken material.
TEST(ContractBaselineHelpers, WorkPackageSlots) {
  struct Case {
    const char* what;
    std::string text;
    // One entry per slot, holding the expected name and the amount in wan; nullopt means that the
    // slot must stay empty.
    std::vector<std::optional<std::pair<std::string, double>>> slots;
  };
  using P = std::pair<std::string, double>;
  const std::vector<Case> cases = {
      {"lines by number",
       "1、钢筋及混凝土材料采购（暂估）：3000万元；2、主体劳务分包：1200万元",
       {P{"钢筋及混凝土材料采购", 3000}, P{"主体劳务分包", 1200}, std::nullopt, std::nullopt}},
      {"a second material line falls to the labour slot",
       "钢筋绑扎劳务一标 800万元。钢筋绑扎劳务二标 600万元",
       {P{"钢筋绑扎劳务一标 800万元", 800}, P{"钢筋绑扎劳务二标 600万元", 600}, std::nullopt, std::nullopt}},
      {"short label takes the slot's short name",
       "1.塔吊：500万元",
       {std::nullopt, std::nullopt, P{"重型施工机械与塔吊设备干租包", 500}, std::nullopt}},
      {"0.9 of the contract or more is no package",
       "土石方分包 9000万元。管廊分包 8999万元",
       {std::nullopt, std::nullopt, std::nullopt, P{"管廊分包 8999万元", 8999}}},
      {"price lines, short lines and small amounts are skipped",
       "签约合同价材料 3000万元；材80万；材料采购 40万元",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"）、 splits lines",
       "材料采购（甲）约1000万元）、设备租赁（乙）约400万元",
       {P{"材料采购", 1000}, std::nullopt, P{"设备租赁", 400}, std::nullopt}},
  };
  for (const auto& c : cases) {
    // The second argument is the contract amount in wan. With 10000 the upper bound is 0.9 × 10000
    // = 9000, which refuses the 9000 line and keeps the one with 8999.
    const auto got = read_work_package_slots(c.text, 10000);
    // Must stop the test on a mismatch, because the loop below indexes four slots.
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t s = 0; s < 4; ++s) {
      // Also an ASSERT: once both sides agree on being filled or empty, the checks after the
      // continue can dereference both of them.
      ASSERT_EQ(got[s].has_value(), c.slots[s].has_value()) << c.what << " slot " << s;
      if (!got[s]) continue;
      EXPECT_EQ(got[s]->name, c.slots[s]->first) << c.what << " slot " << s;
      EXPECT_EQ(got[s]->amount_wan, c.slots[s]->second) << c.what << " slot " << s;
    }
  }
}

TEST(ContractBaselineReading, FallbacksFromTheFileNameAndTheDraft) {
  // No name keyword: the stem with its ending replaced; no amount: 10500;
  // one small material line; no entity: no main contractor.
  const ContractReading r =
      read_contract_text({}, "/docs/滨江广场施工总承包合同.txt", "清包工与甲供工程并存。钢材采购 150万元。");
  // The ending 施工总承包合同 of the file stem gives way to 总承包工程.
  EXPECT_EQ(r.record.project_name, "滨江广场总承包工程");
  EXPECT_EQ(r.record.project_code, "QORV-2026-HT01");
  EXPECT_EQ(r.record.owner_name, "业主发包方");
  EXPECT_EQ(r.record.project_location, "四川省成都市");
  EXPECT_FALSE(r.record.is_cross_region);  // the default location never is
  EXPECT_EQ(r.record.contract_gross_wan, 10500);
  // The text holds both 清包工 and 甲供, and the labour-only basis wins. It is recorded only as a clue:
  // the summary checked below still demands confirmation by a person before the 3% rate is used.
  EXPECT_EQ(r.record.tax_evidence.simplified_basis, planner::SimplifiedTaxBasis::LaborOnly);
  EXPECT_EQ(r.record.main_contractor_code, "");
  ASSERT_EQ(r.record.sub_projects.size(), 4u);
  // Only the material slot is read from the text (150). The others are filled with shares of the
  // 10500 contract: 18% is 1890, 9% is 945 and 16% is 1680. The sum of 4665 leaves the difference
  // of 5835 that the summary reports.
  const double wan[] = {150, 1890, 945, 1680};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.record.sub_projects[i].total_amount_gross, wan[i] * 10000) << i;
  EXPECT_EQ(r.record.sub_projects[1].name, "主体结构与二次结构专业施工劳务包");
  // An empty contractor code is printed as empty brackets, not left out of the sentence.
  EXPECT_THAT(r.record.summary, HasSubstr("主包【】"));
  EXPECT_THAT(
      r.record.summary,
      HasSubstr("签订日期=缺失。检出简易/甲供/清包线索，但资格与原简易记录尚未人工确认：待人工确认，不得自动采用3%。"));
  EXPECT_THAT(r.record.summary, EndsWith(" 【待核对】合同总额 10500.00 万，4 类工作包合计 4665.00 万，差额 5835.00 "
                                         "万尚未解释；禁止用推测金额补齐。"));
}

TEST(ContractBaselineReading, NoSlotFilledTakesTheDraftPackages) {
  // The name "x" has neither an extension nor a project ending, so the format falls back to DOC.
  const ContractReading r = read_contract_text({}, "x", "项目地点：重庆市渝北区。甲供工程，合同正文无分项金额。");
  EXPECT_TRUE(r.record.is_cross_region);  // 重庆 in the location
  EXPECT_EQ(r.record.tax_evidence.simplified_basis, planner::SimplifiedTaxBasis::OwnerSupplied);
  EXPECT_EQ(r.record.source_file_name, "x");
  EXPECT_EQ(r.record.source_format, "DOC");
  ASSERT_EQ(r.record.sub_projects.size(), 4u);
  // The SUB-AI prefix marks packages taken over from the drafting; packages built from contract
  // lines carry SUB-HT instead.
  EXPECT_EQ(r.record.sub_projects[0].id, "SUB-AI-01");
  EXPECT_EQ(r.record.sub_projects, draft_work_packages(DraftProjectType::kGeneral, 10500));
  // The drafted packages come to 3675 + 2205 + 840 + 1575 = 8295 wan, which is below the contract
  // amount of 10500, so the reconciliation note appears here as well.
  EXPECT_THAT(r.record.summary, HasSubstr("4 类工作包合计 8295.00 万"));
}

TEST(ContractBaselineReading, AmountFoundHereIsNotReplacedByTheDraft) {
  // The project name holds "万" and the body "5亿": read again from the
  // description, the drafting would take another amount.
  const ContractReading r =
      read_contract_text({}, "a.txt", "工程名称：万达广场\n签约合同价：3000万元\n周边片区总投资5亿元，无分项金额");
  EXPECT_EQ(r.record.contract_gross_wan, 3000);
  ASSERT_EQ(r.record.sub_projects.size(), 4u);
  // Equal only if the packages were scaled from the 3000 read out of the contract, not from a
  // second look at the text.
  EXPECT_EQ(r.record.sub_projects, draft_work_packages(DraftProjectType::kGeneral, 3000));
}

// A whole contract through the extraction and the reading.
TEST(ContractBaselineReading, WholeTxtContract) {
  const std::string text =
      "建设工程施工总承包合同\n"
      "合同编号：HT-2026-0315\n"
      "发包人（全称）：成都天府新区建设投资有限公司\n"
      "承包人：蜀都建工集团有限公司\n"
      "工程名称：《天府国际会议中心二期》\n"
      "工程地点：四川省宜宾市三江新区\n"
      "签约合同价：人民币12500万元（含税）\n"
      "合同签订日期：2026年3月15日\n"
      "1、钢筋及商品混凝土材料采购（暂估）：4200万元；\n"
      "2、主体结构劳务作业：2100万元；\n"
      "3、塔吊及施工机械租赁：900万元。\n"
      "筹划要求：优先消化集团留抵税额。\n";
  TempFolder dir;
  const std::string path = dir.write("天府会议中心施工总承包合同.txt", text);
  // B01 stands first, so taking the first entity of the list would give the wrong code.
  const std::vector<domain::InternalEntity> entities = {entity("B01", "蜀都建材贸易有限公司", BusinessRole::B),
                                                        entity("A01", "蜀都建工集团有限公司", BusinessRole::A)};
  const auto got = extract_contract_fast_baseline(entities, path);
  ASSERT_THAT(got, IsOk());
  const ContractImportAnalysisResult& r = got->record;
  // The text ends with a line feed, which the extraction trims, so the comparison needs the
  // trimmed form.
  EXPECT_EQ(got->text, common::trim(text));
  EXPECT_EQ(r.source_file_name, "天府会议中心施工总承包合同.txt");
  EXPECT_EQ(r.source_path, path);
  EXPECT_EQ(r.source_format, "TXT");
  EXPECT_EQ(r.engine_label, "本地极速解析引擎 + 枚举非支配筛选 帕累托寻优内核");
  EXPECT_EQ(r.owner_name, "成都天府新区建设投资有限公司");
  EXPECT_EQ(r.project_location, "四川省宜宾市三江新区");
  EXPECT_EQ(r.project_name, "天府国际会议中心二期");
  EXPECT_EQ(r.project_code, "HT-2026-0315");
  EXPECT_EQ(r.main_contractor_code, "A01");
  // Code points, not bytes; for Chinese text the byte size would be about three times as large.
  EXPECT_EQ(r.extracted_char_count, common::code_point_count(got->text));
  EXPECT_EQ(r.contract_gross_wan, 12500);
  EXPECT_EQ(r.main_vat_rate, 0.09);
  EXPECT_TRUE(r.is_cross_region);  // 宜宾 in the location
  EXPECT_EQ(r.objective, planner::PlanningObjective::TaxMin);

  // Comparing the whole structure shows that the date is the only field that differs from its
  // default. Without 甲供 or 清包 in the text, no simplified basis may be set.
  planner::TaxEvidenceInput evidence;
  evidence.contract_signed_date = "2026-03-15";
  EXPECT_EQ(r.tax_evidence, evidence);

  struct Expected {
    const char* id;
    const char* name;
    SubProjectCategory category;
    double gross;
    double ratio;
    bool high;
    double share;
  };
  // The first three amounts come from the numbered lines. No line fits the subcontract slot, so it
  // gets 16% of 12500 = 2000 wan, or 20000000 yuan. Ratio, deduction mode and share go with the
  // category and are not read from the text.
  const Expected packages[] = {
      {"SUB-HT-01", "钢筋及商品混凝土材料采购", SubProjectCategory::Material, 42000000, 0.88, true, 0.45},
      {"SUB-HT-02", "主体结构劳务作业", SubProjectCategory::Labor, 21000000, 0.90, false, 0.65},
      {"SUB-HT-03", "塔吊及施工机械租赁", SubProjectCategory::Equipment, 9000000, 0.88, true, 0.55},
      {"SUB-HT-04", "机电安装与专项工程专业分包包", SubProjectCategory::Subcontract, 20000000, 0.85, true, 0.50},
  };
  ASSERT_EQ(r.sub_projects.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const auto& p = r.sub_projects[i];
    EXPECT_EQ(p.id, packages[i].id);
    EXPECT_EQ(p.name, packages[i].name);
    EXPECT_EQ(p.category, packages[i].category);
    EXPECT_EQ(p.total_amount_gross, packages[i].gross) << p.id;
    EXPECT_EQ(p.internal_ratio, packages[i].ratio);
    EXPECT_EQ(p.prefer_high_deduction_mode, packages[i].high);
    EXPECT_EQ(p.max_single_entity_share, packages[i].share);
    EXPECT_TRUE(p.preferred_entity_codes.empty());
  }
  // The expected wording takes the character count from the record, so a change to the sample text
  // does not break it. The amounts are written out: 4200 + 2100 + 900 + 2000 = 9200, and 12500 -
  // 9200 = 3300.
  EXPECT_EQ(r.summary,
            "已从合同文件【天府会议中心施工总承包合同.txt】提取 " + std::to_string(r.extracted_char_count) +
                " 字正文：识别发包人【成都天府新区建设投资有限公司】、工程地点【四川省宜宾市三江新区】、含税合同总额 "
                "12500.00 万元（9%一般计税规划基线），主包【A01】，拆解 4 个子项目；签订日期=2026-03-15。"
                "未见足够简易资格证据，默认一般计税；最终申报须复核。 【待核对】合同总额 12500.00 万，4 "
                "类工作包合计 9200.00 万，差额 3300.00 万尚未解释；禁止用推测金额补齐。");
}

TEST(ContractBaselineReading, ExtractionFailureIsPassedOnUnchanged) {
  EXPECT_THAT(extract_contract_fast_baseline({}, "/nonexistent/合同.pdf"),
              testing_support::FailsWith("文件不存在：/nonexistent/合同.pdf"));
}

// The drafting rules the reading relies on.
TEST(DraftingRules, AmountNameTypeAndObjective) {
  struct AmountCase {
    std::string text;
    double wan;
  };
  // This reader is stricter than the one for contracts: 8,000万 with a comma falls to 10500 here,
  // while the contract reader accepts grouped digits. Too small (200万) and too large (2000亿) end
  // in the same default.
  const std::vector<AmountCase> amounts = {
      {"造价1.2亿元", 12000}, {"约8000万", 8000}, {"约200万", 10500}, {"2000亿", 10500}, {"数亿，另有5000万", 10500},
      {"8,000万", 10500},     {"１２亿", 10500},  {"1.2.3亿", 10500}, {"", 10500},
  };
  for (const auto& c : amounts) EXPECT_EQ(draft_amount_wan(c.text), c.wan) << c.text;

  // A blank or one-character description gives the stock name. Otherwise the name ends at the
  // first ， and is cut at 28 characters.
  EXPECT_EQ(draft_project_name(" \t "), "AI 智能筹划新立项总承包工程");
  EXPECT_EQ(draft_project_name("楼"), "AI 智能筹划新立项总承包工程");
  EXPECT_EQ(draft_project_name("某某产业园钢构厂房，跨省施工，节税优先"), "某某产业园钢构厂房");
  EXPECT_EQ(draft_project_name(std::string(40, 'x')), std::string(28, 'x'));
  // Both tests with mixed words fix an order of precedence: steel goes before municipal, and 留抵
  // goes before 利润.
  EXPECT_EQ(draft_project_type("钢构与市政"), DraftProjectType::kSteel);
  EXPECT_EQ(draft_project_type("道路工程"), DraftProjectType::kMunicipal);
  EXPECT_EQ(draft_objective("留抵与利润"), planner::PlanningObjective::TaxMin);
  EXPECT_EQ(draft_objective("资金往来"), planner::PlanningObjective::RiskConcentration);
  EXPECT_TRUE(draft_is_cross_region("湖北项目"));

  const auto general = draft_work_packages(DraftProjectType::kGeneral, 10500);
  ASSERT_EQ(general.size(), 4u);
  // In yuan: 35%, 21%, 8% and 15% of 10500 wan. These shares differ from the 18%, 9% and 16% that
  // fill empty slots beside packages read from a contract.
  const double gross[] = {36750000, 22050000, 8400000, 15750000};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(general[i].total_amount_gross, gross[i]) << i;
  EXPECT_EQ(general[1].category, SubProjectCategory::Labor);
  EXPECT_FALSE(general[1].prefer_high_deduction_mode);
}

TEST(DraftingRules, InfeasibleDraftCallsNoModel) {
  testing_support::FakeChatServer server;
  AiModelEndpoint e;
  e.name = "E";
  e.provider_tag = "local_tarnel";
  e.endpoint_url = server.base_url();
  e.model_name = "m";
  // The endpoint is enabled and reachable on purpose, so a request count of zero shows that the
  // drafting gave up before the model stage and not that it had no model to call.
  e.enabled = true;
  // The only entity is of class B, so no main contractor can be chosen. The four packages are
  // still drafted, and the message names the 8000 wan read from the description.
  const auto draft = ai_generate_project_from_natural_language(
      default_chat_context(), {e}, {entity("B01", "建材", BusinessRole::B)}, "钢构厂房，约8000万");
  EXPECT_EQ(draft.status, "INFEASIBLE");
  EXPECT_EQ(draft.main_contractor_code, "");
  EXPECT_FALSE(draft.model_name.has_value());
  EXPECT_EQ(draft.sub_projects.size(), 4u);
  EXPECT_THAT(draft.message, testing::StartsWith("【不可行】合同金额 8000.00 万元"));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(DraftingRules, ExplanationFromTheFirstAnsweringModel) {
  testing_support::FakeChatServer second;
  second.set_default(testing_support::ScriptedReply::of(200, testing_support::chat_reply_body("推荐理由")));
  auto make = [](const std::string& name, std::string url, std::int32_t priority) {
    AiModelEndpoint e;
    e.name = name;
    e.provider_tag = "local_tarnel";
    e.endpoint_url = std::move(url);
    e.model_name = "model-" + name;
    e.priority = priority;
    e.enabled = true;
    e.timeout_ms = 2000;
    return e;
  };
  DraftingOptions options;
  // Fixes the choice of main contractor, so the test can pass an empty entity list and still get
  // past the feasibility check.
  options.choose_main_contractor = [](const auto&, const auto&) { return std::string("A01"); };
  // Nothing listens on this port, so endpoint a cannot answer and the explanation has to come from
  // b.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::RawSocketServer::closed_port());
  const auto draft = ai_generate_project_from_natural_language(default_chat_context(),
                                                               {make("b", second.base_url(), 20), make("a", dead, 10)},
                                                               {}, "造价1.2亿元，节税", options);
  EXPECT_EQ(draft.status, "OK");
  EXPECT_EQ(draft.model_name, "model-b");
  EXPECT_EQ(draft.message, "【AI 模型 (model-b) + 帕累托运筹联合立项完成】推荐理由");
  ASSERT_EQ(second.request_count(), 1u);
  // The request body is compared as raw JSON, where the line feed in the prompt appears as a
  // backslash followed by n; hence the doubled backslash.
  EXPECT_THAT(
      second.requests()[0].body,
      HasSubstr("新项目需求：造价1.2亿元，节税\\n运筹引擎已锁定最优主包：A01，合同总额：12000万元，目标：TaxMin。"));

  // With no endpoint configured the draft still succeeds, but its status and message name the
  // algorithm alone.
  const auto offline =
      ai_generate_project_from_natural_language(default_chat_context(), {}, {}, "造价1.2亿元", options);
  EXPECT_EQ(offline.status, "ALGO_OPTIMIZED");
  EXPECT_THAT(offline.message, HasSubstr("已自动识别合同规模 12000 万元，从 10 家独立 A 类总包中优选出【A01】"));
}

}  // namespace
}  // namespace ai
