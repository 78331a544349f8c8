/*
 * Puts the database and the local sign-in behind the interfaces the rest of the program works
 * with. Opening a store starts memory for the saved plans' payloads, opens the database and hands
 * both to one object; after that most calls go straight through to the database it owns, with an
 * optional credential store choosing between two ways of handling endpoints. The account side
 * splits password work in three: a check made at once, a returned function that does the work on
 * its own copies, and a second function, returned by the first, that applies the outcome to the
 * account's state. Both interfaces pass failures back as results.
 */
#include "main/shell/adapters.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "db/secret_service_store.h"

namespace app {

namespace {

// Owns one running snapshot task and passes calls on to it; finish() only turns the task's string
// into a path, or returns its failure unchanged.
class TaskRun final : public SnapshotRun {
 public:
  explicit TaskRun(std::unique_ptr<db::SnapshotTask> task) : task_(std::move(task)) {}
  bool done() const override { return task_->done(); }
  void stop() override { task_->stop(); }
  common::Result<std::filesystem::path> finish() override {
    QORV_ASSIGN_OR_RETURN(const std::string path, task_->finish());
    return std::filesystem::path(path);
  }

 private:
  std::unique_ptr<db::SnapshotTask> task_;
};

// A store that owns its database. The credential store is shared with the readers it opens; the
// payload memory is not, and serves one listing at most.
class AppDatabaseStore final : public BusinessStore {
 public:
  AppDatabaseStore(db::AppDatabase database, std::shared_ptr<const db::EndpointCredentialStore> credentials,
                   std::shared_ptr<db::BlockSupply> payload_memory)
      : db_(std::move(database)),
        credentials_(std::move(credentials)),
        payload_memory_(std::move(payload_memory)),
        lent_memory_(payload_memory_) {}

  common::Result<std::vector<InternalEntity>> list_entities() override { return db_.list_entities(); }
  common::Result<std::vector<ExistingProject>> list_existing_projects() override {
    return db_.list_existing_projects();
  }
  // The weak pointer is locked before payload_memory_ is reset: the other way round, the store's
  // own reference could be the last one and the memory would be gone before the query got it. Both
  // members are empty afterwards, so a second call passes null. A first call with `limited` true
  // passes null too and gives up the store's hold just the same.
  common::Result<std::vector<SavedPlanRecord>> query_saved_scenarios(bool limited) override {
    // The memory made while the database was checked serves the first
    // listing if it is a full one, and the store lets it go either way.
    std::shared_ptr<db::BlockSupply> memory = lent_memory_.lock();
    lent_memory_.reset();
    payload_memory_.reset();
    return db_.query_saved_scenarios(limited, limited ? nullptr : std::move(memory));
  }
  // Hands over the store's own reference, so a second call returns null. lent_memory_ still points
  // to the same memory: a full listing finds it as long as the caller keeps the returned pointer.
  std::shared_ptr<void> take_listing_memory() override { return std::exchange(payload_memory_, nullptr); }
  common::Result<std::vector<AiModelEndpoint>> list_ai_endpoints() override {
    return credentials_ ? db_.list_ai_endpoints_with_store(*credentials_) : db_.list_ai_endpoints();
  }
  common::Result<std::vector<AgentChatSession>> list_agent_sessions() override { return db_.list_agent_sessions(); }
  common::Result<std::vector<AgentChatMessage>> list_agent_messages(std::int64_t id) override {
    return db_.list_agent_messages(id);
  }
  common::Result<bool> agent_session_exists(std::int64_t id) override { return db_.agent_session_exists(id); }
  common::Result<AgentChatSession> create_agent_session(const std::string& title) override {
    return db_.create_agent_session(title);
  }
  common::Result<AgentChatMessage> append_agent_message(std::int64_t session_id, const std::string& role,
                                                        const std::string& content,
                                                        const std::vector<AgentCitation>& citations,
                                                        const std::optional<std::string>& data_card,
                                                        const std::optional<std::string>& source_model) override {
    // The database takes the citations last, the interface takes them before the two optional
    // strings. Those two have the same type, so swapping them would still compile.
    return db_.append_agent_message(session_id, role, content, data_card, source_model, citations);
  }
  common::Result<std::int64_t> save_planning_scenario_with_request(const NewProjectPlanResponse& plan,
                                                                   const NewProjectPlanRequest& request) override {
    return db_.save_planning_scenario_with_request(plan, request);
  }
  common::Status save_ai_endpoint(const AiModelEndpoint& endpoint) override {
    return credentials_ ? db_.save_ai_endpoint_with_store(endpoint, *credentials_) : db_.save_ai_endpoint(endpoint);
  }
  common::Result<std::unique_ptr<SnapshotRun>> start_snapshot(const std::string& label,
                                                              std::function<void()> wake) override {
    QORV_ASSIGN_OR_RETURN(auto task, db_.start_snapshot(label, std::move(wake)));
    return std::unique_ptr<SnapshotRun>(std::make_unique<TaskRun>(std::move(task)));
  }
  common::Result<std::size_t> legacy_endpoint_rows() override { return db_.legacy_endpoint_rows(); }
  // Unlike listing and saving, the migration needs a credential store in either case; without a
  // shared one, a keychain object made for this call alone is used.
  common::Result<db::MigratedEndpoints> migrate_legacy_endpoints(const std::filesystem::path& snapshot) override {
    if (credentials_) return db_.migrate_legacy_endpoints(*credentials_, snapshot.string());
    const db::MacKeychain keychain;
    return db_.migrate_legacy_endpoints(keychain, snapshot.string());
  }
  // The returned function holds copies of the path and the tokens and calls a static function, so
  // it touches neither this store nor its connection and may run after the store is gone.
  OffFrameWork clear_snapshot_tokens(const std::filesystem::path& snapshot,
                                     const std::vector<db::MovedToken>& moved) override {
    return [snapshot = snapshot.string(), moved](const std::atomic<bool>& stop) {
      return db::AppDatabase::clear_snapshot_tokens(snapshot, moved, stop);
    };
  }
  common::Status reset_seed_data(const std::filesystem::path& snapshot) override {
    return db_.reset_seed_data(snapshot.string());
  }
  common::Status reset_ai_endpoints(const std::filesystem::path& snapshot) override {
    return db_.reset_ai_endpoints(snapshot.string());
  }
  common::Result<bool> saved_scenario_exists(std::int64_t id) override { return db_.saved_scenario_exists(id); }
  common::Result<bool> delete_saved_scenario(std::int64_t id, const std::filesystem::path& snapshot) override {
    return db_.delete_saved_scenario(id, snapshot.string());
  }
  // The reader is a full store around its own database object. It gets null for the payload
  // memory, so its listings run without any.
  common::Result<std::unique_ptr<BusinessStore>> open_reader() override {
    QORV_ASSIGN_OR_RETURN(db::AppDatabase reader, db::AppDatabase::open_reader(db_));
    return std::unique_ptr<BusinessStore>(std::make_unique<AppDatabaseStore>(std::move(reader), credentials_, nullptr));
  }
  common::Status update_entity(const InternalEntity& entity) override { return db_.update_entity(entity); }
  // Points into this store: valid only while the store lives.
  db::AppDatabase* app_database() override { return &db_; }

