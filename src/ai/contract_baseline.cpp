// [SECTION] Text helpers
// [SECTION] Keyword helpers
// [SECTION] Work packages
// [SECTION] The reading
#include "ai/contract_baseline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ai/drafting.h"
#include "common/fixed_point.h"
#include "common/text.h"
#include "common/wan.h"

namespace ai {
namespace {

// [SECTION] Text helpers

std::size_t cp_len(unsigned char lead) {
  // The high bits of the lead byte give the length of a UTF-8 character: 0xE5 shifted right by
  // four is 0xE, so three bytes.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  // A continuation or invalid byte counts as one, so that a scan using this length still moves
  // forward.
  return 1;
}

// A plain byte search is enough for UTF-8, since a whole character cannot match in the middle of
// another. An empty word is found in every text, so callers with variable words must test for that
// first.
bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (contains(text, w)) return true;
  return false;
}

// `from` must not be empty, or the loop would find a match at every position without end. The
// search resumes behind the inserted text, so a `to` that contains `from` is not replaced again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

using common::format_fixed;

// A direct comparison, because std::isdigit is undefined for the negative char values that UTF-8
// bytes may have. Full-width digits do not count.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> parse_decimal(const std::string& s) {
  // Needed on its own: strtod reads nothing from an empty string, and the end test below would
  // then accept it as 0.
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole string must be used up, so "1.2.3" is refused instead of being read as 1.2. A number
  // too large for a double becomes infinite and is refused too.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// [SECTION] Keyword helpers

constexpr std::string_view kAmountKeywords[] = {
    "签约合同价", "合同总价", "合同含税总价",   "含税合同价", "合同金额", "合同总金额", "工程总造价", "中标价",
    "总投资",     "暂定总价", "人民币（小写）", "小写：",     "小写:",    "￥",         "¥"};

// Tried in this order until one of them leads to a date. "签订日期" also occurs inside "合同签订日期", so
// the longer forms have to stand first to have any effect of their own.
constexpr std::string_view kDateKeywords[] = {"合同签订日期", "合同签署日期", "签订日期",
                                              "签署日期",     "签约日期",     "签订于"};

bool valid_date(int y, int m, int d) {
  // The month has to be checked before it serves as an index into kDays.
  if (m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 2100 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int dim = (m == 2 && leap) ? 29 : kDays[m - 1];
  return d <= dim;
}

bool is_digit_cp(char32_t c) { return c >= U'0' && c <= U'9'; }

// The separator after a date number: "-", "." or "/" right after it, or the
// marker (年 or 月) with white space allowed on both sides, as pdftotext
// writes "2026 年 3 月 5 日". Moves `i` past it.
bool skip_date_separator(const std::u32string& w, std::size_t& i, char32_t marker) {
  // These separators must follow the number directly: "2026-3-5" passes, "2026 - 3 - 5" does not,
  // because after white space only the marker is accepted.
  if (i < w.size() && (w[i] == U'-' || w[i] == U'.' || w[i] == U'/')) {
    ++i;
    return true;
  }
  // Works on a copy, so `i` stays where it was when the marker is missing.
  std::size_t j = i;
  while (j < w.size() && common::is_white_space(w[j])) ++j;
  if (j >= w.size() || w[j] != marker) return false;
  ++j;
  while (j < w.size() && common::is_white_space(w[j])) ++j;
  i = j;
  return true;
}

// A date starting at `s`: four digits, a separator, one or two digits, a
// separator, one or two digits, forming a real calendar date.
std::optional<std::string> date_at(const std::u32string& w, std::size_t s) {
  // Reads at most `max` digits and returns the value with the digit count, which tells a missing
  // number from a zero. The small limits also keep the int from overflowing.
  auto read_digits = [&](std::size_t& i, std::size_t max) {
    int v = 0;
    std::size_t n = 0;
    while (n < max && i < w.size() && is_digit_cp(w[i])) {
      v = v * 10 + static_cast<int>(w[i] - U'0');
      ++i;
      ++n;
    }
    return std::make_pair(v, n);
  };
  std::size_t i = s;
  const auto [year, yn] = read_digits(i, 4);
  // Exactly four digits, then a separator: in "20263-1-1" the fifth digit stands where the
  // separator should be, so no date starts at that position.
  if (yn != 4 || !skip_date_separator(w, i, U'年')) return std::nullopt;
  const auto [month, mn] = read_digits(i, 2);
  if (mn == 0 || !skip_date_separator(w, i, U'月')) return std::nullopt;
  const auto [day, dn] = read_digits(i, 2);
  // Nothing is required after the day, so the closing 日 is optional. "2026 年 3 月 5 日" gives
  // "2026-03-05".
  if (dn == 0 || !valid_date(year, month, day)) return std::nullopt;
  // Ten characters and the terminating zero fit, because the digit limits bound all three numbers.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return std::string(buf);
}

// [SECTION] Work packages

struct Slot {
  const char* id;
  domain::SubProjectCategory category;
  std::vector<std::string_view> words;  // both groups: either fills the slot
  // Used when a line fills the slot but its own label has three code points or fewer.
  const char* short_name;
  // Used when no line fills this slot although another slot was filled.
  const char* empty_name;
  // Part of the contract amount assumed for an unfilled slot. The four shares add up to 0.79, so
  // estimates alone leave 21% of the contract unassigned.
  double share;
  double internal_ratio;
  bool high_deduction;
  double max_single_share;
};

// The order is part of the logic: a line that mentions words of several slots goes to the first of
// them still open. The positions also match those in the vector that read_work_package_slots
// returns.
const std::vector<Slot>& slots() {
  using domain::SubProjectCategory;
  // Never destroyed: jobs still read it while the process exits.
  static const std::vector<Slot>& kSlots = *new const std::vector<Slot>{
      // clang-format off
      {"SUB-HT-01", SubProjectCategory::Material, {"材", "钢筋", "混凝土", "集采"}, "钢筋、型钢及大宗建材集采包",
       "钢筋、型钢及大宗水泥建材集采包", 0.36, 0.88, true, 0.45},
      {"SUB-HT-02", SubProjectCategory::Labor, {"劳务", "绑扎", "作业"}, "主体结构与市政施工专业劳务包",
       "主体结构与二次结构专业施工劳务包", 0.18, 0.90, false, 0.65},
      {"SUB-HT-03", SubProjectCategory::Equipment, {"机械", "设备", "塔吊", "干租", "租赁"},
       "重型施工机械与塔吊设备干租包", "重型施工机械与塔吊设备干租包", 0.09, 0.88, true, 0.55},
      {"SUB-HT-04", SubProjectCategory::Subcontract, {"分包", "管廊", "变配电", "弱电", "土石方"},
       "专项工程与机电智能化专业分包包", "机电安装与专项工程专业分包包", 0.16, 0.85, true, 0.50},
      // clang-format on
  };
  return kSlots;
}

// Cuts at line feeds, both semicolons and the Chinese full stop. Empty pieces are kept and even an
// empty text gives one; read_work_package_slots drops them by length.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    std::string_view rest(text.data() + i, text.size() - i);
    std::size_t sep = 0;
    // `rest` is never empty here, since the loop runs only while i is below the size. The two
    // Chinese marks below take three bytes each in UTF-8.
    if (rest[0] == '\n' || rest[0] == ';')
      sep = 1;
    else if (rest.starts_with("；") || rest.starts_with("。"))
      sep = 3;
    if (sep > 0) {
      lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it must be cleared before it collects the
      // next piece.
      current.clear();
      i += sep;
      continue;
    }
    current += text[i];
    ++i;
  }
  lines.push_back(std::move(current));
  return lines;
}

