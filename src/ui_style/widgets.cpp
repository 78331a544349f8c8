// [SECTION] Labels
// [SECTION] Status badge and banner
// [SECTION] Empty state and money
// [SECTION] KPI grid
// [SECTION] Titles, progress bar, two-part row
#include "ui_style/widgets.h"

#include <algorithm>
#include <cmath>

namespace ui_style {

using ext::Family;

// [SECTION] Labels

BoldText bold_text(std::string_view text, Color colour, float size) {
  // Copies the text, so the label does not depend on the view it was made from. A size that is
  // already one of the snapped ones comes back unchanged, while 14 becomes 13.5 and 14.5 becomes
  // 15.
  return BoldText{std::string(text), colour, snap_bold_size(size)};
}

// Takes colour and size as the label holds them; the snapping was done in bold_text(), so a
// BoldText filled in by hand is drawn at its raw size.
void draw(const BoldText& label, bool wrap) {
  if (wrap) {
    ext::text_wrapped(label.text, label.colour, Family::Bold, label.size);
  } else {
    ext::text(label.text, label.colour, Family::Bold, label.size);
  }
}

void bold(std::string_view text, Color colour, float size) { draw(bold_text(text, colour, size)); }

void bold_wrapped(std::string_view text, Color colour, float size) { draw(bold_text(text, colour, size), true); }

// Shades `dark` itself, whereas bold() and bold_wrapped() draw the colour they are handed. A
// colour that has already been through shade() would be shaded twice here.
void label(std::string_view text, float size, Color dark) { ext::text(text, shade(dark), Family::Proportional, size); }

void note(std::string_view text, float size) {
  ext::text_wrapped(text, shade(TEXT_SECONDARY), Family::Proportional, size);
}

void small_text(std::string_view text) { ext::text_wrapped(text, shade(TEXT_MUTED), role::small); }

// [SECTION] Status badge and banner

namespace {

constexpr float kBadgeTextSize = 12.0f;

// Measures with the font the badge is drawn in, and the scope restores the previous font on
// return. The 12 and 6 added are twice the text inset of 6 and 3 in badge(), so these numbers must
// change together. The banners call this too, to reserve the same box.
ImVec2 badge_size(StatusKind kind) {
  ext::FontScope font(Family::Bold, kBadgeTextSize);
  const ImVec2 t = ImGui::CalcTextSize(status_badge_text(kind));
  return ImVec2(std::floor(t.x + 12.0f), std::floor(t.y + 6.0f));
}

}  // namespace

void badge(StatusKind kind) { badge(kind, {kind}); }

// Only the width follows `sized_for`; the height stays that of the badge's own text, and `own` is
// kept to centre that text. A list without `kind` still works, because the width starts from
// `own`.
void badge(StatusKind kind, std::initializer_list<StatusKind> sized_for) {
  const Color c = shade(status_colour(kind));
  const char* label = status_badge_text(kind);
  const ImVec2 own = badge_size(kind);
  ImVec2 size = own;
  for (StatusKind other : sized_for) size.x = std::max(size.x, badge_size(other).x);
  const ImVec2 pos = ext::place(size);
  ImGui::Dummy(size);
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  ext::record(ext::WidgetKind::Badge, label, pos, max);
  // Only the painting is skipped out of sight. The Dummy and the record come first, so a badge
  // scrolled away still takes its room in the layout and is still recorded.
  if (!ext::in_sight(pos, max)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, max, ext::premultiplied_to_u32(scale_channels(c, 0.13f)), 5.0f);
  dl->AddRect(pos, max, ext::premultiplied_to_u32(scale_channels(c, 0.70f)), 5.0f, 0, 1.0f);
  {
    ext::FontScope font(Family::Bold, kBadgeTextSize);
    // Half of the surplus width goes to the left of the text: an own width of 60 in a pill of 90
    // gives 15, and with the inset of 6 the text starts at 21. Without a wider kind the surplus is
    // 0.
    const float left = std::floor((size.x - own.x) * 0.5f);
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x + left + 6.0f, pos.y + 3.0f), ext::to_u32(c),
                label);
  }
}

