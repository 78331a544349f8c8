// [SECTION] Saved plans: save, list, restore, delete.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "common/json_reader.h"
#include "common/text.h"
#include "db/app_database.h"

namespace db {
namespace {

constexpr const char kSelectSaved[] =
    "SELECT id, project_code, project_name, main_contractor_name,\n"
    "       contract_gross_amount, total_internal_allocated_gross,\n"
    "       l2_total_group_tax_cash, l2_projected_group_margin, overall_score,\n"
    "       created_at, payload_json\n"
    "FROM saved_planning_scenarios ORDER BY id DESC";

// A text that is not UTF-8 (a database written elsewhere or by hand) is
// listed with U+FFFD for its bad bytes, as a restore shows it: one such row
// must not hide every other plan.
common::Result<SavedPlanRecord> read_saved_row(const sql::Statement& stmt, TextArena& payloads) {
  SavedPlanRecord r;
  QORV_ASSIGN_OR_RETURN(r.id, stmt.column_int64(0));
  std::string* texts[] = {&r.project_code, &r.project_name, &r.main_contractor_name};
  for (int i = 0; i < 3; ++i) {
    QORV_ASSIGN_OR_RETURN(*texts[i], stmt.column_text_replacing(1 + i));
  }
  double* amounts[] = {&r.contract_gross_amount, &r.total_internal_allocated_gross, &r.l2_total_group_tax_cash,
                       &r.l2_projected_group_margin, &r.overall_score};
  for (int i = 0; i < 5; ++i) {
    QORV_ASSIGN_OR_RETURN(*amounts[i], stmt.column_double(4 + i));
  }
  QORV_ASSIGN_OR_RETURN(r.created_at, stmt.column_text_replacing(9));
  // Copied once, from SQLite's buffer into the listing's arena.
  std::string replaced;
  QORV_ASSIGN_OR_RETURN(const std::string_view payload, stmt.column_text_view_replacing(10, replaced));
  r.payload_json = payloads.copy(payload);
  return r;
}

// The summary columns are bound as text: bytes that are not UTF-8 would
// make a row that only a replacing reader can show. The payload cannot hold
// any, its writer replaces them.
common::Status check_summary_texts(const planner::NewProjectPlanResponse& plan) {
  const std::pair<const std::string*, const char*> texts[] = {{&plan.project_code, "项目编号"},
                                                              {&plan.project_name, "项目名称"},
                                                              {&plan.main_contractor_name, "主承包单位名称"}};
  for (const auto& [text, label] : texts) {
    if (!common::is_valid_utf8(*text)) {
      return data_error(std::string("方案含无效文本，拒绝保存：") + label + "不是有效的 UTF-8");
    }
  }
  return common::Status::Ok();
}

// The reader counts the column in bytes; the user counts characters.
std::size_t character_column(std::string_view text, std::size_t line, std::size_t byte_column) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return byte_column;
    start = end + 1;
  }
  const std::string_view rest = text.substr(start);
  const std::string_view own_line = rest.substr(0, rest.find('\n'));
  return common::code_point_count(own_line.substr(0, std::min(byte_column, own_line.size())));
}

// The reader's failure ends with " at line L column C"; the user sees the
// place in Chinese, never the parser's own English words.
std::string broken_json_reason(const std::string& reader_text, std::string_view payload) {
  std::string reason = "内容不是有效的 JSON";
  const std::size_t at = reader_text.rfind(" at line ");
  const std::size_t column = reader_text.rfind(" column ");
  if (at == std::string::npos || column == std::string::npos || column < at) return reason;
  const auto number = [](std::string_view t, std::size_t& out) {
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, out);
    return !t.empty() && ec == std::errc() && ptr == end;
  };
  std::size_t line = 0;
  std::size_t byte_column = 0;
  const std::string_view text = reader_text;
  if (!number(text.substr(at + 9, column - at - 9), line) || !number(text.substr(column + 8), byte_column)) {
    return reason;
  }
  return reason + "（第 " + std::to_string(line) + " 行第 " +
         std::to_string(character_column(payload, line, byte_column)) + " 列）";
}

// The bytes of the database's pages in use; 0 when SQLite does not say.
std::size_t used_bytes(sql::Connection& conn) {
  std::int64_t values[3] = {0, 0, 0};
  const char* const pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
  for (int i = 0; i < 3; ++i) {
    auto stmt = conn.prepare(pragmas[i]);
    if (!stmt.ok()) return 0;
    auto row = stmt->step();
    if (!row.ok() || !*row) return 0;
    auto value = stmt->column_int64(0);
    if (!value.ok() || *value < 0) return 0;
    values[i] = *value;
  }
  if (values[1] > values[0]) return 0;
  return static_cast<std::size_t>(values[0] - values[1]) * static_cast<std::size_t>(values[2]);
}

}  // namespace

