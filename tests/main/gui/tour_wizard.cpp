// The project builder's four steps, with the demonstration data and with a
// feasible plan, and the import card after a contract reading.
#include "tour_stops.h"

namespace app::tour {

namespace {

// The stops share one state: each puts back what another may have set.
void open_step(QorvTaxPlannerApp& app, std::size_t step, bool feasible) {
  if (feasible) {
    use_feasible_plan(app);
  } else {
    use_demo_data(app);
  }
  app.contract_import_result.reset();
  app.page = NavPage::ProjectBuilder;
  app.wizard_step = step;
}

}  // namespace

std::vector<TourStop> wizard_tour_stops() {
  std::vector<TourStop> stops;
  const char* const steps[] = {"wizard-1-basic", "wizard-2-tax", "wizard-3-packages", "wizard-4-review"};
  for (std::size_t step = 0; step < 4; ++step) {
    for (bool feasible : {false, true}) {
      stops.push_back({std::string(steps[step]) + (feasible ? "-feasible" : "-demo"),
                       [step, feasible](QorvTaxPlannerApp& app) { open_step(app, step, feasible); }});
    }
  }
  stops.push_back({"wizard-1-basic-imported", [](QorvTaxPlannerApp& app) {
                     open_step(app, 0, true);
                     ContractImportAnalysisResult reading;
                     reading.source_file_name = "智能制造产业园二期工程总承包合同.pdf";
                     reading.extracted_char_count = 48216;
                     app.contract_import_result = reading;
                   }});
  return stops;
}

}  // namespace app::tour