void banner(StatusKind kind, std::string_view message) {
  ext::FrameStyle style = ext::frame_style(shade(INSET_FILL), shade(status_colour(kind)), 7.0f, 16.0f, 8.0f);
  style.content_width = -1.0f;
  ext::begin_frame(style);
  const float width = ext::available_width();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Side by side, the message wraps in a column of its own: at width 500 with a badge 60 wide the
  // indent is 68 and the message gets 432. Below the breakpoint it goes under the badge instead
  // and has the full width.
  if (width >= kBannerRowWidth) {
    badge(kind);
    // GetItemRectMax() answers for the last item, so the badge's bottom has to be read before the
    // message is drawn.
    const float badge_bottom = ImGui::GetItemRectMax().y;
    const float indent = badge_size(kind).x + 8.0f;
    ImGui::SetCursorScreenPos(ImVec2(start.x + indent, start.y + 2.0f));
    ext::text_wrapped(message, shade(TEXT_MAIN), role::body, std::max(width - indent, 20.0f));
    const float text_bottom = ImGui::GetItemRectMax().y;
    // The message was positioned by hand, so the cursor is moved back to the left edge and below
    // whichever part reaches lower.
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(badge_bottom, text_bottom)));
  } else {
    badge(kind);
    ext::space(4.0f);
    ext::text_wrapped(message, shade(TEXT_MAIN), role::body, width);
  }
  const ext::Rect rect = ext::end_frame();
  ext::record(ext::WidgetKind::Banner, message, rect.Min, rect.Max);
}

void banner_line(StatusKind kind, std::string_view message, float height) {
  const ImVec2 badge_box = badge_size(kind);
  // Splits what the badge leaves of `height` into equal margins, less one point each for the
  // frame's outline: height 34 with a badge of 20 gives 7 − 1 = 6. A height smaller than the badge
  // gives 0, so the frame then grows past `height`.
  const float margin_y = std::max(std::floor((height - badge_box.y) * 0.5f) - 1.0f, 0.0f);
  ext::FrameStyle style = ext::frame_style(shade(INSET_FILL), shade(status_colour(kind)), 7.0f, 16.0f, margin_y);
  style.content_width = -1.0f;
  ext::begin_frame(style);
  ext::begin_region(ext::Flow::Row, 0.0f, badge_box.y);
  badge(kind);
  ext::space(8.0f);
  ext::text_ellipsis(message, shade(TEXT_MAIN), role::body, std::max(ext::available_width(), 20.0f));
  ext::end_region();
  const ext::Rect rect = ext::end_frame();
  ext::record(ext::WidgetKind::Banner, message, rect.Min, rect.Max);
}

// [SECTION] Empty state and money

void empty_state(std::string_view title, std::string_view explanation) {
  ext::FrameStyle style = ext::frame_style(shade(CARD_FILL), shade(FRAME_STROKE), 8.0f, 16.0f, 16.0f);
  style.content_width = -1.0f;
  ext::begin_frame(style);
  const float width = ext::available_width();
  ext::text_wrapped(title, shade(TEXT_MAIN), role::empty_title, width, true);
  ext::space(4.0f);
  ext::text_wrapped(explanation, shade(TEXT_SECONDARY), role::body, width, true);
  const ext::Rect rect = ext::end_frame();
  ext::record(ext::WidgetKind::EmptyState, title, rect.Min, rect.Max);
}

void money_right(StatusKind kind, double yuan) { money_right(kind, fmt_wan(yuan)); }

void money_right(StatusKind kind, std::string_view text) {
  // The region needs its height before the text is laid out, so the line height is measured first,
  // in the same mono font the amount is drawn with.
  float height;
  {
    ext::FontScope font(role::mono);
    height = ImGui::GetTextLineHeight();
  }
  ext::begin_region(ext::Flow::RowRtl, 0.0f, height);
  ext::text(text, shade(money_colour(kind)), role::mono);
  // Belongs to the last item, so it must directly follow the amount.
  ext::tooltip_for_last_item(money_hover_text(kind));
  ext::end_region();
}