common::Result<std::int64_t> AppDatabase::save_planning_scenario_with_request(
    const planner::NewProjectPlanResponse& plan, const planner::NewProjectPlanRequest& request) {
  QORV_RETURN_IF_ERROR(writable());
  const double summary[] = {plan.contract_gross_amount, plan.total_internal_allocated_gross,
                            plan.l2_total_group_tax_cash, plan.l2_projected_group_margin, plan.overall_score};
  for (double v : summary) {
    if (!std::isfinite(v)) return data_error("方案含非有限数值，拒绝保存：汇总列不是有限数值");
  }
  QORV_RETURN_IF_ERROR(check_summary_texts(plan));
  nlohmann::json payload = nlohmann::json::object();
  payload["format"] = kSavedPlanFormat;
  payload["request"] = request.serialize();
  payload["plan"] = plan.serialize();
  // Non-finite numbers are written as null; a payload that cannot be read
  // back would be an archive that never restores.
  if (auto back = planner::NewProjectPlanRequest::deserialize(payload["request"]); !back.ok()) {
    return data_error("方案含非有限数值，拒绝保存：" + back.error());
  }
  if (auto back = planner::NewProjectPlanResponse::deserialize(payload["plan"]); !back.ok()) {
    return data_error("方案含非有限数值，拒绝保存：" + back.error());
  }
  const std::string text = common::json::dump(payload);
  const std::string created_at = utc_now_text();

  QORV_ASSIGN_OR_RETURN(auto stmt,
                        conn_.prepare("INSERT INTO saved_planning_scenarios (\n"
                                      "    project_code, project_name, main_contractor_name,\n"
                                      "    contract_gross_amount, total_internal_allocated_gross,\n"
                                      "    l2_total_group_tax_cash, l2_projected_group_margin, overall_score,\n"
                                      "    created_at, payload_json\n"
                                      ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(plan.project_code, plan.project_name, plan.main_contractor_name,
                                     plan.contract_gross_amount, plan.total_internal_allocated_gross,
                                     plan.l2_total_group_tax_cash, plan.l2_projected_group_margin, plan.overall_score,
                                     created_at, text));
  QORV_RETURN_IF_ERROR(stmt.run());
  return conn_.last_insert_rowid();
}

common::Result<std::vector<SavedPlanRecord>> AppDatabase::query_saved_scenarios(
    bool newest_only, std::shared_ptr<BlockSupply> payload_memory) {
  std::string sql = kSelectSaved;
  if (newest_only) sql += " LIMIT " + std::to_string(kSavedPlanPageSize);
  QORV_ASSIGN_OR_RETURN(auto stmt, conn_.prepare(sql));
  std::vector<SavedPlanRecord> records;
  // The payloads make up most of the file: its used pages bound them.
  if (!newest_only && !payload_memory) payload_memory = BlockSupply::start(used_bytes(conn_));
  TextArena payloads(newest_only ? nullptr : std::move(payload_memory));
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool row, stmt.step());
    if (!row) return records;
    QORV_ASSIGN_OR_RETURN(SavedPlanRecord record, read_saved_row(stmt, payloads));
    records.push_back(std::move(record));
  }
}

common::Result<planner::NewProjectPlanRequest> AppDatabase::restore_request_from_record(const SavedPlanRecord& record) {
  const std::string id = std::to_string(record.id);
  auto parsed = common::json::parse(record.payload());
  if (!parsed.ok()) {
    return data_error("归档 #" + id + ", JSON 损坏：" + broken_json_reason(parsed.error(), record.payload()));
  }
  const nlohmann::json payload = parsed->to_value();
  if (!payload.is_object() || !payload.contains("request")) {
    return data_error("归档 #" + id + " 为旧版仅保存计算结果，缺失原始立项参数，不能无损恢复；请人工重新录入");
  }
  auto request = planner::NewProjectPlanRequest::deserialize(payload["request"]);
  if (!request.ok()) return data_error("归档 #" + id + " 的请求参数损坏：" + request.error());
  return request;
}

common::Result<bool> AppDatabase::saved_scenario_exists(std::int64_t id) {
  // Finalised before any snapshot: VACUUM refuses to run beside a live statement.
  QORV_ASSIGN_OR_RETURN(auto count, conn_.prepare("SELECT COUNT(*) FROM saved_planning_scenarios WHERE id=?1"));
  QORV_RETURN_IF_ERROR(count.bind_all(id));
  QORV_ASSIGN_OR_RETURN(const bool row, count.step());
  if (!row) return false;
  QORV_ASSIGN_OR_RETURN(const std::int64_t n, count.column_int64(0));
  return n > 0;
}

common::Result<bool> AppDatabase::delete_saved_scenario(std::int64_t id, const std::string& snapshot) {
  QORV_RETURN_IF_ERROR(after_snapshot(snapshot));
  QORV_ASSIGN_OR_RETURN(auto del, conn_.prepare("DELETE FROM saved_planning_scenarios WHERE id=?1"));
  QORV_RETURN_IF_ERROR(del.bind_all(id));
  QORV_RETURN_IF_ERROR(del.run());
  return conn_.changes() == 1;
}

}  // namespace db
