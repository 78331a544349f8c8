// Step 3 of the project builder: the work packages against the contract,
// their list and the editor of the selected one. Every editor widget sits
// under the package's position, so an edit never continues into another
// package when the selection moves.
//
// [SECTION] Layout pieces
// [SECTION] Summary card
// [SECTION] List card
// [SECTION] Editor card
// [SECTION] Step body
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/wan.h"
#include "ui_style/text_layout.h"
#include "ui_style/text_roles.h"
#include "ui_style/widgets.h"
#include "ui_v2/kit.h"
#include "ui_v2/master_detail.h"
#include "ui_v2/wizard_parts.h"

namespace ui_v2 {

namespace ext = ui_style::ext;
namespace role = ui_style::role;
using ui_style::shade;

// [SECTION] Layout pieces

PackageLayout package_layout(float available, std::optional<float> chosen_at) {
  PackageLayout out;
  // With available = 1006, w is 1000: the list takes 360, the editor starts at 376 and is 624
  // wide, which together fill w exactly.
  const float w = std::max(available - 6.0f, 100.0f);
  // Only the choice uses chosen_at; the widths below still come from available. With available =
  // 850 and chosen_at = 840 the test sees 834 and stacks the cards, although 844 would have
  // passed. This keeps the choice from depending on whether the scroll bar takes room at the
  // moment.
  out.side_by_side = std::max(chosen_at.value_or(available) - 6.0f, 100.0f) >= kCardPairWidth;
  if (!out.side_by_side) {
    // Stacked cards take the full available width, without the 6 deducted and without the floor of
    // 100; the offset stays 0.
    out.list_width = out.editor_width = available;
    return out;
  }
  out.list_width = std::clamp(0.36f * w, 300.0f, 520.0f);
  out.editor_offset = out.list_width + 16.0f;
  // The floor matters when chosen_at is much wider than available: with w = 294 the list is
  // clamped up to 300, and 294 - 300 - 16 = -22 becomes 100.
  out.editor_width = std::max(w - out.list_width - 16.0f, 100.0f);
  return out;
}

namespace {

void labelled(std::string_view text, const std::function<void()>& control) {
  label(text, 13.0f, kSecondary);
  control();
}

// A section header with a button at the right end of its row; true when
// the button was clicked.
bool section_with_button(std::string_view title, std::optional<std::string_view> badge, std::string_view button,
                         const ext::ButtonStyle& style) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ext::available_width();
  bool clicked = false;
  float button_left = origin.x + width;
  // The button is laid out first, from the right edge, because its width is known only once it is
  // drawn; the title then gets what is left of the row.
  ext::begin_region(ext::Flow::RowRtl, width, 32.0f);
  clicked = ext::button(button, style);
  // GetItemRectMin describes the last submitted item, so it has to be read before anything else is
  // drawn.
  button_left = ImGui::GetItemRectMin().x;
  ext::end_region();
  ImGui::SetCursorScreenPos(origin);
  // With the row starting at 100, the button's left edge at 580 and a spacing of 8, the title gets
  // 472. The minimum of 1 keeps the width positive when the button fills the row.
  ext::begin_region(ext::Flow::Row, std::max(button_left - origin.x - ImGui::GetStyle().ItemSpacing.x, 1.0f), 32.0f);
  v2_section(title, badge);
  ext::end_region();
  ext::space(8.0f);
  return clicked;
}

}  // namespace

void package_form_row(std::string_view left_label, const std::function<void()>& left, std::string_view right_label,
                      const std::function<void()>& right) {
  const float width = ext::available_width();
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Rounding down keeps the columns on whole pixels and inside the row: a width of 601 with
  // spacing 8 gives 296 each, and the right column ends at 600.
  const float column = std::floor((width - spacing) * 0.5f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ext::begin_region(ext::Flow::Column, column);
  labelled(left_label, left);
  float bottom = ext::end_region().Max.y;
  // package_form_single_left passes nullptr here, and calling an empty std::function would throw.
  // The left column keeps its half width all the same.
  if (right) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + column + spacing, origin.y));
    ext::begin_region(ext::Flow::Column, column);
    labelled(right_label, right);
    bottom = std::max(bottom, ext::end_region().Max.y);
  }
  // The dummy claims the row at the height of the taller column. Without it the next row would
  // start below whichever column was drawn last and could overlap the other.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, bottom - origin.y));
}

