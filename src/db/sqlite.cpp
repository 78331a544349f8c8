// [SECTION] Connection
// [SECTION] Stop switch
// [SECTION] Statement
// [SECTION] Transaction
#include "db/sqlite.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/text.h"

namespace db::sql {
namespace {

// The connection's message carries detail the code's generic text lacks, such as the table
// concerned. Call this before any other SQLite call on the connection, which may overwrite the
// message.
common::Failure sqlite_failure(sqlite3* db, int code) {
  if (db != nullptr) return common::fail(sqlite3_errmsg(db));
  return common::fail(sqlite3_errstr(code));
}

// The verdict of common::is_valid_utf8, sooner for what payloads hold: runs of
// ASCII skipped eight bytes at a time, and Chinese, the three-byte sequences
// whose lead byte admits any continuation bytes, taken whole. An ASCII byte
// never lies inside a valid sequence and always ends an invalid one, and a
// run is checked from a sequence boundary on, so the answer stays the same.
bool is_valid_utf8_text(std::string_view text) {
  // The top bit of each of eight bytes: a word with none of them set is all ASCII.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
  const auto continuation = [&](const char* at) { return (byte(at) & 0xC0) == 0x80; };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    while (end - p >= 8) {
      std::uint64_t word;
      // memcpy because `p` need not be aligned for an eight-byte read.
      std::memcpy(&word, p, sizeof word);
      if ((word & kHighBits) != 0) break;
      p += 8;
    }
    while (p != end && byte(p) < 0x80) ++p;
    // E0 and ED are left out because they restrict their second byte (overlong forms, surrogates);
    // the full check below judges them. 中, E4 B8 AD, passes here and moves `p` by three.
    while (end - p >= 3 && byte(p) >= 0xE1 && byte(p) <= 0xEF && byte(p) != 0xED && continuation(p + 1) &&
           continuation(p + 2)) {
      p += 3;
    }
    // What the fast loop refused goes to the full check as one piece, up to the next ASCII byte.
    // In "é中" the C3 stops the loop above, so all five bytes C3 A9 E4 B8 AD are checked together.
    const char* const rest = p;
    while (p != end && byte(p) >= 0x80) ++p;
    if (rest != p && !common::is_valid_utf8(std::string_view(rest, static_cast<std::size_t>(p - rest)))) {
      return false;
    }
  }
  return true;
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// [SECTION] Connection

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// With statements still unfinalized, close_v2 succeeds and SQLite keeps the handle until the last
// of them is finalized.
Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

common::Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close.
    common::Failure failure = sqlite_failure(db, rc);
    // A handle comes back even for most failures and must still be closed.
    if (db != nullptr) sqlite3_close_v2(db);
    return failure;
  }
  return Connection(db);
}

common::Status Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

// SQLite keeps one progress handler per connection: this call and StopSwitch::attach replace each
// other's. A non-zero answer from `stop` ends the running statement.
void Connection::set_progress_handler(int instructions, int (*stop)(void*), void* context) {
  sqlite3_progress_handler(db_, instructions, stop, context);
}

// Runs the statements in order and stops at the first failure; the earlier ones keep their effect
// unless a transaction encloses them. Result rows are dropped.
common::Status Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return common::fail(std::move(text));
  }
  return common::Status::Ok();
}

// Accepts exactly one statement. SQLite compiles the first and points `tail` behind it; only
// blanks and semicolons may follow. "SELECT 1; " passes, "SELECT 1; SELECT 2" is refused, and so
// is a comment after the semicolon.
common::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_failure(db_, rc);
  }
  // Owned from here on, so the refusals below finalize it.
  Statement statement(db_, stmt);
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  for (char c : rest) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != ';') {
      return common::fail("SQL 文本含多条语句，拒绝执行");
    }
  }
  // Text holding no statement, such as a lone comment, compiles without error to a null handle.
  if (stmt == nullptr) return common::fail("SQL 文本为空");
  return statement;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// Counts the rows of the last finished INSERT, UPDATE or DELETE; a SELECT in between leaves the
// number standing.
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// Autocommit is off between BEGIN and its end, and comes back on when SQLite itself rolls back
// after a severe error, so this gives the real state.
bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

