// Endpoint rows: save, list, reset and the legacy-token migration.
// Tokens live in the credential store; a row keeps only "auth_token_ref",
// the store account that endpoint_key gives for the row's database and id.
//
// [SECTION] Payloads, credential accounts and secure delete
// [SECTION] Saving
// [SECTION] Listing
// [SECTION] Reset and the legacy-token migration
// [SECTION] Clearing the snapshot's tokens
#include <fcntl.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/fd_io.h"
#include "common/files.h"
#include "common/fnv1a.h"
#include "common/json_reader.h"
#include "common/text.h"
#include "db/app_database.h"
#include "db/schema.h"
#include "db/secret_service_store.h"

namespace db {

// [SECTION] Payloads, credential accounts and secure delete

namespace {

constexpr std::string_view kAccountPrefix = "qorv-tax-planner-";
constexpr std::string_view kAccountInfix = "-endpoint-";
constexpr std::size_t kTokenIndexInArrayForm = 5;

// Parses stored payload text into a value tree (keys sorted). Failure: the
// reader's message.
common::Result<nlohmann::json> parse_payload(std::string_view text, common::json::Node* node_out = nullptr) {
  QORV_ASSIGN_OR_RETURN(auto node, common::json::parse(text));
  nlohmann::json value = node.to_value();
  if (node_out != nullptr) *node_out = std::move(node);
  return value;
}

common::Result<domain::AiModelEndpoint> read_endpoint(const common::json::Node& node) {
  domain::AiModelEndpoint endpoint;
  QORV_RETURN_IF_ERROR(domain::read_value(node, endpoint));
  return endpoint;
}

// A plain token: a non-empty text under "auth_token", or at the token's
// position of the array form.
bool holds_plain_token(const nlohmann::json& value) {
  const nlohmann::json* token = nullptr;
  if (value.is_object()) {
    auto it = value.find("auth_token");
    if (it != value.end()) token = &*it;
  } else if (value.is_array() && value.size() > kTokenIndexInArrayForm) {
    token = &value[kTokenIndexInArrayForm];
  }
  return token != nullptr && token->is_string() && !token->get_ref<const std::string&>().empty();
}

// Only an account of endpoint_key's shape for this very endpoint may be read:
// a database file must not be able to name another secret (the release-list
// token, say) and have it sent to an address of its choosing.
bool is_own_account(std::string_view account, std::int64_t id) {
  if (!account.starts_with(kAccountPrefix)) return false;
  account.remove_prefix(kAccountPrefix.size());
  if (account.size() < 16) return false;
  for (char c : account.substr(0, 16)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  account.remove_prefix(16);
  if (!account.starts_with(kAccountInfix)) return false;
  account.remove_prefix(kAccountInfix.size());
  return account == std::to_string(id);
}

// The payload is one of the gateway's former neighbours on this machine.
bool is_other_local_server(const domain::AiModelEndpoint& endpoint, std::string_view trimmed_url) {
  if (endpoint.provider_tag == "local_ollama" || endpoint.provider_tag == "local_llamacpp") return true;
  for (std::string_view marker : {"8930", "8931", "11434", "localhost:3425"}) {
    if (trimmed_url.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// Turns on secure_delete for the life of the guard and puts the previous
// setting back afterwards, so replaced plaintext is zeroed in the file.
class SecureDelete {
 public:
  explicit SecureDelete(sql::Connection& conn) : conn_(conn) {
    if (auto query = conn_.prepare("PRAGMA secure_delete"); query.ok()) {
      if (auto row = query->step(); row.ok() && *row) {
        if (auto value = query->column_int64(0); value.ok()) previous_ = *value;
      }
    }
  }
  common::Status enable() { return conn_.exec("PRAGMA secure_delete=ON"); }
  ~SecureDelete() {
    if (previous_ == 0) (void)conn_.exec("PRAGMA secure_delete=OFF");
  }

 private:
  sql::Connection& conn_;
  std::int64_t previous_ = -1;
};

}  // namespace

// [SECTION] Saving

std::string AppDatabase::endpoint_key(const std::string& database_path, std::int64_t id) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016" PRIx64, common::fnv1a64(common::sanitize_utf8(database_path)));
  return std::string(kAccountPrefix) + hash + std::string(kAccountInfix) + std::to_string(id);
}

common::Status AppDatabase::save_ai_endpoint(const domain::AiModelEndpoint& endpoint) {
  const MacKeychain keychain;
  return save_ai_endpoint_with_store(endpoint, keychain);
}

common::Status AppDatabase::save_ai_endpoint_with_store(const domain::AiModelEndpoint& endpoint,
                                                        const EndpointCredentialStore& store) {
  QORV_RETURN_IF_ERROR(writable());
  if (auto url = domain::validate_ai_endpoint_url(endpoint.endpoint_url); !url.ok()) {
    return data_error(url.error());
  }
  // Control characters in a token would end up inside a request header.
  if (common::has_control_character(endpoint.auth_token)) return data_error("访问密钥含控制字符，已拒绝保存");

  QORV_ASSIGN_OR_RETURN(auto select, conn_.prepare("SELECT payload_json FROM ai_model_endpoints WHERE id=?1"));
  QORV_RETURN_IF_ERROR(select.bind_all(endpoint.id));
  QORV_ASSIGN_OR_RETURN(const bool found, select.step());
  nlohmann::json stored = nlohmann::json::object();
  if (found) {
    QORV_ASSIGN_OR_RETURN(auto text, select.column_text(0));
    auto parsed = parse_payload(text);
    if (!parsed.ok()) return data_error(parsed.error());
    stored = std::move(parsed).value();
  }

  const nlohmann::json own = endpoint.to_json_value();
  if (!stored.is_object()) return data_error("端点 JSON 必须是对象");
  if (!own.is_object()) return data_error("端点序列化错误");
  for (const auto& [key, value] : own.items()) {
    if (key != "auth_token") stored[key] = value;
  }
  // Also drops a plain token that an earlier version left in the row.
  stored.erase("auth_token");

  if (!endpoint.auth_token.empty()) {
    const std::string account = endpoint_key(path_, endpoint.id);
    QORV_RETURN_IF_ERROR(store.put(account, endpoint.auth_token));
    stored["auth_token_ref"] = account;
  }

  QORV_ASSIGN_OR_RETURN(
      auto upsert,
      conn_.prepare("INSERT INTO ai_model_endpoints (id, priority, payload_json) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(id) DO UPDATE SET priority=excluded.priority, payload_json=excluded.payload_json"));
  QORV_RETURN_IF_ERROR(upsert.bind_all(endpoint.id, endpoint.priority, common::json::dump(stored)));
  return upsert.run();
}

// [SECTION] Listing

common::Result<std::vector<domain::AiModelEndpoint>> AppDatabase::list_ai_endpoints() {
  const MacKeychain keychain;
  return list_ai_endpoints_with_store(keychain);
}

common::Result<std::vector<domain::AiModelEndpoint>> AppDatabase::list_ai_endpoints_with_store(
    const EndpointCredentialStore& store) {
  QORV_ASSIGN_OR_RETURN(
      auto rows, load_json_rows_raw(
                     "SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY priority ASC, id ASC"));

  std::vector<domain::AiModelEndpoint> endpoints;
  endpoints.reserve(rows.size());
  for (const auto& [key, payload] : rows) {
    common::json::Node node;
    auto value = parse_payload(payload, &node);
    if (!value.ok()) return data_error("端点 " + key + " JSON 损坏：" + value.error());
    if (holds_plain_token(*value)) {
      return data_error("端点 " + key + " 检出旧版明文密钥：需手动执行逐条安全迁移，禁止直接加载");
    }
    auto endpoint = read_endpoint(node);
    if (!endpoint.ok()) return data_error("端点 " + key + " 字段损坏：" + endpoint.error());
    if (auto url = domain::validate_ai_endpoint_url(endpoint->endpoint_url); !url.ok()) {
      return data_error(url.error());
    }
    if (value->is_object()) {
      auto ref = value->find("auth_token_ref");
      if (ref != value->end() && ref->is_string()) {
        const std::string& account = ref->get_ref<const std::string&>();
        if (!is_own_account(account, endpoint->id)) {
          return data_error("端点 " + key + " 字段损坏：auth_token_ref 不是本端点的凭证账户");
        }
        QORV_ASSIGN_OR_RETURN(endpoint->auth_token, store.get(account));
      }
    }
    endpoints.push_back(std::move(endpoint).value());
  }
  return endpoints;
}

// [SECTION] Reset and the legacy-token migration

common::Status AppDatabase::reset_ai_endpoints(const std::string& snapshot) {
  QORV_RETURN_IF_ERROR(after_snapshot(snapshot));
  QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn_));
  QORV_RETURN_IF_ERROR(conn_.exec("DELETE FROM ai_model_endpoints"));
  QORV_RETURN_IF_ERROR(insert_default_endpoints(conn_));
  return tx.commit();
}

struct AppDatabase::EndpointMigration {
  struct TokenMove {
    std::int64_t id;
    std::string account;
    std::string token;
  };
  struct RowUpdate {
    std::int64_t id;
    std::int32_t priority;
    std::string payload;
  };
  std::vector<TokenMove> tokens;
  std::vector<RowUpdate> updates;
};

common::Result<AppDatabase::EndpointMigration> AppDatabase::plan_endpoint_migration() {
  QORV_ASSIGN_OR_RETURN(
      auto rows, load_json_rows_raw("SELECT CAST(id AS TEXT), payload_json FROM ai_model_endpoints ORDER BY id"));
  EndpointMigration plan;

  // Everything is checked and prepared before anything is written.
  for (const auto& [key, payload] : rows) {
    common::json::Node node;
    auto parsed = parse_payload(payload, &node);
    if (!parsed.ok()) return data_error("端点 " + key + " JSON 损坏：" + parsed.error());
    nlohmann::json value = std::move(parsed).value();
    auto endpoint = read_endpoint(node);
    if (!endpoint.ok()) return data_error("端点 " + key + " 数据格式错误：" + endpoint.error());
    const std::string account = endpoint_key(path_, endpoint->id);
    if (!value.is_object()) return data_error("端点 JSON 非对象");

    bool changed = false;
    const std::string token = common::trim(endpoint->auth_token);
    if (!token.empty()) {
      plan.tokens.push_back({endpoint->id, account, token});
      value["auth_token_ref"] = account;
      value["auth_token"] = "";
      changed = true;
    } else if (!endpoint->auth_token.empty()) {
      // A token of white space only is no token; left in place the list would
      // refuse the row forever.
      value["auth_token"] = "";
      changed = true;
    }

    const std::string url = common::trim(endpoint->endpoint_url);
    if (is_other_local_server(*endpoint, url) && url != domain::kLocalGatewayUrl) {
      value["endpoint_url"] = domain::kLocalGatewayUrl;
      changed = true;
    }
    if (!changed) continue;

    auto new_url = value.find("endpoint_url");
    if (new_url == value.end() || !new_url->is_string()) return data_error("端点 URL 丢失");
    if (auto ok = domain::validate_ai_endpoint_url(new_url->get_ref<const std::string&>()); !ok.ok()) {
      return data_error(ok.error());
    }
    plan.updates.push_back({endpoint->id, endpoint->priority, common::json::dump(value)});
  }
  return plan;
}

common::Result<std::size_t> AppDatabase::legacy_endpoint_rows() {
  QORV_ASSIGN_OR_RETURN(const EndpointMigration plan, plan_endpoint_migration());
  return plan.updates.size();
}

common::Result<MigratedEndpoints> AppDatabase::migrate_legacy_endpoints(const EndpointCredentialStore& store,
                                                                        const std::string& snapshot) {
  QORV_RETURN_IF_ERROR(after_snapshot(snapshot));
  QORV_ASSIGN_OR_RETURN(const EndpointMigration plan, plan_endpoint_migration());
  MigratedEndpoints migrated;
  if (plan.updates.empty()) return migrated;
  for (const auto& move : plan.tokens) QORV_RETURN_IF_ERROR(store.put(move.account, move.token));

  {
    SecureDelete secure_delete(conn_);
    QORV_RETURN_IF_ERROR(secure_delete.enable());
    QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn_));
    QORV_ASSIGN_OR_RETURN(auto update,
                          conn_.prepare("UPDATE ai_model_endpoints SET priority=?2,payload_json=?3 WHERE id=?1"));
    for (const auto& row : plan.updates) {
      QORV_RETURN_IF_ERROR(update.reset());
      QORV_RETURN_IF_ERROR(update.bind_all(row.id, row.priority, row.payload));
      QORV_RETURN_IF_ERROR(update.run());
    }
    QORV_RETURN_IF_ERROR(tx.commit());
  }
  migrated.rows = plan.updates.size();

