// The wizard's frame: tab row, the current step's body, navigation bar.
#include "ui_v2/builder_v2.h"

#include <imgui.h>

#include <string>
#include <vector>

#include "main/shell/wizard_actions.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
using ext::Family;
using ui_style::shade;

namespace {

// The position in this list is the step number, so the order has to match the cases of the switch
// in builder_v2. The list is built on the first call and handed out by reference afterwards.
const std::vector<std::string>& step_labels() {
  static const std::vector<std::string> labels = {"1 基本信息", "2 计税与证据", "3 工作包拆解", "4 校验与生成"};
  return labels;
}

enum class NavClick { None, Back, Forward };

// Reports the click instead of acting on it, so the step changes after the bar's frame is closed.
NavClick navigation_bar(std::size_t step) {
  ext::FrameStyle frame = ext::frame_style(shade(kInsetFill), shade(kFrameStroke), 8.0f, 14.0f, 10.0f);
  frame.stroke_width = 1.0f;
  frame.content_width = -1.0f;
  NavClick click = NavClick::None;
  ext::begin_frame(frame);
  left_right_row(
      32.0f,
      [&] {
        if (step > 0) {
          ButtonLook back;
          back.min_width = 110.0f;
          if (look_button("← 上一步", back)) click = NavClick::Back;
        } else {
          label("第 1 步 / 共 4 步", 12.5f, kMuted);
        }
      },
      [&] {
        // On the last step a hint stands in for the button, so Forward cannot come back from
        // there.
        if (step + 1 < app::kWizardStepCount) {
          ButtonLook next;
          next.text_dark = ui_style::WHITE;
          next.filled = true;
          next.min_width = 120.0f;
          if (look_button("下一步 →", next)) click = NavClick::Forward;
        } else {
          label("核验无误后在上方点击「生成模拟方案」", 12.5f, kAccent);
        }
      });
  ext::end_frame();
  return click;
}

}  // namespace

void builder_v2(app::QorvTaxPlannerApp& app, float page_width) {
  (void)page_width;  // the page's column region already has this width
  v2_tab_row(app.wizard_step, step_labels());
  ext::space(14.0f);
  // A step other than 0, 1 or 2 lands on the review body.
  switch (app.wizard_step) {
    case 0: wizard_step_basic(app); break;
    case 1: wizard_step_tax(app); break;
    case 2: wizard_step_packages(app); break;
    default: wizard_step_review(app); break;
  }
  ext::space(16.0f);
  // The bar is drawn before the step moves, and by then the tab row and body are done too, so the
  // new step's body appears on the next frame.
  switch (navigation_bar(app.wizard_step)) {
    case NavClick::Back: app::wizard_step_back(app); break;
    case NavClick::Forward: app::wizard_step_forward(app); break;
    case NavClick::None: break;
  }
}

}  // namespace ui_v2
