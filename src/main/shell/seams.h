// The shell's view of the business database and of the local account. The
// state holds them through these interfaces so that its rules can be tested
// with fakes that fail on demand; adapters over the real AppDatabase and
// LocalAuth implement them. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "main/shell/shell_types.h"

namespace db {
class AppDatabase;
}
namespace local_access {
struct LocalAuth;
}

namespace app {

// A step of a change that runs off the frame: its snapshot's copy, or work
// of the change itself (the migration's clearing and re-reading).
// Destroying it stops it and waits for its thread, so the state hands a step
// it drops to its releaser instead (main/shell/off_frame.h).
class ChangeStep {
 public:
  virtual ~ChangeStep() = default;
  // Whether its work has ended, so finishing it does not wait.
  virtual bool done() const = 0;
  // Asks the work to end soon and lets go of what it holds (a snapshot's
  // write hold); never waits. UI thread.
  virtual void stop() = 0;
};

// A snapshot being copied off the UI thread; stopped, it leaves no partial
// copy under the final name.
class SnapshotRun : public ChangeStep {
 public:
  // The snapshot's path, or the snapshot's failure text. Once.
  virtual common::Result<std::filesystem::path> finish() = 0;
};

// Work for another thread that touches only its own copies; `stop` asks it
// to end early.
using OffFrameWork = std::function<common::Status(const std::atomic<bool>& stop)>;

// One open business database. Every method is one database operation with
// the error text of the database layer on failure.
class BusinessStore {
 public:
  virtual ~BusinessStore() = default;

  virtual common::Result<std::vector<InternalEntity>> list_entities() = 0;
  virtual common::Result<std::vector<ExistingProject>> list_existing_projects() = 0;
  // Newest first; only the newest 50 when `limited`.
  virtual common::Result<std::vector<SavedPlanRecord>> query_saved_scenarios(bool limited) = 0;
  // What the store made ready for its first full listing while it was
  // opened (memory for the payloads, with its threads), handed to the
  // caller's load: the load holds it while it reads the lists and lets it go
  // when it ends, whichever way; the listing only borrows it. Null when there
  // is none or it was taken. Any thread that holds the store.
  virtual std::shared_ptr<void> take_listing_memory() { return nullptr; }
  // Tokens read from the credential store; fails on a plaintext token row.
  virtual common::Result<std::vector<AiModelEndpoint>> list_ai_endpoints() = 0;
  virtual common::Result<std::vector<AgentChatSession>> list_agent_sessions() = 0;
  virtual common::Result<std::vector<AgentChatMessage>> list_agent_messages(std::int64_t session_id) = 0;
  // Whether a conversation with that id is stored (beyond the 100 listed).
  virtual common::Result<bool> agent_session_exists(std::int64_t session_id) = 0;
  virtual common::Result<AgentChatSession> create_agent_session(const std::string& title) = 0;
  virtual common::Result<AgentChatMessage> append_agent_message(std::int64_t session_id, const std::string& role,
                                                                const std::string& content,
                                                                const std::vector<AgentCitation>& citations,
                                                                const std::optional<std::string>& data_card,
                                                                const std::optional<std::string>& source_model) = 0;
  // The new row id.
  virtual common::Result<std::int64_t> save_planning_scenario_with_request(const NewProjectPlanResponse& plan,
                                                                           const NewProjectPlanRequest& request) = 0;
  virtual common::Status save_ai_endpoint(const AiModelEndpoint& endpoint) = 0;
  // The snapshot `label` copied on a worker, which calls `wake` (if any)
  // when it has ended; every other write of the store is refused with the
  // busy text until the run is finished or stopped.
  virtual common::Result<std::unique_ptr<SnapshotRun>> start_snapshot(const std::string& label,
                                                                      std::function<void()> wake) = 0;
  // The changes that run once their snapshot is taken (`snapshot`, its
  // path; change_after_snapshot): the endpoint migration, with the rows it
  // would rewrite first (0: nothing to do, no snapshot) and the clearing of
  // the moved tokens from the snapshot after it; the master-data reset to
  // the seeds; the endpoint pool reset to the defaults; the deletion, with
  // whether a plan of that id is stored first (none: no snapshot) and
  // whether one was deleted.
  virtual common::Result<std::size_t> legacy_endpoint_rows() = 0;
  virtual common::Result<db::MigratedEndpoints> migrate_legacy_endpoints(const std::filesystem::path& snapshot) = 0;
  // The clearing as work for another thread (it touches the snapshot's
  // files alone).
  virtual OffFrameWork clear_snapshot_tokens(const std::filesystem::path& snapshot,
                                             const std::vector<db::MovedToken>& moved) = 0;
  virtual common::Status reset_seed_data(const std::filesystem::path& snapshot) = 0;
  virtual common::Status reset_ai_endpoints(const std::filesystem::path& snapshot) = 0;
  virtual common::Result<bool> saved_scenario_exists(std::int64_t id) = 0;
  virtual common::Result<bool> delete_saved_scenario(std::int64_t id, const std::filesystem::path& snapshot) = 0;
  // A second store on the same file with a read-only connection of its own,
  // to read lists on another thread while this one stays on the UI thread.
  virtual common::Result<std::unique_ptr<BusinessStore>> open_reader() = 0;
  // The entity replaces the row with its code (no snapshot).
  virtual common::Status update_entity(const InternalEntity& entity) = 0;

