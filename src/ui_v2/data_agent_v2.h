// The data-agent page: the consent to send data to model endpoints, the
// question templates, the conversation list and the current conversation
// with its answers, evidence cards and citation links. It draws the state
// and hands the frame's clicks to the shell's actions after drawing.
// UI thread, inside the page's scroll area.
#pragma once

#include "main/shell/app_state.h"

namespace ui_v2 {

void data_agent_v2(app::QorvTaxPlannerApp& app, float page_width);

}  // namespace ui_v2
