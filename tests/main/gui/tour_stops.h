// The stops of the screenshot tour: each names a page view and puts the
// application state there (page, tab, data). The tour draws every stop at
// 1360 × 840 and 980 × 680 in both palettes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "main/shell/app_state.h"
#include "support/demo_sandbox.h"
#include "ui_style/imgui_ext.h"

namespace app::tour {

struct TourStop {
  std::string name;  // file name part: <name>-<width>-<palette>.png
  std::function<void(QorvTaxPlannerApp&)> setup;
};

using testing::use_demo_data;
using testing::use_feasible_plan;

// The stops of each area of the workbench, in tour order.
std::vector<TourStop> shell_tour_stops();
std::vector<TourStop> results_tour_stops();
std::vector<TourStop> wizard_tour_stops();
std::vector<TourStop> settings_tour_stops();
std::vector<TourStop> ai_tour_stops();
std::vector<TourStop> master_data_tour_stops();

// Every area's stops, in tour order.
std::vector<TourStop> all_tour_stops();

// What the tour's last frame drew, for stops that scroll to a widget the
// stop before drew; the window loop records into it (empty elsewhere).
std::vector<ui_style::ext::RecordedWidget>& last_frame_widgets();

}  // namespace app::tour
