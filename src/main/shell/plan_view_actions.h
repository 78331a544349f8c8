// What the buttons of the dashboard, the results page and the analysis
// views do to the state: navigation, switching the planning objective and
// choosing the work package of the allocation matrix. UI thread.
#pragma once

#include <cstddef>

#include "main/shell/app_state.h"

namespace app {

// Shows `page`; the project builder always opens at its first step, every
// other page leaves the wizard's step as it was.
void open_page(QorvTaxPlannerApp& app, NavPage page);

// Makes `objective` the sandbox's planning objective and recalculates the
// plan, also when it is the objective already.
void apply_objective(QorvTaxPlannerApp& app, PlanningObjective objective);

// The matrix's package switcher: the package at `position` of the plan's
// summaries (a position, so two packages with one identifier stay two).
// Nothing is recalculated.
void select_package(QorvTaxPlannerApp& app, std::size_t position);

}  // namespace app
