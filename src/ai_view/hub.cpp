#include "ai_view/hub.h"

#include "ui_style/widgets.h"

namespace ai_view {

void render_page_ai_advisor_hub(app::QorvTaxPlannerApp&, float) {
  ui_style::empty_state("AI 协同中心尚未接入", "页面内容将在后续版本中提供");
}

}  // namespace ai_view
