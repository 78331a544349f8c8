// The strict SQLite layer: storage classes, bindings, statements, transactions.
#include "db/sqlite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/text.h"
#include "support/result_matchers.h"
#include "support/temp_home.h"

namespace db::sql {
namespace {

using testing_support::FailsContaining;
using testing_support::IsOk;

class SqliteLayer : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open((home_.home() / "t.sqlite3").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_THAT(opened, IsOk());
    conn_ = std::move(opened).value();
    ASSERT_THAT(conn_.exec("CREATE TABLE t (k, v);"
                           "INSERT INTO t VALUES (1, 'text'), (2.5, NULL), ('x', x'00ff');"),
                IsOk());
  }

  int count(const char* table) {
    auto stmt = conn_.prepare(std::string("SELECT COUNT(*) FROM ") + table);
    EXPECT_THAT(stmt, IsOk());
    EXPECT_TRUE(*stmt->step());
    return static_cast<int>(*stmt->column_int64(0));
  }

  testing_support::TempHome home_;
  Connection conn_;
};

TEST_F(SqliteLayer, GettersRefuseOtherStorageClasses) {
  auto stmt = conn_.prepare("SELECT k, v FROM t ORDER BY rowid");
  ASSERT_THAT(stmt, IsOk());

  ASSERT_TRUE(*stmt->step());  // 1, 'text'
  EXPECT_EQ(*stmt->column_int64(0), 1);
  EXPECT_EQ(*stmt->column_double(0), 1.0);
  EXPECT_THAT(stmt->column_text(0), FailsContaining("列类型无效：第 0 列 k 存储为 Integer，应为 Text"));
  EXPECT_EQ(*stmt->column_text(1), "text");
  EXPECT_THAT(stmt->column_int64(1), FailsContaining("应为 Integer"));

  ASSERT_TRUE(*stmt->step());  // 2.5, NULL
  EXPECT_THAT(stmt->column_int64(0), FailsContaining("存储为 Real"));
  EXPECT_EQ(*stmt->column_double(0), 2.5);
  EXPECT_THAT(stmt->column_text(1), FailsContaining("存储为 Null"));
  EXPECT_EQ(*stmt->column_optional_text(1), std::nullopt);
  EXPECT_EQ(*stmt->column_optional_text_replacing(1), std::nullopt);
  EXPECT_THAT(stmt->column_text_replacing(1), FailsContaining("存储为 Null"));

  ASSERT_TRUE(*stmt->step());  // 'x', blob
  EXPECT_THAT(stmt->column_optional_text(1), FailsContaining("存储为 Blob"));
  EXPECT_THAT(stmt->column_optional_text_replacing(1), FailsContaining("存储为 Blob"));
  EXPECT_THAT(stmt->column_text_replacing(1), FailsContaining("存储为 Blob"));
  EXPECT_THAT(stmt->column_double(0), FailsContaining("存储为 Text"));

  EXPECT_FALSE(*stmt->step());
}

// Text columns are checked for UTF-8 with ASCII and Chinese taken in bulk;
// the verdict must stay that of common::is_valid_utf8 wherever a sequence
// falls against the eight-byte words, the ASCII runs and the Chinese runs.
TEST_F(SqliteLayer, TextColumnsKeepTheUtf8Verdict) {
  const std::string pad7 = "abcdefg";  // puts the next byte at the end of a word
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii well past one word", true},
      {"税务" + pad7 + "筹划", true},
      {pad7 + "\xE7\xA8\x8E", true},            // a sequence across a word boundary
      {pad7 + "\xE7\xA8" + "abcdefgh", false},  // cut short by ASCII
      {"\xE7\xA8", false},                      // cut short by the end
      {"税务\xE7\xA8", false},                  // the same after Chinese
      {"ok\xC0\xAFok", false},                  // overlong
      {"税\xE0\x80\x80", false},                // overlong three bytes after Chinese
      {"税\xE0\xA0\x80税", true},               // the smallest three-byte sequence
      {"ok\xED\xA0\x80ok", false},              // surrogate
      {"税\xED\x9F\xBF税", true},               // just below the surrogates
      {"ok\xF4\x90\x80\x80ok", false},          // above U+10FFFF
      {"ok\x80ok", false},                      // stray continuation byte
      {"税\x80务", false},                      // the same inside Chinese
      {"\xEF\xBF\xBD literal replacement", true},
      {"（含税）·税务，筹划", true},  // a two-byte character inside a run
      {"·税务\xE7", false},
      {std::string(40, 'x') + "\xF0\x9F\x98\x80" + std::string(40, 'y'), true},
      {std::string(40, 'x') + "\xFF", false},
  };
  auto insert = conn_.prepare("INSERT INTO t VALUES (1, ?1)");
  ASSERT_THAT(insert, IsOk());
  for (const auto& [text, valid] : cases) {
    ASSERT_EQ(common::is_valid_utf8(text), valid) << text;  // the table itself
    ASSERT_THAT(conn_.exec("DELETE FROM t"), IsOk());
    ASSERT_THAT(insert->reset(), IsOk());
    ASSERT_THAT(insert->bind_all(text), IsOk());
    ASSERT_THAT(insert->run(), IsOk());
    auto read = conn_.prepare("SELECT v FROM t");
    ASSERT_THAT(read, IsOk());
    ASSERT_TRUE(*read->step());
    if (valid) {
      EXPECT_EQ(*read->column_text(0), text);
      EXPECT_EQ(*read->column_text_view(0), text);
    } else {
      EXPECT_THAT(read->column_text(0), FailsContaining("列文本不是有效的 UTF-8：第 0 列")) << text;
      EXPECT_THAT(read->column_text_view(0), FailsContaining("列文本不是有效的 UTF-8")) << text;
    }
    // The replacing getters agree with common::sanitize_utf8 and leave valid
    // text in SQLite's buffer.
    const std::string shown = common::sanitize_utf8(text);
    std::string replaced;
    EXPECT_EQ(*read->column_text_view_replacing(0, replaced), shown) << text;
    EXPECT_EQ(replaced.empty(), valid) << text;
    EXPECT_EQ(*read->column_text_replacing(0), shown) << text;
    EXPECT_EQ(*read->column_optional_text_replacing(0), shown) << text;
  }
}

