// Small extensions of the GUI toolkit that its version 1.86 lacks, used by
// every widget and page: colour conversion at the toolkit boundary, font
// roles, layout regions (rows left to right and right to left, wrapping rows,
// fixed-width columns), text that wraps at any CJK character, one-line text
// with an ellipsis and tooltip, framed cards drawn behind their content,
// buttons and text fields of the minimum interact size, a spinner, and a
// recorder that tests read to see what was drawn and where.
//
// Everything here runs on the UI thread inside a frame, never on job threads.
//
// [SECTION] Colours
// [SECTION] Recorder
// [SECTION] Fonts
// [SECTION] Layout regions
// [SECTION] Text
// [SECTION] Interactive widgets
// [SECTION] Frames
#pragma once

#include <imgui.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_style/palette.h"

// The toolkit's internal rectangle, for code that includes <imgui_internal.h>
// itself; this header names it only to convert to it.
struct ImRect;

namespace ui_style::ext {

// A rectangle in screen coordinates: what a region or a frame covered.
struct Rect {
  ImVec2 Min;
  ImVec2 Max;

  float GetWidth() const { return Max.x - Min.x; }
  float GetHeight() const { return Max.y - Min.y; }
  // The same rectangle for the toolkit's internal calls (where that header is included).
  operator ImRect() const;
};

// [SECTION] Colours

// A straight (unmultiplied) colour as the toolkit packs it.
ImU32 to_u32(Color c);
ImVec4 to_vec4(Color c);
// A premultiplied colour (the scaled tints of badges, the selection and the
// KPI hint) as the straight colour the toolkit blends: rgb / alpha.
ImU32 premultiplied_to_u32(Color premultiplied);
Color straight(Color premultiplied);
ImVec4 premultiplied_to_vec4(Color premultiplied);

// [SECTION] Recorder

enum class WidgetKind {
  Label,
  Button,
  Input,
  Selectable,
  Checkbox,
  Badge,
  Banner,
  EmptyState,
  Card,
  Spinner,
  Image,
};
const char* widget_kind_name(WidgetKind kind);

struct RecordedWidget {
  WidgetKind kind = WidgetKind::Label;
  std::string text;
  bool enabled = true;
  ImVec2 min{};
  ImVec2 max{};
  // A selectable or current navigation entry.
  bool selected = false;
};

// While a list is installed every widget of ours appends what it drew.
// Null (the default) records nothing. UI thread only.
void set_recorder(std::vector<RecordedWidget>* list);
void record(WidgetKind kind, std::string_view text, ImVec2 min, ImVec2 max, bool enabled = true, bool selected = false);

// Where a frame's controls stand, for the rules that keep the page still:
// while a list is installed every control of ours (buttons, fields,
// selectables, check boxes, sections, framed rows) appends its toolkit id
// and top-left corner as it is drawn. Null (the default) notes nothing.
struct ControlPlace {
  ImGuiID id = 0;
  ImVec2 min{};
};
void set_control_places(std::vector<ControlPlace>* list);
// Notes the item just submitted (when it has an id) where the toolkit put it.
void note_control();

// Set while the widgets are disabled (no interaction, dimmed).
void push_disabled(bool disabled);
void pop_disabled();
bool disabled();

// [SECTION] Fonts

enum class Family { Proportional, Bold, Mono };

// A family at a size: what a page asks for when it draws text. The named
// roles the pages share are in ui_style/text_roles.h.
struct TextRole {
  Family family = Family::Proportional;
  float size = 13.5f;
};

// The fonts baked for one family, smallest size first.
struct FamilyFonts {
  std::vector<std::pair<float, ImFont*>> baked;
  // Every size the family can bake, smallest first (empty: only those
  // baked). A size is drawn at the one of these best_size picks; while that
  // one is not baked, the size sink hears of it.
  std::vector<float> sizes;
};

// Filled by the font installation; empty families fall back to the
// toolkit's default font.
void set_family_fonts(Family family, FamilyFonts fonts);
// The baked font that draws `size` best: one baked at that very size, else
// the smallest baked size not below 95 % of it, else the largest. Null when
// nothing is baked. Pure.
ImFont* best_baked(const FamilyFonts& fonts, float size);
// The size of `sizes` that best_baked's rule picks for `size` (`size`
// itself when `sizes` is empty). Pure.
float best_size(const std::vector<float>& sizes, float size);
// best_baked of the installed family (the proportional one when the family
// has no face of its own).
ImFont* font_for(Family family, float size);

// Hears of every size a widget wants (by best_size of its family) that is
// not baked yet; the widget draws with the nearest baked font meanwhile.
// Installed by the window; null (the default) reports nothing.
using SizeSink = std::function<void(Family family, float size)>;
void set_size_sink(SizeSink sink);

// Pushes a family at a size (scaling the nearest baked font) until the
// scope ends. Scopes nest.
class FontScope {
 public:
  FontScope(Family family, float size);
  explicit FontScope(TextRole role) : FontScope(role.family, role.size) {}
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  ImFont* font_;
  float saved_scale_;
};

// The height of one line and the width of `s` in a role.
float line_height(TextRole role);
float text_width(std::string_view s, TextRole role);

// Reports every text that is shown, with the font drawing it, to the font
// atlas, so characters outside the baked set are added between frames.
// Installed by the font manager; null means nothing is reported.
using GlyphSink = std::function<void(std::string_view text, const ImFont* font)>;
void set_glyph_sink(GlyphSink sink);
// Reports `text` with the current font.
void note_text(std::string_view text);

// The toolkit's characters are 16 bits wide: one beyond U+FFFF decodes to
// U+FFFD and shows as a box. The font installation bakes such characters
// under stand-ins of the private-use area and registers them here; the
// widgets measure and draw their texts with the stand-ins in place (what
// they record keeps the real text).
struct StandIn {
  char32_t character = 0;
  ImWchar stand_in = 0;
};
void set_stand_ins(std::vector<StandIn> stand_ins);
const std::vector<StandIn>& stand_ins();
// `s` with every character that has a stand-in replaced by it. Pure apart
// from reading the registered stand-ins.
std::string with_stand_ins(std::string_view s);
// The character beyond U+FFFF that the four bytes at `at` encode; 0 when
// they encode none. Pure.
char32_t four_byte_character(std::string_view s, std::size_t at);

// [SECTION] Layout regions

enum class Flow {
  Column,  // the toolkit's own top-down layout with a right edge of ours
  Row,     // left to right, centred vertically in a row of fixed height
  RowRtl,  // right to left from the right edge, centred vertically
  Wrap,    // left to right, continuing on a new line when full
};

// Opens a region at the cursor `width` wide (negative or 0: the available
// width). `height` is the row height of Row/RowRtl/Wrap rows.
void begin_region(Flow flow, float width = 0.0f, float height = 32.0f);
// Closes it, moves the cursor under it and returns its rectangle.
Rect end_region();

// The width left between the cursor and the right edge of the innermost
// region (the window's content edge outside regions).
float available_width();
// The right edge of the innermost region in screen coordinates.
float region_right();
// The room of the vertical scroll bars around the cursor (the window's and
// those of the windows it is nested in) that do not show now.
float hidden_scrollbar_room();
// The width a layout is chosen at: the available width with that room
// taken. A choice made by it holds when the layout's own height brings a bar
// or takes it away; widths still follow available_width().
float layout_width();

// Places an item of a known size by the innermost region's flow and
// returns its top-left corner (the toolkit's cursor is set there).
ImVec2 place(ImVec2 size);
// Blank space in the current flow: vertical in a column, horizontal in rows.
void space(float amount);
// Whether shapes drawn now over min..max could show: the box, widened by
// `margin` for strokes and their soft edges, meets the current clip
// rectangle of the window's draw list. Widgets lay out what is out of sight
// but draw nothing of it.
bool in_sight(ImVec2 min, ImVec2 max, float margin = 2.0f);
// Whether a text `size` big drawn at `at` keeps well inside min..max (by
// more than glyphs reach past their advance), so that clipping it to the
// box would change nothing.
bool fits_inside(ImVec2 at, ImVec2 size, ImVec2 min, ImVec2 max);
// Draws `text` of `size` at `at` inside the box [min, max], clipped to the
// box only where it does not fit inside it.
void add_boxed_text(ImDrawList* dl, float font_size, ImVec2 at, ImVec2 size, ImVec2 min, ImVec2 max, ImU32 colour,
                    std::string_view text);
// A 1-point horizontal rule across the available width (the toolkit's own
// separator spans the whole window, beyond a card's edges).
void separator(Color colour);

// Something whose size is known only after drawing it (a group of items in
// its own left-to-right row inside a right-to-left row): placed with the
// size it had last frame; a change asks for another frame at once.
void measured(const char* id, const std::function<void()>& draw);

// A frame whose layout moved asks the window loop for an immediate repaint.
void request_relayout();
bool take_relayout_request();

// [SECTION] Text

// One label in the current flow. `colour` is drawn as given (callers shade).
void text(std::string_view s, Color colour, Family family, float size);
// A label that wraps at spaces and between any two CJK characters within
// `width` (0: the available width), keeping closing punctuation on its line.
// `centred` centres every line in `width`.
void text_wrapped(std::string_view s, Color colour, Family family, float size, float width = 0.0f,
                  bool centred = false);
// One line cut to `width` with an ellipsis; the whole text as hover text.
void text_ellipsis(std::string_view s, Color colour, Family family, float size, float width);
// The same in a text role.
inline void text(std::string_view s, Color colour, TextRole role) { text(s, colour, role.family, role.size); }
inline void text_wrapped(std::string_view s, Color colour, TextRole role, float width = 0.0f, bool centred = false) {
  text_wrapped(s, colour, role.family, role.size, width, centred);
}
inline void text_ellipsis(std::string_view s, Color colour, TextRole role, float width) {
  text_ellipsis(s, colour, role.family, role.size, width);
}

// The lines of a wrapped text as byte ranges [begin, end) of `s`.
struct LineRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const LineRange&) const = default;
};
std::vector<LineRange> wrap_lines(std::string_view s, ImFont* font, float size, float width);
// The longest prefix of `s` (whole code points) that fits in `width` with a
// trailing "…"; `s` itself when it fits.
std::string ellipsize(std::string_view s, ImFont* font, float size, float width);

