// The advisor page (navigation "AI 协同"): a banner to the data-agent page
// and three tabs — the planning review console, the tax question box, and
// the model gateway with the enabled endpoints and a connectivity check.
// The review and endpoint tabs hold the whole AI hub in a collapsible
// section. UI thread, inside the page's scroll area.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

void advisor_v2(app::QorvTaxPlannerApp& app, float page_width);

// The keys under which the two hub sections remember being open.
inline constexpr const char kReviewHubSection[] = "advisor_review_hub";
inline constexpr const char kEndpointHubSection[] = "advisor_endpoint_hub";

}  // namespace ui_v2