// Strips leading numbering and cuts before the amount: "1、钢筋集采包：3600万元" gives "钢筋集采包". The result
// can be empty; the caller then uses the slot's short name.
std::string package_label(std::string_view line) {
  for (;;) {
    if (!line.empty() && (is_ascii_digit(line[0]) || line[0] == ' ' || line[0] == '(' || line[0] == '.')) {
      line.remove_prefix(1);
    } else if (line.starts_with("（") || line.starts_with("、")) {
      line.remove_prefix(3);
    } else {
      break;
    }
  }
  std::size_t cut = line.size();
  // A stop that does not occur gives npos, the largest value, so min ignores it and the earliest
  // stop wins.
  for (std::string_view stop : {"(", ":", "约", "：", "（"}) cut = std::min(cut, line.find(stop));
  return common::take_code_points(common::trim(line.substr(0, cut)), 26);
}

}  // namespace

// The order of the keywords is their precedence, and only the first occurrence of each is looked
// at. One that yields fewer than two code points passes the turn to the next.
std::optional<std::string> extract_after_keyword(std::string_view text, const std::vector<std::string_view>& keywords,
                                                 std::size_t limit) {
  for (auto keyword : keywords) {
    const auto pos = text.find(keyword);
    if (pos == std::string_view::npos) continue;
    std::string_view rest = text.substr(pos + keyword.size());
    // Repeats until a whole pass removes nothing, because the leads come in any mixture: "：
    // 《A区项目》" loses the colon in the first pass, the blank and the bracket in the second, and then
    // ends at "》". Line feeds are not skipped, so an empty field does not borrow the next line.
    for (bool skipped = true; skipped;) {
      skipped = false;
      for (std::string_view lead : {"\t", " ", ":", "：", "《", "【"}) {
        if (rest.starts_with(lead)) {
          rest.remove_prefix(lead.size());
          skipped = true;
        }
      }
    }
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t cut = line.size();
    for (std::string_view stop : {"。", "》", "】", "；", ";"}) cut = std::min(cut, line.find(stop));
    std::string value = common::take_code_points(common::trim(line.substr(0, cut)), limit);
    if (common::code_point_count(value) > 1) return value;
  }
  return std::nullopt;
}