// A tooltip holding `s` while the last item is hovered.
void tooltip_for_last_item(std::string_view s);

// [SECTION] Interactive widgets

struct ButtonStyle {
  std::optional<Color> fill;  // none: the design system's widget visuals
  std::optional<Color> hover_fill;
  std::optional<Color> stroke;
  float stroke_width = 0.0f;
  std::optional<Color> text;
  Family family = Family::Bold;
  float size = 13.5f;
  float rounding = -1.0f;   // < 0: the style's
  float width = 0.0f;       // 0: fit the text; < 0: the available width
  float height = 0.0f;      // at least the interact height (32)
  bool align_left = false;  // text at the left padding instead of centred
  bool selected = false;    // recorded as the current entry of a group
};

// A button of at least the interact size; true when clicked. `id`, when
// given, identifies the button in place of its text: two buttons with one
// text are distinct, and a button whose text changes stays the same one.
bool button(std::string_view label, const ButtonStyle& style = {}, const char* id = nullptr);
// The width a button of `style` fitted to its text takes for the widest of
// `labels`: set as the style's width, a button whose text changes between
// them keeps one size, and what follows it stays in place.
float button_width_of_widest(std::initializer_list<std::string_view> labels, const ButtonStyle& style = {});
// A small button (no minimum height), as in the status bar.
bool small_button(std::string_view label);

