/*
 * Creates the tables of a new database and fills them with the built-in rows. The table text lives
 * in two constant batches that take the chat tables from one macro. The two insert functions
 * prepare a statement per table, then reset, bind and run it for each seed row.
 * initialize_new_database runs the schema batch first, since an INSERT cannot be prepared before
 * its table exists, and then puts both insert functions inside one transaction.
 */
#include "db/schema.h"

#include "domain/endpoint.h"
#include "domain/seeds.h"

namespace db {

// A macro because only literals can be joined at compile time: the same text ends one batch and is
// the whole of the other.
#define QORV_CHAT_TABLES                               \
  "CREATE TABLE IF NOT EXISTS agent_chat_sessions (\n" \
  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"        \
  "    title TEXT NOT NULL,\n"                         \
  "    created_at TEXT NOT NULL,\n"                    \
  "    updated_at TEXT NOT NULL\n"                     \
  ");\n"                                               \
  "CREATE TABLE IF NOT EXISTS agent_chat_messages (\n" \
  "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"        \
  "    session_id INTEGER NOT NULL,\n"                 \
  "    role TEXT NOT NULL,\n"                          \
  "    content TEXT NOT NULL,\n"                       \
  "    data_card TEXT,\n"                              \
  "    source_model TEXT,\n"                           \
  "    citations_json TEXT NOT NULL,\n"                \
  "    created_at TEXT NOT NULL\n"                     \
  ");\n"

// IF NOT EXISTS lets the batch run again, but it also leaves a present table as it is: a column
// changed here does not reach a database that already has that table.
const char kSchemaBatch[] =
    "CREATE TABLE IF NOT EXISTS internal_entities (\n"
    "    code TEXT PRIMARY KEY,\n"
    "    name TEXT NOT NULL,\n"
    "    payload_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS existing_projects (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    code TEXT NOT NULL,\n"
    "    name TEXT NOT NULL,\n"
    "    payload_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS saved_planning_scenarios (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    project_code TEXT NOT NULL,\n"
    "    project_name TEXT NOT NULL,\n"
    "    main_contractor_name TEXT NOT NULL,\n"
    "    contract_gross_amount REAL NOT NULL,\n"
    "    total_internal_allocated_gross REAL NOT NULL,\n"
    "    l2_total_group_tax_cash REAL NOT NULL,\n"
    "    l2_projected_group_margin REAL NOT NULL,\n"
    "    overall_score REAL NOT NULL,\n"
    "    created_at TEXT NOT NULL,\n"
    "    payload_json TEXT NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS ai_model_endpoints (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    priority INTEGER NOT NULL,\n"
    "    payload_json TEXT NOT NULL\n"
    ");\n" QORV_CHAT_TABLES;

const char kChatBatch[] = QORV_CHAT_TABLES;

#undef QORV_CHAT_TABLES

// Plain INSERTs: a code or id already in its table breaks the primary key and ends the function
// with an error. Rows written before that stay unless the caller's transaction rolls them back.
common::Status insert_seed_master_data(sql::Connection& conn) {
  QORV_ASSIGN_OR_RETURN(auto entity_insert,
                        conn.prepare("INSERT INTO internal_entities (code, name, payload_json) VALUES (?1, ?2, ?3)"));
  for (const domain::InternalEntity& entity : domain::seed_26_entities()) {
    // SQLite refuses to bind to a statement that was stepped and not reset; on the first pass the
    // reset changes nothing.
    QORV_RETURN_IF_ERROR(entity_insert.reset());
    QORV_RETURN_IF_ERROR(entity_insert.bind_all(entity.code, entity.name, entity.to_json_text()));
    QORV_RETURN_IF_ERROR(entity_insert.run());
  }
  QORV_ASSIGN_OR_RETURN(
      auto project_insert,
      conn.prepare("INSERT INTO existing_projects (id, code, name, payload_json) VALUES (?1, ?2, ?3, ?4)"));
  for (const domain::ExistingProject& project : domain::seed_existing_projects()) {
    QORV_RETURN_IF_ERROR(project_insert.reset());
    QORV_RETURN_IF_ERROR(project_insert.bind_all(project.id, project.code, project.name, project.to_json_text()));
    QORV_RETURN_IF_ERROR(project_insert.run());
  }
  return common::Status::Ok();
}

// The ids come from the seed rather than from SQLite, so a table still holding one of them makes
// the insert fail.
common::Status insert_default_endpoints(sql::Connection& conn) {
  QORV_ASSIGN_OR_RETURN(
      auto insert, conn.prepare("INSERT INTO ai_model_endpoints (id, priority, payload_json) VALUES (?1, ?2, ?3)"));
  for (const domain::AiModelEndpoint& endpoint : domain::seed_default_ai_endpoints()) {
    QORV_RETURN_IF_ERROR(insert.reset());
    QORV_RETURN_IF_ERROR(insert.bind_all(endpoint.id, endpoint.priority, endpoint.to_json_text()));
    QORV_RETURN_IF_ERROR(insert.run());
  }
  return common::Status::Ok();
}

common::Status initialize_new_database(sql::Connection& conn) {
  QORV_RETURN_IF_ERROR(conn.exec(kSchemaBatch));
  // BEGIN does not nest, so the caller must not have a transaction open. The tables were made
  // before it and stay when a seed row fails; a second call then passes over them.
  QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn));
  QORV_RETURN_IF_ERROR(insert_seed_master_data(conn));
  QORV_RETURN_IF_ERROR(insert_default_endpoints(conn));
  // An early return above destroys tx uncommitted, and its destructor rolls the rows back.
  return tx.commit();
}

}  // namespace db