void package_form_single_left(std::string_view left_label, const std::function<void()>& left) {
  package_form_row(left_label, left, {}, nullptr);
}

// [SECTION] Summary card

namespace {

// True when "＋ 新增专业工作包" was clicked.
bool packages_summary(const QorvTaxPlannerApp& app) {
  // The reconciliation is recomputed on each call from the current amounts, so no stored total can
  // go stale. The app is const here: a click is only returned, and wizard_step_packages adds the
  // package.
  const app::ReconciliationLine line =
      app::reconciliation_line(app::reconcile_packages(app.contract_amount_wan, app.sub_projects));
  bool add = false;
  begin_v2_card();
  add = section_with_button(app::package_summary_title(app.sub_projects.size()), std::nullopt, "＋ 新增专业工作包", {});
  ext::begin_region(ext::Flow::Wrap, 0.0f, 22.0f);
  ext::text(line.totals, shade(kSecondary), role::small);
  ui_style::badge(line.kind);
  ext::text(line.text, shade(kSecondary), role::small);
  ext::end_region();
  end_v2_card();
  return add;
}

}  // namespace

// [SECTION] List card

namespace {

// The row's title: one line cut with an ellipsis, the whole text as hover
// text. It has no click target of its own: the row's frame is the target.
void row_label(std::string_view text, ui_style::Color colour, bool selected) {
  // The font must be in place before the line height and the ellipsis are measured, since both use
  // the current font.
  ext::FontScope font(role::body);
  ext::note_text(text);
  const float width = std::max(ext::available_width(), 1.0f);
  const ImVec2 size(width, std::floor(ImGui::GetTextLineHeight() + 4.0f));
  const ImVec2 pos = ext::place(size);
  // The dummy is the item the tooltip attaches to; the text goes through the draw list, which
  // creates no item. Its offset of 2 centres the line in the 4 extra pixels of height.
  ImGui::Dummy(size);
  ext::tooltip_for_last_item(text);
  const std::string& shown = ext::cached_ellipsis(text, ImGui::GetFont(), ImGui::GetFontSize(), width);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x, pos.y + 2.0f),
                                      ext::to_u32(colour), shown.data(), shown.data() + shown.size());
  // The full text is recorded, not the shortened one on screen.
  ext::record(ext::WidgetKind::Selectable, text, pos, ImVec2(pos.x + size.x, pos.y + size.y), true, selected);
}

void package_row(QorvTaxPlannerApp& app, std::size_t position) {
  const app::SubProjectInput& p = app.sub_projects[position];
  const bool selected = position == app.selected_package_index;
  // A click anywhere in the frame selects; the hover fill covers the frame.
  const bool hovered = framed_row_hovered();
  const ui_style::Color fill = selected  ? ui_style::SELECTED_TAB
                               : hovered ? ui_style::HOVER_FILL
                                         : ui_style::INSET_FILL;
  ext::FrameStyle frame = ext::frame_style(shade(fill), shade(selected ? kAccent : kFrameStroke), 7.0f, 10.0f, 9.0f);
  frame.stroke_width = selected ? 1.0f : 0.6f;
  frame.content_width = -1.0f;
  const ui_style::Color heading = selected ? ui_style::WHITE : shade(kHeading);
  const ui_style::Color secondary = selected ? ui_style::WHITE : shade(kSecondary);
  ext::begin_frame(frame);
  row_label(app::package_row_title(position, p), heading, selected);
  ext::space(4.0f);
  float line_h;
  {
    // left_right_row needs its height before its two sides are drawn, so the line is measured here
    // in the font of the amount.
    ext::FontScope font(role::small_bold);
    line_h = ImGui::GetTextLineHeight();
  }
  left_right_row(
      line_h, [&] { ext::text(app::package_category_text(p.category), secondary, role::caption); },
      [&] { ext::text(ui_style::fmt_wan(p.total_amount_gross), heading, role::small_bold); });
  // The frame's extent is known only after end_frame, so the click is tested last, when p and
  // selected are no longer needed.
  if (framed_row_target(ext::end_frame())) app::select_work_package(app, position);
}

}  // namespace

