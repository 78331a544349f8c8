// Tour stops of the master-data pages: the entity, project and archive
// pages with their advanced views closed and open, and the entity edit
// window over the entity page.
#include "main/views/view_widgets.h"
#include "tour_stops.h"
#include "ui_v2/entity_pages_v2.h"

namespace app::tour {

namespace {

// The page with the master-data windows and confirmations closed.
void show(QorvTaxPlannerApp& app, NavPage page) {
  use_feasible_plan(app);
  app.page = page;
  app.entity_edit_draft.reset();
  app.entity_reset_confirm_open = false;
  app.archive_delete_pending.reset();
  app.entity_search_text.clear();
  app.sector_filter = 255;
  for (const char* section : {ui_v2::kEntityAdvancedView, ui_v2::kProjectLedgerView, ui_v2::kArchiveAdvancedView}) {
    views::request_section_open(section, false);
  }
}

// The archive page lists 50 plans, as after many saves.
void fifty_plans(QorvTaxPlannerApp& app) {
  while (app.saved_plans.size() < 50 && app.db) {
    const std::size_t before = app.saved_plans.size();
    app.save_current_plan();
    if (app.saved_plans.size() == before) break;
  }
}

}  // namespace

std::vector<TourStop> master_data_tour_stops() {
  return {
      {"entities", [](QorvTaxPlannerApp& app) { show(app, NavPage::EntityDirectory); }},
      {"entities-directory",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::EntityDirectory);
         views::request_section_open(ui_v2::kEntityAdvancedView, true);
         app.entity_reset_confirm_open = true;
       }},
      {"entity-edit",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::EntityDirectory);
         for (const InternalEntity& e : app.entities) {
           if (e.code == "A06") app.entity_edit_draft = e;
         }
       }},
      {"projects",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::ExistingProjects);
         app.selected_project_index = 0;
       }},
      {"projects-ledger",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::ExistingProjects);
         app.selected_project_index = 1;
         views::request_section_open(ui_v2::kProjectLedgerView, true);
       }},
      {"archives",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::SavedArchives);
         fifty_plans(app);
       }},
      {"archives-advanced",
       [](QorvTaxPlannerApp& app) {
         show(app, NavPage::SavedArchives);
         fifty_plans(app);
         views::request_section_open(ui_v2::kArchiveAdvancedView, true);
         if (!app.saved_plans.empty()) app.archive_delete_pending = app.saved_plans.front().id;
       }},
  };
}

}  // namespace app::tour
