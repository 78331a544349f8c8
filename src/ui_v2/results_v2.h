// The results page: four figures of the last plan and its four tabs
// (allocation, tax penetration, strategy comparison, risks), drawn from a
// copy of the plan taken at the start of the frame, so a recalculation in
// the middle of the frame shows from the next one on. UI thread.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

void results_v2(app::QorvTaxPlannerApp& app, float page_width);

// The bodies of tabs 1, 2 and 3 for the frame's plan copy.
void tax_results_v2(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);
void strategy_results_v2(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);
void risk_results_v2(app::QorvTaxPlannerApp& app, const app::NewProjectPlanResponse& plan);

// The labels of the tab row, in order.
inline constexpr const char* kResultsTabs[4] = {"分配明细表", "税务穿透分析", "四策略横向对比", "合规风险与凭证"};

}  // namespace ui_v2
