// [SECTION] Master data: entity and project lists, entity update, reset.
#include <cmath>

#include "db/app_database.h"
#include "db/schema.h"

namespace db {
namespace {

// Reads (key, payload) rows and the records they hold; damaged payloads are
// collected and reported together, a bad column fails at once.
template <class Record>
common::Result<std::vector<Record>> list_records(sql::Connection& conn, const char* sql) {
  // Column 0 must be the key and column 1 the payload. The key goes only into damage reports; the
  // record itself is built from the payload alone.
  QORV_ASSIGN_OR_RETURN(auto stmt, conn.prepare(sql));
  std::vector<Record> records;
  std::vector<std::string> damaged;
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
    if (!has_row) break;
    QORV_ASSIGN_OR_RETURN(auto key, stmt.column_text(0));
    QORV_ASSIGN_OR_RETURN(auto payload, stmt.column_text(1));
    auto record = Record::from_json_text(payload);
    if (record.ok()) {
      records.push_back(std::move(record).value());
    } else {
      // Reading goes on after a damaged payload, so one call names every bad row instead of just
      // the first.
      damaged.push_back(key + ": " + record.error());
    }
  }
  // A single damaged row fails the whole list, and the records already read are dropped. With
  // damaged keys A and B the message counts 2 and joins "A: reason" and "B: reason" with "；".
  if (!damaged.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      if (i > 0) lines += "；";
      lines += damaged[i];
    }
    return data_error("JSON损坏 " + std::to_string(damaged.size()) + " 条：" + lines);
  }
  return records;
}

// A non-finite number is written as null, which the reader then refuses:
// one such row would make the whole entity list unreadable.
bool all_finite(const domain::InternalEntity& e) {
  // clang-format off
  const double values[] = {e.registered_capital_wan, e.debt_balance, e.credit_balance,
                           e.net_position, e.primary_vat_rate, e.alt_vat_rate.value_or(0.0),
                           e.cit_rate, e.prepayment_vat_rate, e.stamp_duty_rate,
                           e.current_recognized_revenue, e.current_output_vat, e.current_input_vat,
                           e.vat_credit_carryover, e.current_tax_paid, e.annual_capacity_limit,
                           e.external_cost_penetration_ratio, e.evidence_quality, e.risk_score};
  // clang-format on
  for (double v : values)
    if (!std::isfinite(v)) return false;
  // An absent alt_vat_rate was tested as 0.0, so leaving it out does not block a save; a NaN or an
  // infinity in any listed field does.
  return true;
}

}  // namespace

common::Result<std::vector<domain::InternalEntity>> AppDatabase::list_entities() {
  return list_records<domain::InternalEntity>(conn_,
                                              "SELECT code, payload_json FROM internal_entities ORDER BY code ASC");
}

common::Result<std::vector<domain::ExistingProject>> AppDatabase::list_existing_projects() {
  return list_records<domain::ExistingProject>(conn_, "SELECT id, payload_json FROM existing_projects ORDER BY id ASC");
}

// Writes the whole entity, not a change to some fields. On a key conflict REPLACE deletes the old
// row and inserts a new one, so nothing of the old payload is merged in.
common::Status AppDatabase::update_entity(const domain::InternalEntity& entity) {
  QORV_RETURN_IF_ERROR(writable());
  if (!all_finite(entity)) return data_error("实体 " + entity.code + " 含非有限数值，拒绝写入");
  QORV_ASSIGN_OR_RETURN(
      auto stmt,
      conn_.prepare("INSERT OR REPLACE INTO internal_entities (code, name, payload_json) VALUES (?1, ?2, ?3)"));
  QORV_RETURN_IF_ERROR(stmt.bind_all(entity.code, entity.name, entity.to_json_text()));
  return stmt.run();
}

// The snapshot step comes first, so its failure returns with both tables untouched. The deletes
// and the seed inserts share one transaction and take effect together at the commit.
common::Status AppDatabase::reset_seed_data(const std::string& snapshot) {
  QORV_RETURN_IF_ERROR(after_snapshot(snapshot));
  QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn_));
  QORV_RETURN_IF_ERROR(conn_.exec("DELETE FROM internal_entities"));
  QORV_RETURN_IF_ERROR(conn_.exec("DELETE FROM existing_projects"));
  QORV_RETURN_IF_ERROR(insert_seed_master_data(conn_));
  return tx.commit();
}

// Hands back the payloads unparsed, so that the endpoint code can parse them itself and name the
// failing row by its key. An empty table gives an empty list, not a failure.
common::Result<std::vector<std::pair<std::string, std::string>>> AppDatabase::load_json_rows_raw(
    const std::string& sql) {
  QORV_ASSIGN_OR_RETURN(auto stmt, conn_.prepare(sql));
  // SQLite treats an unbound parameter as NULL, so a query with "WHERE id=?1" would quietly match
  // no rows; it is refused before the first step.
  if (const int n = stmt.parameter_count(); n != 0) {
    return data_error("SQL 参数个数错误：语句声明 " + std::to_string(n) + " 个参数，应为 0 个");
  }
  std::vector<std::pair<std::string, std::string>> rows;
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, stmt.step());
    if (!has_row) return rows;
    QORV_ASSIGN_OR_RETURN(auto key, stmt.column_text(0));
    QORV_ASSIGN_OR_RETURN(auto payload, stmt.column_text(1));
    rows.emplace_back(std::move(key), std::move(payload));
  }
}

}  // namespace db
