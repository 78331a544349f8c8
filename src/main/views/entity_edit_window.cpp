/*
 * Draws a floating editor over a by-value copy of the draft kept in the app state. Each frame the
 * copy passes through the sliders, which may change it, while the buttons only return flags. Those
 * flags are acted on after the window has ended: save hands the copy over, cancel drops the draft,
 * and otherwise the copy becomes the draft the next frame starts from. Amounts are stored in yuan
 * but edited in wan, so the sliders convert on the way in and out.
 */
#include "main/views/entity_edit_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/wan.h"
#include "main/shell/master_data_actions.h"
#include "main/shell/master_data_figures.h"
#include "main/views/view_widgets.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"

namespace views {

namespace ext = ui_style::ext;
using app::InternalEntity;
using ext::Family;
namespace role = ui_style::role;
using ui_style::shade;

bool grid_slider(const char* id, double& value, double lo, double hi, double step, const char* value_text,
                 float width) {
  // NaN passes through std::clamp unchanged, so any non-finite value starts at `lo` instead.
  // Clamping alone is not reported: on a range of 0 to 1000 with step 5, 1200 gives a `held` of
  // 1000, already a grid point, while 503 lies between grid points and counts as changed once
  // snapped.
  const double held = std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
  value = app::snap_to_grid(value, lo, hi, step);
  bool changed = value != held;

  char shown[64];
  std::snprintf(shown, sizeof shown, value_text, value);
  float shown_w;
  {
    ext::FontScope font(role::body);
    // The floor of 72 keeps the slider's width steady while short values gain or lose a digit.
    shown_w = std::max(ImGui::CalcTextSize(shown).x, 72.0f);
  }
  ext::begin_region(ext::Flow::Row, width, 32.0f);
  const float slider_w = std::max(width - shown_w - ImGui::GetStyle().ItemSpacing.x, 80.0f);
  {
    ext::FontScope font(role::body);
    const float h = ImGui::GetFrameHeight();
    const ImVec2 pos = ext::place(ImVec2(slider_w, h));
    ImGui::SetNextItemWidth(slider_w);
    // The value stands beside the slider, so the bar itself shows none.
    if (ImGui::SliderScalar(id, ImGuiDataType_Double, &value, &lo, &hi, "", ImGuiSliderFlags_AlwaysClamp)) {
      // The slider writes any double in the range, so the result has to go back onto the grid.
      value = app::snap_to_grid(value, lo, hi, step);
      changed = true;
    }
    ext::record(ext::WidgetKind::Input, id, pos, ImVec2(pos.x + slider_w, pos.y + h));
  }
  // Formatted a second time because the slider may just have moved the value; the first text only
  // served to measure the width.
  std::snprintf(shown, sizeof shown, value_text, value);
  ext::text(shown, shade(ui_style::TEXT_MAIN), role::body);
  ext::end_region();
  return changed;
}

namespace {

// `field` is a pointer to member, so one loop can read and write a different entity field per row.
// `lo`, `hi` and `step` are in wan, while the field itself holds yuan.
struct MoneySlider {
  const char* label;
  const char* id;
  double InternalEntity::*field;
  double lo, hi, step;
};

constexpr MoneySlider kMoneySliders[] = {
    {"当前年度已确认收入 (万元)：", "##recognized_revenue", &InternalEntity::current_recognized_revenue, 0.0, 15000.0,
     50.0},
    {"年度最大承载容量上限 (万元)：", "##capacity_limit", &InternalEntity::annual_capacity_limit, 500.0, 20000.0,
     100.0},
    {"存量待消化进项留抵税额 (万元)：", "##vat_credit", &InternalEntity::vat_credit_carryover, 0.0, 1000.0, 5.0},
};

constexpr float kContentWidth = 460.0f;

void field_label(const char* label) { ui_style::bold(label, shade(ui_style::TEXT_SECONDARY), 13.5f); }

struct Clicks {
  bool save = false;
  bool cancel = false;
};

Clicks window_body(InternalEntity& e) {
  for (const MoneySlider& s : kMoneySliders) {
    field_label(s.label);
    double wan = common::yuan_to_wan(e.*s.field);
    // Written back only on a reported change, so an untouched amount does not take the rounding of
    // a trip through wan.
    if (grid_slider(s.id, wan, s.lo, s.hi, s.step, "%.0f 万", kContentWidth)) e.*s.field = common::wan_to_yuan(wan);
    ext::space(8.0f);
  }
  field_label("系统外真实成本穿透率 (0.40 ~ 0.98)：");
  // Bound straight to the field, with no unit conversion, so clamping and snapping reach the copy
  // without a write-back and the result can be ignored.
  grid_slider("##penetration_ratio", e.external_cost_penetration_ratio, 0.40, 0.98, 0.01, "%.2f", kContentWidth);
  ext::space(8.0f);
  ext::text_wrapped(app::figures::compliance_notes_text(e), shade(ui_style::TEXT_SECONDARY), role::detail,
                    kContentWidth);
  separator_line(6.0f);

  Clicks clicks;
  ext::begin_region(ext::Flow::Row, kContentWidth, 32.0f);
  ext::ButtonStyle cancel;
  cancel.family = Family::Proportional;
  cancel.size = 13.5f;
  clicks.cancel = ext::button("取消", cancel);
  const ui_style::BoldText save_label = ui_style::bold_text("保存并同步重算沙盘", ui_style::WHITE, 13.0f);
  ext::ButtonStyle save;
  save.size = save_label.size;
  save.text = save_label.colour;
  save.fill = shade(ui_style::ACCENT);
  clicks.save = ext::button(save_label.text, save);
  ext::end_region();
  return clicks;
}

}  // namespace

void render_entity_edit_modal(app::QorvTaxPlannerApp& app) {
  if (!app.entity_edit_draft) return;
  InternalEntity e = *app.entity_edit_draft;

  const std::string title = app::figures::entity_editor_title(e);
  // ImGui takes the window's identity from the part after "###", so the window stays the same one
  // when its title changes. A '#' in the title itself is blanked first, as it could otherwise form
  // a marker.
  const std::string window_id = window_title_text(title) + "###entity_edit_window";
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Anchored on the centre every frame, so it cannot be dragged away.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ext::to_vec4(shade(ui_style::CARD_FILL)));
  const bool visible = ImGui::Begin(window_id.c_str(), nullptr,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  Clicks clicks;
  if (visible) {
    const ImVec2 at = ImGui::GetWindowPos();
    ext::record(ext::WidgetKind::Label, title, at,
                ImVec2(at.x + ImGui::GetWindowWidth(), at.y + ImGui::GetFrameHeight()));
    ext::begin_region(ext::Flow::Column, kContentWidth);
    clicks = window_body(e);
    ext::end_region();
  }
  // ImGui requires End after Begin even when Begin returned false. In that case both flags are
  // still false and the copy goes back as the draft unedited.
  ImGui::End();

  if (clicks.save) {
    // On failure the draft keeps the values it had before this frame.
    app::save_entity_edit(app, e);
  } else if (clicks.cancel) {
    app.entity_edit_draft.reset();
  } else {
    app.entity_edit_draft = std::move(e);
  }
}

}  // namespace views
