// [SECTION] Pieces
// [SECTION] Package switcher and card
// [SECTION] Allocation table
// [SECTION] The view
#include "main/views/allocation_matrix.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/shell/plan_figures.h"
#include "main/shell/plan_view_actions.h"
#include "main/views/plan_page.h"
#include "ui_style/text_roles.h"
#include "ui_style/wide_table.h"
#include "ui_style/widgets.h"

namespace views {

namespace {

using app::NewProjectPlanResponse;
using planner::EntityAllocationItem;
using planner::SubProjectPlanSummary;
using ui_style::Color;
using ui_style::shade;
using ui_style::StatusKind;
namespace ext = ui_style::ext;
namespace fig = app::figures;
using ext::Family;
namespace role = ui_style::role;

// [SECTION] Pieces

using ui_style::bold;

// The width the next item of a row gets.
float rest_of_row() { return std::max(ext::available_width(), 1.0f); }

// A bold label cut to `width`.
void bold_cut(std::string_view text, Color colour, float size, float width) {
  // The cut uses the text, colour and size that bold_text returns, not the arguments, so the label
  // is measured in the form in which it is drawn.
  const ui_style::BoldText label = ui_style::bold_text(text, colour, size);
  ext::text_ellipsis(label.text, label.colour, Family::Bold, label.size, width);
}

// The class accent of a package (shaded).
Color package_accent(const SubProjectPlanSummary& s) {
  // The mask keeps the index within 0 to 3 whatever number the category holds: 2 stays 2, while 5
  // would wrap to 1 and pick another class's colour instead of reading past the fourth entry.
  return shade(ui_style::ROLE_COLOURS[static_cast<std::size_t>(s.category) & 3u]);
}

// `c` at opacity `f`: every channel scaled, as a straight colour.
Color at_opacity(Color c, float f) { return ext::straight(ui_style::scale_channels(c, f)); }

// Works on its own copy of the four specs and replaces only the accents; labels and values pass
// through untouched.
std::array<ui_style::KpiSpec, 4> shaded(std::array<ui_style::KpiSpec, 4> specs) {
  for (ui_style::KpiSpec& s : specs) s.accent = shade(s.accent);
  return specs;
}

void separator_line() {
  const float w = std::max(ext::available_width(), 1.0f);
  // The position is taken before the Dummy, because the Dummy moves the layout cursor on. Drawing
  // into the draw list reserves no room by itself, so the Dummy is what keeps the next item off
  // the line.
  const ImVec2 pos = ext::place(ImVec2(w, 1.0f));
  ImGui::Dummy(ImVec2(w, 1.0f));
  ImGui::GetWindowDrawList()->AddLine(pos, ImVec2(pos.x + w, pos.y), ext::to_u32(shade(ui_style::FRAME_STROKE)));
}

// [SECTION] Package switcher and card

void package_switcher(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  // The wrapping region lets the buttons continue on a further row when the packages do not fit
  // into one.
  ext::begin_region(ext::Flow::Wrap, 0.0f, 32.0f);
  bold("切换工作包：", shade(ui_style::TEXT_SECONDARY), 13.5f);
  const float pad = ImGui::GetStyle().FramePadding.x;
  for (std::size_t k = 0; k < plan.sub_project_summaries.size(); ++k) {
    const SubProjectPlanSummary& s = plan.sub_project_summaries[k];
    // When the selected index lies past the last package, no button is marked as current.
    const bool current = k == app.selected_package_index;
    const std::string label = fig::package_button_label(k, s);
    ext::ButtonStyle style;
    style.family = Family::Bold;
    style.size = ui_style::snap_bold_size(13.0f);
    {
      // CalcTextSize measures in the font in force, so the button's own family and size are set
      // for the measurement. The added 1 before the floor keeps a fraction from being cut off:
      // with a padding of 8, a text 120.4 wide gives floor(137.4) = 137, enough for the 136.4
      // needed. A text 90 wide gives 107 and is raised to the minimum of 125.
      ext::FontScope font(style.family, style.size);
      style.width = std::max(std::floor(ImGui::CalcTextSize(label.c_str()).x + pad * 2.0f + 1.0f), 125.0f);
    }
    style.height = 32.0f;
    style.rounding = 7.0f;
    style.stroke = shade(ui_style::FRAME_STROKE);
    style.stroke_width = 1.0f;
    style.selected = current;
    if (current) {
      style.fill = at_opacity(package_accent(s), 0.85f);
      // Same fill as at rest, so hovering over the current package does not suggest a further
      // choice.
      style.hover_fill = style.fill;
      style.text = ui_style::WHITE;
    } else {
      style.fill = shade(ui_style::INSET_FILL);
      style.hover_fill = shade(ui_style::HOVER_FILL);
      style.text = shade(ui_style::TEXT_MAIN);
    }
    // The position scopes the identifier, so buttons stay distinct even if two labels were equal.
    ImGui::PushID(static_cast<int>(k));
    // The button's colours were settled before its click is known, so it takes the selected look
    // on the next frame, while the card below already follows the new choice.
    if (ext::button(label, style)) app::select_package(app, k);
    ImGui::PopID();
  }
  ext::end_region();
}

void package_card(const SubProjectPlanSummary& s) {
  const Color accent = package_accent(s);
  ext::FrameStyle frame = ext::frame_style(shade(ui_style::INSET_FILL), at_opacity(accent, 0.5f), 8.0f, 13.0f, 11.0f);
  frame.content_width = -1.0f;
  ext::begin_frame(frame);
  const fig::PackageCardText text = fig::package_card_text(s);
  // Chosen as the two-part row chooses, by the width that holds whether or
  // not the page needs its scroll bar.
  const bool side_by_side = ext::layout_width() >= ui_style::kRowSideBySideWidth;
  // The title is cut to its part of the row rather than wrapped, so it keeps to one line however
  // long the package name is.
  ui_style::row_left_right([&] { bold_cut(text.title, accent, 15.0f, std::max(ext::available_width(), 1.0f)); },
                           [&] {
                             // Beside the title the summary stays on one line; stacked below it,
                             // the summary may wrap. The choice is made outside the lambda because
                             // the width inside belongs to the row's part, not to the whole card.
                             if (side_by_side) {
                               ext::text(text.summary, shade(ui_style::TEXT_MAIN), role::detail);
                             } else {
                               ext::text_wrapped(text.summary, shade(ui_style::TEXT_MAIN), role::detail);
                             }
                           });
  ext::end_frame();
}

// [SECTION] Allocation table

const std::vector<ui_style::TableColumn>& allocation_columns() {
  // Built on the first call and shared by later frames. The nine fractions add up to 0.86, so at a
  // table width of 1050 they take 903 and leave 147 for the last column, above its minimum of 100.
  static const std::vector<ui_style::TableColumn> columns = {
      {"承接系统内法人", 0.19f, 130.0f},  {"往来角色", 0.08f, 65.0f},   {"拆分含税额", 0.10f, 80.0f},
      {"内部权重", 0.07f, 58.0f},         {"税率", 0.06f, 50.0f},       {"销项(进项)", 0.09f, 75.0f},
      {"消化留抵", 0.09f, 75.0f},         {"净缴增值税", 0.09f, 75.0f}, {"分配后余量", 0.09f, 75.0f},
      {"匹配分与合规要点", 0.0f, 100.0f},
  };
  return columns;
}

// Fills exactly ten cells in the order of allocation_columns; a column added, removed or moved
// there needs the same change here, or the values end up under the wrong titles.
void allocation_row(const EntityAllocationItem& item, Color accent) {
  const fig::AllocationCells cells = fig::allocation_cells(item);
  ui_style::wide_table_cell([&] {
    bold(item.entity_code, accent, 13.0f);
    bold_cut(item.entity_name, shade(ui_style::TEXT_MAIN), 13.0f, rest_of_row());
  });
  ui_style::wide_table_cell([&] {
    ext::text_ellipsis(item.restructure_role, shade(cells.role_colour), role::detail,
                       std::max(ext::available_width(), 1.0f));
  });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, item.allocated_gross); });
  ui_style::wide_table_cell([&] { bold(cells.share, shade(ui_style::ACCENT), 13.0f); });
  ui_style::wide_table_cell([&] { bold(cells.rate, shade(ui_style::SUCCESS), 13.0f); });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, item.vat_amount); });
  ui_style::wide_table_cell([&] {
    // Without a carryover to show the cell gets a dash, but it is still emitted, so the net VAT
    // and the cells after it keep their columns.
    if (cells.carryover_shown) {
      ui_style::money_right(StatusKind::Simulated, item.utilized_credit_carryover);
    } else {
      ext::text("—", shade(ui_style::TEXT_MUTED), role::body);
    }
  });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Simulated, item.net_vat_payable); });
  ui_style::wide_table_cell([&] { ui_style::money_right(StatusKind::Info, item.capacity_after); });
  ui_style::wide_table_cell([&] {
    bold(cells.score, shade(ui_style::SUCCESS), 13.0f);
    ext::text_ellipsis(item.rationale, shade(ui_style::TEXT_MUTED), role::small, rest_of_row());
  });
}

