// The business database: one SQLite file in the data folder holding the
// master data, saved plans, model endpoint rows and data-agent chats.
// Every database operation of the system is a method of AppDatabase.
//
// Threads: an AppDatabase and everything it returns by reference stay on the
// thread that opened it (the UI thread); the connection is opened without
// SQLite's own mutex. Background jobs receive copies of what was read.
// Failures: common::Failure values whose message is the display text.
//
// [SECTION] Opening, table probe, snapshots   (app_database.cpp)
// [SECTION] Master data                       (master_data.cpp)
// [SECTION] Saved plans                       (saved_plans.cpp)
// [SECTION] Chat store                        (chat_store.cpp)
// [SECTION] Endpoint rows                     (endpoint_rows.cpp)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/failure.h"
#include "common/files.h"
#include "db/chat_records.h"
#include "db/credential_store.h"
#include "db/shared_text.h"
#include "db/sqlite.h"
#include "domain/endpoint.h"
#include "domain/entity.h"
#include "planner/plan.h"
#include "planner/request.h"

namespace db {

inline constexpr const char kDatabaseFileName[] = "qorv_tax_planner_v2.sqlite3";
inline constexpr const char kSavedPlanFormat[] = "qorv.saved-plan.v2";
inline constexpr std::size_t kKeptSnapshots = 10;
inline constexpr int kSavedPlanPageSize = 50;
// Every write refused while a snapshot is being copied.
inline constexpr const char kSnapshotBusyText[] = "数据库快照生成中，暂停写入；请在快照完成后重试";
// A snapshot copy stopped by its owner (lock or quit).
inline constexpr const char kSnapshotCancelledText[] = "数据库快照已取消";
// How a snapshot that could not be written begins when the disk is full,
// and when its folder takes no writes; SQLite's or the system's words follow
// in brackets.
inline constexpr const char kSnapshotDiskFullText[] = "磁盘空间不足，数据库快照未能写入";
inline constexpr const char kSnapshotFolderReadOnlyText[] = "数据目录不可写，数据库快照未能写入：";
// A destructive change called without its snapshot on disk.
inline constexpr const char kSnapshotMissingText[] = "变更前快照缺失，未执行变更：";

// Makes a database error whose display text is exactly `text`.
inline common::Failure data_error(std::string text) { return common::fail(std::move(text)); }

// One saved plan as listed; the summary columns copy fields of the plan.
// Copies share the payload text.
struct SavedPlanRecord {
  std::int64_t id = 0;
  std::string project_code;
  std::string project_name;
  std::string main_contractor_name;
  double contract_gross_amount = 0.0;
  double total_internal_allocated_gross = 0.0;
  double l2_total_group_tax_cash = 0.0;
  double l2_projected_group_margin = 0.0;
  double overall_score = 0.0;
  std::string created_at;   // UTC "%Y-%m-%d %H:%M:%S"
  SharedText payload_json;  // {"format","plan","request"}; older saves: the plan alone

  // The stored payload text; pages and services read it through this.
  std::string_view payload() const { return payload_json.view(); }

  bool operator==(const SavedPlanRecord&) const = default;
};

// One token the endpoint migration moved into the credential store.
struct MovedToken {
  std::int64_t id = 0;
  std::string account;

  bool operator==(const MovedToken&) const = default;
};

// What the endpoint migration did: the rows it rewrote, and the moved
// tokens the pre-migration snapshot may now lose (every one read back from
// the store; empty while the snapshot is the only copy of one of them).
struct MigratedEndpoints {
  std::size_t rows = 0;
  std::vector<MovedToken> clear_from_snapshot;
};

// The points of clear_snapshot_tokens where a test may stop it: a failure
// returned there fails the clearing as a real fault at that step would (one
// returned at Renamed is ignored: the cleared copy already holds the name).
enum class ClearingStep : std::uint8_t { Copied, Cleared, Flushed, Renamed };
using ClearingFault = std::function<common::Status(ClearingStep)>;

// A snapshot copied on a worker thread of its own over a read-only
// connection of its own, so the thread that started it keeps going.
// Owner: whoever holds the task (the UI thread). Stop order: stop() (or the
// destructor) interrupts the copy's statement and lifts the write hold
// without waiting; the worker removes its partial file and ends; the
// destructor joins it, on whichever thread destroys the task. Until the task
// is finished or stopped, its database refuses every write with
// kSnapshotBusyText, so the snapshot shows the state the change starts from.
class SnapshotTask {
 public:
  ~SnapshotTask();
  SnapshotTask(const SnapshotTask&) = delete;
  SnapshotTask& operator=(const SnapshotTask&) = delete;

