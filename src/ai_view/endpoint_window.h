// The body of the model-endpoint window: the editable fields of the copy of
// the endpoint being edited and the two clicks it reports. The frame loop
// owns the window around it and saves or discards the copy. The key field
// is masked and its text is never recorded or shown. UI thread, inside the
// window's frame.
#pragma once

#include "main/shell/app_state.h"

namespace ai_view {

struct EndpointWindowClicks {
  bool save = false;
  bool cancel = false;
};

// The width the body lays itself out in (the window is at least 500 wide);
// also outside a frame.
float endpoint_window_content_width();

// Edits `copy` (id, provider tag, notes, temperature and token limit are
// not editable) and reports the clicks of "保存端点配置并立即审查" and "取消".
EndpointWindowClicks render_ai_endpoint_modal(app::QorvTaxPlannerApp& app, app::AiModelEndpoint& copy);

}  // namespace ai_view
