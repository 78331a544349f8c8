// The stored texts of edge records, byte for byte: every database row holds
// them and every saved plan carries the fingerprint of the entity text, so a
// change of key order, number form, escaping or null rule must show here.
// Each text also reads back to the same text where its numbers are finite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/fnv1a.h"
#include "common/json_writer.h"
#include "domain/entity.h"
#include "domain/seeds.h"
#include "support/goldens.h"
#include "support/result_matchers.h"

namespace {

using domain::BusinessRole;
using domain::ExistingProject;
using domain::InternalEntity;
using testing_support::expect_stored_text_reads_back;
using testing_support::FailsContaining;
using testing_support::IsOk;

// Used with both signs to reach the ends of the finite range. Its shortest text that reads back
// exactly, 1.7976931348623157e+308, needs 17 significant digits, so a writer that stops at 15 or
// 16 would show up here.
constexpr double kMax = std::numeric_limits<double>::max();
// JSON has no form for infinity, so a field set to this value, with either sign, is expected as
// null in the texts below.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Pairs a record built in memory with the exact text it must be written as. The cases are filled
// by aggregate initialisation in member order, so reordering the members would break the brace
// lists below. A case that leaves out the last value gets reads_back true.
template <class R>
struct Golden {
  const char* label;
  R record;
  // Serves twice: as the expected output when the record is written, and as the input when the
  // reading-back check runs.
  std::string text;
  bool reads_back = true;  // false: a required number is not finite and is written as null
};

// [SECTION] Edge records
// The texts list one member a line. DEL, U+2028, U+2029 and U+FFFD (the
// replacement of invalid UTF-8) are written as byte escapes so that they show.

std::vector<Golden<InternalEntity>> entity_goldens() {
  // The order of the cases matters as well as their content. ListTextAndFingerprint joins them in
  // this order and compares the hash of the result with a fixed number, so adding, removing,
  // moving or editing a case here means that number must change too.
  std::vector<Golden<InternalEntity>> cases;

  // An untouched record fixes the null rule: the absent optionals parent_code and alt_vat_rate are
  // written as null and their keys stay in the text, while empty strings are written as "". It
  // also fixes the number forms, since a double zero is 0.0 but the integer limit is a bare 0. The
  // legal entity flag starts out true.
  cases.push_back({"default_absent_optionals", InternalEntity{},
                   R"({"code":"",)"
                   R"("name":"",)"
                   R"("role":"A",)"
                   R"("segment":"",)"
                   R"("legal_rep":"",)"
                   R"("credit_code":"",)"
                   R"("registered_capital_wan":0.0,)"
                   R"("region":"",)"
                   R"("is_independent_legal_entity":true,)"
                   R"("parent_code":null,)"
                   R"("restructure_role":"",)"
                   R"("target_counterparty_limit":0,)"
                   R"("debt_balance":0.0,)"
                   R"("credit_balance":0.0,)"
                   R"("net_position":0.0,)"
                   R"("primary_vat_rate":0.0,)"
                   R"("alt_vat_rate":null,)"
                   R"("cit_rate":0.0,)"
                   R"("prepayment_vat_rate":0.0,)"
                   R"("stamp_duty_rate":0.0,)"
                   R"("current_recognized_revenue":0.0,)"
                   R"("current_output_vat":0.0,)"
                   R"("current_input_vat":0.0,)"
                   R"("vat_credit_carryover":0.0,)"
                   R"("current_tax_paid":0.0,)"
                   R"("annual_capacity_limit":0.0,)"
                   R"("external_cost_penetration_ratio":0.0,)"
                   R"("evidence_quality":0.0,)"
                   R"("risk_score":0.0,)"
                   R"("tax_compliance_notes":""})"});

  InternalEntity branch = domain::seed_26_entities().front();
  branch.role = BusinessRole::B;
  branch.is_independent_legal_entity = false;
  // Together with alt_vat_rate below, this gives both optionals a value, so they are written as a
  // string and a number where the default record has null.
  branch.parent_code = "A01";
  branch.alt_vat_rate = 0.03;
  cases.push_back(
      {"branch_of_class_b", branch,
       R"({"code":"A01",)"
       R"("name":"岚序建设集团（武汉）有限公司",)"
       R"("role":"B",)"
       R"("segment":"房屋建筑与市政工程施工总承包",)"
       R"("legal_rep":"周启航",)"
       R"("credit_code":"91420105MA109Y03WM",)"
       R"("registered_capital_wan":2000.0,)"
       R"("region":"武汉市汉阳区",)"
       R"("is_independent_legal_entity":false,)"
       R"("parent_code":"A01",)"
       R"("restructure_role":"集中往来主体",)"
       R"("target_counterparty_limit":2,)"
       R"("debt_balance":12348875.53,)"
       R"("credit_balance":3732434.45,)"
       R"("net_position":8616441.08,)"
       R"("primary_vat_rate":0.09,)"
       R"("alt_vat_rate":0.03,)"
       R"("cit_rate":0.25,)"
       R"("prepayment_vat_rate":0.02,)"
       R"("stamp_duty_rate":0.0003,)"
       R"("current_recognized_revenue":34500000.0,)"
       R"("current_output_vat":3105000.0,)"
       R"("current_input_vat":2680000.0,)"
       R"("vat_credit_carryover":0.0,)"
       R"("current_tax_paid":476000.0,)"
       R"("annual_capacity_limit":65000000.0,)"
       R"("external_cost_penetration_ratio":0.74,)"
       R"("evidence_quality":0.88,)"
       R"("risk_score":0.22,)"
       R"("tax_compliance_notes":"跨市施工就地预缴增值税2%；分包发票备注栏须注明工程地名及项目名称；重点管控分包差额扣除凭证链与农民工工资专户流水。"})"});

  // Starts from the last built-in entity, D03, whose negative net position of -544000.0 also
  // covers the minus sign on an ordinary amount.
  InternalEntity hub = domain::seed_26_entities().back();
  hub.role = BusinessRole::C;
  hub.restructure_role = "集中往来主体";
  // The largest value the 32-bit field can hold, 4294967295. It must appear with all its digits
  // and without a sign, a fraction or an exponent, which a detour through a signed 32-bit integer
  // would not give.
  hub.target_counterparty_limit = std::numeric_limits<std::uint32_t>::max();
  // A present but empty string is not the same as an absent one: it is written as "" and not as
  // null. The 0.0 in alt_vat_rate below makes the same point for numbers, so a writer that tests
  // for emptiness or zero instead of presence fails here.
  hub.parent_code = "";
  hub.alt_vat_rate = 0.0;
  cases.push_back(
      {"hub_of_class_c_with_largest_limit", hub,
       R"({"code":"D03",)"
       R"("name":"岚序水利机具租赁有限公司",)"
       R"("role":"C",)"
       R"("segment":"水利农业机械与特种机具租赁",)"
       R"("legal_rep":"郭守拙",)"
       R"("credit_code":"91510109MA796GUR71",)"
       R"("registered_capital_wan":200.0,)"
       R"("region":"成都高新区",)"
       R"("is_independent_legal_entity":true,)"
       R"("parent_code":"",)"
       R"("restructure_role":"集中往来主体",)"
       R"("target_counterparty_limit":4294967295,)"
       R"("debt_balance":0.0,)"
       R"("credit_balance":544000.0,)"
       R"("net_position":-544000.0,)"
       R"("primary_vat_rate":0.13,)"
       R"("alt_vat_rate":0.0,)"
       R"("cit_rate":0.05,)"
       R"("prepayment_vat_rate":0.0,)"
       R"("stamp_duty_rate":0.001,)"
       R"("current_recognized_revenue":5100000.0,)"
       R"("current_output_vat":663000.0,)"
       R"("current_input_vat":730000.0,)"
       R"("vat_credit_carryover":67000.0,)"
       R"("current_tax_paid":19000.0,)"
       R"("annual_capacity_limit":18000000.0,)"
       R"("external_cost_penetration_ratio":0.65,)"
       R"("evidence_quality":0.88,)"
       R"("risk_score":0.17,)"
       R"("tax_compliance_notes":"排灌机械与水利特种机具租赁13%，水利土石方作业9%或3%；当前有6.7万进项留抵。"})"});

  // Places values on both sides of the points where the number form switches between plain
  // decimals and an exponent. This record is also the base that not_finite and nan_optional are
  // copied from, so a change to it must be carried into three expected texts.
  InternalEntity edges;
  edges.code = "D99";
  edges.role = BusinessRole::D;
  edges.registered_capital_wan = kMax;
  edges.debt_balance = -kMax;
  // For a double, min() is the smallest positive normal value, not the most negative one; the
  // lower end of the range is the -kMax above.
  edges.credit_balance = std::numeric_limits<double>::min();
  // The smallest subnormal value. Its shortest text that reads back is 5e-324, one digit, although
  // the stored value is nearer 4.94e-324.
  edges.net_position = std::numeric_limits<double>::denorm_min();
  // 1e-4 is the last power of ten written in plain decimals, as 0.0001. The next double below it,
  // set in alt_vat_rate, already takes the exponent form 9.999999999999999e-05.
  edges.primary_vat_rate = 1e-4;
  edges.alt_vat_rate = std::nextafter(1e-4, 0.0);
  // The switch at the upper end: 1e15 is written as 1e+15. Doubles just below it are 0.125 apart,
  // so the next one down is 999999999999999.875, which the shortest form gives in plain decimals
  // as 999999999999999.9.
  edges.cit_rate = 1e15;
  edges.prepayment_vat_rate = std::nextafter(1e15, 0.0);
  // A whole number just under the switch keeps its plain digits and gains a .0, so that it still
  // reads as a floating point number.
  edges.stamp_duty_rate = 999999999999999.0;
  // The sign of negative zero must survive as -0.0. Comparing values would not notice its loss,
  // because -0.0 == 0.0 is true; comparing texts does.
  edges.current_recognized_revenue = -0.0;
  // This is 2 to the power of 53. It is a whole number, but it lies above 1e15 and so takes the
  // exponent form 9.007199254740992e+15.
  edges.current_output_vat = 9007199254740992.0;
  // The sum is not the double nearest to 0.3, so the text has to be 0.30000000000000004. Rounding
  // it to 0.3 would read back as a different value.
  edges.current_input_vat = 0.1 + 0.2;
  edges.vat_credit_carryover = 1.0 / 3;
  edges.current_tax_paid = -123456.789;
  edges.annual_capacity_limit = 1e21;
  // Exponents have a sign and at least two digits: 1e21 above becomes 1e+21 and this value becomes
  // 2.5e-07, not 2.5e-7.
  edges.external_cost_penetration_ratio = 2.5e-7;
  edges.evidence_quality = 1.0;
  edges.risk_score = 0.523951;
  cases.push_back({"numbers_at_the_range_edges", edges,
                   R"({"code":"D99",)"
                   R"("name":"",)"
                   R"("role":"D",)"
                   R"("segment":"",)"
                   R"("legal_rep":"",)"
                   R"("credit_code":"",)"
                   R"("registered_capital_wan":1.7976931348623157e+308,)"
                   R"("region":"",)"
                   R"("is_independent_legal_entity":true,)"
                   R"("parent_code":null,)"
                   R"("restructure_role":"",)"
                   R"("target_counterparty_limit":0,)"
                   R"("debt_balance":-1.7976931348623157e+308,)"
                   R"("credit_balance":2.2250738585072014e-308,)"
                   R"("net_position":5e-324,)"
                   R"("primary_vat_rate":0.0001,)"
                   R"("alt_vat_rate":9.999999999999999e-05,)"
                   R"("cit_rate":1e+15,)"
                   R"("prepayment_vat_rate":999999999999999.9,)"
                   R"("stamp_duty_rate":999999999999999.0,)"
                   R"("current_recognized_revenue":-0.0,)"
                   R"("current_output_vat":9.007199254740992e+15,)"
                   R"("current_input_vat":0.30000000000000004,)"
                   R"("vat_credit_carryover":0.3333333333333333,)"
                   R"("current_tax_paid":-123456.789,)"
                   R"("annual_capacity_limit":1e+21,)"
                   R"("external_cost_penetration_ratio":2.5e-07,)"
                   R"("evidence_quality":1.0,)"
                   R"("risk_score":0.523951,)"
                   R"("tax_compliance_notes":""})"});

  // NaN and both infinities in required fields all become null, and so does an infinite optional.
  // The reader refuses null for a required number, so this case passes false for reads_back.
  InternalEntity not_finite = edges;
  not_finite.code = "D98";
  not_finite.registered_capital_wan = std::nan("");
  not_finite.debt_balance = kInf;
  not_finite.credit_balance = -kInf;
  not_finite.alt_vat_rate = kInf;
  cases.push_back({"numbers_not_finite", not_finite,
                   R"({"code":"D98",)"
                   R"("name":"",)"
                   R"("role":"D",)"
                   R"("segment":"",)"
                   R"("legal_rep":"",)"
                   R"("credit_code":"",)"
                   R"("registered_capital_wan":null,)"
                   R"("region":"",)"
                   R"("is_independent_legal_entity":true,)"
                   R"("parent_code":null,)"
                   R"("restructure_role":"",)"
                   R"("target_counterparty_limit":0,)"
                   R"("debt_balance":null,)"
                   R"("credit_balance":null,)"
                   R"("net_position":5e-324,)"
                   R"("primary_vat_rate":0.0001,)"
                   R"("alt_vat_rate":null,)"
                   R"("cit_rate":1e+15,)"
                   R"("prepayment_vat_rate":999999999999999.9,)"
                   R"("stamp_duty_rate":999999999999999.0,)"
                   R"("current_recognized_revenue":-0.0,)"
                   R"("current_output_vat":9.007199254740992e+15,)"
                   R"("current_input_vat":0.30000000000000004,)"
                   R"("vat_credit_carryover":0.3333333333333333,)"
                   R"("current_tax_paid":-123456.789,)"
                   R"("annual_capacity_limit":1e+21,)"
                   R"("external_cost_penetration_ratio":2.5e-07,)"
                   R"("evidence_quality":1.0,)"
                   R"("risk_score":0.523951,)"
                   R"("tax_compliance_notes":""})",
                   false});

  // Copied from edges and not from not_finite, so the optional is the sole number without a finite
  // value. Its null reads back as an absent value, which is written as null again, so the text
  // survives the round trip although the record does not and reads_back stays true.
  InternalEntity nan_optional = edges;
  nan_optional.code = "D97";
  nan_optional.alt_vat_rate = std::nan("");
  cases.push_back({"optional_number_not_finite", nan_optional,
                   R"({"code":"D97",)"
                   R"("name":"",)"
                   R"("role":"D",)"
                   R"("segment":"",)"
                   R"("legal_rep":"",)"
                   R"("credit_code":"",)"
                   R"("registered_capital_wan":1.7976931348623157e+308,)"
                   R"("region":"",)"
                   R"("is_independent_legal_entity":true,)"
                   R"("parent_code":null,)"
                   R"("restructure_role":"",)"
                   R"("target_counterparty_limit":0,)"
                   R"("debt_balance":-1.7976931348623157e+308,)"
                   R"("credit_balance":2.2250738585072014e-308,)"
                   R"("net_position":5e-324,)"
                   R"("primary_vat_rate":0.0001,)"
                   R"("alt_vat_rate":null,)"
                   R"("cit_rate":1e+15,)"
                   R"("prepayment_vat_rate":999999999999999.9,)"
                   R"("stamp_duty_rate":999999999999999.0,)"
                   R"("current_recognized_revenue":-0.0,)"
                   R"("current_output_vat":9.007199254740992e+15,)"
                   R"("current_input_vat":0.30000000000000004,)"
                   R"("vat_credit_carryover":0.3333333333333333,)"
                   R"("current_tax_paid":-123456.789,)"
                   R"("annual_capacity_limit":1e+21,)"
                   R"("external_cost_penetration_ratio":2.5e-07,)"
                   R"("evidence_quality":1.0,)"
                   R"("risk_score":0.523951,)"
                   R"("tax_compliance_notes":""})"});

  InternalEntity texts;
  texts.code = "A\"01\\";
  texts.name = "中建（集团）有限公司🏗";
  texts.segment =
      "\x01\x02\x03\x04\x05\x06\x07\b\t\n\x0b\f\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b"
      "\x1c\x1d\x1e\x1f";
  texts.legal_rep = std::string("\0nul", 4);
  // Neither the slash nor DEL (0x7f) is escaped; both appear in the text as they are.
  texts.credit_code = "slash / and del \x7f";
  texts.region = "line \u2028 paragraph \u2029 end";
  texts.restructure_role = "单一往来";
  texts.parent_code = "总部\t\"A01\"";
  // The stray 0xff becomes one replacement character. The two bytes e4 b8 start a three-byte
  // sequence that is cut short by the comma, and they become one replacement together, not two.
  // The long plain run after them ends in quotes that must still be escaped.
  texts.tax_compliance_notes = "bad \xff byte, cut \xe4\xb8, then a long ascii run with a \"quote\" late";
  // Byte escapes do not work inside raw literals, so the raw pieces are interrupted by ordinary
  // literals such as "\x7f". The compiler joins them all into one string, so no byte is added at
  // the seams.
  cases.push_back(
      {"texts_with_escapes_and_non_ascii", texts,
       R"({"code":"A\"01\\",)"
       R"("name":"中建（集团）有限公司🏗",)"
       R"("role":"A",)"
       R"("segment":"\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f",)"
       R"("legal_rep":"\u0000nul",)"
       R"("credit_code":"slash / and del )"
       "\x7f"
       R"(",)"
       R"("registered_capital_wan":0.0,)"
       R"("region":"line )"
       "\xe2\x80\xa8"
       R"( paragraph )"
       "\xe2\x80\xa9"
       R"( end",)"
       R"("is_independent_legal_entity":true,)"
       R"("parent_code":"总部\t\"A01\"",)"
       R"("restructure_role":"单一往来",)"
       R"("target_counterparty_limit":0,)"
       R"("debt_balance":0.0,)"
       R"("credit_balance":0.0,)"
       R"("net_position":0.0,)"
       R"("primary_vat_rate":0.0,)"
       R"("alt_vat_rate":null,)"
       R"("cit_rate":0.0,)"
       R"("prepayment_vat_rate":0.0,)"
       R"("stamp_duty_rate":0.0,)"
       R"("current_recognized_revenue":0.0,)"
       R"("current_output_vat":0.0,)"
       R"("current_input_vat":0.0,)"
       R"("vat_credit_carryover":0.0,)"
       R"("current_tax_paid":0.0,)"
       R"("annual_capacity_limit":0.0,)"
       R"("external_cost_penetration_ratio":0.0,)"
       R"("evidence_quality":0.0,)"
       R"("risk_score":0.0,)"
       R"("tax_compliance_notes":"bad )"
       "\xef\xbf\xbd"
       R"( byte, cut )"
       "\xef\xbf\xbd"
       R"(, then a long ascii run with a \"quote\" late"})"});

  return cases;
}

