// The project builder's four steps, with the demonstration data and with a
// feasible plan.
#include "tour_stops.h"

namespace app::tour {

std::vector<TourStop> wizard_tour_stops() {
  std::vector<TourStop> stops;
  const char* const steps[] = {"wizard-1-basic", "wizard-2-tax", "wizard-3-packages", "wizard-4-review"};
  for (std::size_t step = 0; step < 4; ++step) {
    for (bool feasible : {false, true}) {
      stops.push_back({std::string(steps[step]) + (feasible ? "-feasible" : "-demo"),
                       [step, feasible](QorvTaxPlannerApp& app) {
                         if (feasible) {
                           use_feasible_plan(app);
                         } else {
                           use_demo_data(app);
                         }
                         app.page = NavPage::ProjectBuilder;
                         app.wizard_step = step;
                       }});
    }
  }
  return stops;
}

}  // namespace app::tour