  // Whether the worker has ended and finish() will not wait. Any thread.
  bool done() const { return done_.load(std::memory_order_acquire); }
  // Interrupts the copy and lifts the write hold; never waits. Owner thread.
  void stop();
  // Waits for the worker and lifts the write hold. Success: the snapshot's
  // path. Failure: the texts of backup_before_change, or
  // kSnapshotCancelledText. Once; owner thread.
  common::Result<std::string> finish();

 private:
  friend class AppDatabase;
  SnapshotTask(std::string db_path, std::string final_path, std::shared_ptr<bool> hold, std::function<void()> on_done);
  void lift_hold();

  std::string db_path_;
  std::string final_path_;
  std::shared_ptr<bool> hold_;
  std::function<void()> on_done_;
  sql::StopSwitch stop_;
  std::atomic<bool> done_{false};
  common::Result<std::string> result_;  // written by the worker before done_
  std::thread worker_;
};

class AppDatabase {
 public:
  // ---- [SECTION] Opening, table probe, snapshots ---------------------------

  // Opens the existing database file at `path` (kept exactly as given) after
  // its checks: a regular file (following links), a write permission bit,
  // the four core tables and a passing integrity check. Never creates a
  // database for a missing path. Success: the open database. Failure: the
  // check's text (e.g. "既有项目数据库缺失或不可读：{path}；…"), or SQLite's.
  // `clock` gives the UTC and local time stamps (snapshots, saved plans,
  // chats). UI thread.
  static common::Result<AppDatabase> open_or_init_resilient(
      const std::string& path, std::shared_ptr<const common::Clock> clock = common::system_clock());

  // A second connection to `database`'s file, read-only and without the
  // opening's checks (`database` passed them), with the same clock: for
  // reading lists on another thread while `database` stays on its own.
  // Failure: SQLite's text.
  static common::Result<AppDatabase> open_reader(const AppDatabase& database);

  AppDatabase(AppDatabase&&) noexcept = default;
  AppDatabase& operator=(AppDatabase&&) noexcept = default;
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // The path exactly as the opening received it.
  const std::string& path() const { return path_; }

  // Whether a table of that name exists. Failure: SQLite's text.
  common::Result<bool> has_table(const std::string& name);

  // Writes a compacted copy of the database beside it, named
  // "{file}.{label}.{UTC %Y%m%d_%H%M%S_%f}.backup.sqlite3" with mode 0600:
  // first under that name plus ".partial", flushed and checked to open with
  // every table, then renamed and the folder flushed, so a copy cut short
  // never carries the final name. Leftovers of interrupted snapshots (the
  // ".partial" files, never a final name) go first; afterwards only the
  // newest 10 complete snapshots of this database remain. Success: the
  // snapshot's path. Failure: "备份目标已存在：{}", "备份不可覆盖当前数据库",
  // kSnapshotDiskFullText or kSnapshotFolderReadOnlyText with the cause,
  // SQLite's text, "数据库备份创建失败：{}", "数据库备份权限加固失败：{}",
  // "数据库备份校验失败：{}" or "数据库备份落盘失败：{}"; no partial copy
  // remains then, unless the folder no longer lets it be removed (the next
  // opening removes it). Copies on a SnapshotTask and waits for it. UI
  // thread.
  common::Result<std::string> backup_before_change(const std::string& label);
  // The same snapshot copied by a SnapshotTask: the name is chosen and
  // claimed here, the copy (and the pruning) runs on the task's worker,
  // which calls `on_done` (if any) once it has ended. Failure: the naming
  // texts above, or kSnapshotBusyText while another snapshot runs. UI thread.
  common::Result<std::unique_ptr<SnapshotTask>> start_snapshot(const std::string& label,
                                                               std::function<void()> on_done = {});
  // Whether a snapshot is being copied (every write is refused meanwhile).
  bool snapshot_running() const { return *write_hold_; }

  // ---- [SECTION] Master data -----------------------------------------------