// Returns the first number followed by an accepted unit, as whole 万. Numbers without one, such as
// dates or clause numbers, are passed over.
std::optional<double> extract_number_with_unit_wan(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_ascii_digit(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    std::string number;
    std::size_t j = i;
    // Gathers digits and points and drops thousands separators of both widths, so "10,500.5" is
    // read as 10500.5.
    while (j < text.size()) {
      if (is_ascii_digit(text[j]) || text[j] == '.') {
        number += text[j++];
      } else if (text[j] == ',') {
        ++j;
      } else if (text.substr(j).starts_with("，")) {
        j += 3;
      } else {
        break;
      }
    }
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    const std::string unit = common::take_code_points(text.substr(j), 4);
    // The units are Chinese characters of three bytes, so a shorter rest cannot hold one. A number
    // that does not parse is passed over like one without a unit.
    if (const auto v = parse_decimal(number); v && unit.size() >= 3) {
      if (unit.starts_with("亿")) return std::round(*v * common::kWanPerYi);
      if (unit.starts_with("万")) return std::round(*v);
      // Amounts in 元 count only from one million, so that unit prices and small fees do not pass
      // for a contract figure: "500元" is skipped and the search goes on.
      if (unit.starts_with("元") && *v >= 1000000.0) return std::round(common::yuan_to_wan(*v));
    }
    // At least the digit at `i` was consumed, so the search always moves forward.
    i = j;
  }
  return std::nullopt;
}

