// Section B of the hub: the Pareto candidate table on the wide-table frame,
// each row with its one-click apply, and the sensitivity cards below it.
// UI thread, inside a frame.
#pragma once

#include "main/shell/app_state.h"

namespace ai_view {

// The whole section from the report the hub draws; a row's apply moves the
// sandbox onto that candidate right after the table (at most once per
// drawing), which replaces `report`: nothing of it is read after that.
void draw_pareto_section(const app::AlgorithmicOptimizationReport& report, app::QorvTaxPlannerApp& app);

// The table's columns: the eight fractions add up to 0.91 of the table
// width, the minimums to 763; the ninth takes the rest, at least 88.
inline constexpr float kCandidateTableMinWidth = 1050.0f;
// Table width W = max(available − 72, 650).
float candidate_table_width(float available);

}  // namespace ai_view