  // All entities ordered by code (byte order). Failure: a column-type error,
  // or "JSON损坏 {n} 条：{key}: {reason}；…" naming every damaged row.
  common::Result<std::vector<domain::InternalEntity>> list_entities();
  // All existing projects ordered by id, with the same failures.
  common::Result<std::vector<domain::ExistingProject>> list_existing_projects();
  // Inserts the entity or replaces the row with its code; no snapshot.
  // Failure: "实体 {code} 含非有限数值，拒绝写入" or SQLite's text.
  common::Status update_entity(const domain::InternalEntity& entity);
  // Replaces both master-data tables by the built-in seeds in one
  // transaction, once its snapshot "before_master_data_reset" was taken
  // (`snapshot`, its path). Failure: kSnapshotMissingText with the path when
  // no file stands there, or SQLite's text; nothing changed then.
  common::Status reset_seed_data(const std::string& snapshot);
  // Runs a parameterless query of two text columns; the (key, payload)
  // pairs in row order. Failure: a statement with parameters, SQLite's text
  // or a column-type error; nothing partial is returned.
  common::Result<std::vector<std::pair<std::string, std::string>>> load_json_rows_raw(const std::string& sql);

  // ---- [SECTION] Saved plans -----------------------------------------------

  // Stores the plan with the request it came from, payload
  // {"format":"qorv.saved-plan.v2","plan":…,"request":…} (sorted keys) and
  // the UTC time. Success: the new row id. Failure: "方案含非有限数值，拒绝保存：{}",
  // "方案含无效文本，拒绝保存：{}不是有效的 UTF-8" (a summary text) or SQLite's
  // text; nothing is written then. No snapshot.
  common::Result<std::int64_t> save_planning_scenario_with_request(const planner::NewProjectPlanResponse& plan,
                                                                   const planner::NewProjectPlanRequest& request);
  // The saved plans newest first: all, or the newest 50 when `newest_only`.
  // A text column that is not UTF-8 is listed with U+FFFD for its bad bytes.
  // Failure: the first unreadable row's error; no partial list. The
  // payloads of a full listing go into blocks of `payload_memory` (made
  // ahead, see BlockSupply) or, without one, of a supply started here.
  common::Result<std::vector<SavedPlanRecord>> query_saved_scenarios(
      bool newest_only, std::shared_ptr<BlockSupply> payload_memory = nullptr);
  // The request stored in the record's payload. Failure: "归档 #{}, JSON 损坏：{}"
  // with a Chinese reason and the place, its column counted in characters
  // ("内容不是有效的 JSON（第 1 行第 11 列）"),
  // the legacy-archive text or "归档 #{} 的请求参数损坏：{}". Touches no database;
  // may run on any thread.
  static common::Result<planner::NewProjectPlanRequest> restore_request_from_record(const SavedPlanRecord& record);
  // Whether a saved plan of that id is stored (no snapshot is taken for an
  // unknown one). Failure: SQLite's text.
  common::Result<bool> saved_scenario_exists(std::int64_t id);
  // Deletes one saved plan once its snapshot "before_plan_delete" was taken
  // (`snapshot`, its path). Success: whether a row was deleted. Failure:
  // kSnapshotMissingText or SQLite's text; the plan stays.
  common::Result<bool> delete_saved_scenario(std::int64_t id, const std::string& snapshot);

  // ---- [SECTION] Chat store ------------------------------------------------

  // Creates a conversation (chat tables created when missing); the title is
  // trimmed and cut to 36 code points, "新问数对话" when empty. Failure:
  // SQLite's text.
  common::Result<AgentChatSession> create_agent_session(const std::string& title);
  // Stores one message and moves its conversation's updated_at; a "user"
  // message retitles a default-titled conversation with its first 24 code
  // points. Success: the message as stored. Failure: SQLite's text (the
  // message may stay stored when only the conversation update failed).
  common::Result<AgentChatMessage> append_agent_message(std::int64_t session_id, const std::string& role,
                                                        const std::string& content,
                                                        const std::optional<std::string>& data_card,
                                                        const std::optional<std::string>& source_model,
                                                        const std::vector<AgentCitation>& citations);
  // The 100 most recently updated conversations with their message counts;
  // empty when the table is missing. Text that is not UTF-8 reads with
  // U+FFFD for its bad bytes. Failure: SQLite's or a column error.
  common::Result<std::vector<AgentChatSession>> list_agent_sessions();
  // A conversation's messages in id order; empty when the table is missing;
  // damaged citations read as none, text that is not UTF-8 with U+FFFD.
  // Failure: SQLite's or a column error.
  common::Result<std::vector<AgentChatMessage>> list_agent_messages(std::int64_t session_id);
  // Whether a conversation with that id is stored; false when the table is
  // missing. Failure: SQLite's text.
  common::Result<bool> agent_session_exists(std::int64_t session_id);
  // Deletes a conversation and its messages in one transaction; no snapshot.
  // Failure: SQLite's text; nothing deleted then.
  common::Status delete_agent_session(std::int64_t id);

