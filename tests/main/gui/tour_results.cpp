// The tour's stops of the plan's pages: the dashboard, every tab of the
// results page (with the tax tab's full penetration view opened), the risk
// tab of the demonstration plan that fails validation, and the two analysis
// views on their own pages.
#include "main/views/view_widgets.h"
#include "tour_stops.h"
#include "ui_v2/results_v2.h"

namespace app::tour {

namespace {

TourStop results_tab(const char* name, std::size_t tab) {
  return {name, [tab](QorvTaxPlannerApp& app) {
            use_feasible_plan(app);
            app.page = NavPage::Results;
            app.results_tab = tab;
          }};
}

}  // namespace

std::vector<TourStop> results_tour_stops() {
  return {
      {"dashboard",
       [](QorvTaxPlannerApp& app) {
         use_feasible_plan(app);
         app.page = NavPage::Dashboard;
       }},
      results_tab("results-allocation", 0),
      results_tab("results-tax", 1),
      {"results-tax-open",
       [](QorvTaxPlannerApp& app) {
         use_feasible_plan(app);
         app.page = NavPage::Results;
         app.results_tab = 1;
         views::request_section_open("打开完整原版 L1/L2 穿透底稿表格（高级视图）", true);
       }},
      results_tab("results-strategy", 2),
      results_tab("results-risk", 3),
      {"results-risk-demo",
       [](QorvTaxPlannerApp& app) {
         use_demo_data(app);
         app.page = NavPage::Results;
         app.results_tab = 3;
       }},
      {"tax-penetration",
       [](QorvTaxPlannerApp& app) {
         use_feasible_plan(app);
         app.page = NavPage::TaxPenetration;
       }},
      {"allocation-matrix",
       [](QorvTaxPlannerApp& app) {
         use_feasible_plan(app);
         app.selected_package_index = 1;
         app.page = NavPage::AllocationMatrix;
       }},
  };
}

}  // namespace app::tour