void packages_master_list(QorvTaxPlannerApp& app) {
  v2_section("工作包选择", "点击切换配置");
  if (app.sub_projects.empty()) {
    note("当前还没有工作包，请使用右上方“新增专业工作包”创建。");
    return;
  }
  // The scroll area is as high as its rows were last frame, at most 480.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("package_rows_height");
  // The estimate serves until a height has been stored: 3 rows give 186, while 10 rows give 620
  // and are shown in 480 with scrolling.
  const float estimate = 62.0f * static_cast<float>(app.sub_projects.size());
  const float content = storage->GetFloat(key, estimate);
  const float width = ext::available_width();
  const ImVec2 pos = ext::place(ImVec2(width, std::min(content, 480.0f)));
  ImGui::SetCursorScreenPos(pos);
  // Scrolled out of sight the child skips its items: nothing is drawn and
  // nothing measured, or the list would come back squeezed to a strip.
  const bool visible = ImGui::BeginChild("package_rows", ImVec2(width, std::min(content, 480.0f)), false);
  std::optional<float> measured;
  // measured stays empty when the rows are skipped, which leaves the stored height alone. EndChild
  // below is still required, whatever BeginChild returned.
  if (visible && !ImGui::GetCurrentWindow()->SkipItems) {
    ext::begin_region(ext::Flow::Column, ImGui::GetContentRegionAvail().x);
    for (std::size_t i = 0; i < app.sub_projects.size(); ++i) {
      if (i > 0) ext::space(6.0f);
      ImGui::PushID(static_cast<int>(i));
      package_row(app, i);
      ImGui::PopID();
    }
    measured = ext::end_region().GetHeight();
  }
  ImGui::EndChild();
  // The full height is compared and stored, not the one capped at 480. If 186 was assumed and 174
  // measured, 174 is stored and a new layout requested; the next pass finds no difference. The
  // half-pixel tolerance stops rounding from requesting layouts without end.
  if (measured && std::fabs(*measured - content) > 0.5f) {
    storage->SetFloat(key, *measured);
    ext::request_relayout();
  }
}

// [SECTION] Editor card