  // ---- [SECTION] Endpoint rows (implemented in endpoint_rows.cpp) ---------

  // Saves one endpoint: the token goes to `store` under endpoint_key, the
  // row keeps "auth_token_ref". Failure: the URL policy's reason, the store's
  // or SQLite's text; nothing written then.
  common::Status save_ai_endpoint_with_store(const domain::AiModelEndpoint& endpoint,
                                             const EndpointCredentialStore& store);
  // The same with the system's credential store.
  common::Status save_ai_endpoint(const domain::AiModelEndpoint& endpoint);
  // Every endpoint ordered by priority then id, tokens read from the store.
  // Failure: e.g. "端点 {} 检出旧版明文密钥：…"; nothing partial.
  common::Result<std::vector<domain::AiModelEndpoint>> list_ai_endpoints();
  common::Result<std::vector<domain::AiModelEndpoint>> list_ai_endpoints_with_store(
      const EndpointCredentialStore& store);
  // Replaces the pool by the default pool in one transaction, once its
  // snapshot "before_endpoint_reset" was taken (`snapshot`, its path).
  // Failure: kSnapshotMissingText or SQLite's text; nothing changed then.
  common::Status reset_ai_endpoints(const std::string& snapshot);
  // The number of rows the migration would rewrite (0: nothing to do, no
  // snapshot), with the migration's failures.
  common::Result<std::size_t> legacy_endpoint_rows();
  // Moves plain tokens into `store` and legacy local addresses to the
  // gateway, once the snapshot "before_endpoint_migration" was taken
  // (`snapshot`, its path). Success: the rows rewritten and the tokens the
  // snapshot may lose, which clear_snapshot_tokens then clears from it.
  // Failure: kSnapshotMissingText, the row's, the store's or SQLite's text;
  // the rows stay as they were then.
  common::Result<MigratedEndpoints> migrate_legacy_endpoints(const EndpointCredentialStore& store,
                                                             const std::string& snapshot);
  // Clears the moved tokens from the snapshot's endpoint rows, as the
  // migration left the live rows: on a copy named "{snapshot}.partial",
  // cleared with SQLite's secure delete, flushed and renamed over the
  // snapshot, so a kill at any moment leaves the snapshot whole or cleared.
  // `stop` ends it early (the copy removed, the snapshot whole); `fault` is
  // the tests' seam. Failure: SQLite's or the system's text; the snapshot
  // is whole then. Any thread: it touches only the two files.
  static common::Status clear_snapshot_tokens(const std::string& snapshot, const std::vector<MovedToken>& moved,
                                              const std::atomic<bool>& stop, const ClearingFault& fault = {});
  // "qorv-tax-planner-{fnv1a64(path):016x}-endpoint-{id}". Never fails.
  static std::string endpoint_key(const std::string& database_path, std::int64_t id);

 private:
  struct EndpointMigration;
  struct SnapshotName {
    std::string final_path;
    std::string partial_path;
    common::HeldNewFile claim;  // the partial file, held while it is written
  };

  AppDatabase(std::string path, sql::Connection conn, std::shared_ptr<const common::Clock> clock)
      : path_(std::move(path)), conn_(std::move(conn)), clock_(std::move(clock)) {}

  // Chooses the snapshot's name and claims its partial file.
  common::Result<SnapshotName> claim_snapshot_name(const std::string& label);
  // writable(), then kSnapshotMissingText unless a file stands at `snapshot`.
  common::Status after_snapshot(const std::string& snapshot) const;
  // kSnapshotBusyText while a snapshot runs.
  common::Status writable() const;
  common::Result<EndpointMigration> plan_endpoint_migration();

  // Runs the chat batch (creates the chat tables when missing).
  common::Status ensure_chat_tables();
  std::string local_now_text() const;
  std::string utc_now_text() const;

  std::string path_;
  sql::Connection conn_;
  std::shared_ptr<const common::Clock> clock_;
  // Shared with the running SnapshotTask, which lifts it; UI thread only.
  std::shared_ptr<bool> write_hold_ = std::make_shared<bool>(false);
};

}  // namespace db
