// The pieces of the project builder shared by its step files: the four step
// bodies and their cards, the form widgets the toolkit offers without our
// layout regions (combo box, drag value, slider, a collapsing section) and
// the step-3 layout rule. Private to the wizard; UI thread, inside a frame.
//
// [SECTION] Step bodies and cards
// [SECTION] Texts and form widgets
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "main/shell/app_state.h"
#include "main/shell/wizard_actions.h"
#include "ui_style/imgui_ext.h"
#include "ui_style/widgets.h"

namespace ui_v2 {

using app::QorvTaxPlannerApp;

// [SECTION] Step bodies and cards

// Step 1: the contract card and the import card; one recalculation when the
// contract card changed something.
void wizard_step_basic(QorvTaxPlannerApp& app);
// The contract card's content; true when a field changed this frame.
bool wizard_basic_form(QorvTaxPlannerApp& app);
// The import card's content; never a change of its own.
void wizard_basic_import(QorvTaxPlannerApp& app);

// Step 2: qualifications and period cards, the gate's fall-back and one
// recalculation when either changed something.
void wizard_step_tax(QorvTaxPlannerApp& app);
bool wizard_tax_qualifications(QorvTaxPlannerApp& app);
bool wizard_tax_period_controls(QorvTaxPlannerApp& app);

// Step 3: the summary card, the list and the editor of the selected package.
void wizard_step_packages(QorvTaxPlannerApp& app);
void packages_master_list(QorvTaxPlannerApp& app);
bool packages_detail_editor(QorvTaxPlannerApp& app, app::RemoveRequest& removal);
// Two equal columns, each its label in the secondary colour above its
// control; each control drawn once.
void package_form_row(std::string_view left_label, const std::function<void()>& left, std::string_view right_label,
                      const std::function<void()>& right);
// The same with only the left column used.
void package_form_single_left(std::string_view left_label, const std::function<void()>& left);

// The list and editor cards of step 3: w = max(W − 6, 100); side by side
// from 840 with the list 0.36 w (300 to 520) and the editor 16 to its right.
// The choice is made at `chosen_at` when given (the width with the page's
// scroll bar's room taken), else at `available`.
struct PackageLayout {
  bool side_by_side = false;
  float list_width = 0.0f;
  float editor_offset = 0.0f;
  float editor_width = 0.0f;
};
PackageLayout package_layout(float available, std::optional<float> chosen_at = std::nullopt);

// Step 4: the structure and check cards and the generate button.
void wizard_step_review(QorvTaxPlannerApp& app);

// [SECTION] Texts and form widgets

// Wrapping notes and one-line labels of the shared widgets.
using ui_style::label;
using ui_style::note;
// The width of a grid's label column: at least 130, else the widest label
// at size 13.
float grid_label_width(std::initializer_list<std::string_view> labels);
// A two-column grid (kit grid) whose rows stand `row_gap` apart, 14 apart
// horizontally; rows are begun with v2_grid_row or the kit's optional editors.
void begin_form_grid(const char* id, float label_width, float row_gap);
void end_form_grid();

// A button with the bold label of `bold_size` (snapped as bold_text does),
// at least `min_width` × `height`. `fill` none: the design system's visuals.
struct ButtonLook {
  float bold_size = 13.0f;
  ui_style::Color text_dark = ui_style::TEXT_MAIN;
  bool filled = false;
  float min_width = 0.0f;  // < 0: the available width
  float height = 32.0f;
  float rounding = -1.0f;
};
bool look_button(std::string_view text, const ButtonLook& look);

// A combo box `width` wide (< 0: available) showing `preview`; `entries`
// draws its open list with combo_entry. Recorded as an input named `name`
// and a label of the closed box's text.
void combo(std::string_view id, std::string_view name, std::string_view preview, float width,
           const std::function<void()>& entries);
// One entry of an open combo list; true when chosen.
bool combo_entry(std::string_view text, bool selected);

// A drag value on a double, clamped to [lo, hi]; true when it changed.
// Recorded as an input named `name`; `width` < 0: available.
bool drag_value(std::string_view name, double& value, float speed, double lo, double hi, const char* format,
                float width, float height = 32.0f);
// A slider on a double over [lo, hi] with its value shown; true when moved.
bool slider_value(std::string_view name, double& value, double lo, double hi, float width);

// A collapsing section header, closed until opened; true while open.
bool collapsing(std::string_view text);

// One row with `left` laid out from the left edge and `right` from the right
// edge, `height` high.
void left_right_row(float height, const std::function<void()>& left, const std::function<void()>& right);

}  // namespace ui_v2