std::string Connection::last_error() const { return db_ != nullptr ? sqlite3_errmsg(db_) : ""; }

// The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
int Connection::last_error_code() const { return db_ != nullptr ? (sqlite3_errcode(db_) & 0xff) : SQLITE_MISUSE; }

int Connection::last_system_errno() const { return db_ != nullptr ? sqlite3_system_errno(db_) : 0; }

// [SECTION] Stop switch

void StopSwitch::attach(Connection& connection) {
  // About every millisecond of work, a statement started after stop() ends.
  sqlite3_progress_handler(connection.db_, 4096, &StopSwitch::answer, this);
  // A stop() that came before this point found no handle to interrupt, but its flag makes the
  // handler end the next long statement.
  std::lock_guard lock(mutex_);
  attached_ = connection.db_;
}

// Call it before the connection closes: attached_ is a bare pointer that the close does not clear.
void StopSwitch::detach(Connection& connection) {
  {
    std::lock_guard lock(mutex_);
    attached_ = nullptr;
  }
  // The handler holds a bare pointer to this switch and must be gone before the switch is.
  sqlite3_progress_handler(connection.db_, 0, nullptr, nullptr);
}

void StopSwitch::stop() {
  // Raised before the interrupt, which ends only statements running at that moment; later ones
  // meet the flag in the progress handler.
  stopped_.store(true, std::memory_order_release);
  // sqlite3_interrupt may be called from any thread while the connection
  // stays open, which detach() guarantees by waiting for the lock.
  std::lock_guard lock(mutex_);
  if (attached_ != nullptr) sqlite3_interrupt(attached_);
}

int StopSwitch::answer(void* self) { return static_cast<const StopSwitch*>(self)->stopped() ? 1 : 0; }

// [SECTION] Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      stores_utf8_(other.stores_utf8_) {}

// sqlite3_finalize ignores null, so a moved-from statement needs no check. The cached encoding
// moves along with the handle.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    stores_utf8_ = other.stores_utf8_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

common::Status Statement::bind_text(int index, std::string_view value) {
  // A null pointer would bind NULL; an empty view must still bind ''.
  const char* data = value.data() != nullptr ? value.data() : "";
  // Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so `value`
  // may go away afterwards.
  const int rc = sqlite3_bind_text64(stmt_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

common::Status Statement::bind_int64(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

common::Status Statement::bind_double(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

common::Status Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

// No value binds NULL and an empty string binds ''; column_optional_text keeps the two apart on
// the way back.
common::Status Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

// True means a row is ready for the column calls, false that the statement has finished. A busy or
// interrupted statement is a failure.
common::Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_failure(db_, rc);
}

// Rows the statement returns are passed over. The statement is left without a reset, so reset it
// before binding again.
common::Status Statement::run() {
  while (true) {
    QORV_ASSIGN_OR_RETURN(const bool has_row, step());
    if (!has_row) return common::Status::Ok();
  }
}

// SQLite repeats the error of a failed step here, so a failure can be the old one although the
// statement has been reset. Bound values stay.
common::Status Statement::reset() {
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return sqlite_failure(db_, rc);
  return common::Status::Ok();
}

common::Failure Statement::column_type_failure(int column, int actual, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return common::fail("列类型无效：第 " + std::to_string(column) + " 列 " + (name != nullptr ? name : "?") +
                      " 存储为 " + storage_class_name(actual) + "，应为 " + wanted);
}

// Asks once and keeps the answer for this statement. A failed query counts as not UTF-8, which
// only sends stored_text the slower way, where SQLite converts from whatever encoding is stored.
bool Statement::stores_utf8() const {
  if (!stores_utf8_) {
    sqlite3_stmt* pragma = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(db_, "PRAGMA encoding", -1, &pragma, nullptr) == SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(pragma, 0));
      utf8 = name != nullptr && std::string_view(name) == "UTF-8";
    }
    // `name` points into this statement's memory, so the finalize follows the comparison.
    sqlite3_finalize(pragma);
    stores_utf8_ = utf8;
  }
  return *stores_utf8_;
}

common::Result<std::string_view> Statement::stored_text(int column) const {
  // Read before the value: SQLite would turn a number into text without complaint, and the type is
  // undefined after such a conversion.
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT) return column_type_failure(column, type, "Text");
  // In a UTF-8 database the stored bytes are the text. Asked as text, SQLite
  // also appends a terminator, reallocating a large value on every row.
  const void* raw = stores_utf8() ? sqlite3_column_blob(stmt_, column) : sqlite3_column_text(stmt_, column);
  const auto* bytes = static_cast<const char*>(raw);
  // Asked after the value, since a conversion from UTF-16 changes the byte count.
  const int size = sqlite3_column_bytes(stmt_, column);
  return std::string_view(bytes != nullptr ? bytes : "", static_cast<std::size_t>(size));
}