// Text is read from the stored bytes only where they are UTF-8; a database
// that keeps UTF-16 still reads as UTF-8.
TEST_F(SqliteLayer, Utf16DatabaseStillReadsUtf8Text) {
  auto opened = Connection::open((home_.home() / "utf16.sqlite3").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_THAT(opened, IsOk());
  ASSERT_THAT(opened->exec("PRAGMA encoding = 'UTF-16le'; CREATE TABLE u (v);"), IsOk());
  const std::string text = "滨江综合体 ABC 税务";
  auto insert = opened->prepare("INSERT INTO u VALUES (?1), ('')");
  ASSERT_THAT(insert, IsOk());
  ASSERT_THAT(insert->bind_all(text), IsOk());
  ASSERT_THAT(insert->run(), IsOk());
  auto read = opened->prepare("SELECT v FROM u ORDER BY rowid");
  ASSERT_THAT(read, IsOk());
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_text(0), text);
  EXPECT_EQ(*read->column_text_view(0), text);
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_text(0), "");
}

TEST_F(SqliteLayer, BindsByPositionAndKeepsEmptyTextApartFromNull) {
  auto insert = conn_.prepare("INSERT INTO t VALUES (?1, ?2)");
  ASSERT_THAT(insert, IsOk());
  ASSERT_THAT(insert->bind_all(std::string_view(), std::optional<std::string>()), IsOk());
  ASSERT_THAT(insert->run(), IsOk());
  auto read = conn_.prepare("SELECT typeof(k), typeof(v) FROM t WHERE rowid = ?1");
  ASSERT_THAT(read, IsOk());
  ASSERT_THAT(read->bind_all(conn_.last_insert_rowid()), IsOk());
  ASSERT_TRUE(*read->step());
  EXPECT_EQ(*read->column_text(0), "text");
  EXPECT_EQ(*read->column_text(1), "null");
}

TEST_F(SqliteLayer, PrepareRefusesSecondStatementsAndReportsSqliteText) {
  EXPECT_THAT(conn_.prepare("SELECT 1; DELETE FROM t"), FailsContaining("多条语句"));
  EXPECT_THAT(conn_.prepare("SELECT 1;  \n"), IsOk());
  EXPECT_THAT(conn_.prepare("SELECT * FROM missing"), FailsContaining("no such table: missing"));
  EXPECT_EQ(count("t"), 3);
}

TEST_F(SqliteLayer, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_THAT(tx, IsOk());
    ASSERT_THAT(conn_.exec("DELETE FROM t"), IsOk());
  }
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(count("t"), 3);
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_THAT(tx, IsOk());
    ASSERT_THAT(conn_.exec("DELETE FROM t WHERE k = 1"), IsOk());
    ASSERT_THAT(tx->commit(), IsOk());
  }
  EXPECT_EQ(count("t"), 2);
}

TEST_F(SqliteLayer, FailedCommitStillRollsBack) {
  // A deferred foreign key violation makes COMMIT fail and leaves the
  // transaction open; the guard must end it.
  ASSERT_THAT(conn_.exec("PRAGMA foreign_keys = ON;"
                         "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE child (pid INTEGER REFERENCES parent(id) "
                         "DEFERRABLE INITIALLY DEFERRED);"),
              IsOk());
  {
    auto tx = Transaction::begin(conn_);
    ASSERT_THAT(tx, IsOk());
    ASSERT_THAT(conn_.exec("INSERT INTO child VALUES (7); DELETE FROM t"), IsOk());
    EXPECT_THAT(tx->commit(), FailsContaining("FOREIGN KEY constraint failed"));
    EXPECT_TRUE(conn_.in_transaction());
  }
  EXPECT_FALSE(conn_.in_transaction());
  EXPECT_EQ(count("child"), 0);
  EXPECT_EQ(count("t"), 3);
}

}  // namespace
}  // namespace db::sql