  // The snapshot is the way back only while the store may lack a token.
  bool all_stored = true;
  for (const auto& move : plan.tokens) {
    auto stored = store.get(move.account);
    all_stored = all_stored && stored.ok() && *stored == move.token;
  }
  if (all_stored) {
    for (const auto& move : plan.tokens) migrated.clear_from_snapshot.push_back({move.id, move.account});
  }
  return migrated;
}

// [SECTION] Clearing the snapshot's tokens

namespace {

constexpr std::string_view kClearingSuffix = ".partial";

// Copies `from` into the new file open as `out`, looking at `stop` between
// chunks: in the kernel where it can, else through a buffer.
common::Status copy_file_bytes(const std::string& from, int out, const std::atomic<bool>& stop) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return data_error("快照读取失败：" + common::errno_text(errno));
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  std::vector<char> buffer;
  int error = 0;
  bool stopped = false;
  for (;;) {
    if (stop.load(std::memory_order_relaxed)) {
      stopped = true;
      break;
    }
    ssize_t n = -1;
    if (buffer.empty()) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        buffer.resize(std::size_t{1} << 16);
        continue;
      }
    } else {
      n = ::read(in, buffer.data(), buffer.size());
      if (n > 0) error = common::write_all(out, buffer.data(), static_cast<std::size_t>(n));
      if (error != 0) break;
    }
    if (n == 0) break;
    if (n < 0 && errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(in);
  if (stopped) return data_error("快照清除已停止");
  if (error != 0) return data_error("快照副本写入失败：" + common::errno_text(error));
  return common::Status::Ok();
}

