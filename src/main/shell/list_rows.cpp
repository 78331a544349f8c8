/*
 * Builds the texts of list rows and cards and keeps each cached view in step with its list. Every
 * follow function first asks whether the list moved, by its stamp and by comparing recently
 * fetched rows through same_shown, and drops the cached rows only then or when a filter changed.
 * The filtered views hold positions into the entity list, so their rows are numbered by place
 * among the shown items. Positions and lookups hold only after the matching follow call, which is
 * why the two selection functions make that call first.
 */
#include "main/shell/list_rows.h"

#include <cmath>
#include <utility>

#include "main/shell/ai_figures.h"
#include "main/shell/app_state.h"
#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/shell/wizard_actions.h"
#include "ui_style/widgets_logic.h"

namespace app {

using ui_style::fmt_wan;

namespace {

// NaN differs from itself, so without the second half an item holding one would look changed at
// each check and its view would be rebuilt every frame.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Whether the list is another one than the view was made of: its stamp
// moved, or an item of a row drawn lately changed (rows by list position).
template <class View, class T, class... Rows>
bool moved(View& view, const std::vector<T>& list, const Rows&... rows) {
  // Gives null past the end, so a remembered row that the list no longer reaches counts as
  // changed.
  const auto item_at = [&](std::size_t n) { return n < list.size() ? &list[n] : nullptr; };
  const ListStamp now = stamp_of(list);
  // The stamp alone misses an item overwritten in place, which keeps both address and size; the
  // recent rows catch that. They are compared only if the stamp matches. A row set with nothing
  // fetched yet counts as current, so a page may draw just one of its sets.
  if (view.stamp == now && (rows.recent_rows_current(item_at) && ...)) return false;
  view.stamp = now;
  return true;
}

// The same for rows by position among the shown entities.
template <class View>
bool shown_moved(View& view, const std::vector<InternalEntity>& entities) {
  // Goes through two lists, each with its own bounds test: with shown = {2, 5}, row 1 is entity 5,
  // and it gives null if the entity list has since shrunk to 5 items or fewer.
  const auto item_at = [&](std::size_t n) -> const InternalEntity* {
    return n < view.shown.size() && view.shown[n] < entities.size() ? &entities[view.shown[n]] : nullptr;
  };
  const ListStamp now = stamp_of(entities);
  if (view.stamp == now && view.rows.recent_rows_current(item_at)) return false;
  view.stamp = now;
  return true;
}

}  // namespace

// A field newly used in a row or card text must be compared here as well, or a plan edited in
// place keeps its old text.
bool same_shown(const SavedPlanRecord& a, const SavedPlanRecord& b) {
  // The payload is neither shown nor compared.
  return a.id == b.id && a.project_code == b.project_code && a.project_name == b.project_name &&
         a.main_contractor_name == b.main_contractor_name &&
         same_number(a.contract_gross_amount, b.contract_gross_amount) &&
         same_number(a.total_internal_allocated_gross, b.total_internal_allocated_gross) &&
         same_number(a.l2_total_group_tax_cash, b.l2_total_group_tax_cash) &&
         same_number(a.l2_projected_group_margin, b.l2_projected_group_margin) &&
         same_number(a.overall_score, b.overall_score) && a.created_at == b.created_at;
}

// Besides the row texts, the filtered positions depend on this: they are worked out again only
// when the stamp, the filter or this comparison reports a change. A field that a filter reads
// therefore belongs here too.
bool same_shown(const InternalEntity& a, const InternalEntity& b) {
  return a.code == b.code && a.name == b.name && a.role == b.role && a.legal_rep == b.legal_rep &&
         a.segment == b.segment && a.restructure_role == b.restructure_role &&
         a.tax_compliance_notes == b.tax_compliance_notes && same_number(a.primary_vat_rate, b.primary_vat_rate) &&
         same_number(a.cit_rate, b.cit_rate) &&
         same_number(a.current_recognized_revenue, b.current_recognized_revenue) &&
         same_number(a.annual_capacity_limit, b.annual_capacity_limit) &&
         same_number(a.vat_credit_carryover, b.vat_credit_carryover) && same_number(a.net_position, b.net_position);
}

// The ledger sums are cached behind this comparison as well, so the amounts that go into them have
// to be part of it.
bool same_shown(const ExistingProject& a, const ExistingProject& b) {
  return a.code == b.code && a.name == b.name && a.status == b.status && a.main_entity_code == b.main_entity_code &&
         a.main_entity_name == b.main_entity_name && same_number(a.contract_total, b.contract_total) &&
         same_number(a.recognized_revenue, b.recognized_revenue) &&
         same_number(a.internal_trade_volume, b.internal_trade_volume) &&
         same_number(a.external_real_cost, b.external_real_cost) && same_number(a.tax_paid, b.tax_paid);
}

bool same_shown(const ai::ParetoCandidateSolution& a, const ai::ParetoCandidateSolution& b) {
  return a.rank == b.rank && a.is_pareto_optimal == b.is_pareto_optimal &&
         a.main_contractor_code == b.main_contractor_code && a.main_contractor_name == b.main_contractor_name &&
         a.objective_label == b.objective_label && a.deduction_chain_label == b.deduction_chain_label &&
         same_number(a.l2_total_group_tax_cash, b.l2_total_group_tax_cash) &&
         same_number(a.effective_group_tax_burden_rate, b.effective_group_tax_burden_rate) &&
         same_number(a.l2_projected_group_margin, b.l2_projected_group_margin) &&
         same_number(a.total_carryover_digested, b.total_carryover_digested) && same_number(a.hub_share, b.hub_share);
}

// [SECTION] Archive

ArchiveRowText archive_row_text(const SavedPlanRecord& record) {
  return {figures::archive_text(record).row_title, fmt_wan(record.contract_gross_amount)};
}

// The figure texts are moved out in one group and the simulated flags read in the next, which
// works because moving a text leaves its flag untouched.
ArchiveCardText archive_card_text(const SavedPlanRecord& r) {
  figures::ArchiveText text = figures::archive_text(r);
  std::array<figures::ArchiveFigure, 4> shown = figures::archive_figures(r);
  return {std::move(text.view_title),
          std::move(text.view_score_line),
          {std::move(shown[0].text), std::move(shown[1].text), std::move(shown[2].text), std::move(shown[3].text)},
          {shown[0].simulated, shown[1].simulated, shown[2].simulated, shown[3].simulated}};
}

// Drops everything derived from positions or texts when the plans changed: rows, cards, the id
// index and the heights of all three layouts. The pending deletion in the view is deliberately not
// among them, as it names its plan by id and not by position.
void follow_archives(ArchiveView& view, const std::vector<SavedPlanRecord>& plans) {
  if (!moved(view, plans, view.rows, view.cards)) return;
  view.rows.reset(plans.size());
  view.cards.reset(plans.size());
  view.by_id.reset();
  for (ui_style::RowHeights* h : {&view.list_heights, &view.stacked_heights, &view.card_heights}) h->clear();
}

// Expects follow_archives to have run for this list, since the index may otherwise describe an
// earlier one. The pointer leads into the vector and is good only until that changes.
const SavedPlanRecord* listed_plan(ArchiveView& view, const std::vector<SavedPlanRecord>& plans,
                                   std::optional<std::int64_t> id) {
  if (!id) return nullptr;
  const std::optional<std::size_t> at = view.by_id.find(*id, plans.size(), [&](std::size_t n) { return plans[n].id; });
  return at ? &plans[*at] : nullptr;
}

std::optional<std::size_t> archive_page_selection(QorvTaxPlannerApp& app) {
  ArchiveView& view = app.list_views.archives;
  // Must come before the lookup below, so that a changed list has its id index reset first.
  follow_archives(view, app.saved_plans);
  if (app.saved_plans.empty()) {
    app.selected_archive_id.reset();
    return std::nullopt;
  }
  if (const SavedPlanRecord* r = listed_plan(view, app.saved_plans, app.selected_archive_id)) {
    // The plan lies inside the vector, so the pointer difference is its position.
    return static_cast<std::size_t>(r - app.saved_plans.data());
  }
  // Reached with no selection or with one no longer listed: if plan 7 was removed and plan 9 is
  // now first, 9 becomes selected at position 0.
  app.selected_archive_id = app.saved_plans.front().id;
  return 0;
}

// [SECTION] Entity page

EntityRowText entity_row_text(const InternalEntity& e) {
  return {entity_option_text(e), figures::entity_row_capacity(e)};
}

void follow_entity_page(EntityPageView& view, const std::vector<InternalEntity>& entities, std::string_view search) {
  // shown_moved stands first because it also records the new stamp, which has to happen whatever
  // the filter says. The filtered flag forces the first run on a new view, whose stored search is
  // empty and would equal an empty search box.
  if (!shown_moved(view, entities) && view.filtered && view.search == search) return;
  view.search = std::string(search);
  view.shown = entity_page_matches(entities, search);
  view.filtered = true;
  // Sized by the matches, not by the entities: when a search narrows 40 entities to 3, there are 3
  // slots, and row 0 may now be another entity. The index and heights go for the same reason.
  view.rows.reset(view.shown.size());
  view.by_code.reset();
  view.list_heights.clear();
  view.stacked_heights.clear();
}

// Needs follow_entity_page first, because the positions in shown are used on the entity list
// without a bounds test.
std::optional<std::size_t> shown_position(EntityPageView& view, const std::vector<InternalEntity>& entities,
                                          const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  return view.by_code.find(*code, view.shown.size(), [&](std::size_t n) { return entities[view.shown[n]].code; });
}

// The selection follows the filter. A search that hides the selected entity selects the first
// match instead, and one that matches nothing clears the selection; clearing the search later does
// not bring the earlier choice back.
std::optional<std::size_t> entity_page_selection(QorvTaxPlannerApp& app) {
  EntityPageView& view = app.list_views.entity_page;
  follow_entity_page(view, app.entities, app.entity_search_text);
  if (view.shown.empty()) {
    app.selected_entity_code.reset();
    return std::nullopt;
  }
  if (const std::optional<std::size_t> at = shown_position(view, app.entities, app.selected_entity_code)) return at;
  app.selected_entity_code = app.entities[view.shown.front()].code;
  return 0;
}

// [SECTION] Entity directory

DirectoryRowText directory_row_text(const InternalEntity& e) {
  return {role_class_text(e.role),
          vat_cit_text(e),
          {fmt_wan(e.current_recognized_revenue), fmt_wan(e.annual_capacity_limit), fmt_wan(e.vat_credit_carryover)},
          fmt_wan(e.net_position)};
}

// Works like follow_entity_page with the sector as a second filter; this view has no index or
// heights to drop.
void follow_directory(DirectoryView& view, const std::vector<InternalEntity>& entities, std::uint8_t sector,
                      std::string_view search) {
  if (!shown_moved(view, entities) && view.filtered && view.sector == sector && view.search == search) return;
  view.sector = sector;
  view.search = std::string(search);
  view.shown = directory_matches(entities, sector, search);
  view.filtered = true;
  view.rows.reset(view.shown.size());
}

// [SECTION] Existing projects

ProjectRowText project_row_text(const ExistingProject& p) {
  return {figures::project_option_text(p), figures::project_detail_text(p).row_entity_line, fmt_wan(p.contract_total)};
}

ProjectCardText project_card_text(const ExistingProject& p) {
  return {figures::project_detail_text(p).status_line,
          {fmt_wan(p.contract_total), fmt_wan(p.recognized_revenue), fmt_wan(p.internal_trade_volume),
           fmt_wan(p.external_real_cost), figures::project_tax_and_remainder(p)}};
}

// The totals are summed as numbers and formatted once, so the rounding of single rows does not add
// up in them.
ProjectLedgerText project_ledger_text(const std::vector<ExistingProject>& projects) {
  const ProjectTotals t = project_totals(projects);
  return {{fmt_wan(t.contract), fmt_wan(t.revenue), fmt_wan(t.internal_trade), fmt_wan(t.external_cost)},
          figures::project_count_text(projects.size())};
}

void follow_projects(ProjectView& view, const std::vector<ExistingProject>& projects) {
  if (!moved(view, projects, view.rows, view.cards)) return;
  view.rows.reset(projects.size());
  view.cards.reset(projects.size());
  // The sums are only dropped here; ledger_text makes them again when they are next asked for.
  view.ledger.reset();
  for (ui_style::RowHeights* h : {&view.list_heights, &view.stacked_heights, &view.card_heights}) h->clear();
}

// Brings the view up to date itself, so no follow call is needed before it. The reference points
// into the view and ends with the next reset of the ledger.
const ProjectLedgerText& ledger_text(ProjectView& view, const std::vector<ExistingProject>& projects) {
  follow_projects(view, projects);
  if (!view.ledger) view.ledger = project_ledger_text(projects);
  return *view.ledger;
}

// [SECTION] Pareto candidates

CandidateRowText candidate_row_text(const ai::ParetoCandidateSolution& c) {
  return {candidate_rank_text(c),
          code_name_text(c.main_contractor_code, c.main_contractor_name),
          candidate_group_tax_text(c),
          {fmt_wan(c.l2_projected_group_margin), fmt_wan(c.total_carryover_digested)},
          percent_text(c.hub_share)};
}

void follow_candidates(CandidateView& view, const std::vector<ai::ParetoCandidateSolution>& candidates) {
  // Only the row texts are cached for candidates, so a changed list needs nothing else dropped.
  if (moved(view, candidates, view.rows)) view.rows.reset(candidates.size());
}

}  // namespace app
