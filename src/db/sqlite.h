// A small strict layer over the SQLite C API: owning handles, positional
// binding, column getters that refuse the wrong storage class, and a
// transaction guard that rolls back unless committed. Every failure is a
// common::Failure carrying SQLite's own text or a text of this layer.
// Handles are not thread-safe: one connection stays on one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/failure.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sql {

class Statement;

class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` (its bytes passed unchanged) with the given SQLITE_OPEN_*
  // flags and the default VFS. Fails with SQLite's text.
  static common::Result<Connection> open(const std::string& path, int flags);

  bool is_open() const { return db_ != nullptr; }

  // Sets the busy time-out; fails with SQLite's text.
  common::Status set_busy_timeout(int milliseconds);

  // Calls `stop(context)` every `instructions` virtual-machine steps; a
  // non-zero answer interrupts the running statement. Null clears it.
  void set_progress_handler(int instructions, int (*stop)(void*), void* context);

  // Runs a batch of statements without parameters; fails with SQLite's text.
  common::Status exec(const char* sql);

  // Prepares one statement; fails with SQLite's text. Text after the first
  // statement is refused so a fixed text cannot hide a second statement.
  common::Result<Statement> prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // True while a transaction is open (the connection is not in autocommit).
  bool in_transaction() const;

  // SQLite's message for the most recent failure on this connection.
  std::string last_error() const;
  // The primary result code of that failure (SQLITE_FULL, …).
  int last_error_code() const;
  // The errno of the system call behind it, 0 when there was none.
  int last_system_errno() const;

 private:
  friend class StopSwitch;
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Stops the statements of a connection that works on another thread: the
// worker attaches its connection while it runs statements on it and detaches
// it before the connection closes; stop() may come at any moment, from any
// thread. From then on the statement running is interrupted and every later
// one is stopped by the progress handler at its next steps.
class StopSwitch {
 public:
  StopSwitch() = default;
  StopSwitch(const StopSwitch&) = delete;
  StopSwitch& operator=(const StopSwitch&) = delete;

  // Installs the progress handler. The worker's thread.
  void attach(Connection& connection);
  // Removes it; the connection may close afterwards. The worker's thread.
  void detach(Connection& connection);
  // Any thread, any number of times.
  void stop();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  static int answer(void* self);

  std::mutex mutex_;
  sqlite3* attached_ = nullptr;  // guarded by mutex_
  std::atomic<bool> stopped_{false};
};

// Bound values for Statement::bind_all.
struct Null {};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;

  // Binders for parameter `index` (1-based); text is bound as TEXT with its
  // bytes unchanged, never as a blob. Fail with SQLite's text.
  common::Status bind_text(int index, std::string_view value);
  common::Status bind_int64(int index, std::int64_t value);
  common::Status bind_double(int index, double value);
  common::Status bind_null(int index);
  common::Status bind_optional_text(int index, const std::optional<std::string>& value);

  // Binds the values to ?1, ?2, ... in order.
  template <class... Args>
  common::Status bind_all(const Args&... args) {
    int index = 0;
    common::Status status;
    ((status.ok() ? (status = bind_one(++index, args), 0) : 0), ...);
    return status;
  }

  // Advances to the next row: true for a row, false when done; fails with
  // SQLite's text.
  common::Result<bool> step();
  // Steps until done, ignoring rows (for INSERT, UPDATE, DELETE).
  common::Status run();
  // Resets the statement so it can run again with new bindings.
  common::Status reset();

  // Column getters for the current row (0-based). Each refuses a value of
  // another storage class with a column-type failure: text needs TEXT (valid
  // UTF-8), an integer needs INTEGER, a double REAL or INTEGER; the optional
  // forms also take NULL as absent.
  common::Result<std::string> column_text(int column) const;
  // The same text in SQLite's buffer, valid until the next step or reset.
  common::Result<std::string_view> column_text_view(int column) const;
  common::Result<std::optional<std::string>> column_optional_text(int column) const;
  // The same getters for rows that a listing shows rather than refuses:
  // every invalid UTF-8 sequence becomes U+FFFD instead of failing. The view
  // is of SQLite's buffer when the text is valid, else of `replaced`, which
  // then holds the replaced text. Other storage classes still fail.
  common::Result<std::string> column_text_replacing(int column) const;
  common::Result<std::string_view> column_text_view_replacing(int column, std::string& replaced) const;
  common::Result<std::optional<std::string>> column_optional_text_replacing(int column) const;
  common::Result<std::int64_t> column_int64(int column) const;
  common::Result<double> column_double(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  common::Failure column_type_failure(int column, int actual, const char* wanted) const;
  // The stored bytes of a TEXT value, not yet checked for UTF-8.
  common::Result<std::string_view> stored_text(int column) const;
  // Whether the database keeps its text as UTF-8; asked once.
  bool stores_utf8() const;

  common::Status bind_one(int index, std::string_view v) { return bind_text(index, v); }
  common::Status bind_one(int index, const std::string& v) { return bind_text(index, v); }
  common::Status bind_one(int index, const char* v) { return bind_text(index, v); }
  common::Status bind_one(int index, const std::optional<std::string>& v) { return bind_optional_text(index, v); }
  common::Status bind_one(int index, double v) { return bind_double(index, v); }
  common::Status bind_one(int index, Null) { return bind_null(index); }
  template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  common::Status bind_one(int index, I v) {
    static_assert(sizeof(I) < 8 || std::is_signed_v<I>, "unsigned 64-bit values do not fit SQLite");
    return bind_int64(index, static_cast<std::int64_t>(v));
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  mutable std::optional<bool> stores_utf8_;
};

// Rolls the transaction back when it ends without a successful commit(),
// including after a COMMIT that failed and left the transaction open.
class Transaction {
 public:
  // Runs BEGIN; fails with SQLite's text.
  static common::Result<Transaction> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Runs COMMIT; fails with SQLite's text (the guard then rolls back).
  common::Status commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_ = nullptr;
  bool done_ = false;
};

}  // namespace db::sql