double find_contract_amount_wan(std::string_view text) {
  // The keyword order decides before the position in the text: all occurrences of one keyword are
  // tried before the next keyword is looked for.
  for (auto keyword : kAmountKeywords) {
    std::size_t from = 0;
    for (std::size_t pos; (pos = text.find(keyword, from)) != std::string_view::npos;) {
      const std::size_t end = pos + keyword.size();
      const std::string window = common::take_code_points(text.substr(end), 80);
      // An amount outside 100 to 500000 万 does not end the search; the next occurrence is tried.
      if (const auto v = extract_number_with_unit_wan(window); v && *v >= 100 && *v <= 500000) return *v;
      // Four bytes cannot hold another keyword with an amount. The test also keeps text[end] below
      // inside the text, and `from` after it.
      if (text.size() - end <= 4) break;
      // Moves on by a whole character, so the next search starts on a character boundary.
      from = end + cp_len(static_cast<unsigned char>(text[end]));
    }
  }
  // Without a keyword to vouch for the figure the lower limit is stricter, 200 instead of 100.
  // Only the first recognised number of the text is considered.
  if (const auto v = extract_number_with_unit_wan(text); v && *v >= 200 && *v <= 500000) return *v;
  // The default in 万 when nothing fits; it is returned like an amount that was read, so callers
  // cannot tell the two apart.
  return 10500.0;
}

std::optional<std::string> find_signing_date(std::string_view text) {
  for (auto keyword : kDateKeywords) {
    // Only the first occurrence of each keyword is used. If no date follows within 50 code points,
    // the next keyword is tried.
    const auto pos = text.find(keyword);
    if (pos == std::string_view::npos) continue;
    // Decoded so that date_at can index characters, including 年 and 月, and not bytes.
    const std::u32string window = common::decode_utf8(common::take_code_points(text.substr(pos + keyword.size()), 50));
    for (std::size_t s = 0; s < window.size(); ++s)
      if (auto date = date_at(window, s)) return date;
  }
  return std::nullopt;
}

std::optional<std::string> find_main_contractor(std::string_view text,
                                                const std::vector<domain::InternalEntity>& entities) {
  // The list order decides: the first entity that matches in one of the three ways is returned,
  // even if a later one matches by its full name.
  for (const auto& e : entities) {
    if (e.role != domain::BusinessRole::A || !e.is_independent_legal_entity) continue;
    // An empty name or code would "occur" in every text.
    const bool by_name = !e.name.empty() && contains(text, e.name);
    const bool by_code = !e.code.empty() && contains(text, e.code);
    // Lets a text that shortens the end of a name still match by its first six characters. Names
    // of fewer than four are excluded here, as so short a piece could occur by chance.
    const std::string prefix = common::take_code_points(e.name, 6);
    const bool by_prefix = common::code_point_count(prefix) >= 4 && contains(text, prefix);
    if (by_name || by_code || by_prefix) return e.code;
  }
  return std::nullopt;
}

// Each entry belongs to the slot at the same position in slots() and is empty when no line filled
// it. `contract_wan` only serves to keep out lines that state the total.
std::vector<std::optional<SlotFill>> read_work_package_slots(std::string_view text, double contract_wan) {
  std::vector<std::optional<SlotFill>> filled(slots().size());
  // Packages listed in one sentence as "…）、…" are separated first, since split_lines does not cut
  // at "、" and a line yields only its first amount.
  for (const std::string& raw : split_lines(replace_all(std::string(text), "）、", "）\n"))) {
    const std::string line = common::trim(raw);
    if (common::code_point_count(line) < 5 || contains_any(line, {"签约合同价", "合同总价"})) continue;
    const auto amount = extract_number_with_unit_wan(line);
    // Keeps out small items and figures close to the total. For a contract of 10000 万, 8999 is
    // accepted and 9000 is not.
    if (!amount || *amount < 50 || *amount >= 0.9 * contract_wan) continue;
    const std::string label = package_label(line);
    for (std::size_t s = 0; s < slots().size(); ++s) {
      bool mentions = false;
      for (auto w : slots()[s].words) mentions = mentions || contains(line, w);
      // The first line to fill a slot keeps it. A later line with the same words is offered to the
      // following slots and is dropped if none of them matches.
      if (!mentions || filled[s]) continue;
      filled[s] = SlotFill{common::code_point_count(label) > 3 ? label : slots()[s].short_name, *amount};
      break;
    }
  }
  return filled;
}

// [SECTION] The reading