struct InputStyle {
  float width = -1.0f;   // < 0: the available width
  float height = 32.0f;  // at least 32
  bool password = false;
  const char* hint = nullptr;
};
// A single-line text field bound to `value`; true when it changed.
bool input_text(const char* id, std::string& value, const InputStyle& style = {});

// A selectable option; true when clicked.
bool selectable(std::string_view label, bool selected, Family family = Family::Proportional, float size = 13.5f);
// The look of a selectable option `width` wide (< 0: the available width)
// with no click target of its own, for a row whose whole frame is the
// target; `hovered` comes from that target. Recorded as a selectable.
void selectable_label(std::string_view label, bool selected, bool hovered, float width,
                      Family family = Family::Proportional, float size = 13.5f);

// A check box; true when toggled.
bool checkbox(std::string_view label, bool& value);
// The box of a check box (`box` points square at `min`), ticked when `value`.
void draw_check_box(ImVec2 min, float box, bool hovered, bool value);

// A spinning arc of `diameter` points in `colour`, animated by the toolkit's clock.
void spinner(float diameter, Color colour);

// [SECTION] Frames

struct FrameStyle {
  Color fill;
  std::optional<Color> stroke;
  float stroke_width = 1.0f;
  float rounding = 0.0f;
  float margin_left = 0.0f, margin_right = 0.0f, margin_top = 0.0f, margin_bottom = 0.0f;
  // Content width: > 0 exact; 0 fits the content; < 0 the available width.
  float content_width = 0.0f;
  // The content is at least this wide.
  float min_content_width = 0.0f;
};

// A card whose fill and stroke are drawn behind content laid out between
// begin_frame and end_frame (draw-list channels, so frames nest). The
// content forms a Column region.
void begin_frame(const FrameStyle& style);
// The frame's outer rectangle.
Rect end_frame();

// Uniform margins; `content_width` as in FrameStyle.
inline FrameStyle frame_style(Color fill, std::optional<Color> stroke, float rounding, float margin_x, float margin_y,
                              float stroke_width = 1.0f, float content_width = 0.0f) {
  FrameStyle s;
  s.fill = fill;
  s.stroke = stroke;
  s.stroke_width = stroke_width;
  s.content_width = content_width;
  s.rounding = rounding;
  s.margin_left = s.margin_right = margin_x;
  s.margin_top = s.margin_bottom = margin_y;
  return s;
}

}  // namespace ui_style::ext