 private:
  db::AppDatabase db_;
  // May be null. Listing and saving endpoints test it the same way, so that what one writes the
  // other looks for in the same place.
  std::shared_ptr<const db::EndpointCredentialStore> credentials_;
  // Held until a load takes it (or the first listing ends); the listing
  // uses it while whoever holds it keeps it.
  std::shared_ptr<db::BlockSupply> payload_memory_;
  // Has to stay declared after payload_memory_: the constructor initialises it from that member,
  // and members are initialised in the order of their declaration.
  std::weak_ptr<db::BlockSupply> lent_memory_;
};

// The account over a LocalAuth it owns. The functions its prepare calls return hold a plain
// pointer to it, so it has to outlive them.
class LocalAuthAccount final : public LocalAccount {
 public:
  explicit LocalAuthAccount(local_access::LocalAuth auth) : auth_(std::move(auth)) {}

  // A plain cast, correct only while the two enums number their states alike; the static_asserts
  // below the class hold them to that.
  AccountState state() const override { return static_cast<AccountState>(auth_.state); }
  const std::string& message() const override { return auth_.message; }
  void set_message(std::string text) override { auth_.message = std::move(text); }
  // Depends on the verifier alone, not on the state: a locked account still gives its name, and
  // one without a verifier gives none.
  std::optional<std::string> username() const override {
    if (!auth_.verifier) return std::nullopt;
    return auth_.verifier->username;
  }
  common::Status sign_in(const std::string& username, const std::string& password) override {
    return auth_.sign_in(username, password);
  }
  common::Status setup(const std::string& username, const std::string& password) override {
    return auth_.setup(username, password);
  }
  // The username is trimmed here and the password is taken as typed. The first function checks the
  // password against its own verifier and leaves auth_ alone; a wrong password is no early failure
  // but reaches finish_sign_in as false.
  AuthWork prepare_sign_in(const std::string& username, const std::string& password) override {
    auto verifier = auth_.sign_in_verifier();
    if (!verifier.ok()) return refused(verifier.failure());
    return [this, verifier = std::move(*verifier), username = common::trim(username), password] {
      const bool verified = verifier.verifies(username, password);
      return AuthFinish([this, verified] { return auth_.finish_sign_in(verified); });
    };
  }
  // Whether setup is allowed is asked before any work is handed out. If the verifier cannot be
  // created, the finish only returns that failure and auth_ stays as it was.
  AuthWork prepare_setup(const std::string& username, const std::string& password) override {
    if (common::Status ready = auth_.setup_check(); !ready.ok()) return refused(std::move(ready));
    return [this, username = common::trim(username), password] {
      auto created = local_access::LocalVerifier::create(username, password);
      if (!created.ok()) return AuthFinish([failure = created.failure()] { return failure; });
      return AuthFinish([this, created = std::move(*created)] { return auth_.setup_with(created); });
    };
  }
  common::Status change_password(const std::string& old_password, const std::string& new_password) override {
    return auth_.change_password(old_password, new_password);
  }
  // The new verifier is derived from the one taken here, not from auth_ at the time the work runs;
  // only a successful derivation gets to finish_password_change.
  AuthWork prepare_change_password(const std::string& old_password, const std::string& new_password) override {
    auto current = auth_.password_change_verifier();
    if (!current.ok()) return refused(current.failure());
    return [this, current = std::move(*current), old_password, new_password] {
      auto created = local_access::LocalAuth::derive_password_change(current, old_password, new_password);
      if (!created.ok()) return AuthFinish([failure = created.failure()] { return failure; });
      return AuthFinish([this, created = std::move(*created)] { return auth_.finish_password_change(created); });
    };
  }
  // Acts on a signed-in account only. Locking one already locked therefore keeps its message and
  // its failure count, and an account that needs setup or is unavailable does not turn into a
  // locked one.
  void lock() override {
    if (auth_.state != local_access::LocalAuthState::SignedIn) return;
    auth_.state = local_access::LocalAuthState::Locked;
    auth_.message.clear();
    auth_.failures = 0;
  }
  local_access::LocalAuth* local_auth() override { return &auth_; }

