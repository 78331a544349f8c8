/*
 * Checks how AI endpoint rows are listed, saved, reset and migrated while their access tokens live
 * in a separate credential store. The fixture opens one temporary database twice: through
 * AppDatabase, whose behaviour is tested, and through a raw connection that plants rows and reads
 * their exact text. A row names its token by a reference made from a hash of the database path and
 * the endpoint id. Migration goes in a fixed order: count the old rows, take a snapshot, move the
 * tokens, then clear them from the snapshot. The last tests interrupt that clearing at each of its
 * steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "db/app_database.h"
#include "db/provision.h"
#include "db/sqlite.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/result_matchers.h"
#include "support/temp_folder.h"

namespace db {
namespace {

using testing_support::FailsContaining;
using testing_support::FailsWith;
using testing_support::FakeClock;
using testing_support::IsOk;
using testing_support::MemoryCredentialStore;

namespace fs = std::filesystem;

// Follows the endpoint number in the error of a listing that meets a token still held in the row.
constexpr char kPlainTokenText[] = "检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载";

// The hash is 16 lower-case hex digits even for an empty path, and the id follows in decimal with
// its sign, so -7 gives two hyphens in a row.
TEST(EndpointKeyTest, HashesDatabasePathAndAppendsId) {
  struct Case {
    std::string path;
    std::int64_t id;
    std::string key;
  };
  const Case cases[] = {
      {"a", 1, "qorv-tax-planner-af63dc4c8601ec8c-endpoint-1"},
      {"a", -7, "qorv-tax-planner-af63dc4c8601ec8c-endpoint--7"},
      {"", 42, "qorv-tax-planner-cbf29ce484222325-endpoint-42"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppDatabase::endpoint_key(c.path, c.id), c.key) << c.path;
  // Invalid bytes are hashed as U+FFFD.
  EXPECT_EQ(AppDatabase::endpoint_key("x\xff", 1), AppDatabase::endpoint_key("x\xef\xbf\xbd", 1));
  // Equal ids in two databases must give different keys, or their tokens would overwrite each
  // other in a shared store.
  EXPECT_NE(AppDatabase::endpoint_key("/d/one.sqlite3", 1), AppDatabase::endpoint_key("/d/two.sqlite3", 1));
}

// A full endpoint payload in object form with the given fields replaced.
std::string payload(std::int64_t id, const nlohmann::json& changes = nlohmann::json::object()) {
  domain::AiModelEndpoint e;
  e.id = id;
  e.name = "ep" + std::to_string(id);
  e.provider_tag = "cloud_x";
  e.endpoint_url = "https://models.example.com/v1";
  e.model_name = "m";
  // The priority inside the payload follows the id; put_row takes the priority column separately,
  // so a test can make the two disagree.
  e.priority = static_cast<std::int32_t>(id);
  e.enabled = true;
  e.timeout_ms = 1000;
  e.max_tokens = 100;
  e.temperature = 0.5;
  nlohmann::json value = e.to_json_value();
  for (const auto& [key, v] : changes.items()) {
    // A null in changes removes the field, which is how tests build a row with a field missing. A
    // JSON null therefore cannot be planted through this helper.
    if (v.is_null()) {
      value.erase(key);
    } else {
      value[key] = v;
    }
  }
  return value.dump();
}

// Built by parsing payload(id), so a test's struct and its planted row start from the same fields.
// The token is set on the struct afterwards.
domain::AiModelEndpoint endpoint(std::int64_t id, std::string token = "") {
  auto e = domain::AiModelEndpoint::from_json_text(payload(id));
  EXPECT_THAT(e, IsOk());
  e->auth_token = std::move(token);
  return *e;
}

// The result points into the given list and is valid only while that list is. A missing id records
// a failure and yields a static empty endpoint, so callers can dereference without a check.
const domain::AiModelEndpoint* find_id(const std::vector<domain::AiModelEndpoint>& list, std::int64_t id) {
  for (const auto& e : list) {
    if (e.id == id) return &e;
  }
  ADD_FAILURE() << "no endpoint " << id;
  static const domain::AiModelEndpoint none;
  return &none;
}

class EndpointRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_.path() / kDatabaseFileName).string();
    ASSERT_THAT(provision_database(path_), IsOk());
    auto opened = AppDatabase::open_or_init_resilient(path_, clock_);
    ASSERT_THAT(opened, IsOk());
    db_.emplace(std::move(opened).value());
    // Opened without the create flag, so a missing file is an error here and not a new empty
    // database.
    auto raw = sql::Connection::open(path_, SQLITE_OPEN_READWRITE);
    ASSERT_THAT(raw, IsOk());
    raw_.emplace(std::move(raw).value());
  }
  // Closes both connections while the folder still exists; reset on an optional that a test
  // already emptied does nothing.
  void TearDown() override {
    raw_.reset();
    db_.reset();
  }

  void exec(const std::string& sql) { ASSERT_THAT(raw_->exec(sql.c_str()), IsOk()) << sql; }
  void clear_rows() { exec("DELETE FROM ai_model_endpoints"); }
  // Writes the text as given, with no check that it is JSON or agrees with the columns. An
  // existing id is replaced, so a loop can plant one bad row after another.
  void put_row(std::int64_t id, std::int64_t priority, const std::string& text) {
    auto stmt =
        raw_->prepare("INSERT OR REPLACE INTO ai_model_endpoints (id, priority, payload_json) VALUES (?1, ?2, ?3)");
    ASSERT_THAT(stmt, IsOk());
    ASSERT_THAT(stmt->bind_all(id, priority, text), IsOk());
    ASSERT_THAT(stmt->run(), IsOk());
  }
  // Every row as "id|priority|payload", in id order.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto stmt = raw_->prepare("SELECT id, priority, payload_json FROM ai_model_endpoints ORDER BY id");
    EXPECT_THAT(stmt, IsOk());
    while (true) {
      auto row = stmt->step();
      EXPECT_THAT(row, IsOk());
      // Ends on a failed step as well as after the last row, so an error cannot loop forever.
      if (!row.ok() || !*row) break;
      out.push_back(std::to_string(*stmt->column_int64(0)) + "|" + std::to_string(*stmt->column_int64(1)) + "|" +
                    *stmt->column_text(2));
    }
    return out;
  }
  nlohmann::json row_value(std::int64_t id) {
    auto stmt = raw_->prepare("SELECT payload_json FROM ai_model_endpoints WHERE id=?1");
    EXPECT_THAT(stmt->bind_all(id), IsOk());
    auto row = stmt->step();
    // A missing row gives a JSON null, which differs from any planted object.
    if (!row.ok() || !*row) return nullptr;
    return nlohmann::json::parse(*stmt->column_text(0));
  }
  // Counts file names holding the label between two dots, so any file named after a snapshot
  // counts too, not only the snapshot itself.
  std::size_t snapshots(const std::string& label) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().find("." + label + ".") != std::string::npos) ++n;
    }
    return n;
  }
  std::string key(std::int64_t id) const { return AppDatabase::endpoint_key(path_, id); }
  // The migration as the shell runs it: the rows it would rewrite, the
  // snapshot, the migration, then the clearing of the snapshot.
  common::Result<std::size_t> migrate(const EndpointCredentialStore& store) {
    // This count also checks the rows: a row that cannot be migrated fails here, before a snapshot
    // is made or the store is written.
    QORV_ASSIGN_OR_RETURN(const std::size_t rows, db_->legacy_endpoint_rows());
    // With nothing to rewrite, no snapshot is taken.
    if (rows == 0) return std::size_t{0};
    QORV_ASSIGN_OR_RETURN(const std::string snapshot, db_->backup_before_change("before_endpoint_migration"));
    QORV_ASSIGN_OR_RETURN(MigratedEndpoints migrated, db_->migrate_legacy_endpoints(store, snapshot));
    // Only tokens that the migration reports are cleared. One that did not read back from the
    // store is not reported and stays in the snapshot.
    if (!migrated.clear_from_snapshot.empty()) {
      // The clearing stops when this flag turns true; here it stays false.
      const std::atomic<bool> never{false};
      QORV_RETURN_IF_ERROR(AppDatabase::clear_snapshot_tokens(snapshot, migrated.clear_from_snapshot, never));
    }
    return migrated.rows;
  }

  // Declared before the connections, so it is destroyed after them.
  testing_support::TempFolder dir_{"qorv-endpoints"};
  std::string path_;
  // Snapshot names depend on this clock, so a test that takes two with one label must advance it
  // in between.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::optional<AppDatabase> db_;
  std::optional<sql::Connection> raw_;
  MemoryCredentialStore store_;
};

// [SECTION] list

TEST_F(EndpointRowsTest, NewDatabaseListsDefaultPoolWithoutTouchingStore) {
  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  EXPECT_EQ(*list, domain::seed_default_ai_endpoints());
  // The default rows carry no token reference, so listing them has no reason to ask the store.
  EXPECT_EQ(store_.get_count(), 0u);
}

TEST_F(EndpointRowsTest, EmptyTableListsEmptyAndMigratesNothing) {
  clear_rows();
  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  EXPECT_TRUE(list->empty());
  auto migrated = migrate(store_);
  ASSERT_THAT(migrated, IsOk());
  EXPECT_EQ(*migrated, 0u);
  EXPECT_EQ(snapshots("before_endpoint_migration"), 0u);
}

TEST_F(EndpointRowsTest, ListOrdersByPriorityThenId) {
  clear_rows();
  // The payload priorities are 5, 3 and 9 while the columns say 20, 20 and 10. Sorting by payload
  // would give 3, 5, 9; the expected 9, 3, 5 shows that the column decides and the id breaks the
  // tie.
  put_row(5, 20, payload(5));
  put_row(3, 20, payload(3));
  put_row(9, 10, payload(9));
  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  std::vector<std::int64_t> ids;
  for (const auto& e : *list) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{9, 3, 5}));
}

TEST_F(EndpointRowsTest, ListReadsReferencedTokens) {
  clear_rows();
  // A row of a database that was moved: another path's hash, its own id.
  const std::string moved = "qorv-tax-planner-0123456789abcdef-endpoint-2";
  store_.set(key(1), "tok-1");
  // The spaces must come back unchanged: listing does not trim a stored token.
  store_.set(moved, " spaced ");
  put_row(1, 1, payload(1, {{"auth_token_ref", key(1)}}));
  put_row(2, 2, payload(2, {{"auth_token_ref", moved}, {"auth_token", ""}}));
  // The null drops auth_token from the row, so this endpoint has neither a token nor a usable
  // reference and still lists.
  put_row(3, 3, payload(3, {{"auth_token", nullptr}, {"auth_token_ref", 12}}));

  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].auth_token, "tok-1");
  EXPECT_EQ((*list)[1].auth_token, " spaced ");
  EXPECT_EQ((*list)[2].auth_token, "");  // a reference that is not a text is ignored
}

TEST_F(EndpointRowsTest, ListFailsWholeOnFirstBadRow) {
  // An unrelated secret in the same store. A row that names it must be refused, or its value would
  // be handed out as an endpoint token.
  store_.set("updater_github_readonly_pat", "release-secret");
  struct Case {
    const char* what;
    std::string payload;
    std::string failure;  // the text starts with it
  };
  // A reference must be a key of the expected form, with a lower-case hash and the row's own id.
  // The hash may belong to another path, as the moved row in the test above shows, but another id,
  // an upper-case hash or an empty text is refused.
  const Case cases[] = {
      {"not JSON", "{\"id\":7", "端点 7 JSON 损坏："},
      {"plain token", payload(7, {{"auth_token", "sk-plain"}}), std::string("端点 7 ") + kPlainTokenText},
      {"plain token, array form", R"([7,"n","cloud_x","https://a.example.com","m","sk-plain",7,true,1,1,0.5,""])",
       std::string("端点 7 ") + kPlainTokenText},
      {"missing field", payload(7, {{"notes", nullptr}}), "端点 7 字段损坏：missing field `notes`"},
      {"refused URL", payload(7, {{"endpoint_url", "http://example.com"}}), "明文 HTTP 仅允许 127.0.0.1 或 localhost"},
      {"reference to another secret", payload(7, {{"auth_token_ref", "updater_github_readonly_pat"}}),
       "端点 7 字段损坏："},
      {"reference to another endpoint", payload(7, {{"auth_token_ref", AppDatabase::endpoint_key(path_, 8)}}),
       "端点 7 字段损坏："},
      {"reference with upper-case hash",
       payload(7, {{"auth_token_ref", "qorv-tax-planner-0123456789ABCDEF-endpoint-7"}}), "端点 7 字段损坏："},
      {"empty reference", payload(7, {{"auth_token_ref", ""}}), "端点 7 字段损坏："},
      {"missing item", payload(7, {{"auth_token_ref", AppDatabase::endpoint_key(path_, 7)}}),
       "Keychain 凭证缺失/访问受限：" + AppDatabase::endpoint_key(path_, 7)},
  };
  for (const auto& c : cases) {
    put_row(7, 0, c.payload);  // listed first, before the default rows
    auto list = db_->list_ai_endpoints_with_store(store_);
    ASSERT_FALSE(list.ok()) << c.what;
    // Only the start is compared, because some messages go on with details from the JSON reader.
    EXPECT_TRUE(list.error().starts_with(c.failure)) << c.what << ": " << list.error();
  }
  EXPECT_EQ(store_.get_count(), 1u);  // only the read of the missing item
}

TEST_F(EndpointRowsTest, StoreReadFailureFailsList) {
  // The token is present, so the failure can come only from the read itself, and its text must
  // reach the caller unchanged.
  store_.set(key(1), "tok");
  put_row(1, 1, payload(1, {{"auth_token_ref", key(1)}}));
  store_.fail_gets("读取 macOS Keychain 失败：bus gone");
  EXPECT_THAT(db_->list_ai_endpoints_with_store(store_), FailsWith("读取 macOS Keychain 失败：bus gone"));
}

// [SECTION] save

TEST_F(EndpointRowsTest, SaveKeepsTokenInStoreOnly) {
  ASSERT_THAT(db_->save_ai_endpoint_with_store(endpoint(11, "sk-secret"), store_), IsOk());

  // The expected row is the plain payload without auth_token and with the reference in its place.
  nlohmann::json expected = nlohmann::json::parse(payload(11));
  expected.erase("auth_token");
  expected["auth_token_ref"] = key(11);
  EXPECT_EQ(rows().back(), "11|11|" + expected.dump());  // keys in ascending order, compact
  EXPECT_EQ(store_.secret(key(11)), "sk-secret");

  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  EXPECT_EQ(*find_id(*list, 11), endpoint(11, "sk-secret"));

  // An empty token later keeps the reference and the earlier token.
  domain::AiModelEndpoint renamed = endpoint(11);
  renamed.name = "renamed";
  ASSERT_THAT(db_->save_ai_endpoint_with_store(renamed, store_), IsOk());
  EXPECT_EQ(row_value(11)["auth_token_ref"], key(11));
  list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  EXPECT_EQ(find_id(*list, 11)->name, "renamed");
  EXPECT_EQ(find_id(*list, 11)->auth_token, "sk-secret");
  // Only the first save wrote to the store; the one with the empty token did not.
  EXPECT_EQ(store_.put_count(), 1u);
}

TEST_F(EndpointRowsTest, SaveMergesOverStoredRowAndDropsPlainToken) {
  // The row starts with a field unknown to the struct, a token in clear, and a column priority of
  // 99 that differs from the payload's 12.
  put_row(12, 99, payload(12, {{"extra", {{"kept", true}}}, {"auth_token", "sk-legacy"}}));
  domain::AiModelEndpoint e = endpoint(12);
  e.priority = 5;
  e.model_name = "new-model";
  ASSERT_THAT(db_->save_ai_endpoint_with_store(e, store_), IsOk());

  const nlohmann::json row = row_value(12);
  // The save merges into the stored object, so the unknown field survives.
  EXPECT_EQ(row["extra"], nlohmann::json({{"kept", true}}));
  EXPECT_EQ(row["model_name"], "new-model");
  // The old token is dropped, not moved to the store: the saved endpoint has none and the row had
  // no reference, so afterwards there is neither.
  EXPECT_FALSE(row.contains("auth_token"));
  EXPECT_FALSE(row.contains("auth_token_ref"));
  // Five characters cover "12|5|": the column takes the new priority in place of 99.
  EXPECT_EQ(rows().back().substr(0, 5), "12|5|");
}

TEST_F(EndpointRowsTest, FailedSaveWritesNothing) {
  put_row(13, 13, payload(13, {{"extra", 1}}));
  const auto before = rows();
  struct Case {
    const char* what;
    domain::AiModelEndpoint endpoint;
    std::string failure;
  };
  domain::AiModelEndpoint bad_url = endpoint(13, "sk");
  bad_url.endpoint_url = "https://user@host.example.com";
  // Tokens with control characters are refused. The explicit length 4 keeps the NUL inside the
  // text, which would otherwise end at "sk". The bytes C2 85 are U+0085, a control character
  // outside ASCII.
  const Case cases[] = {
      {"refused URL", bad_url, "拒绝 URL 凭证/查询串/片段或反斜杠"},
      {"token with line break", endpoint(13, "sk\r\nX-Injected: 1"), "访问密钥含控制字符，已拒绝保存"},
      {"token with NUL", endpoint(13, std::string("sk\0x", 4)), "访问密钥含控制字符，已拒绝保存"},
      {"token with a C1 character", endpoint(13, "sk\xc2\x85x"), "访问密钥含控制字符，已拒绝保存"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(db_->save_ai_endpoint_with_store(c.endpoint, store_), FailsWith(c.failure)) << c.what;
  }
  // The refusals come before the store is touched.
  EXPECT_EQ(store_.put_count(), 0u);

  // The store is written before the row. When that write fails, an existing row (13) stays as it
  // was and a new one (14) is not added.
  store_.fail_puts("Keychain 写入失败，退出码 Some(1)；保留原有数据库记录不变");
  EXPECT_THAT(db_->save_ai_endpoint_with_store(endpoint(13, "sk-new"), store_),
              FailsWith("Keychain 写入失败，退出码 Some(1)；保留原有数据库记录不变"));
  EXPECT_THAT(db_->save_ai_endpoint_with_store(endpoint(14, "sk-new"), store_), FailsContaining("Keychain"));
  EXPECT_EQ(rows(), before);
}

TEST_F(EndpointRowsTest, SaveRefusesDamagedStoredRow) {
  // Valid JSON that is not an object, then text that is not JSON. Merging needs an object, so both
  // fail.
  put_row(15, 15, "[1,2]");
  EXPECT_THAT(db_->save_ai_endpoint_with_store(endpoint(15), store_), FailsWith("端点 JSON 必须是对象"));
  put_row(15, 15, "{\"id\":");
  auto saved = db_->save_ai_endpoint_with_store(endpoint(15), store_);
  ASSERT_FALSE(saved.ok());
  EXPECT_FALSE(saved.error().starts_with("端点"));  // the reader's own message
  // The damaged text stays as it was; the save does not replace it with a fresh row.
  EXPECT_EQ(rows().back(), "15|15|{\"id\":");
}

// [SECTION] reset

TEST_F(EndpointRowsTest, ResetRestoresDefaultPoolAfterSnapshot) {
  const auto defaults = rows();
  // Makes the pool differ from the defaults in two ways: endpoint 1 gains a reference and endpoint
  // 20 is added.
  ASSERT_THAT(db_->save_ai_endpoint_with_store(endpoint(1, "sk-1"), store_), IsOk());
  put_row(20, 20, payload(20));

  // No snapshot on disk: nothing changes.
  const auto changed = rows();
  // Reset wants the path of a snapshot that exists, and checks it before changing a row.
  const std::string missing = (dir_.path() / "gone.backup.sqlite3").string();
  EXPECT_THAT(db_->reset_ai_endpoints(missing), FailsWith(kSnapshotMissingText + missing));
  EXPECT_EQ(rows(), changed);

  auto snapshot = db_->backup_before_change("before_endpoint_reset");
  ASSERT_THAT(snapshot, IsOk());
  ASSERT_THAT(db_->reset_ai_endpoints(*snapshot), IsOk());
  // Equality of the full row text shows that endpoint 20 and the reference of endpoint 1 are both
  // gone.
  EXPECT_EQ(rows(), defaults);
  EXPECT_EQ(snapshots("before_endpoint_reset"), 1u);
  EXPECT_EQ(store_.secret(key(1)), "sk-1");  // items are never deleted
}

// [SECTION] migration

TEST_F(EndpointRowsTest, MigrationMovesTokensAndLocalAddresses) {
  clear_rows();
  // Rows 1, 2, 3 and 5 change, which makes the expected count of 4. Row 1 has a token, row 2 a
  // blank one, row 3 a local address on another port, and row 5 a local provider tag with a remote
  // address. Row 4 already has the final address, and row 6 is a cloud endpoint without a token.
  put_row(1, 1, payload(1, {{"auth_token", "  sk-one \t"}}));
  put_row(2, 2, payload(2, {{"auth_token", " \u3000"}}));
  put_row(3, 3, payload(3, {{"endpoint_url", "http://127.0.0.1:11434/v1"}}));
  put_row(4, 4, payload(4, {{"provider_tag", "local_ollama"}, {"endpoint_url", "http://127.0.0.1:3425"}}));
  put_row(5, 5, payload(5, {{"provider_tag", "local_llamacpp"}, {"endpoint_url", "https://llama.example.com"}}));
  put_row(6, 6, payload(6));
  const auto untouched = rows();

  auto migrated = migrate(store_);
  ASSERT_THAT(migrated, IsOk());
  EXPECT_EQ(*migrated, 4u);
  EXPECT_EQ(snapshots("before_endpoint_migration"), 1u);

  // The token is trimmed before it is stored, and the blank one of row 2 makes no item.
  EXPECT_EQ(store_.items(), (std::map<std::string, std::string>{{key(1), "sk-one"}}));
  EXPECT_EQ(row_value(1)["auth_token"], "");
  EXPECT_EQ(row_value(1)["auth_token_ref"], key(1));
  EXPECT_EQ(row_value(2)["auth_token"], "");  // white space only: no token
  EXPECT_FALSE(row_value(2).contains("auth_token_ref"));
  // For row 3 the loopback address is enough, although its provider tag is a cloud one; for row 5
  // the tag is enough, although its address is not local.
  EXPECT_EQ(row_value(3)["endpoint_url"], "http://127.0.0.1:3425");
  EXPECT_EQ(row_value(5)["endpoint_url"], "http://127.0.0.1:3425");
  const auto after = rows();
  // Indexes count from 0, so after[3] is row 4 and after[5] is row 6. Both keep their exact text.
  EXPECT_EQ(after[3], untouched[3]);  // already at the gateway, no token
  EXPECT_EQ(after[5], untouched[5]);

  auto list = db_->list_ai_endpoints_with_store(store_);
  ASSERT_THAT(list, IsOk());
  EXPECT_EQ((*list)[0].auth_token, "sk-one");

  // A second run finds nothing left to do.
  auto again = migrate(store_);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, 0u);
}

TEST_F(EndpointRowsTest, MigratedPlaintextDoesNotStayInDatabaseFile) {
  clear_rows();
  const std::string secret = "sk-legacy-plaintext-0123456789";
  put_row(1, 1, payload(1, {{"auth_token", secret}, {"notes", std::string(300, 'n')}}));
  // The raw connection is closed before the migration and db_ after it, so the file is read with
  // neither open.
  raw_.reset();
  ASSERT_THAT(migrate(store_), IsOk());
  db_.reset();
  std::ifstream in(path_, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Searches the raw bytes because SQL shows only live rows; text left in freed space of the file
  // would be missed by a query.
  EXPECT_EQ(bytes.find(secret), std::string::npos);
}

TEST_F(EndpointRowsTest, MigrationRefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::string payload;
    std::string failure;  // the text starts with it
  };
  const Case cases[] = {
      {"not JSON", "{", "端点 7 JSON 损坏："},
      {"unreadable fields", payload(7, {{"priority", "high"}}), "端点 7 数据格式错误："},
      {"array form", R"([7,"n","cloud_x","https://a.example.com","m","sk",7,true,1,1,0.5,""])", "端点 JSON 非对象"},
      {"refused URL", payload(7, {{"auth_token", "sk"}, {"endpoint_url", "http://example.com"}}),
       "明文 HTTP 仅允许 127.0.0.1 或 localhost"},
  };
  // Row 1 could be migrated and comes before row 7. It must stay untouched as well, so a refusal
  // has to come before the first write.
  put_row(1, 1, payload(1, {{"auth_token", "sk-first"}}));
  for (const auto& c : cases) {
    put_row(7, 7, c.payload);
    const auto before = rows();
    EXPECT_THAT(migrate(store_), FailsContaining(c.failure)) << c.what;
    EXPECT_EQ(rows(), before) << c.what;
  }
  // No token of row 1 reached the store and no snapshot was made, because the count in migrate
  // already fails.
  EXPECT_EQ(store_.put_count(), 0u);
  EXPECT_EQ(snapshots("before_endpoint_migration"), 0u);
}

TEST_F(EndpointRowsTest, MigrationStopsAtSnapshotOrStoreFailure) {
  clear_rows();
  put_row(1, 1, payload(1, {{"auth_token", "sk-1"}}));
  put_row(2, 2, payload(2, {{"auth_token", "sk-2"}}));
  const auto before = rows();

  // Takes the snapshot name for the current second, so the migration below cannot make its own and
  // must stop before writing to the store.
  ASSERT_THAT(db_->backup_before_change("before_endpoint_migration"), IsOk());
  EXPECT_THAT(migrate(store_), FailsContaining("备份目标已存在："));
  EXPECT_EQ(store_.put_count(), 0u);

  // A new second gives a new snapshot name, and the run gets as far as the store.
  clock_->advance(std::chrono::seconds(1));
  // The 1 lets one write succeed before the failure, so the token of row 1 is stored and that of
  // row 2 is not.
  store_.fail_puts("写 macOS Keychain 失败：locked", 1);
  EXPECT_THAT(migrate(store_), FailsWith("写 macOS Keychain 失败：locked"));
  // Rows change together or not at all: row 1 keeps its token in clear although its item was
  // already written.
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(store_.items(), (std::map<std::string, std::string>{{key(1), "sk-1"}}));  // written items stay
  EXPECT_THAT(db_->list_ai_endpoints_with_store(store_), FailsContaining(kPlainTokenText));
}

using MigrationSnapshot = EndpointRowsTest;

TEST_F(MigrationSnapshot, HoldsThePlainTokenOnlyWhileTheStoreMayLackIt) {
  // Fault: the snapshot taken before the migration kept the token in clear for as long as it was kept.
  const std::string secret = "sk-legacy-snapshot-0123456789";
  struct Case {
    const char* what;
    std::function<void(MemoryCredentialStore&)> store_fails;
    bool migrated;
    bool snapshot_keeps_token;
  };
  // In the last case the write succeeds but the token cannot be read back. The migration still
  // counts as done, yet the snapshot keeps the token, since it may be the only readable copy.
  const Case cases[] = {
      {"migrated, every token reads back", [](MemoryCredentialStore&) {}, true, false},
      {"the store refused the token", [](MemoryCredentialStore& s) { s.fail_puts("写 macOS Keychain 失败：locked"); },
       false, true},
      {"the token does not read back", [](MemoryCredentialStore& s) { s.fail_gets("Keychain 访问受限"); }, true, true},
  };
  // Looks at the raw bytes of each file in the folder, so leftovers beside the database and the
  // snapshot are found as well.
  auto files_holding = [&](const std::string& bytes) {
    std::vector<std::string> holding;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      if (content.find(bytes) != std::string::npos) holding.push_back(entry.path().filename().string());
    }
    return holding;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the files of the case before, so that exactly one snapshot exists after each
    // migration.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().string() != path_) fs::remove(entry.path());
    }
    MemoryCredentialStore store;
    clear_rows();
    put_row(1, 1, payload(1, {{"auth_token", secret}, {"notes", std::string(300, 'n')}}));
    put_row(2, 2, payload(2));
    c.store_fails(store);
    // Moves on to a snapshot name that the case before did not use.
    clock_->advance(std::chrono::seconds(1));

    EXPECT_EQ(migrate(store).ok(), c.migrated);
    ASSERT_EQ(snapshots("before_endpoint_migration"), 1u);
    std::string snapshot;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().string().ends_with(".backup.sqlite3")) snapshot = entry.path().string();
    }
    auto copy = AppDatabase::open_or_init_resilient(snapshot);
    ASSERT_THAT(copy, IsOk());
    auto rows = copy->load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY id");
    ASSERT_THAT(rows, IsOk());
    ASSERT_EQ(rows->size(), 2u) << "the snapshot keeps every row";
    const nlohmann::json first = nlohmann::json::parse((*rows)[0].second);
    // Replacing the result with an error drops the opened snapshot, so it is closed before its
    // bytes are searched.
    copy = common::fail("closed");

    if (c.snapshot_keeps_token) {
      EXPECT_EQ(first["auth_token"], secret);
      // Contains, not equality: when the store refuses the token, the database itself still holds
      // it too.
      EXPECT_THAT(files_holding(secret), ::testing::Contains(fs::path(snapshot).filename().string()));
    } else {
      EXPECT_EQ(first["auth_token"], "");
      EXPECT_EQ(first["auth_token_ref"], key(1));
      EXPECT_EQ(first["notes"], std::string(300, 'n'));
      // With the token in the store, no file in the folder may hold it, neither in a row nor in
      // leftover bytes.
      EXPECT_EQ(files_holding(secret), std::vector<std::string>{});
    }
  }
}

// Goes through the migration by hand and stops before the clearing, so that each test can call
// clear_snapshot_tokens itself with a stop flag or a step hook.
class TokenClearing : public EndpointRowsTest {
 protected:
  static constexpr char kSecret[] = "sk-legacy-clearing-0123456789";
  // A fresh migration whose snapshot still holds the token.
  void migrate_keeping_snapshot() {
    // Called repeatedly within one test, so whatever the round before left behind is removed
    // first; only the database file stays.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().string() != path_) fs::remove(entry.path());
    }
    clear_rows();
    put_row(1, 1, payload(1, {{"auth_token", kSecret}}));
    put_row(2, 2, payload(2));
    clock_->advance(std::chrono::seconds(1));
    auto snapshot = db_->backup_before_change("before_endpoint_migration");
    ASSERT_THAT(snapshot, IsOk());
    snapshot_ = *snapshot;
    auto migrated = db_->migrate_legacy_endpoints(store_, snapshot_);
    ASSERT_THAT(migrated, IsOk());
    moved_ = migrated->clear_from_snapshot;
    // Row 2 has no token, so only row 1 is reported for clearing.
    ASSERT_EQ(moved_, (std::vector<MovedToken>{{1, key(1)}}));
    // The exact bytes before the clearing; later comparisons with them show whether the snapshot
    // was touched at all.
    whole_ = bytes(snapshot_);
    // Without the token in the snapshot at this point, the later checks that it is gone would
    // prove nothing.
    ASSERT_NE(whole_.find(kSecret), std::string::npos);
  }
  static std::string bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::string> partial_files() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".partial") != std::string::npos) found.push_back(name);
    }
    return found;
  }
  // The snapshot opens with both rows; whether its first still holds the token.
  bool snapshot_keeps_token() {
    // Opening the snapshot as an ordinary database is part of the check: a file that does not
    // open, or lacks a row, records a failure and returns false.
    auto copy = AppDatabase::open_or_init_resilient(snapshot_);
    EXPECT_THAT(copy, IsOk());
    if (!copy.ok()) return false;
    auto listed = copy->load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY id");
    EXPECT_THAT(listed, IsOk());
    if (!listed.ok() || listed->size() != 2) {
      ADD_FAILURE() << "the snapshot lost rows";
      return false;
    }
    return nlohmann::json::parse((*listed)[0].second)["auth_token"] == kSecret;
  }

  std::string snapshot_;
  std::vector<MovedToken> moved_;
  std::string whole_;
  const std::atomic<bool> never_{false};
};

TEST_F(TokenClearing, AFaultAtAnyStepLeavesTheWholeSnapshotAndNoCopy) {
  // Renamed is left out because a fault after that step has a different outcome, tested at the
  // end.
  for (const ClearingStep step : {ClearingStep::Copied, ClearingStep::Cleared, ClearingStep::Flushed}) {
    SCOPED_TRACE(static_cast<int>(step));
    migrate_keeping_snapshot();
    // The hook is called with each step as it is reached, and a failed status from it ends the
    // clearing there.
    const ClearingFault fault = [step](ClearingStep at) {
      return at == step ? common::Status(common::fail("注入故障")) : common::Status::Ok();
    };
    EXPECT_THAT(AppDatabase::clear_snapshot_tokens(snapshot_, moved_, never_, fault), FailsWith("注入故障"));
    // The clearing works on a partial copy, so a failure before the rename leaves the snapshot
    // identical to the byte, and the copy is removed.
    EXPECT_EQ(bytes(snapshot_), whole_) << "the snapshot is whole";
    EXPECT_EQ(partial_files(), std::vector<std::string>{});
  }

  migrate_keeping_snapshot();
  // Set from the start, so the clearing has to stop by itself without any hook.
  const std::atomic<bool> stopped{true};
  EXPECT_THAT(AppDatabase::clear_snapshot_tokens(snapshot_, moved_, stopped), FailsWith("快照清除已停止"));
  EXPECT_EQ(bytes(snapshot_), whole_);
  EXPECT_EQ(partial_files(), std::vector<std::string>{});

  // Past the rename the clearing stands.
  migrate_keeping_snapshot();
  // After the rename the cleared copy already is the snapshot, so a failure reported then no
  // longer fails the call.
  const ClearingFault late = [](ClearingStep at) {
    return at == ClearingStep::Renamed ? common::Status(common::fail("注入故障")) : common::Status::Ok();
  };
  EXPECT_THAT(AppDatabase::clear_snapshot_tokens(snapshot_, moved_, never_, late), IsOk());
  EXPECT_FALSE(snapshot_keeps_token());
  EXPECT_EQ(bytes(snapshot_).find(kSecret), std::string::npos) << "no freed page keeps it";
  EXPECT_EQ(partial_files(), std::vector<std::string>{});
}

TEST_F(TokenClearing, AKillAtAnyStepLeavesASnapshotThatOpens) {
  // Fault: a kill during the clearing left a journal beside the snapshot, and the next snapshot deleted both.
  for (const ClearingStep step :
       {ClearingStep::Copied, ClearingStep::Cleared, ClearingStep::Flushed, ClearingStep::Renamed}) {
    SCOPED_TRACE(static_cast<int>(step));
    migrate_keeping_snapshot();
    // The clearing runs in a child process, because the kill ends the whole process and the parent
    // has to inspect the files afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::atomic<bool> never{false};
      (void)AppDatabase::clear_snapshot_tokens(snapshot_, moved_, never, [step](ClearingStep at) {
        // SIGKILL cannot be caught and runs no destructors, so the files stay as they were at this
        // step, unlike with a returned fault, where the code can still clean up.
        if (at == step) ::kill(::getpid(), SIGKILL);
        return common::Status::Ok();
      });
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the hook never saw this step, the child would leave through _exit with a normal status,
    // and this check would fail.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    // The rename is the single point of change: a kill at an earlier step leaves the token in the
    // snapshot, a kill after it leaves the cleared one.
    EXPECT_EQ(snapshot_keeps_token(), step != ClearingStep::Renamed);
    if (step != ClearingStep::Renamed) {
      EXPECT_EQ(bytes(snapshot_), whole_);
    }
    // The next opening removes the partial copy, never the snapshot.
    ASSERT_THAT(AppDatabase::open_or_init_resilient(path_), IsOk());
    // Opening the main database, not the snapshot, is what clears away a partial copy left by a
    // killed process.
    EXPECT_EQ(partial_files(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(snapshot_));
  }
}

}  // namespace
}  // namespace db