  // The real database behind the store, for the operations the store does
  // not carry (a conversation's deletion); null for a fake.
  virtual db::AppDatabase* app_database() { return nullptr; }
};

// Opens the existing database file after its checks; never creates one.
using StoreOpener = std::function<common::Result<std::unique_ptr<BusinessStore>>(const std::filesystem::path&)>;

enum class AccountState : std::uint8_t { NeedsSetup, Locked, SignedIn, Unavailable };

// The local account as the shell uses it.
class LocalAccount {
 public:
  virtual ~LocalAccount() = default;

  virtual AccountState state() const = 0;
  // The text the sign-in card shows; the shell also writes failures into it.
  virtual const std::string& message() const = 0;
  virtual void set_message(std::string text) = 0;
  // The stored user name, absent before an account exists.
  virtual std::optional<std::string> username() const = 0;

  virtual common::Status sign_in(const std::string& username, const std::string& password) = 0;
  virtual common::Status setup(const std::string& username, const std::string& password) = 0;

  // sign_in and setup with their key derivation (a noticeable wait, by
  // design) cut out for a job thread: prepare_* (UI thread) returns the work;
  // the work (any thread; it touches nothing shared) returns the step that
  // finishes on the UI thread and gives what sign_in or setup gives. The
  // defaults do everything in that last step.
  using AuthFinish = std::function<common::Status()>;
  using AuthWork = std::function<AuthFinish()>;
  virtual AuthWork prepare_sign_in(const std::string& username, const std::string& password) {
    return [this, username, password] { return AuthFinish([=, this] { return sign_in(username, password); }); };
  }
  virtual AuthWork prepare_setup(const std::string& username, const std::string& password) {
    return [this, username, password] { return AuthFinish([=, this] { return setup(username, password); }); };
  }
  virtual common::Status change_password(const std::string& old_password, const std::string& new_password) = 0;
  // change_password cut the same way: its two derivations in the work, the
  // file written in the step that finishes on the UI thread.
  virtual AuthWork prepare_change_password(const std::string& old_password, const std::string& new_password) {
    return [this, old_password, new_password] {
      return AuthFinish([=, this] { return change_password(old_password, new_password); });
    };
  }
  // SignedIn → Locked with the message cleared and the failure counter reset;
  // any other state is left alone.
  virtual void lock() = 0;

  // The real account behind it (for its verifier and lockout); null for a fake.
  virtual local_access::LocalAuth* local_auth() { return nullptr; }
};

}  // namespace app