// [SECTION] KPI grid

std::array<ext::Rect, 4> draw_kpi_grid(std::array<KpiSpec, 4> specs) {
  const float width = ext::available_width();
  // The count by the width that holds whether or not the page needs its
  // scroll bar; the cards share the width there is.
  const int columns = kpi_columns(ext::layout_width());
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const bool simulated = kpi_grid_simulated(specs);
  const float content = kpi_content_width(width, spacing, columns);
  // The size is chosen once for all four cards, so the longest value sets it and the figures
  // match. The measuring scope uses the bold family, as the card does when it draws the value.
  const float value_size = fit_kpi_value_size(specs, content, [](std::string_view text, float size) {
    ext::FontScope font(Family::Bold, size);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  });
  // The gaps are taken off before dividing: width 1000, spacing 8 and 4 columns give (1000 − 24) /
  // 4 = 244, and a content width of 214.
  const float column_width = (width - spacing * static_cast<float>(columns - 1)) / static_cast<float>(columns);
  std::array<ext::Rect, 4> rects{};
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float y = origin.y;
  // One pass per row: with 2 columns `first` is 0 then 2, with 4 only 0. The next row starts 4
  // points below the lowest card of this one.
  for (int first = 0; first < 4; first += columns) {
    float bottom = y;
    for (int i = first; i < std::min(first + columns, 4); ++i) {
      const float x = origin.x + static_cast<float>(i - first) * (column_width + spacing);
      ImGui::SetCursorScreenPos(ImVec2(std::floor(x), y));
      ImGui::PushID(i);
      rects[static_cast<std::size_t>(i)] =
          draw_kpi_card_sized(specs[static_cast<std::size_t>(i)], column_width, value_size, simulated);
      ImGui::PopID();
      bottom = std::max(bottom, rects[static_cast<std::size_t>(i)].Max.y);
    }
    y = bottom + 4.0f;
  }
  // The cards were placed by absolute positions, so the whole grid is claimed again as one item
  // from its origin. The 4 points added after the last row are taken off: two rows of 120 end at y
  // = 248, and the Dummy is 244 high.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width, std::max(y - 4.0f - origin.y, 0.0f)));
  return rects;
}

// The group, column region and frame are nested and must be closed in the reverse order.
// `shared_simulated` is the answer for the whole grid; a card shows the badge only if its own
// caption is simulated as well.
ext::Rect draw_kpi_card_sized(const KpiSpec& spec, float column_width, float value_size, bool shared_simulated) {
  // Must agree with kpi_content_width(), which takes off the same 30 and has the same floor of 80.
  // Otherwise the value size would be fitted to a width the card does not have.
  const float w = std::max(column_width - 30.0f, 80.0f);
  ext::FrameStyle style;
  style.fill = shade(CARD_FILL);
  style.stroke = shade(FRAME_STROKE);
  style.rounding = 10.0f;
  style.margin_left = style.margin_right = 14.0f;
  style.margin_top = style.margin_bottom = 13.0f;
  style.content_width = w;
  ImGui::BeginGroup();
  ext::begin_region(ext::Flow::Column, column_width);
  ext::begin_frame(style);

  // Caption row with the accent bar.
  ext::begin_region(ext::Flow::Row, w, 20.0f);
  {
    const ImVec2 bar = ext::place(ImVec2(4.0f, 14.0f));
    ImGui::Dummy(ImVec2(4.0f, 14.0f));
    if (ext::in_sight(bar, ImVec2(bar.x + 4.0f, bar.y + 14.0f))) {
      ImGui::GetWindowDrawList()->AddRectFilled(bar, ImVec2(bar.x + 4.0f, bar.y + 14.0f), ext::to_u32(spec.accent),
                                                2.0f);
    }
    ext::space(9.0f);
    const BoldText caption = bold_text(spec.caption, shade(TEXT_SECONDARY), 13.5f);
    // The bar takes 4 and the gap 9, so the 22 taken off leave 9 points spare at the right edge: a
    // content width of 214 gives the caption 192.
    ext::text_ellipsis(caption.text, caption.colour, Family::Bold, caption.size, std::max(w - 4.0f - 18.0f, 10.0f));
  }
  ext::end_region();

  ext::begin_region(ext::Flow::Row, w, 30.0f);
  ext::text_ellipsis(spec.value, shade(TEXT_MAIN), Family::Bold, value_size, w);
  ext::end_region();

  // This row keeps its 22 points even when no badge is drawn, so cards with and without one stay
  // equally high and their hints line up.
  ext::begin_region(ext::Flow::Row, w, 22.0f);
  if (shared_simulated && is_kpi_simulated(spec.caption)) badge(StatusKind::Simulated);
  ext::end_region();

  ext::begin_region(ext::Flow::Row, w, 16.0f);
  ext::text_ellipsis(spec.hint, ext::straight(scale_channels(spec.accent, 0.95f)), role::small, w);
  ext::end_region();

  const ext::Rect rect = ext::end_frame();
  ext::end_region();
  ImGui::EndGroup();
  ext::record(ext::WidgetKind::Card, spec.caption, rect.Min, rect.Max);
  return rect;
}