bool packages_detail_editor(QorvTaxPlannerApp& app, app::RemoveRequest& removal) {
  const std::size_t position = app.selected_package_index;
  // This covers the empty list as well, where position 0 is not below size 0, and it must precede
  // the indexing.
  if (position >= app.sub_projects.size()) {
    v2_section("工作包详情", "尚未选择");
    note("请从左侧列表选择一个工作包，或点击右上角新增工作包。");
    return false;
  }
  app::SubProjectInput& p = app.sub_projects[position];
  bool changed = false;
  ImGui::PushID(static_cast<int>(position));
  ext::ButtonStyle remove_style;
  remove_style.text = shade(ui_style::ERROR);
  if (section_with_button(app::package_editor_title(position), app::package_category_text(p.category), "移除此工作包",
                          remove_style)) {
    // The removal is only noted. Erasing here would invalidate p, which the widgets below still
    // read and write.
    removal = app::RemoveRequest{true, position};
  }
  package_form_row(
      "工作包名称", [&] { changed |= ext::input_text("工作包名称", p.name); }, "业务类别",
      [&] {
        combo("v2_sub_cat_cb_" + std::to_string(position), "业务类别", app::package_category_text(p.category), -1.0f,
              [&] {
                for (app::SubProjectCategory category : app::kCategoryListOrder) {
                  ImGui::PushID(static_cast<int>(category));
                  if (combo_entry(app::package_category_text(category), p.category == category)) {
                    p.category = category;
                    changed = true;
                  }
                  ImGui::PopID();
                }
              });
      });
  package_form_row(
      "子项含税金额 (万元)",
      [&] {
        // The package stores yuan while the field edits wan: 1,500,000 is shown as 150.00. The
        // amount is written back only on a change, so merely showing it does not pass the stored
        // value through the conversion.
        double wan = common::yuan_to_wan(p.total_amount_gross);
        if (drag_value("子项含税金额 (万元)", wan, 25.0f, 0.0, 1000000.0, "%.2f 万元", -1.0f)) {
          app::set_package_amount_wan(p, wan);
          changed = true;
        }
      },
      "系统内承接比例", [&] { changed |= slider_value("系统内承接比例", p.internal_ratio, 0.0, 1.0, -1.0f); });
  package_form_single_left("单家法人承接上限", [&] {
    // The lower bound is 0.1 rather than 0, so this slider cannot set a share that leaves a single
    // entity nothing.
    changed |= slider_value("单家法人承接上限", p.max_single_entity_share, 0.1, 1.0, -1.0f);
  });
  ext::space(8.0f);
  // Material packages keep their stored flag without showing it.
  if (p.category != app::SubProjectCategory::Material) {
    changed |= ext::checkbox("采用一般计税高抵扣模式（专票9%/13%，需核查资质）", p.prefer_high_deduction_mode);
  }
  ext::space(6.0f);
  if (collapsing("指定候选承接法人（默认留空由运筹引擎全局优化）")) {
    // While the section is closed the candidates are not computed. The list follows p.category as
    // it stands now, including a category picked further up in this frame.
    for (std::size_t i : app::package_candidates(app.entities, p.category)) {
      const app::InternalEntity& e = app.entities[i];
      const auto& codes = p.preferred_entity_codes;
      // ticked is a copy derived from the stored codes; set_preferred_entity carries the click
      // back into the package.
      bool ticked = std::find(codes.begin(), codes.end(), e.code) != codes.end();
      ImGui::PushID(static_cast<int>(i));
      if (ext::checkbox(app::candidate_option_text(e), ticked)) {
        app::set_preferred_entity(p, e.code, ticked);
        changed = true;
      }
      ImGui::PopID();
    }
  }
  ImGui::PopID();
  return changed;
}

// [SECTION] Step body

void wizard_step_packages(QorvTaxPlannerApp& app) {
  // Adding before the layout lets the list and the editor work on the extended package list in
  // this same frame.
  if (packages_summary(app)) app::add_work_package(app);
  ext::space(12.0f);
  const float available = ext::available_width();
  const PackageLayout layout = package_layout(available, ext::layout_width());
  app::RemoveRequest removal;
  bool changed = false;
  // The list is drawn before the editor in both layouts, so the editor reads the selected index
  // after the list has handled its clicks.
  const CardBody list = [&] { packages_master_list(app); };
  const CardBody editor = [&] { changed = packages_detail_editor(app, removal); };
  if (layout.side_by_side) {
    // Both cards stretch to the taller one (on the next frame).
    const ImGuiID key = height_sync_key(ImGui::GetID(""), "v2_wizard_packages_height", available);
    // h0 is the minimum height for both cards in this frame. If they return 300 and 520, the
    // larger value, 520, is handed to update_height_sync for the next one.
    const float h0 = read_height_sync(key);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ext::begin_region(ext::Flow::Column, layout.list_width);
    const float c_list = v2_card_at_least(list, h0);
    float bottom = ext::end_region().Max.y;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + layout.editor_offset, origin.y));
    ext::begin_region(ext::Flow::Column, layout.editor_width);
    const float c_editor = v2_card_at_least(editor, h0);
    bottom = std::max(bottom, ext::end_region().Max.y);
    ImGui::SetCursorScreenPos(origin);
    // Spans both cards down to the lower bottom edge, so that what follows starts beneath the
    // pair.
    ImGui::Dummy(ImVec2(layout.editor_offset + layout.editor_width, bottom - origin.y));
    update_height_sync(key, h0, std::max(c_list, c_editor));
  } else {
    // Stacked cards have no neighbour to match, so the minimum is 0 and no height is synchronised.
    v2_card_at_least(list, 0.0f);
    ext::space(kStackGap);
    v2_card_at_least(editor, 0.0f);
  }
  // Runs after both cards, when no reference into app.sub_projects is held any more, so a
  // requested removal can change the list.
  app::finish_package_step(app, removal, changed);
}

}  // namespace ui_v2
