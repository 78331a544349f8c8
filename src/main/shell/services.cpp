// Wiring of the real services.
#include "main/shell/services.h"

#include <system_error>

#include "ai/advisor.h"
#include "ai/chat_client.h"
#include "ai/contract_review.h"
#include "ai/file_picker.h"
#include "common/data_folder.h"
#include "db/secret_service_store.h"
#include "main/shell/adapters.h"
#include "planner/eligibility.h"
#include "planner/engine.h"
#include "updater/context.h"
#include "updater/panic.h"

namespace app {

// Builds the table of functions through which the shell reaches planning, the models, the
// database, the account and the updater. Nearly every member forwards its arguments to one library
// call and hands back the result, so the rules stay in those libraries. What the calls share is
// captured by value: the clock, one credential store for the database and the updater, and one
// registry of open picker dialogs. Model calls bring their own endpoints and cancel flag, so no
// job's flag is kept in the table.
ShellServices default_services(const std::shared_ptr<const common::Clock>& clock) {
  // Held by shared_ptr because the lambdas below outlive this function; each copy of a lambda that
  // captures it keeps the store alive.
  auto credentials = std::make_shared<const db::MacKeychain>();
  ShellServices s;
  s.plan_project = [](const NewProjectPlanRequest& request, const Entities& entities) {
    return planner::execute_full_project_planning(request, entities);
  };
  s.simplified_tax_eligible = [](const TaxEvidenceInput& evidence) {
    return planner::assess_simplified_tax(evidence).is_eligible();
  };
  s.run_pareto = [](const NewProjectPlanRequest& request, const Entities& entities,
                    const NewProjectPlanResponse& plan) {
    return ai::run_pareto_joint_optimization(request, entities, plan);
  };
  // The chat context is made inside the call from that job's own flag, so cancelling one job
  // leaves the others running. Only the flag's address is handed on.
  s.review_plan = [](const ModelCall& call, const NewProjectPlanResponse& plan,
                     const AlgorithmicOptimizationReport& report) {
    return ai::run_ai_planning_review_with_failover(ai::cancellable_chat_context(call.cancelled), call.endpoints, plan,
                                                    report);
  };
  s.validate_endpoint_url = [](const std::string& url) { return domain::validate_ai_endpoint_url(url); };
  s.inspect_offline_package = [](const std::string& path) {
    return updater::inspect_offline_package(path, updater::default_bundle_tools());
  };
  s.pick_csv_export_path = [](const std::string& file_name) { return updater::pick_csv_export_path(file_name); };
  // Each opening passes the same clock and credential store, so a store opened later works with
  // the same ones as the first.
  s.open_store = [clock, credentials](const std::filesystem::path& path) {
    return open_app_database_store(path, clock, credentials);
  };
  s.read_theme = [](const std::filesystem::path& folder) { return local_access::read_theme(folder); };
  s.save_theme = [](const std::filesystem::path& folder, ThemeChoice choice) {
    return local_access::save_theme(folder, choice);
  };
  s.open_account = [clock](const std::filesystem::path& folder) { return open_local_account(folder, clock); };
  s.load_updater_config = [] { return updater::UpdaterConfig::load(); };

  s.read_contract_baseline = [](const Entities& entities, const std::string& path) {
    return ai::extract_contract_fast_baseline(entities, path);
  };
  s.review_contract = [](const ModelCall& call, const Entities& entities, const ContractReading& local) {
    return ai::ai_analyze_contract_and_autofill(ai::cancellable_chat_context(call.cancelled), call.endpoints, entities,
                                                local);
  };
  s.draft_project = [](const ModelCall& call, const Entities& entities, const std::string& description) {
    return ai::ai_generate_project_from_natural_language(ai::cancellable_chat_context(call.cancelled), call.endpoints,
                                                         entities, description);
  };
  s.ask_advisor = [](const ModelCall& call, const NewProjectPlanResponse& plan,
                     const AlgorithmicOptimizationReport& report, const std::string& question) {
    return ai::ask_ai_tax_advisor_with_failover(ai::cancellable_chat_context(call.cancelled), call.endpoints, plan,
                                                report, question);
  };
  // Takes a bare endpoint instead of a ModelCall, so no cancel flag reaches the probe. The outcome
  // is flattened into a pair whose order, reachable before message, callers rely on.
  s.probe_endpoint = [](const AiModelEndpoint& endpoint) {
    const ai::ProbeOutcome outcome = ai::probe_ai_endpoint(endpoint);
    return std::make_pair(outcome.reachable, outcome.message);
  };
  s.data_agent_turn = [](const AgentSystemSnapshot& snapshot, const std::vector<AgentChatMessage>& history,
                         const std::string& question, const std::atomic<bool>* cancelled) {
    return data_agent::run_data_agent_turn(ai::cancellable_chat_context(cancelled), snapshot, history, question);
  };
  // The updater context is built afresh in every updater call, on the thread that makes it.
  // Between a check and a later installation only the credential store is shared, so the config
  // and the update info must be passed in again.
  s.check_for_updates = [credentials](const UpdaterConfig& config) {
    return updater::check_for_updates(config, updater::default_updater_context(credentials));
  };
  s.check_online_install = [credentials](const UpdaterConfig& config, const AvailableUpdateInfo& info) {
    return updater::check_online_install(config, info, updater::default_updater_context(credentials));
  };
  s.install_online = [credentials](const UpdaterConfig& config, const AvailableUpdateInfo& info) {
    return updater::download_and_install_online(config, info, updater::default_updater_context(credentials));
  };
  // Uses the same default bundle tools as inspect_offline_package above, but also needs an updater
  // context, which the preview does without.
  s.install_offline = [credentials](const std::filesystem::path& path) {
    return updater::install_offline_package(path, updater::default_updater_context(credentials),
                                            updater::default_bundle_tools());
  };
  // A dialog left open when the program ends would stay on the screen.
  auto dialogs = std::make_shared<common::ProcessGroupRegistry>();
  // This picker, the package picker and end_picker_dialogs must capture the same registry: with
  // one of its own, a picker's dialog would be out of reach of end_all().
  s.pick_contract_file = [dialogs] { return ai::pick_contract_file_dialog(dialogs); };
  s.end_picker_dialogs = [dialogs] { dialogs->end_all(); };
  // The return type is spelled out because the two returns, nullopt and a string, have different
  // types and deduction would fail.
  s.pick_offline_package = [dialogs]() -> std::optional<std::string> {
    auto path = updater::pick_offline_package_dialog(*common::posix_process_runner(), "zenity", dialogs);
    // No path is passed on as nullopt, which the caller reads as a cancelled dialog and not as a
    // failure.
    if (!path) return std::nullopt;
    return path->string();
  };
  return s;
}

}  // namespace app