// [SECTION] Titles, progress bar, two-part row

void draw_section_title(std::string_view title, Color colour) {
  ext::begin_region(ext::Flow::Row, 0.0f, 32.0f);
  const ImVec2 bar = ext::place(ImVec2(4.0f, 18.0f));
  // Reserves the bar's place even out of sight, so the title's position does not depend on
  // scrolling.
  ImGui::Dummy(ImVec2(4.0f, 18.0f));
  if (ext::in_sight(bar, ImVec2(bar.x + 4.0f, bar.y + 18.0f))) {
    ImGui::GetWindowDrawList()->AddRectFilled(bar, ImVec2(bar.x + 4.0f, bar.y + 18.0f), ext::to_u32(colour), 2.0f);
  }
  const BoldText label = bold_text(title, shade(TEXT_MAIN), 17.0f);
  ext::text_wrapped(label.text, label.colour, Family::Bold, label.size, ext::available_width() - 8.0f);
  ext::end_region();
}

void draw_progress_bar(Color colour, double fraction, float height) {
  const float width = std::max(ext::available_width(), 40.0f);
  const ImVec2 pos = ext::place(ImVec2(width, height));
  ImGui::Dummy(ImVec2(width, height));
  if (!ext::in_sight(pos, ImVec2(pos.x + width, pos.y + height))) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float radius = height * 0.5f;
  dl->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + height), ext::to_u32(shade(PROGRESS_TRACK)), radius);
  // The fill is painted over the full track from the same left edge: width 200 at fraction 0.25
  // gives 50. The width was raised to at least 40 above, so the minimum fill of 2 stays inside the
  // track.
  const float fill = progress_fill_width(width, fraction);
  dl->AddRectFilled(pos, ImVec2(pos.x + fill, pos.y + height), ext::to_u32(colour), radius);
}

// Each callback runs once per call, but the order differs: right before left when side by side,
// left before right when stacked. Neither may rely on what the other did in the same frame.
void row_left_right(const std::function<void()>& left, const std::function<void()>& right) {
  const float width = ext::available_width();
  // Chosen by the width that holds whether or not the page needs its scroll
  // bar, so the choice does not bring the bar that undoes it.
  if (ext::layout_width() >= kRowSideBySideWidth) {
    ext::begin_region(ext::Flow::RowRtl, width, 32.0f);
    right();
    // Read after right() has drawn, so the left part gets only what is left over, and at least 40
    // points.
    const float rest = std::max(ext::available_width(), 40.0f);
    ext::begin_region(ext::Flow::Row, rest, 32.0f);
    left();
    ext::end_region();
    ext::end_region();
    return;
  }
  ext::begin_region(ext::Flow::Column, width);
  ext::begin_region(ext::Flow::Wrap, width, 32.0f);
  left();
  ext::end_region();
  ext::space(4.0f);
  ext::begin_region(ext::Flow::Wrap, width, 32.0f);
  right();
  ext::end_region();
  ext::end_region();
}

}  // namespace ui_style