int stop_requested(void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// The moved tokens cleared in the copy's rows, with SQLite's secure delete on
// so no freed space keeps them; one transaction.
common::Status clear_rows(const std::string& copy, const std::vector<MovedToken>& moved,
                          const std::atomic<bool>& stop) {
  const std::string name = copy.rfind("file:", 0) == 0 ? "./" + copy : copy;
  QORV_ASSIGN_OR_RETURN(auto conn, sql::Connection::open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  conn.set_progress_handler(4096, &stop_requested, const_cast<std::atomic<bool>*>(&stop));
  QORV_RETURN_IF_ERROR(conn.exec("PRAGMA secure_delete=ON"));
  QORV_ASSIGN_OR_RETURN(auto tx, sql::Transaction::begin(conn));
  QORV_ASSIGN_OR_RETURN(auto read, conn.prepare("SELECT payload_json FROM ai_model_endpoints WHERE id=?1"));
  QORV_ASSIGN_OR_RETURN(auto write, conn.prepare("UPDATE ai_model_endpoints SET payload_json=?2 WHERE id=?1"));
  for (const MovedToken& token : moved) {
    QORV_RETURN_IF_ERROR(read.reset());
    QORV_RETURN_IF_ERROR(read.bind_all(token.id));
    QORV_ASSIGN_OR_RETURN(const bool row, read.step());
    if (!row) continue;
    QORV_ASSIGN_OR_RETURN(const std::string payload, read.column_text(0));
    QORV_ASSIGN_OR_RETURN(nlohmann::json value, parse_payload(payload));
    if (!value.is_object()) return data_error("端点 JSON 非对象");
    value["auth_token"] = "";
    value["auth_token_ref"] = token.account;
    QORV_RETURN_IF_ERROR(read.reset());
    QORV_RETURN_IF_ERROR(write.reset());
    QORV_RETURN_IF_ERROR(write.bind_all(token.id, common::json::dump(value)));
    QORV_RETURN_IF_ERROR(write.run());
  }
  return tx.commit();
}

}  // namespace

common::Status AppDatabase::clear_snapshot_tokens(const std::string& snapshot, const std::vector<MovedToken>& moved,
                                                  const std::atomic<bool>& stop, const ClearingFault& fault) {
  const std::string copy = snapshot + std::string(kClearingSuffix);
  auto at = [&](ClearingStep step) { return fault ? fault(step) : common::Status::Ok(); };
  // Held until it has replaced the snapshot or is removed, so no cleaner
  // takes it for a leftover meanwhile.
  common::HeldNewFile held;
  auto cleared = [&]() -> common::Status {
    int error = 0;
    held = common::HeldNewFile::create(copy, &error);
    if (!held.valid()) return data_error("快照副本创建失败：" + common::errno_text(error));
    QORV_RETURN_IF_ERROR(copy_file_bytes(snapshot, held.fd(), stop));
    QORV_RETURN_IF_ERROR(at(ClearingStep::Copied));
    QORV_RETURN_IF_ERROR(clear_rows(copy, moved, stop));
    QORV_RETURN_IF_ERROR(at(ClearingStep::Cleared));
    QORV_RETURN_IF_ERROR(common::sync_path(copy, O_RDONLY));
    QORV_RETURN_IF_ERROR(at(ClearingStep::Flushed));
    if (stop.load()) return data_error("快照清除已停止");
    // One step: the name holds the whole snapshot or the cleared one.
    if (::rename(copy.c_str(), snapshot.c_str()) != 0) return data_error("快照替换失败：" + common::errno_text(errno));
    return common::Status::Ok();
  }();
  if (!cleared.ok()) {
    ::unlink(copy.c_str());
    for (const char* sidecar : {"-journal", "-wal", "-shm"}) ::unlink((copy + sidecar).c_str());
    return cleared;
  }
  (void)at(ClearingStep::Renamed);
  // A folder entry not yet on disk could only bring back the whole snapshot.
  const std::filesystem::path folder = std::filesystem::path(snapshot).parent_path();
  (void)common::sync_path(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
  return common::Status::Ok();
}

}  // namespace db