std::vector<Golden<ExistingProject>> project_goldens() {
  // These cases are compared one by one and do not enter the list fingerprint, so a new one can be
  // added without changing a hash.
  std::vector<Golden<ExistingProject>> cases;

  cases.push_back({"default_without_year", ExistingProject{},
                   R"({"id":"",)"
                   R"("code":"",)"
                   R"("name":"",)"
                   R"("main_entity_code":"",)"
                   R"("main_entity_name":"",)"
                   R"("contract_total":0.0,)"
                   R"("recognized_revenue":0.0,)"
                   R"("internal_trade_volume":0.0,)"
                   R"("external_real_cost":0.0,)"
                   R"("tax_paid":0.0,)"
                   R"("status":"",)"
                   R"("fiscal_year":null})"});

  // Its texts come from the first built-in project, while the year and all five amounts are
  // replaced below.
  ExistingProject low = domain::seed_existing_projects().front();
  // A present year of 0 is written as 0. Null is kept for an absent year, as in the default case
  // above.
  low.fiscal_year = 0;
  low.contract_total = kMax;
  low.recognized_revenue = std::numeric_limits<double>::denorm_min();
  low.internal_trade_volume = -0.0;
  low.external_real_cost = 1e15;
  low.tax_paid = 999999999999999.0;
  cases.push_back({"smallest_year_and_edge_numbers", low,
                   R"({"id":"PRJ-2026-001",)"
                   R"("code":"QORV-2026-001",)"
                   R"("name":"天府新区综合管廊及配套道路工程",)"
                   R"("main_entity_code":"A06",)"
                   R"("main_entity_name":"岚序建工集团有限公司",)"
                   R"("contract_total":1.7976931348623157e+308,)"
                   R"("recognized_revenue":5e-324,)"
                   R"("internal_trade_volume":-0.0,)"
                   R"("external_real_cost":1e+15,)"
                   R"("tax_paid":999999999999999.0,)"
                   R"("status":"施工高峰期",)"
                   R"("fiscal_year":0})"});

  ExistingProject high;
  high.id = "PRJ-\"2026\"\\001";
  high.code = "QORV-２０２６-\n";
  // The bytes c0 af are each invalid on their own, since c0 cannot start a valid sequence, so two
  // replacement characters are expected here. Compare the cut sequence in the entity texts, which
  // gives one.
  high.name = "滨江\x01综合管廊 \xc0\xaf";
  high.main_entity_code = "A01";
  high.main_entity_name = "一公司";
  high.status = "在建";
  // The upper end of the 16-bit field, 65535.
  high.fiscal_year = std::numeric_limits<std::uint16_t>::max();
  high.contract_total = 12348875.53;
  // tax_paid is required, so its NaN is written as a null that cannot be read back, and the case
  // passes false for reads_back.
  high.tax_paid = std::nan("");
  cases.push_back({"largest_year_texts_and_nan", high,
                   R"({"id":"PRJ-\"2026\"\\001",)"
                   R"("code":"QORV-２０２６-\n",)"
                   R"("name":"滨江\u0001综合管廊 )"
                   "\xef\xbf\xbd"
                   "\xef\xbf\xbd"
                   R"(",)"
                   R"("main_entity_code":"A01",)"
                   R"("main_entity_name":"一公司",)"
                   R"("contract_total":12348875.53,)"
                   R"("recognized_revenue":0.0,)"
                   R"("internal_trade_volume":0.0,)"
                   R"("external_real_cost":0.0,)"
                   R"("tax_paid":null,)"
                   R"("status":"在建",)"
                   R"("fiscal_year":65535})",
                   false});

  return cases;
}

