// The actions and figures of the master-data pages and views: the entity,
// project and archive pages, the entity directory with its reset, the
// entity edit window and the saved archives. Every button of those pages is
// one function here; the pages only draw. Each action reports its outcome
// by overwriting the status line. GUI-free; UI thread (the writes use the
// open database synchronously).
//
// [SECTION] Labels and figures
// [SECTION] Filters and selections
// [SECTION] Restoring and deleting saved plans
// [SECTION] Master-data reset and entity edits
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/shell/app_state.h"

namespace app {

// [SECTION] Labels and figures

// "A类 · 施工", "B类 · 建材", "C类 · 劳务", "D类 · 设备".
const char* role_label(domain::BusinessRole role);
// "A类" … "D类".
std::string role_class_text(domain::BusinessRole role);

// max(capacity − recognised revenue, 0).
double remaining_capacity(const InternalEntity& entity);
// Recognised revenue / max(capacity, 1), held to 0…1.
double capacity_use(const InternalEntity& entity);
// The use as "{:.1}%" of use × 100, e.g. "53.1%".
std::string capacity_use_text(const InternalEntity& entity);
// "{:.0}% / 企{:.0}%" of the VAT and income-tax rates, e.g. "9% / 企25%".
std::string vat_cit_text(const InternalEntity& entity);

// The four sums of the existing-project ledger, added in list order.
struct ProjectTotals {
  double contract = 0.0;
  double revenue = 0.0;
  double internal_trade = 0.0;
  double external_cost = 0.0;
};
ProjectTotals project_totals(const std::vector<ExistingProject>& projects);
// Recognised revenue − external real cost − tax paid.
double l2_remainder(const ExistingProject& project);

// The value a slider of range [lo, hi] and grid lo + k × step takes: held
// to the range, then moved to the nearest grid point (halves away from
// zero) and kept inside the range.
double snap_to_grid(double value, double lo, double hi, double step);

// [SECTION] Filters and selections

// The class filter choices of the entity directory, in display order; the
// counts are fixed text.
struct SectorChoice {
  const char* label;
  std::uint8_t value;  // 255: every class, else the BusinessRole index
};
inline constexpr std::uint8_t kAllSectors = 255;
extern const std::array<SectorChoice, 5> kSectorChoices;

// Positions in `entities` of those the entity page shows: the search text
// trimmed, then a case-sensitive part of the code or the name; every entity
// for an empty text.
std::vector<std::size_t> entity_page_matches(const std::vector<InternalEntity>& entities, std::string_view search);
// Positions of those the entity directory shows: the class filter, and the
// search text trimmed and lower-cased found in the lower-cased code, name,
// legal representative or business line.
std::vector<std::size_t> directory_matches(const std::vector<InternalEntity>& entities, std::uint8_t sector_filter,
                                           std::string_view search);

// The entity page's repair, given the positions it shows: none when nothing
// is shown, else kept while it names a shown entity, else the first shown.
void repair_entity_selection(QorvTaxPlannerApp& app, const std::vector<std::size_t>& shown);
// The archive page's repair: kept while it names a listed plan, else the
// first (newest) plan, none for an empty list.
void repair_archive_selection(QorvTaxPlannerApp& app);
// The listed plan with that id, none when it is not listed. A list newest
// first (ids falling, as listed) is searched by halves, any other is walked.
const SavedPlanRecord* find_saved_plan(const std::vector<SavedPlanRecord>& plans, std::int64_t id);
// Whether the project page has a selected row (no repair there).
bool project_selected(const QorvTaxPlannerApp& app);

void select_entity(QorvTaxPlannerApp& app, const std::string& code);
void select_project(QorvTaxPlannerApp& app, std::size_t position);
void select_archive(QorvTaxPlannerApp& app, std::int64_t id);
// Opens the entity edit window on a copy, replacing any open draft.
void open_entity_editor(QorvTaxPlannerApp& app, const InternalEntity& entity);

// [SECTION] Restoring and deleting saved plans

// Both restores read only the record, so they work without a database and
// in the read-only protection state. A payload that gives no request
// changes only the status line; a request that fails validation is applied
// anyway and the status line names the first failing rule.
//
// The archive page's restore: the sandbox takes the plan's request and is
// recalculated, the project builder opens at step 0.
void restore_archive_to_wizard(QorvTaxPlannerApp& app, const SavedPlanRecord& record);
// The saved archives view's restore: the same, the wizard keeping its step.
void restore_archive_keep_step(QorvTaxPlannerApp& app, const SavedPlanRecord& record);

// The inline confirmation of one card: shown for `id`, or for none.
void ask_archive_delete(QorvTaxPlannerApp& app, std::int64_t id);
void cancel_archive_delete(QorvTaxPlannerApp& app);
// The confirmed deletion: closes the confirmation, refuses in the
// read-only protection state and without a database, else deletes after a
// snapshot and lists the newest 50 plans. A failing snapshot stops it.
void delete_saved_archive(QorvTaxPlannerApp& app, std::int64_t id);

// [SECTION] Master-data reset and entity edits

void open_reset_confirmation(QorvTaxPlannerApp& app);
void cancel_reset(QorvTaxPlannerApp& app);
// "确认备份并重置": closes the confirmation; refused in the read-only
// protection state; otherwise both master-data tables go back to the seeds
// after a snapshot, the entity list is read back and the plan recalculated.
// The existing-project list in memory is not re-read.
void reset_master_data(QorvTaxPlannerApp& app);

// The edit window's save click with the edited copy: refused in the
// read-only protection state and without a database; otherwise the row is
// stored, the entity list read back and the plan recalculated, and the
// draft dropped. True when the window closes (only after all of that).
bool save_entity_edit(QorvTaxPlannerApp& app, const InternalEntity& edited);

}  // namespace app
