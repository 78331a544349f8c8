// The services the shell calls, as replaceable functions. Jobs call them on
// their own threads with copies; the rest run on the UI thread. Tests swap
// single members for fakes; default_services() wires the real ones. The
// model services answer locally, without any I/O, for an empty endpoint list.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/failure.h"
#include "main/shell/seams.h"
#include "main/shell/shell_types.h"

namespace app {

using Entities = std::vector<InternalEntity>;
using Endpoints = std::vector<AiModelEndpoint>;

// What one model service call may reach: the endpoints (empty: the local
// engine answers, without I/O) and the cancel flag of the job it runs in
// (null: never cancelled). Once the flag is set the call asks no further
// endpoint and abandons the request on the wire, and the service returns
// what it gives when no endpoint answers; its job sends nothing. The flag
// must outlive the call.
struct ModelCall {
  Endpoints endpoints;
  const std::atomic<bool>* cancelled = nullptr;
};

struct ShellServices {
  // --- UI thread -----------------------------------------------------------
  std::function<NewProjectPlanResponse(const NewProjectPlanRequest&, const Entities&)> plan_project;
  std::function<AlgorithmicOptimizationReport(const NewProjectPlanRequest&, const Entities&,
                                              const NewProjectPlanResponse&)>
      run_pareto;
  // Also called on job threads.
  std::function<AiPlanningReviewResult(const ModelCall&, const NewProjectPlanResponse&,
                                       const AlgorithmicOptimizationReport&)>
      review_plan;
  std::function<common::Status(const std::string& url)> validate_endpoint_url;
  std::function<bool(const TaxEvidenceInput&)> simplified_tax_eligible;
  std::function<common::Result<OfflinePackagePreview>(const std::string& path)> inspect_offline_package;
  // Creates the exports folder; the path of `file_name` in it.
  std::function<common::Result<std::filesystem::path>(const std::string& file_name)> pick_csv_export_path;
  StoreOpener open_store;
  std::function<ThemeChoice(const std::filesystem::path& data_folder)> read_theme;
  std::function<common::Status(const std::filesystem::path& data_folder, ThemeChoice)> save_theme;
  std::function<std::unique_ptr<LocalAccount>(const std::filesystem::path& data_folder)> open_account;
  std::function<UpdaterConfig()> load_updater_config;
  // What an online installation would refuse before the network; checked
  // before its database snapshot, so a refused one writes nothing.
  std::function<common::Status(const UpdaterConfig&, const AvailableUpdateInfo&)> check_online_install;

  // --- job and picker threads ----------------------------------------------
  std::function<common::Result<ContractReading>(const Entities&, const std::string& path)> read_contract_baseline;
  // The model review of a local reading (its file and text).
  std::function<common::Result<ContractImportAnalysisResult>(const ModelCall&, const Entities&,
                                                             const ContractReading& local)>
      review_contract;
  std::function<AiNaturalLanguageProjectDraft(const ModelCall&, const Entities&, const std::string& description)>
      draft_project;
  // (answer, engine label)
  std::function<std::pair<std::string, std::string>(const ModelCall&, const NewProjectPlanResponse&,
                                                    const AlgorithmicOptimizationReport&, const std::string& question)>
      ask_advisor;
  // (reachable, message)
  std::function<std::pair<bool, std::string>(const AiModelEndpoint&)> probe_endpoint;
  // The snapshot holds the endpoints; `cancelled` as in ModelCall.
  std::function<AgentTurnReply(const AgentSystemSnapshot&, const std::vector<AgentChatMessage>& history,
                               const std::string& question, const std::atomic<bool>* cancelled)>
      data_agent_turn;
  std::function<common::Result<AvailableUpdateInfo>(const UpdaterConfig&)> check_for_updates;
  std::function<common::Result<UpdateInstallOutcome>(const UpdaterConfig&, const AvailableUpdateInfo&)> install_online;
  std::function<common::Result<UpdateInstallOutcome>(const std::filesystem::path& path)> install_offline;
  // Blocking dialog: the chosen path, none when cancelled; an exception
  // means the dialog failed.
  std::function<std::optional<std::string>()> pick_contract_file;
  // The same for an offline update package.
  std::function<std::optional<std::string>()> pick_offline_package;
  // Closes the dialogs still open; the state calls it when it ends.
  std::function<void()> end_picker_dialogs;
};

// The real services: planning, Pareto search, reviews, answers, drafting,
// contract reading, the data agent, the database, the account and updates.
ShellServices default_services(const std::shared_ptr<const common::Clock>& clock = common::system_clock());

}  // namespace app