// [SECTION] Entities

TEST(EntityGoldenTest, EdgeRecordsWriteTheStoredBytes) {
  for (const auto& c : entity_goldens()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.record.to_json_text(), c.text);
    // The record can also be turned into a tree and dumped. Both ways must give the same bytes, so
    // a field added to or moved in one of them must be changed in the other as well.
    EXPECT_EQ(common::json::dump(c.record.to_ordered_json()), c.text);
    // A list of one record is its text in square brackets, with no spaces or line breaks.
    EXPECT_EQ(domain::entities_to_json_array_text({c.record}), "[" + c.text + "]");
    // The fingerprint is the 64-bit FNV-1a hash of the whole list text, brackets included, and not
    // of the single record.
    EXPECT_EQ(domain::entities_json_array_fnv1a64({c.record}), common::fnv1a64("[" + c.text + "]"));

    expect_stored_text_reads_back<InternalEntity>(c.text, c.reads_back);
  }
}

TEST(EntityGoldenTest, ListTextAndFingerprint) {
  std::vector<InternalEntity> entities;
  std::string text = "[";
  for (const auto& c : entity_goldens()) {
    // The comma goes before each record but the first. The record is appended to entities after
    // this test, so the list is still empty on the first pass.
    if (!entities.empty()) text += ",";
    text += c.text;
    entities.push_back(c.record);
  }
  text += "]";
  EXPECT_EQ(domain::entities_to_json_array_text(entities), text);
  // Hashes the text joined from the goldens, so it fails when a golden changes. The next line
  // hashes the records themselves; if that one alone fails, the records are no longer hashed as
  // this text.
  EXPECT_EQ(common::fnv1a64(text), 0x1f6b4e21e997f79bULL);
  EXPECT_EQ(domain::entities_json_array_fnv1a64(entities), 0x1f6b4e21e997f79bULL);
  // The built-in entities, as every plan made on them carries the hash.
  EXPECT_EQ(domain::entities_json_array_fnv1a64(domain::seed_26_entities()), 0xb34f24ef5e308b77ULL);
}

// [SECTION] Existing projects

TEST(ProjectGoldenTest, EdgeRecordsWriteTheStoredBytes) {
  for (const auto& c : project_goldens()) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.record.to_json_text(), c.text);
    EXPECT_EQ(common::json::dump(c.record.to_ordered_json()), c.text);

    expect_stored_text_reads_back<ExistingProject>(c.text, c.reads_back);
  }
}

}  // namespace