// The view points into SQLite's row and holds until the next step, reset or finalize; column_text
// copies it out.
common::Result<std::string_view> Statement::column_text_view(int column) const {
  QORV_ASSIGN_OR_RETURN(const std::string_view view, stored_text(column));
  if (!is_valid_utf8_text(view)) {
    return common::fail("列文本不是有效的 UTF-8：第 " + std::to_string(column) + " 列");
  }
  return view;
}

// The view points into the row or into `replaced`, so `replaced` must stay alive and unchanged
// while the view is used. Valid text leaves its earlier content in place.
common::Result<std::string_view> Statement::column_text_view_replacing(int column, std::string& replaced) const {
  QORV_ASSIGN_OR_RETURN(const std::string_view view, stored_text(column));
  if (is_valid_utf8_text(view)) return view;
  replaced = common::sanitize_utf8(view);
  return std::string_view(replaced);
}

common::Result<std::string> Statement::column_text_replacing(int column) const {
  std::string replaced;
  QORV_ASSIGN_OR_RETURN(const std::string_view view, column_text_view_replacing(column, replaced));
  // Only a replacement fills `replaced` (an invalid text is never empty).
  if (!replaced.empty()) return replaced;
  return std::string(view);
}

// Only NULL gives no value; a number or a blob still fails in stored_text.
common::Result<std::optional<std::string>> Statement::column_optional_text_replacing(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  QORV_ASSIGN_OR_RETURN(auto text, column_text_replacing(column));
  return std::optional<std::string>(std::move(text));
}

common::Result<std::string> Statement::column_text(int column) const {
  QORV_ASSIGN_OR_RETURN(auto view, column_text_view(column));
  return std::string(view);
}

common::Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  QORV_ASSIGN_OR_RETURN(auto text, column_text(column));
  return std::optional<std::string>(std::move(text));
}

// No conversion: a value stored as 3.0 is refused rather than cut to 3.
common::Result<std::int64_t> Statement::column_int64(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER) return column_type_failure(column, type, "Integer");
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

// Whole numbers may be stored as integers, so both classes are accepted; beyond 2^53 the
// conversion can round.
common::Result<double> Statement::column_double(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, column);
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, column));
  return column_type_failure(column, type, "Real");
}

// [SECTION] Transaction

common::Result<Transaction> Transaction::begin(Connection& connection) {
  // A plain BEGIN takes no lock yet, so a busy database shows up at a later statement rather than
  // here.
  QORV_RETURN_IF_ERROR(connection.exec("BEGIN"));
  return Transaction(&connection);
}

// The source keeps a null connection, so only one of the two objects ends the transaction.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), done_(other.done_) {}

// Uses the connection through a bare pointer, so the Connection must outlive this object and stay
// where it is. When SQLite has already rolled back, no second ROLLBACK is sent.
Transaction::~Transaction() {
  if (connection_ == nullptr || done_) return;
  // A failed COMMIT can leave the transaction open; end it either way.
  if (connection_->in_transaction()) (void)connection_->exec("ROLLBACK");
}

// done_ is set only on success, so after a failed COMMIT the destructor still ends whatever is
// open. Not to be called on a moved-from object, whose connection is null.
common::Status Transaction::commit() {
  common::Status status = connection_->exec("COMMIT");
  if (status.ok()) done_ = true;
  return status;
}

}  // namespace db::sql