 private:
  // Wraps an immediate refusal in the same two steps as real work, so callers run every prepare
  // result alike and get the failure from the finish.
  static AuthWork refused(common::Status failure) {
    return [failure = std::move(failure)] { return AuthFinish([failure] { return failure; }); };
  }

  local_access::LocalAuth auth_;
};

// A state inserted into one enum alone shifts the values after it and stops the build here. A
// state added to both needs a line of its own.
static_assert(static_cast<int>(local_access::LocalAuthState::NeedsSetup) == static_cast<int>(AccountState::NeedsSetup));
static_assert(static_cast<int>(local_access::LocalAuthState::Locked) == static_cast<int>(AccountState::Locked));
static_assert(static_cast<int>(local_access::LocalAuthState::SignedIn) == static_cast<int>(AccountState::SignedIn));
static_assert(static_cast<int>(local_access::LocalAuthState::Unavailable) ==
              static_cast<int>(AccountState::Unavailable));

}  // namespace

common::Result<std::unique_ptr<BusinessStore>> open_app_database_store(
    const std::filesystem::path& path, std::shared_ptr<const common::Clock> clock,
    std::shared_ptr<const db::EndpointCredentialStore> credentials) {
  // A store is opened to read every list next, most of it the saved plans'
  // payloads: the memory for them is made while the database is checked.
  std::error_code no_size;
  // The error_code form does not throw. A file that does not exist yet, for example, sets no_size,
  // and the store then opens without payload memory instead of failing.
  const std::uintmax_t file_bytes = std::filesystem::file_size(path, no_size);
  std::shared_ptr<db::BlockSupply> payload_memory =
      no_size ? nullptr : db::BlockSupply::start(static_cast<std::size_t>(file_bytes));
  // A failed open returns here, and the local reference to the payload memory is dropped with it.
  QORV_ASSIGN_OR_RETURN(db::AppDatabase opened,
                        db::AppDatabase::open_or_init_resilient(path.string(), std::move(clock)));
  return std::unique_ptr<BusinessStore>(
      std::make_unique<AppDatabaseStore>(std::move(opened), std::move(credentials), std::move(payload_memory)));
}

// Returns no Result: what opening found is read from the account's state() and message().
std::unique_ptr<LocalAccount> open_local_account(const std::filesystem::path& data_folder,
                                                 std::shared_ptr<const common::Clock> clock) {
  return std::make_unique<LocalAuthAccount>(local_access::LocalAuth::open(data_folder, std::move(clock)));
}

}  // namespace app
