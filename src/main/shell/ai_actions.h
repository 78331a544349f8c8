// The button effects of the AI pages beyond the shell's own triggers: moving
// the sandbox onto a Pareto candidate or a review adjustment, the hub's
// editors and quick choices, the endpoint pool's reset and migration, and
// the data-agent page's conversations and citation jumps. Each writes the
// status line as its page promises. UI thread only; none of them fails
// with a value, their outcome is the state and the status line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/app_state.h"

namespace app {

// [SECTION] Sandbox moves

// Writes `mode` to every package that is not material; material packages
// keep theirs.
void write_deduction_mode(std::vector<SubProjectInput>& packages, bool mode);

// Main contractor, objective and the deduction mode of the non-material
// packages; then recalculates, starts a review and reports the switch with
// the objective's debug name.
void apply_pareto_candidate(QorvTaxPlannerApp& app, const std::string& main_contractor_code,
                            PlanningObjective objective, bool prefer_high_deduction_mode);

// Each present field of the adjustment (internal ratios raised by the delta,
// at most 1); then recalculates, starts a review and reports the title.
void apply_review_adjustment(QorvTaxPlannerApp& app, const ai::AiActionableAdjustment& adjustment);

// [SECTION] Hub editors and quick choices

// The description changed: its running drafting job's result is dropped.
void nl_project_text_edited(QorvTaxPlannerApp& app);
// The hub's question changed: its running question job's result is
// dropped and the answer emptied.
void hub_question_edited(QorvTaxPlannerApp& app);
// A quick example: the description replaced, drafting started.
void draft_from_example(QorvTaxPlannerApp& app, std::string description);
// A preset question: the question replaced, a question job started (it
// supersedes a running one).
void ask_preset_question(QorvTaxPlannerApp& app, std::string question);

// [SECTION] Endpoint pool

// "配置/Key" on a card: the window opens on (or switches to) a copy of it.
void edit_endpoint(QorvTaxPlannerApp& app, const AiModelEndpoint& endpoint);
// The confirmation row's button: closes the row; refused in the protection
// state; without a database nothing happens; otherwise snapshot, default
// pool and the pool re-read.
void confirm_endpoint_reset(QorvTaxPlannerApp& app);
// The pool's migration button (shown while plaintext keys hold the
// protection state): tokens into the credential store, then every list
// re-read; the protection state ends only when both succeed.
void migrate_endpoints_from_pool(QorvTaxPlannerApp& app);

// [SECTION] Data-agent conversations

// Makes the conversation current and shows its messages: read from the
// writable database (none when that fails), else from memory.
void select_agent_session(QorvTaxPlannerApp& app, std::int64_t id);
// Deletes in the database when it is writable (a failed delete is reported
// and changes nothing), else from memory; a deleted current conversation
// hands over to the first one left, with its messages. A reply still under
// way for the deleted conversation is dropped when it arrives.
void delete_agent_session_action(QorvTaxPlannerApp& app, std::int64_t id);

// A signed 64-bit decimal: an optional "+" or "-", then digits only, no
// overflow; anything else none.
std::optional<std::int64_t> parse_archive_id(std::string_view text);
// Jumps to the cited entity, existing project, saved archive or (any other
// kind) the results page, and names the citation on the status line.
void open_agent_citation(QorvTaxPlannerApp& app, const AgentCitation& citation);

// What the data-agent page's clicks asked for in one frame.
struct AgentPageRequests {
  std::optional<bool> consent;  // the consent box's new value
  bool new_session = false;
  std::optional<std::int64_t> select;
  std::optional<std::int64_t> remove;
  std::optional<std::string> template_question;
  bool send = false;
  std::optional<AgentCitation> citation;
};
// Runs them in the page's order: the consent (set_ai_send_consent, as on
// the import card), new conversation, selection, deletion, the template's
// question or else the typed one, the citation.
void run_agent_page_requests(QorvTaxPlannerApp& app, const AgentPageRequests& requests);

}  // namespace app
