/*
 * Joins the areas' stops into one list and owns the widget record that scrolling stops read back.
 */
#include "tour_stops.h"

namespace app::tour {

std::vector<TourStop> shell_tour_stops() {
  return {
      {"dashboard-demo",
       [](QorvTaxPlannerApp& app) {
         use_demo_data(app);
         app.page = NavPage::Dashboard;
       }},
  };
}

std::vector<ui_style::ext::RecordedWidget>& last_frame_widgets() {
  // Static, so the address given to the recorder stays valid between frames.
  static std::vector<ui_style::ext::RecordedWidget> recorded;
  return recorded;
}

std::vector<TourStop> all_tour_stops() {
  std::vector<TourStop> stops;
  // Array order is drawing order, which stops that read the previous frame rely on.
  for (std::vector<TourStop> (*area)() : {shell_tour_stops, results_tour_stops, wizard_tour_stops, settings_tour_stops,
                                          ai_tour_stops, master_data_tour_stops}) {
    for (TourStop& s : area()) stops.push_back(std::move(s));
  }
  return stops;
}

}  // namespace app::tour
