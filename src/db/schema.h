// The fixed schema of the business database and the writer of the built-in
// rows, shared by the first initialisation, the resets and provisioning.
// UI thread (or the provisioning program); the connection is the caller's.
#pragma once

#include "common/failure.h"
#include "db/sqlite.h"

namespace db {

// The six CREATE TABLE IF NOT EXISTS statements.
extern const char kSchemaBatch[];
// The two chat tables alone.
extern const char kChatBatch[];

// Inserts the 26 seed entities and the seed projects (no transaction of its
// own). Failure: SQLite's text.
common::Status insert_seed_master_data(sql::Connection& conn);
// Inserts the default endpoint pool in its default form (no transaction of
// its own). Failure: SQLite's text.
common::Status insert_default_endpoints(sql::Connection& conn);

// Creates the six tables, then writes every built-in row in one
// transaction; on failure no seed row remains. Failure: SQLite's text.
common::Status initialize_new_database(sql::Connection& conn);

}  // namespace db