void allocation_table(const SubProjectPlanSummary& s, std::size_t position, float w) {
  const Color accent = package_accent(s);
  // Under the position too: two packages with one identifier keep two tables.
  ImGui::PushID(static_cast<int>(position));
  // Held in a local because the call below receives only a pointer into it.
  const std::string id = fig::allocation_table_id(s);
  ui_style::wide_table_view("allocation_detail", id.c_str(), allocation_columns(), w, 1050.0f, 36.0f,
                            s.allocations.size(), [&](std::size_t k) { allocation_row(s.allocations[k], accent); });
  ImGui::PopID();
}

}  // namespace

// [SECTION] The view

void draw_allocation_matrix(app::QorvTaxPlannerApp& app, const NewProjectPlanResponse& plan) {
  // Scopes all identifiers of the view, so it can be drawn within another page without clashing
  // with equal labels there. The matching PopID is the last statement, so an early return in
  // between would leave the stack unbalanced.
  ImGui::PushID("allocation_matrix");
  // An infeasible plan is still drawn in full; the banner only precedes its figures.
  if (!plan.is_feasible) ui_style::banner(StatusKind::ToCheck, fig::infeasible_text(plan));
  // Does not end the view either: the headline figures and the card frame follow, the switcher
  // shows just its caption, and the index check below leaves out the package card and the table.
  if (plan.sub_project_summaries.empty()) ui_style::empty_state("尚无子项目", "请到立项页添加业务工作包。");
  ui_style::draw_kpi_grid(shaded(fig::matrix_kpis(plan)));
  ext::space(16.0f);
  ui_style::begin_analysis_card();
  ui_style::draw_section_title("各专业子项目工作包拆分明细表", shade(ui_style::ACCENT));
  ui_style::banner(
      StatusKind::Simulated,
      "下表为拟议分配明细；合同、发票、进项、留抵和净缴税额属于模拟规划口径，不代表已实际签约或审定税额。");
  ext::space(8.0f);
  package_switcher(app, plan);
  ext::space(8.0f);
  separator_line();
  ext::space(8.0f);
  // Read after the switcher: a click in this frame already counts.
  const std::size_t i = app.selected_package_index;
  // The selection is kept in the app, not in the plan, so it may not fit this plan: index 4 with
  // three packages draws neither card nor table until a button is clicked.
  if (i < plan.sub_project_summaries.size()) {
    const SubProjectPlanSummary& s = plan.sub_project_summaries[i];
    package_card(s);
    ext::space(16.0f);
    allocation_table(s, i, ui_style::table_width(ext::available_width(), 80.0f));
  }
  ui_style::end_analysis_card();
  ImGui::PopID();
}

void render_page_allocation_matrix(app::QorvTaxPlannerApp& app, float) {
  // The two texts serve the case without a plan; otherwise plan_page calls the view with the plan.
  // The references the view takes into the summaries rely on that plan staying unchanged until the
  // view returns.
  plan_page(app, "暂无拆分执行表", "请先在「新项目立项」填写合同与工作包，并通过容量/资格校验。",
            draw_allocation_matrix);
}

}  // namespace views