ContractReading read_contract_text(const std::vector<domain::InternalEntity>& entities, const std::string& path,
                                   std::string text) {
  ContractImportAnalysisResult r;
  // Counted here while `text` is still whole; it is moved into the result at the end.
  r.extracted_char_count = common::code_point_count(text);

  const PathParts parts = split_contract_path(path);
  r.source_file_name = parts.file_name.value_or("主合同文件");
  r.source_path = common::sanitize_utf8(path);
  if (parts.extension) {
    r.source_format = common::ascii_upper(*parts.extension);
  } else {
    r.source_format = "DOC";
  }
  const std::string stem = parts.stem.value_or("新导入总承包工程");

  // Without a labelled name the file name serves: "A区施工总承包合同" becomes "A区总承包工程".
  r.project_name =
      extract_after_keyword(text, {"工程名称", "项目名称", "标段名称", "建设项目名称", "合同名称"}, 36)
          .value_or(replace_all(replace_all(stem, "施工总承包合同", "总承包工程"), "总包合同", "总承包工程"));
  r.project_code = extract_after_keyword(text, {"合同编号", "项目编号", "立项编号", "招标编号", "协议编号"}, 28)
                       .value_or("QORV-2026-HT01");
  r.owner_name =
      extract_after_keyword(
          text, {"发包人（全称）", "发包人（甲方）", "发包人", "甲方（全称）", "甲方", "业主单位", "建设单位"}, 32)
          .value_or("业主发包方");
  r.project_location = extract_after_keyword(text, {"工程地点", "项目地点", "建设地点", "施工地点", "工程所在地"}, 28)
                           .value_or("四川省成都市");

  // Read before the packages, because their upper limit, the estimated shares, the drafting
  // description and the reconciliation all depend on it.
  r.contract_gross_wan = find_contract_amount_wan(text);

  // Changes only the wording of the summary; the rate set at the end stays 9% whatever is found
  // here.
  const bool simplified_clue = contains_any(text, {"简易计税", "3%征收率", "甲供工程", "清包工"});
  r.tax_evidence = planner::TaxEvidenceInput{};
  // 清包工 is tested first and wins when the text names both. The other clues, such as 简易计税, leave
  // the basis at None.
  r.tax_evidence.simplified_basis = contains(text, "清包工")     ? planner::SimplifiedTaxBasis::LaborOnly
                                    : contains(text, "甲供工程") ? planner::SimplifiedTaxBasis::OwnerSupplied
                                                                 : planner::SimplifiedTaxBasis::None;
  r.tax_evidence.contract_signed_date = find_signing_date(text);

  // Either the wording or the location is enough. The default location contains none of these
  // names, so a contract without one does not become cross-region through it.
  r.is_cross_region = contains_any(text, {"异地预缴", "异地施工", "跨省", "跨市"}) ||
                      contains_any(r.project_location, {"重庆", "湖北", "宜宾", "绵阳", "德阳", "眉山", "泸州"});

  const std::optional<std::string> recognised = find_main_contractor(text, entities);

  // The drafting run supplies the objective, a main contractor when the text
  // names none, and packages when no line fills a slot. It gets the amount
  // read here, so a figure elsewhere in the description cannot replace it.
  const std::string description = r.project_name + "，工程地点：" + r.project_location + "，合同总价" +
                                  format_fixed(r.contract_gross_wan, 0) + "万元，" +
                                  common::take_code_points(text, 600);
  DraftingOptions drafting;
  drafting.known_contract_wan = r.contract_gross_wan;
  // The endpoint list is empty, so the contract text is offered to no model here.
  const AiNaturalLanguageProjectDraft draft =
      ai_generate_project_from_natural_language(default_chat_context(), {}, entities, description, drafting);
  r.objective = draft.objective;
  // A contractor named in the text takes precedence over the one from the draft.
  r.main_contractor_code = recognised.value_or(draft.main_contractor_code);

  const auto filled = read_work_package_slots(text, r.contract_gross_wan);
  const bool any_filled = std::any_of(filled.begin(), filled.end(), [](const auto& f) { return f.has_value(); });
  // The packages come from one source or the other, not a mixture: a single filled slot sets the
  // draft's packages aside, and the remaining slots are estimated from their shares.
  if (!any_filled) {
    r.sub_projects = planner::clone_sub_projects(draft.sub_projects);
  } else {
    for (std::size_t s = 0; s < slots().size(); ++s) {
      const Slot& slot = slots()[s];
      planner::SubProjectInput p;
      p.id = slot.id;
      p.category = slot.category;
      double amount_wan = 0.0;
      if (filled[s]) {
        p.name = filled[s]->name;
        amount_wan = filled[s]->amount_wan;
      } else {
        p.name = slot.empty_name;
        // A contract of 10500 万 gives the material slot 0.36 of it, 3780 万.
        amount_wan = std::round(slot.share * r.contract_gross_wan);
      }
      // Packages are stored in 元, while the slots and the contract amount are in 万.
      p.total_amount_gross = common::wan_to_yuan(amount_wan);
      p.internal_ratio = slot.internal_ratio;
      p.prefer_high_deduction_mode = slot.high_deduction;
      p.max_single_entity_share = slot.max_single_share;
      r.sub_projects.push_back(std::move(p));
    }
  }

  double sum_wan = 0.0;
  for (const auto& p : r.sub_projects) sum_wan += common::yuan_to_wan(p.total_amount_gross);
  std::string reconciliation;
  // The tolerance absorbs rounding from the unit conversion. With a contract of 10500 and only a
  // material line of 3600, the estimates add 1890, 945 and 1680, so the sum is 8115 and the note
  // reports 2385. The difference is negative when the packages exceed the contract.
  if (std::fabs(sum_wan - r.contract_gross_wan) > 0.01) {
    reconciliation = " 【待核对】合同总额 " + format_fixed(r.contract_gross_wan, 2) + " 万，4 类工作包合计 " +
                     format_fixed(sum_wan, 2) + " 万，差额 " + format_fixed(r.contract_gross_wan - sum_wan, 2) +
                     " 万尚未解释；禁止用推测金额补齐。";
  }
  const std::string tax_note =
      simplified_clue ? "检出简易/甲供/清包线索，但资格与原简易记录尚未人工确认：待人工确认，不得自动采用3%。"
                      : "未见足够简易资格证据，默认一般计税；最终申报须复核。";
  // Has to come after the contractor, the packages and the signing date are set, as it quotes them
  // all.
  r.summary = "已从合同文件【" + r.source_file_name + "】提取 " + std::to_string(r.extracted_char_count) +
              " 字正文：识别发包人【" + r.owner_name + "】、工程地点【" + r.project_location + "】、含税合同总额 " +
              format_fixed(r.contract_gross_wan, 2) + " 万元（9%一般计税规划基线），主包【" + r.main_contractor_code +
              "】，拆解 " + std::to_string(r.sub_projects.size()) +
              " 个子项目；签订日期=" + r.tax_evidence.contract_signed_date.value_or("缺失") + "。" + tax_note +
              reconciliation;

  r.engine_label = kLocalContractEngineLabel;
  // The summary above states the same 9% in words, so the two must be changed together.
  r.main_vat_rate = 0.09;
  // The text is given up only here; a step that still reads it has to stand above this line.
  return ContractReading{std::move(r), std::move(text)};
}

common::Result<ContractReading> extract_contract_fast_baseline(const ContractTools& tools,
                                                               const std::vector<domain::InternalEntity>& entities,
                                                               const std::string& path) {
  // Extraction is the step that can report a failure. read_contract_text returns a plain value and
  // fills in defaults where the text says nothing.
  QORV_ASSIGN_OR_RETURN(std::string text, extract_text_from_contract_file(tools, path));
  return read_contract_text(entities, path, std::move(text));
}

common::Result<ContractReading> extract_contract_fast_baseline(const std::vector<domain::InternalEntity>& entities,
                                                               const std::string& path) {
  return extract_contract_fast_baseline(default_contract_tools(), entities, path);
}

}  // namespace ai
