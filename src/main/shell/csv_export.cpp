/*
 * Turns the current plan into a spreadsheet file. The export builds a file name and the whole text
 * in memory, then asks for a target path and replaces the file there, with each outcome ending in
 * status_message. The text comes from walking the sub-project summaries and their allocations,
 * formatting figures to fixed decimals and passing each data cell through the same escaping. The
 * name is the filtered project code plus a fixed suffix.
 */
#include "main/shell/csv_export.h"

#include <unicode/uchar.h>

#include "common/files.h"
#include "common/fixed_point.h"
#include "common/text.h"
#include "main/shell/app_state.h"

namespace app {

namespace {

// Goes by Unicode properties, not ASCII, so Chinese characters stay in file names, as do number
// signs such as "½".
bool is_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Only the ends are touched: "_.a_b._" gives "a_b", and a text of nothing but these marks gives an
// empty string.
std::string strip_ends(std::string text) {
  const auto edge = [](char c) { return c == '_' || c == '.'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && edge(text[begin])) ++begin;
  while (end > begin && edge(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string cut_to_bytes(const std::string& text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. If it is a continuation byte the cut falls inside a
  // character, so it moves back to that character's lead byte: "a" plus 50 three-byte characters
  // is 151 bytes, and a limit of 150 cuts at 148.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string fixed(double value, int decimals, const char* suffix = "") {
  return common::format_fixed(value, decimals) + suffix;
}

// Written without escaping, so no name here may contain a comma or a quote. The order must match
// `cells` below.
constexpr const char kHeader[] =
    "子项目编号,子项目名称,业务类别,承接公司编码,承接公司名称,ABCD分类,往来重组角色,分配含税合同额(元),"
    "分配不含税收入(元),占子项内部比例,开票增值税率,销项增值税额(元),预计上游进项抵扣(元),消化存量留抵(元),"
    "模拟应纳增值税(元),附加税费(元),印花税(元),L2穿透外部成本(元),分配后剩余容量(元),匹配得分,筹划依据与合规说明";

}  // namespace

std::string safe_project_filename(std::string_view text) {
  const std::u32string head = common::decode_utf8(common::take_code_points(text, 96));
  std::string kept;
  for (char32_t c : head) {
    if (c == U'-' || c == U'.' || c == U'_' || is_alphanumeric(c)) {
      common::append_utf8(kept, c);
    } else {
      kept.push_back('_');
    }
  }
  // Each ".." from the left becomes "_", in one pass (GCC 12 misreads an
  // in-place replace as an overlapping copy at -O3).
  std::string joined;
  // Pairs are taken without overlap: "a..b" gives "a_b" and "a...b" gives "a_.b". No ".." can
  // remain.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const bool pair = kept[i] == '.' && i + 1 < kept.size() && kept[i + 1] == '.';
    joined.push_back(pair ? '_' : kept[i]);
    if (pair) ++i;
  }
  // Stripped again after the cut, which can expose a new edge: 49 three-byte characters followed
  // by "ab_c" are cut to 150 bytes and end in "_". The byte limit is needed besides the 96
  // characters, as one character can take four bytes.
  std::string stem = strip_ends(cut_to_bytes(strip_ends(std::move(joined)), 150));
  return stem.empty() ? "project" : stem;
}

std::string csv_escape_cell(std::string_view cell) {
  const std::u32string decoded = common::decode_utf8(cell);
  bool guard = false;
  for (char32_t c : decoded) {
    if (common::is_white_space(c) || common::is_control_code_point(c)) continue;
    // The first visible character decides, but the apostrophe goes before the whole cell: " =A1"
    // becomes "' =A1" inside the quotes. A figure such as "-5.00" is marked too.
    guard = c == U'=' || c == U'+' || c == U'-' || c == U'@';
    break;
  }
  std::string out = "\"";
  if (guard) out.push_back('\'');
  // Going byte by byte is enough, since in UTF-8 the quote's byte never occurs inside a longer
  // character.
  for (char c : cell) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string allocation_csv_file_name(const NewProjectPlanResponse& plan) {
  return safe_project_filename(plan.project_code) + "_26家公司子项目拆分底稿.csv";
}

std::string allocation_csv_content(const NewProjectPlanResponse& plan) {
  // Spreadsheet programs recognise UTF-8 by this mark; without it the Chinese text may be misread.
  std::string out = "\xEF\xBB\xBF";
  out += kHeader;
  for (const auto& summary : plan.sub_project_summaries) {
    for (const auto& item : summary.allocations) {
      // Takes one byte, so the role's name must begin with a single-byte letter.
      const std::string role = std::string(1, domain::business_role_name(item.entity_role)[0]) + "类";
      // A new column needs a header name, a cell at the same position, and both 21s raised. Rates
      // are fractions: 0.06 is shown as "6%".
      const std::string cells[21] = {
          item.sub_project_id,
          item.sub_project_name,
          summary.category_label,
          item.entity_code,
          item.entity_name,
          role,
          item.restructure_role,
          fixed(item.allocated_gross, 2),
          fixed(item.allocated_net, 2),
          fixed(item.share_in_internal * 100.0, 2, "%"),
          fixed(item.invoice_vat_rate * 100.0, 0, "%"),
          fixed(item.vat_amount, 2),
          fixed(item.estimated_upstream_input_vat, 2),
          fixed(item.utilized_credit_carryover, 2),
          fixed(item.net_vat_payable, 2),
          fixed(item.surtax_payable, 2),
          fixed(item.stamp_duty, 2),
          fixed(item.estimated_external_cost, 2),
          fixed(item.capacity_after, 2),
          fixed(item.match_score, 1),
          item.rationale,
      };
      // The break comes before each row, so a plan without allocations yields the header alone.
      out.push_back('\n');
      for (int i = 0; i < 21; ++i) {
        if (i > 0) out.push_back(',');
        out += csv_escape_cell(cells[i]);
      }
    }
  }
  return out;
}

void QorvTaxPlannerApp::export_allocation_csv() {
  if (!current_plan) {
    status_message = "没有可导出的方案";
    return;
  }
  const std::string file_name = allocation_csv_file_name(*current_plan);
  const std::string content = allocation_csv_content(*current_plan);
  auto target = env_.services.pick_csv_export_path(file_name);
  if (!target.ok()) {
    status_message = "CSV 无法确定目标目录：" + target.error();
    return;
  }
  // Through a temporary sibling, so a failed export never destroys the previous sheet.
  if (const auto failed = common::replace_file(target->string(), content)) {
    status_message = "CSV 写入失败（未导出）：" + common::errno_text(failed->error);
    return;
  }
  status_message = "已导出 CSV 至：" + target->string();
}

}  // namespace app
