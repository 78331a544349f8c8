/*
 * Draws the endpoint form and edits the caller's copy in place, field by field, as the user types.
 * Nothing is stored here: the cancel and save clicks are returned, and the caller decides what
 * becomes of the copy. The labels are measured first so that all controls start at the same x, and
 * the window's content width comes from the same measurements.
 */
#include "ai_view/endpoint_window.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "ai_view/ai_widgets.h"
#include "main/shell/ai_figures.h"
#include "ui_style/fields.h"
#include "ui_style/widgets.h"

namespace ai_view {

namespace ext = ui_style::ext;
using ext::Family;
using ui_style::shade;

namespace {

constexpr float kFieldWidth = 330.0f;
constexpr float kColumnGap = 12.0f;
constexpr float kRowGap = 9.0f;
constexpr float kLabelSize = 13.5f;

constexpr std::array<const char*, 6> kLabels = {"端点显示名称：",       "接口地址 (URL)：", "模型名称 (Model)：",
                                                "接口凭证 (API Key)：", "故障转移优先级：", "超时时间 (毫秒)："};

// Measured with the font itself, so that it also works outside a frame.
float label_width(const char* label) {
  // Uses the same snapped bold size that the label is drawn with; a different size would put the
  // controls out of line.
  const float size = ui_style::snap_bold_size(kLabelSize);
  return ext::font_for(Family::Bold, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, label).x;
}

float label_column_width() {
  float w = 0.0f;
  for (const char* label : kLabels) w = std::max(w, label_width(label));
  return std::ceil(w);
}

// One row of the grid: the label in its column, the control beside it.
void grid_row(const char* label, float column, const std::function<void()>& control) {
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  bold(label, shade(ui_style::TEXT_SECONDARY), kLabelSize);
  // Pads the label to the column's width: with a column of 120 and a label of 90, the space is 30
  // + 12 = 42.
  ext::space(column - label_width(label) + kColumnGap);
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  control();
  ext::end_region();
  ext::end_region();
}

}  // namespace

float endpoint_window_content_width() {
  const float padding = ImGui::GetStyle().WindowPadding.x;
  // With a padding of 16 the first value is 468. A label column of 130 needs 130 + 12 + 330 = 472,
  // so the wider 472 is used and the fields fit.
  return std::max(500.0f - padding * 2.0f, label_column_width() + kColumnGap + kFieldWidth);
}

EndpointWindowClicks render_ai_endpoint_modal(app::QorvTaxPlannerApp&, app::AiModelEndpoint& copy) {
  EndpointWindowClicks clicks;
  ext::checkbox("启用此模型端点参与自动故障转移链", copy.enabled);
  ext::space(8.0f);

  const float column = label_column_width();
  ext::InputStyle field;
  field.width = kFieldWidth;
  grid_row(kLabels[0], column, [&] { ext::input_text("endpoint_name", copy.name, field); });
  ext::space(kRowGap);
  grid_row(kLabels[1], column, [&] { ext::input_text("endpoint_url", copy.endpoint_url, field); });
  ext::space(kRowGap);
  grid_row(kLabels[2], column, [&] {
    ext::InputStyle model = field;
    // Half width, 165, leaves room beside the field for the quick model buttons; a click on one
    // replaces the whole model name.
    model.width = kFieldWidth / 2.0f;
    ext::input_text("model_name", copy.model_name, model);
    for (const std::string& quick : app::quick_models(copy.provider_tag)) {
      if (ext::small_button(quick)) copy.model_name = quick;
    }
  });
  ext::space(kRowGap);
  grid_row(kLabels[3], column, [&] {
    ext::InputStyle key = field;
    key.password = true;
    key.hint = "本地 Tarnel 留空；云端 DeepSeek 填入 Key";
    ext::input_text("auth_token", copy.auth_token, key);
  });
  ext::space(kRowGap);
  grid_row(kLabels[4], column, [&] {
    long long priority = copy.priority;
    if (ext::slider_int("priority", priority, 1, 100, 1, " (数字越小越优先调用)", kFieldWidth)) {
      copy.priority = static_cast<std::int32_t>(priority);
    }
  });
  ext::space(kRowGap);
  grid_row(kLabels[5], column, [&] {
    // The cap at 2^62 keeps a huge unsigned timeout from turning negative in the signed
    // conversion. The capped value goes back into the copy only when the slider reports a change,
    // so merely showing the form leaves the timeout alone.
    long long timeout = static_cast<long long>(std::min<std::uint64_t>(copy.timeout_ms, 1ull << 62));
    if (ext::slider_int("timeout_ms", timeout, 2000, 60000, 1000, "", kFieldWidth)) {
      copy.timeout_ms = static_cast<std::uint64_t>(timeout);
    }
  });

  separator_line(16.0f, 6.0f);
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  ext::ButtonStyle cancel;
  cancel.family = Family::Proportional;
  cancel.size = 13.5f;
  clicks.cancel = ext::button("取消", cancel);
  clicks.save = filled_button("保存端点配置并立即审查", FilledButton{shade(ui_style::ACCENT), 13.0f});
  ext::end_region();
  return clicks;
}

}  // namespace ai_view
