// [SECTION] Colours
// [SECTION] Recorder
// [SECTION] Fonts
// [SECTION] Layout regions
// [SECTION] Text
// [SECTION] Interactive widgets
// [SECTION] Frames
#include "ui_style/imgui_ext.h"
#include "ui_style/text_roles.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui_style/text_layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace ui_style::ext {

// [SECTION] Colours

Rect::operator ImRect() const { return ImRect(Min, Max); }

// Expects straight alpha, as the toolkit's draw calls do; premultiplied colours go through
// premultiplied_to_u32.
ImU32 to_u32(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ImVec4 to_vec4(Color c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

namespace {
// Divides the alpha out of each channel: 50 at alpha 128 becomes 50 * 255 / 128, rounded to 100. A
// channel larger than its alpha would pass 255 and is capped there. Alpha 0 returns early, as it
// would divide by zero.
Color unmultiply(Color p) {
  if (p.a == 0) return Color{0, 0, 0, 0};
  auto channel = [&](std::uint8_t v) {
    const int straight = static_cast<int>(std::lround(v * 255.0 / p.a));
    return static_cast<std::uint8_t>(std::min(straight, 255));
  };
  return Color{channel(p.r), channel(p.g), channel(p.b), p.a};
}
}  // namespace

Color straight(Color premultiplied) { return unmultiply(premultiplied); }
ImU32 premultiplied_to_u32(Color premultiplied) { return to_u32(unmultiply(premultiplied)); }
ImVec4 premultiplied_to_vec4(Color premultiplied) { return to_vec4(unmultiply(premultiplied)); }

// [SECTION] Recorder

namespace {
// Not owned, and null while nothing is recorded. The list has to live until another one or null is
// set; entries are only appended to it here.
std::vector<RecordedWidget>* g_recorder = nullptr;
// Counts the pushes of true on the stack below, so that disabled() need not search it.
int g_disabled_depth = 0;
std::vector<bool> g_disabled_stack;
std::vector<ControlPlace>* g_control_places = nullptr;
}  // namespace

const char* widget_kind_name(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::Label: return "label";
    case WidgetKind::Button: return "button";
    case WidgetKind::Input: return "input";
    case WidgetKind::Selectable: return "selectable";
    case WidgetKind::Checkbox: return "checkbox";
    case WidgetKind::Badge: return "badge";
    case WidgetKind::Banner: return "banner";
    case WidgetKind::EmptyState: return "empty_state";
    case WidgetKind::Card: return "card";
    case WidgetKind::Spinner: return "spinner";
    case WidgetKind::Image: return "image";
  }
  return "";
}

void set_recorder(std::vector<RecordedWidget>* list) { g_recorder = list; }

void set_control_places(std::vector<ControlPlace>* list) { g_control_places = list; }

// Reads the toolkit's last item, so it must run before another item is submitted.
void note_control() {
  // A window still hidden while it takes its size shows nothing of where
  // its controls stand.
  if (!g_control_places || ImGui::GetCurrentWindowRead()->Hidden) return;
  const ImGuiID id = ImGui::GetItemID();
  // An item without an ID, such as the Dummy under selectable_label, is no control to find again
  // and is left out.
  if (id != 0) g_control_places->push_back(ControlPlace{id, ImGui::GetItemRectMin()});
}

// Call it right after the widget's own item. Control places are noted even when no recorder is
// set, as the two lists are independent. The text is copied, so `text` need not outlive the call.
void record(WidgetKind kind, std::string_view text, ImVec2 min, ImVec2 max, bool enabled, bool selected) {
  if (kind == WidgetKind::Button || kind == WidgetKind::Input || kind == WidgetKind::Selectable ||
      kind == WidgetKind::Checkbox) {
    note_control();
  }
  if (!g_recorder) return;
  g_recorder->push_back(RecordedWidget{kind, std::string(text), enabled && !disabled(), min, max, selected});
}

// Disabling nests: a push of false inside a push of true leaves the block disabled, here by the
// depth and in the toolkit by its own rule.
void push_disabled(bool d) {
  g_disabled_stack.push_back(d);
  if (d) ++g_disabled_depth;
  ImGui::BeginDisabled(d);
}

void pop_disabled() {
  ImGui::EndDisabled();
  if (g_disabled_stack.empty()) return;
  // Only a push of true had raised the depth. After pushing true and then false, the first pop
  // leaves it at 1 and the second brings it to 0.
  if (g_disabled_stack.back()) --g_disabled_depth;
  g_disabled_stack.pop_back();
}

bool disabled() { return g_disabled_depth > 0; }

// [SECTION] Fonts

namespace {
// Indexed by the value of Family, so a further enumerator needs a larger array.
FamilyFonts g_families[3];
GlyphSink g_glyph_sink;
SizeSink g_size_sink;

// best_baked's rule over `n` sizes: the index of the one that draws `size`.
template <typename SizeAt>
std::size_t best_index(std::size_t n, float size, SizeAt size_at) {
  // Needs at least one size, in ascending order. With 12, 13.5 and 22, a request for 13.5 matches
  // exactly; 13.9 takes 13.5, which is above 95 percent of it (13.2); 18 takes 22 and is scaled
  // down; 30 passes them all and takes the last, 22.
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(size_at(i) - size) < 0.01f) return i;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (size_at(i) >= size * 0.95f) return i;
  }
  return n - 1;
}
}  // namespace

// best_index relies on ascending sizes, so both lists are sorted here once. Cached text layouts
// were measured with the earlier fonts and are dropped.
void set_family_fonts(Family family, FamilyFonts fonts) {
  std::sort(fonts.baked.begin(), fonts.baked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(fonts.sizes.begin(), fonts.sizes.end());
  g_families[static_cast<int>(family)] = std::move(fonts);
  forget_text_layouts();
}

// Null for a family without fonts, which font_for turns into its last fallback; best_index could
// not handle an empty list.
ImFont* best_baked(const FamilyFonts& fonts, float size) {
  if (fonts.baked.empty()) return nullptr;
  return fonts.baked[best_index(fonts.baked.size(), size, [&](std::size_t i) { return fonts.baked[i].first; })].second;
}

float best_size(const std::vector<float>& sizes, float size) {
  if (sizes.empty()) return size;
  return sizes[best_index(sizes.size(), size, [&](std::size_t i) { return sizes[i]; })];
}

void set_size_sink(SizeSink sink) { g_size_sink = std::move(sink); }

// Returns a font at once, even if the best size is not baked yet: the sink is told which size is
// missing, and the nearest baked one serves meanwhile. The sink hears of it at each call until
// that size is baked.
ImFont* font_for(Family family, float size) {
  const FamilyFonts* fonts = &g_families[static_cast<int>(family)];
  if (g_size_sink && !fonts->sizes.empty()) {
    const float wanted = best_size(fonts->sizes, size);
    // Compared with the same tolerance as an exact match in best_index, so float noise does not
    // ask for a size that is there.
    const bool baked = std::any_of(fonts->baked.begin(), fonts->baked.end(),
                                   [wanted](const auto& b) { return std::fabs(b.first - wanted) < 0.01f; });
    if (!baked) g_size_sink(family, wanted);
  }
  // A family without a face of its own draws with the proportional one.
  if (fonts->baked.empty()) fonts = &g_families[static_cast<int>(Family::Proportional)];
  // With nothing baked for either family, the first font of the atlas is used, or the current font
  // if the atlas is empty.
  if (ImFont* font = best_baked(*fonts, size)) return font;
  return ImGui::GetIO().Fonts->Fonts.empty() ? ImGui::GetFont() : ImGui::GetIO().Fonts->Fonts[0];
}

// Draws a font baked at another size by scaling it: one baked at 22 for a size of 18 gets 18 / 22,
// about 0.82. The scale is set before the push, because pushing computes the current size from it.
// saved_scale_ reads font_, so font_ must be declared before it. The scale sits on the shared
// font, so scopes must end in reverse order.
FontScope::FontScope(Family family, float size) : font_(font_for(family, size)), saved_scale_(font_->Scale) {
  font_->Scale = size / font_->FontSize;
  ImGui::PushFont(font_);
}

FontScope::~FontScope() {
  // Restore first: popping recomputes the size of the font underneath,
  // which may be this same font at its outer scale.
  font_->Scale = saved_scale_;
  ImGui::PopFont();
}

float line_height(TextRole role) {
  FontScope font(role);
  return ImGui::GetTextLineHeight();
}

float text_width(std::string_view s, TextRole role) {
  FontScope font(role);
  return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
}

void set_glyph_sink(GlyphSink sink) { g_glyph_sink = std::move(sink); }

// Hands the text and the font it is about to be drawn in to the sink, so widgets call it after
// their FontScope. Without a toolkit context the font is null.
void note_text(std::string_view text) {
  if (g_glyph_sink && !text.empty()) g_glyph_sink(text, ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr);
}

namespace {
std::vector<StandIn> g_stand_ins;

// Where the first byte of 0xF0 or above is (the lead of a four-byte
// sequence), or s.size(). Eight bytes at a time: every text of every frame
// passes through here.
std::size_t first_four_byte_lead(std::string_view s, std::size_t from = 0) {
  std::size_t i = from;
  // The shifts by 1, 2 and 3 bring bits 6, 5 and 4 of each byte up to bit 7. 0xF0 has all four set
  // and is found; 0xE4, a three-byte lead, lacks bit 4 and is not. Bits shifted in from a
  // neighbouring byte land below bit 7 and are masked away.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, s.data() + i, sizeof x);
    // Bit 7 of a byte survives only where its bits 7 to 4 are all set.
    if ((x & (x << 1) & (x << 2) & (x << 3) & 0x8080808080808080ull) != 0) break;
  }
  // Finds the exact byte in the block that stopped the loop above, and covers the tail of fewer
  // than eight bytes. The block test tells only that there is one, so byte order does not matter.
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0xF0) return i;
  }
  return s.size();
}

// Only four-byte sequences encode characters beyond U+FFFF.
bool beyond_the_plane(std::string_view s) { return !g_stand_ins.empty() && first_four_byte_lead(s) < s.size(); }

// For characters below 0x10000, which take at most three bytes: 0x2713 becomes E2 9C 93.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A text as the widgets draw it: itself, or a copy with its stand-ins.
class Shown {
 public:
  explicit Shown(std::string_view s) : source_(s) {
    if (beyond_the_plane(s)) copy_ = with_stand_ins(s);
  }
  // May point into the copy held here, so the object must stay alive as long as the view is used.
  std::string_view view() const { return copy_ ? std::string_view(*copy_) : source_; }

 private:
  std::string_view source_;
  std::optional<std::string> copy_;
};

}  // namespace

void set_stand_ins(std::vector<StandIn> stand_ins) {
  g_stand_ins = std::move(stand_ins);
  forget_text_layouts();
}

const std::vector<StandIn>& stand_ins() { return g_stand_ins; }

// Returns 0 for anything but a whole, valid sequence, including one cut off by the end of the
// text. F0 9F 98 80 gives 0x1F600.
char32_t four_byte_character(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return 0;
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  if (lead < 0xF0 || lead > 0xF4) return 0;
  char32_t cp = lead & 0x07;
  for (std::size_t k = 1; k < 4; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[at + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Refuses an overlong form, which encodes a smaller character in four bytes, and values past the
  // end of Unicode.
  return cp >= 0x10000 && cp <= 0x10FFFF ? cp : 0;
}

std::string with_stand_ins(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Anything but a whole four-byte sequence with a stand-in is copied as
    // it stands.
    const std::size_t lead = first_four_byte_lead(s, i);
    out.append(s.substr(i, lead - i));
    i = lead;
    if (i == s.size()) break;
    if (const char32_t cp = four_byte_character(s, i)) {
      const auto it =
          std::find_if(g_stand_ins.begin(), g_stand_ins.end(), [cp](const StandIn& m) { return m.character == cp; });
      if (it != g_stand_ins.end()) {
        append_utf8(out, it->stand_in);
      } else {
        out.append(s.substr(i, 4));
      }
      i += 4;
      continue;
    }
    // A lead byte without a valid sequence is copied alone, so the loop moves on and the bytes
    // after it are looked at anew.
    out += s[i];
    ++i;
  }
  return out;
}

// [SECTION] Layout regions

namespace {

// One open layout region, in screen coordinates. Rows keep their own cursor in the fields below,
// while a column leaves that to the toolkit's cursor and takes its size from the toolkit's group.
struct Region {
  Flow flow = Flow::Column;
  // The finished region is as wide as its content instead of reaching `right`.
  bool fit = false;
  float left = 0, right = 0, top = 0;
  float row_height = 32;
  float x = 0;        // next x of a left-to-right flow
  float x_right = 0;  // next right edge of a right-to-left flow
  float line_top = 0;
  float line_height = 0;
  // Set once something has been placed; until then no spacing is put before an item, and the
  // extents mean nothing.
  bool any = false;
  float min_width = 0;
  float extent_left = 0, extent_right = 0, extent_bottom = 0;
};

// The innermost region is at the back; every begin must be matched by an end_region in the same
// frame.
std::vector<Region> g_regions;
bool g_relayout = false;

float spacing_x() { return ImGui::GetStyle().ItemSpacing.x; }
float spacing_y() { return ImGui::GetStyle().ItemSpacing.y; }

float window_right() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  return w->WorkRect.Max.x;
}

// The first item sets the extents outright: merging with their initial zeros would stretch the
// region to the screen's origin.
void grow(Region& r, ImVec2 pos, ImVec2 size) {
  if (!r.any) {
    r.extent_left = pos.x;
    r.extent_right = pos.x + size.x;
    r.extent_bottom = pos.y + size.y;
  } else {
    r.extent_left = std::min(r.extent_left, pos.x);
    r.extent_right = std::max(r.extent_right, pos.x + size.x);
    r.extent_bottom = std::max(r.extent_bottom, pos.y + size.y);
  }
  r.any = true;
}

// `at_cursor`: the caller has placed the region already (a frame's content).
void begin_region_impl(Flow flow, float width, float height, bool fit, float min_width = 0.0f, bool at_cursor = false) {
  // Read before place() below, which uses up part of the parent's row.
  const float avail = available_width();
  if (width <= 0) width = avail;
  width = std::max(width, 1.0f);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (!at_cursor && !g_regions.empty() && g_regions.back().flow != Flow::Column) {
    // Takes the slot in the parent row with the width asked for, so the parent's next item starts
    // after that width even if the content turns out different.
    pos = place(ImVec2(width, flow == Flow::Column ? 0.0f : height));
    // A column's height is unknown here, so it hangs from the line's top
    // instead of being centred as an empty item.
    if (flow == Flow::Column) {
      const Region& parent = g_regions.back();
      pos.y = std::floor(parent.flow == Flow::Wrap ? parent.line_top : parent.top);
    }
  }
  ImGui::SetCursorScreenPos(pos);
  // The group takes its start from the cursor, so the cursor has to be set first.
  ImGui::BeginGroup();
  Region r;
  r.flow = flow;
  r.fit = fit;
  r.left = pos.x;
  r.right = pos.x + width;
  r.top = pos.y;
  r.row_height = height;
  r.x = pos.x;
  r.x_right = r.right;
  r.line_top = pos.y;
  r.line_height = height;
  r.min_width = min_width;
  g_regions.push_back(r);
}

}  // namespace

void begin_region(Flow flow, float width, float height) { begin_region_impl(flow, width, height, false); }

// Closes the innermost region, leaves it behind as a single toolkit item and reports its bounds to
// the parent.
Rect end_region() {
  Region r = g_regions.back();
  g_regions.pop_back();
  ImVec2 min(r.left, r.top);
  ImVec2 max;
  if (r.flow == Flow::Column) {
    ImGui::EndGroup();
    max = ImGui::GetItemRectMax();
    min = ImVec2(r.left, r.top);
    // The group measured the content; the rectangle is then widened to the minimum width and,
    // unless fitted, to the full width of the region.
    max.x = std::max(max.x, r.left + r.min_width);
    if (!r.fit) max.x = std::max(max.x, r.right);
    max.y = std::max(max.y, r.top);
  } else {
    float bottom = r.top + r.row_height;
    // A wrapping row without items has no line at all.
    if (r.flow == Flow::Wrap) bottom = r.any ? r.line_top + std::max(r.line_height, r.row_height) : r.top;
    if (r.any) bottom = std::max(bottom, r.extent_bottom);
    // A fitted row without items has no width; an unfitted one always spans its region.
    const float right = r.fit ? (r.any ? r.extent_right : r.left) : r.right;
    max = ImVec2(right, bottom);
    ImGui::SetCursorScreenPos(min);
    // Row items moved the cursor about freely, so one Dummy over the whole rectangle gives the
    // group its proper bounds and leaves the cursor below the row.
    ImGui::Dummy(ImVec2(std::max(max.x - min.x, 0.0f), std::max(max.y - min.y, 0.0f)));
    ImGui::EndGroup();
  }
  if (!g_regions.empty()) {
    Region& parent = g_regions.back();
    grow(parent, min, ImVec2(max.x - min.x, max.y - min.y));
    // A wrapping parent's next line starts below everything on this one.
    if (parent.flow == Flow::Wrap) parent.line_height = std::max(parent.line_height, max.y - parent.line_top);
    // A parent row positions its next item itself.
    if (parent.flow != Flow::Column) ImGui::SetCursorScreenPos(min);
  }
  return Rect{min, max};
}

// In a right-to-left row this is the right edge of what is still free, not of the region.
float region_right() {
  if (g_regions.empty()) return window_right();
  const Region& r = g_regions.back();
  return r.flow == Flow::RowRtl ? r.x_right : r.right;
}

// What the next item can take, with the spacing before it already deducted: a row 300 wide holding
// one item of 100 has 300 - 100 - 8 = 192 left.
float available_width() {
  if (g_regions.empty()) return std::max(window_right() - ImGui::GetCursorScreenPos().x, 0.0f);
  const Region& r = g_regions.back();
  // In rows the next item is placed one item spacing after the last one.
  const float gap = r.any ? spacing_x() : 0.0f;
  switch (r.flow) {
    case Flow::Column: return std::max(r.right - ImGui::GetCursorScreenPos().x, 0.0f);
    case Flow::Row:
    case Flow::Wrap: return std::max(r.right - r.x - gap, 0.0f);
    case Flow::RowRtl: return std::max(r.x_right - r.left - gap, 0.0f);
  }
  return 0.0f;
}

// Adds up the width of each scroll bar that could still appear, from the current window up through
// its parents, stopping after the first one that is not a child.
float hidden_scrollbar_room() {
  const float bar = ImGui::GetStyle().ScrollbarSize;
  float room = 0.0f;
  for (const ImGuiWindow* w = ImGui::GetCurrentWindow(); w;
       w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr) {
    // A window sized to its content never scrolls it.
    const bool may_scroll = !(w->Flags & (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize));
    if (may_scroll && !w->ScrollbarY) room += bar;
  }
  return room;
}

// Does not change when a scroll bar appears, so the layout cannot flip back and forth with it: 400
// points with a hidden bar of 12 give 388, and with the bar shown 388 are available and nothing
// more is deducted.
float layout_width() { return std::max(available_width() - hidden_scrollbar_room(), 0.0f); }

// Reserves room for one item and moves the toolkit's cursor to it. Call it once per item and
// submit an item of that size next; in a row a second call would leave a hole.
ImVec2 place(ImVec2 size) {
  if (g_regions.empty()) return ImGui::GetCursorScreenPos();
  Region& r = g_regions.back();
  ImVec2 pos;
  switch (r.flow) {
    case Flow::Column: pos = ImGui::GetCursorScreenPos(); break;
    case Flow::Row:
      // Items are centred in the row's height: one of 20 in a row of 32 starts 6 below the top. A
      // taller item starts at the top and hangs out below.
      if (r.any) r.x += spacing_x();
      pos = ImVec2(r.x, r.top + std::max(0.0f, (r.row_height - size.y) * 0.5f));
      r.x += size.x;
      break;
    case Flow::RowRtl:
      // Fills from the right edge: in a region ending at 300, an item of 100 stands at 200 and the
      // next one of 50 at 200 - 8 - 50 = 142.
      if (r.any) r.x_right -= spacing_x();
      r.x_right -= size.x;
      pos = ImVec2(r.x_right, r.top + std::max(0.0f, (r.row_height - size.y) * 0.5f));
      break;
    case Flow::Wrap:
      if (r.any) {
        // With the last item ending at 250 and a right edge of 300, an item of 60 would reach 318
        // and goes to a new line. The first item never wraps, however wide it is.
        if (r.x + spacing_x() + size.x > r.right) {
          r.line_top += std::max(r.line_height, r.row_height) + spacing_y();
          r.line_height = r.row_height;
          r.x = r.left;
        } else {
          r.x += spacing_x();
        }
      }
      pos = ImVec2(r.x, r.line_top + std::max(0.0f, (r.row_height - size.y) * 0.5f));
      // An item taller than the row pushes the next line down, so lines do not overlap.
      r.line_height = std::max(r.line_height, size.y);
      r.x += size.x;
      break;
  }
  // Whole points keep text and thin lines sharp.
  pos.x = std::floor(pos.x);
  pos.y = std::floor(pos.y);
  // A column needs no growing here, as its toolkit group measures it.
  if (r.flow != Flow::Column) grow(r, pos, size);
  ImGui::SetCursorScreenPos(pos);
  return pos;
}

void separator(Color colour) {
  const float w = std::max(available_width(), 1.0f);
  const ImVec2 pos = place(ImVec2(w, 1.0f));
  ImGui::Dummy(ImVec2(w, 1.0f));
  // A line one point thick is centred on its coordinates, so the half point makes it fill exactly
  // one row of pixels.
  ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x, pos.y + 0.5f), ImVec2(pos.x + w, pos.y + 0.5f), to_u32(colour),
                                      1.0f);
}

bool fits_inside(ImVec2 at, ImVec2 size, ImVec2 min, ImVec2 max) {
  // Glyphs may reach a little past their advance and line.
  constexpr float kOverhang = 2.0f;
  // In a box from 0 to 100, text at 11 that is 78 wide ends at 91 with the overhang and fits; at
  // 88 wide it reaches 101 and has to be clipped.
  return at.x - kOverhang >= min.x && at.y - kOverhang >= min.y && at.x + size.x + kOverhang <= max.x &&
         at.y + size.y + kOverhang <= max.y;
}

void add_boxed_text(ImDrawList* dl, float font_size, ImVec2 at, ImVec2 size, ImVec2 min, ImVec2 max, ImU32 colour,
                    std::string_view text) {
  // A text well inside its box needs no clip of its own, which would start
  // a draw command of its own.
  const bool fits = fits_inside(at, size, min, max);
  if (!fits) dl->PushClipRect(min, max, true);
  dl->AddText(ImGui::GetFont(), font_size, at, colour, text.data(), text.data() + text.size());
  if (!fits) dl->PopClipRect();
}

// Tests against the draw list's current clip rectangle, so a clip pushed by the caller counts too.
// Touching the edge counts as seen; `margin` is for strokes that reach outside the box.
bool in_sight(ImVec2 min, ImVec2 max, float margin) {
  const ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = dl->GetClipRectMin();
  const ImVec2 clip_max = dl->GetClipRectMax();
  return max.x + margin >= clip_min.x && min.x - margin <= clip_max.x && max.y + margin >= clip_min.y &&
         min.y - margin <= clip_max.y;
}

void space(float amount) {
  // The item spacing already separates items; `amount` replaces it.
  if (g_regions.empty() || g_regions.back().flow == Flow::Column) {
    // Right under an item the cursor already carries one item spacing,
    // which `amount` replaces; elsewhere (a region's top, after another
    // space) it adds to where the cursor stands.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // With a spacing of 8 and an item ending at 100, the cursor is at 108, so space(4) goes to
    // 104. A second space(4) finds the cursor away from 108 and adds to it, giving 108.
    const float y = w->DC.CursorPos.y;
    const float item_bottom = w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y;
    // The toolkit cuts the cursor after an item to whole points towards 0
    // (upwards above the window's top edge, where y is negative).
    const float from = std::fabs(y - IM_FLOOR(item_bottom + spacing_y())) < 1.0f ? item_bottom : y;
    // Moving the cursor also extends the region, so trailing space counts.
    ImGui::SetCursorScreenPos(ImVec2(w->DC.CursorPos.x, from + std::max(amount, 0.0f)));
    return;
  }
  Region& r = g_regions.back();
  // place() will add the item spacing before the next item, so it is taken off here: after an
  // item, space(20) moves by 12 and the next place() by 8.
  if (r.flow == Flow::RowRtl) {
    r.x_right -= amount - spacing_x();
  } else {
    r.x += amount - spacing_x();
  }
}

// Lays the content out in a fitted row of the size it had last time, then compares. In the first
// frame the size is a guess, so a relayout is asked for once the real one is known. `id` must be
// unique in its ID scope, as the size is stored under it.
void measured(const char* id, const std::function<void()>& draw) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID wid = ImGui::GetID(id);
  // The height is stored under the key next to that of the width.
  const ImGuiID hid = wid + 1;
  const float last_w = storage->GetFloat(wid, 0.0f);
  const float row_h = g_regions.empty() ? 32.0f : g_regions.back().row_height;
  const float last_h = storage->GetFloat(hid, row_h);
  ImGui::PushID(id);
  begin_region_impl(Flow::Row, std::max(last_w, 1.0f), last_h, true);
  draw();
  const ImRect rect = end_region();
  ImGui::PopID();
  const float w = rect.GetWidth();
  const float h = std::max(rect.GetHeight(), 1.0f);
  // Differences up to half a point are ignored, so rounding cannot ask for new layouts without
  // end.
  if (std::fabs(w - last_w) > 0.5f || std::fabs(h - last_h) > 0.5f) {
    storage->SetFloat(wid, w);
    storage->SetFloat(hid, h);
    request_relayout();
  }
}

void request_relayout() { g_relayout = true; }

// Reading clears the flag, so any number of requests made before it count as one.
bool take_relayout_request() {
  const bool r = g_relayout;
  g_relayout = false;
  return r;
}

// [SECTION] Text

namespace {

struct CodePoint {
  unsigned int cp = 0;
  int bytes = 1;
};

CodePoint decode(std::string_view s, std::size_t at) {
  CodePoint out;
  out.bytes = ImTextCharFromUtf8(&out.cp, s.data() + at, s.data() + s.size());
  // At least one byte is taken, so the loops that step by `bytes` always end.
  if (out.bytes <= 0) out.bytes = 1;
  return out;
}

bool is_cjk(unsigned int c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Characters that never start a line.
bool is_closing(unsigned int c) {
  switch (c) {
    // clang-format off
    case 0xFF0C: case 0x3002: case 0x3001: case 0xFF1B: case 0xFF1A: case 0xFF1F: case 0xFF01:
    case 0xFF09: case 0x300B: case 0x300D: case 0x300F: case 0x3011: case 0x3015: case 0x2019:
    case 0x201D: case 0x2026: case 0xFF05: case ',': case '.': case ';': case ':': case '!':
    case '?': case ')': case ']': case '}': case '%':
      return true;
    default:
      return false;
      // clang-format on
  }
}

// A tab counts as four blanks. A character beyond 0xFFFF is measured as the replacement character,
// as the glyph index type may hold only 16 bits.
float advance(ImFont* font, float scale, unsigned int c) {
  if (c == '\t') return font->GetCharAdvance(' ') * scale * 4;
  return font->GetCharAdvance(static_cast<ImWchar>(c < 0x10000 ? c : 0xFFFD)) * scale;
}

}  // namespace

// Breaks greedily in one pass, remembering the last place where a break was allowed. The ranges
// are byte offsets into `s` and leave out the newline and the blank broken at. There is always at
// least one line: an empty text gives one empty range, and a final newline gives an empty last
// line.
std::vector<LineRange> wrap_lines(std::string_view s, ImFont* font, float size, float width) {
  std::vector<LineRange> lines;
  const float scale = size / font->FontSize;
  std::size_t line_start = 0;
  std::size_t break_at = std::string_view::npos;  // where the next line may start
  std::size_t break_end = 0;                      // where the current line then ends
  float line_w = 0;
  float w_at_break = 0;
  unsigned int prev = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const CodePoint c = decode(s, i);
    if (c.cp == '\n') {
      lines.push_back({line_start, i});
      i += c.bytes;
      line_start = i;
      break_at = std::string_view::npos;
      line_w = 0;
      prev = 0;
      continue;
    }
    // A break before this character: between two CJK characters, or after a
    // CJK character, or before one, unless this one closes a phrase.
    if (i > line_start && !is_closing(c.cp) && (is_cjk(c.cp) || is_cjk(prev)) && prev != ' ') {
      // After a blank this is skipped, because the break set by the blank itself leaves the blank
      // out of the line's end.
      break_at = i;
      break_end = i;
      w_at_break = line_w;
    }
    const float a = advance(font, scale, c.cp);
    // A blank never causes a break but hangs over the edge, and each line keeps at least one
    // character, so even a width below one glyph makes progress.
    if (line_w + a > width && i > line_start && c.cp != ' ') {
      // With characters 10 wide and a width of 50, "abc def" overflows at "e". The break after the
      // blank gives the line "abc"; 50 - 40 leaves 10 for the "d" already read, so reading goes on
      // from "e" without stepping back.
      if (break_at != std::string_view::npos && break_at > line_start) {
        lines.push_back({line_start, break_end});
        line_start = break_at;
        line_w -= w_at_break;
      } else {
        // A word longer than the line has no break to go back to and is cut before the current
        // character.
        lines.push_back({line_start, i});
        line_start = i;
        line_w = 0;
      }
      break_at = std::string_view::npos;
      // Leading blanks of a continued line are dropped.
      while (line_start < s.size() && s[line_start] == ' ') {
        line_w -= advance(font, scale, ' ');
        ++line_start;
      }
      if (line_w < 0) line_w = 0;
      if (i < line_start) {
        i = line_start;
        prev = 0;
        continue;
      }
    }
    line_w += a;
    if (c.cp == ' ') {
      break_at = i + c.bytes;
      break_end = i;
      w_at_break = line_w;
    }
    prev = c.cp;
    i += c.bytes;
  }
  lines.push_back({line_start, s.size()});
  return lines;
}

// Measures the whole text first, so one that fits is returned unchanged.
std::string ellipsize(std::string_view s, ImFont* font, float size, float width) {
  const float scale = size / font->FontSize;
  float total = 0;
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode(s, i);
    total += advance(font, scale, c.cp);
    i += c.bytes;
  }
  if (total <= width) return std::string(s);
  const char* dots = "\xE2\x80\xA6";  // …
  const float dots_w = advance(font, scale, 0x2026);
  float w = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode(s, i);
    const float a = advance(font, scale, c.cp);
    // Room for the dots is kept at each step: with characters and dots 10 wide and a width of 45,
    // "abcdef" becomes "abc…" at 40, as a fourth letter would need 50. The cut falls between whole
    // characters, and a width too small for any letter leaves the dots alone.
    if (w + a + dots_w > width) break;
    w += a;
    i += c.bytes;
    end = i;
  }
  return std::string(s.substr(0, end)) + dots;
}

namespace {
void draw_text_at(ImVec2 pos, std::string_view s, Color colour) {
  // Only rows are tested: the width of the text is not known here.
  if (!in_sight(ImVec2(-FLT_MAX, pos.y), ImVec2(FLT_MAX, pos.y + ImGui::GetFontSize()))) return;
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, to_u32(colour), s.data(),
                                      s.data() + s.size());
}
}  // namespace

void text(std::string_view label, Color colour, Family family, float size) {
  FontScope font(family, size);
  note_text(label);
  const Shown shown(label);
  const std::string_view s = shown.view();
  const ImVec2 extent = ImGui::CalcTextSize(s.data(), s.data() + s.size());
  const ImVec2 pos = place(extent);
  ImGui::Dummy(extent);
  draw_text_at(pos, s, colour);
  record(WidgetKind::Label, label, pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
}

void text_wrapped(std::string_view label, Color colour, Family family, float size, float width, bool centred) {
  FontScope font(family, size);
  note_text(label);
  const Shown shown(label);
  const std::string_view s = shown.view();
  if (width <= 0) width = available_width();
  // At least one font size wide, so a column squeezed to nothing does not ask for lines of no
  // width.
  width = std::max(width, size);
  const TextLayout& layout = cached_text_layout(s, ImGui::GetFont(), ImGui::GetFontSize(), width);
  const std::vector<LineRange>& lines = layout.lines;
  const float line_h = ImGui::GetTextLineHeight();
  // Centred text takes the full width, as its lines are placed within it; otherwise the item is
  // only as wide as its widest line.
  const ImVec2 extent(centred ? width : layout.widest, line_h * static_cast<float>(lines.size()));
  const ImVec2 pos = place(extent);
  ImGui::Dummy(extent);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view line = s.substr(lines[n].begin, lines[n].end - lines[n].begin);
    float x = pos.x;
    if (centred) x += std::floor((width - layout.widths[n]) * 0.5f);
    draw_text_at(ImVec2(x, pos.y + line_h * static_cast<float>(n)), line, colour);
  }
  record(WidgetKind::Label, label, pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
}

// Takes up the whole `width` even when the text is shorter, so what follows it in a row stays put.
// The tooltip holds the uncut label.
void text_ellipsis(std::string_view label, Color colour, Family family, float size, float width) {
  FontScope font(family, size);
  note_text(label);
  const Shown shown(label);
  const std::string& cut = cached_ellipsis(shown.view(), ImGui::GetFont(), ImGui::GetFontSize(), std::max(width, 1.0f));
  const ImVec2 extent(std::max(width, 1.0f), ImGui::GetTextLineHeight());
  const ImVec2 pos = place(extent);
  ImGui::Dummy(extent);
  draw_text_at(pos, cut, colour);
  // Must follow the Dummy directly, as the hover test is made on the last item.
  tooltip_for_last_item(label);
  record(WidgetKind::Label, label, pos, ImVec2(pos.x + extent.x, pos.y + extent.y));
}

void tooltip_for_last_item(std::string_view tip) {
  if (!ImGui::IsItemHovered()) return;
  const Shown shown(tip);
  const std::string_view s = shown.view();
  ImGui::BeginTooltip();
  // Wraps at 32 times the font size, which is 432 points at 13.5.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// [SECTION] Interactive widgets

namespace {

// The width of a button fitted to `text` (shown with its stand-ins), in the
// font already pushed.
float fitted_button_width(std::string_view text) {
  // With a padding of 11 on each side, text 50 wide gives 72, while text 10 wide gives 32 and is
  // raised to the minimum of 42.
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  return std::max(text_size.x + ImGui::GetStyle().FramePadding.x * 2, 42.0f);
}

}  // namespace

float button_width_of_widest(std::initializer_list<std::string_view> labels, const ButtonStyle& style) {
  FontScope font(style.family, style.size);
  float widest = 0.0f;
  // The temporary lives to the end of the full expression, so its view is still valid while being
  // measured.
  for (std::string_view label : labels) widest = std::max(widest, fitted_button_width(Shown(label).view()));
  return widest;
}

// An invisible toolkit button takes the input, and the looks are drawn by hand from its state. The
// label serves as the ID unless `id` is given, which buttons with equal labels in one scope need.
bool button(std::string_view label, const ButtonStyle& style, const char* id) {
  FontScope font(style.family, style.size);
  note_text(label);
  const Shown shown(label);
  const std::string_view text = shown.view();
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  float w = style.width;
  // A width of 0 fits the text, a negative one takes the available width, and any other is used as
  // given.
  if (w == 0) w = fitted_button_width(text);
  if (w < 0) w = available_width();
  // Text of 13.5 with its padding makes 25.5, so the minimum of 32 decides; only a larger font or
  // `style.height` makes a button higher.
  const float h = std::max({style.height, 32.0f, text_size.y + st.FramePadding.y * 2});
  const ImVec2 size(std::floor(w), std::floor(h));
  const ImVec2 pos = place(size);
  if (id) {
    ImGui::PushID(id);
  } else {
    ImGui::PushID(label.data(), label.data() + label.size());
  }
  const bool clicked = ImGui::InvisibleButton("##button", size);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();

  const ImVec4* colours = st.Colors;
  const bool live = !disabled();
  // Through the toolkit's style alpha, which a disabled block lowers, so a
  // disabled button looks it even in colours of its own.
  const auto u32 = [](Color c) { return ImGui::GetColorU32(to_u32(c)); };
  ImU32 fill;
  // A fill given by the style is used in the pressed state too, and in the hovered one unless
  // hover_fill replaces it. A disabled button keeps its idle fill.
  if (active && live) {
    fill = style.fill ? u32(*style.fill) : ImGui::GetColorU32(colours[ImGuiCol_ButtonActive]);
  } else if (hovered && live) {
    fill = style.hover_fill ? u32(*style.hover_fill)
           : style.fill     ? u32(*style.fill)
                            : ImGui::GetColorU32(colours[ImGuiCol_ButtonHovered]);
  } else {
    fill = style.fill ? u32(*style.fill) : ImGui::GetColorU32(colours[ImGuiCol_Button]);
  }
  ImU32 text_col = style.text         ? u32(*style.text)
                   : (active && live) ? u32(Color{255, 255, 255, 255})
                                      : ImGui::GetColorU32(colours[ImGuiCol_Text]);
  const float rounding = style.rounding >= 0 ? style.rounding : st.FrameRounding;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  // Left only after the toolkit item is made, so layout, keyboard focus and the record are the
  // same out of sight.
  if (!in_sight(pos, max)) {
    record(WidgetKind::Button, label, pos, max, true, style.selected);
    return clicked && !disabled();
  }
  if ((fill >> IM_COL32_A_SHIFT) != 0) dl->AddRectFilled(pos, max, fill, rounding);
  // A stroke of the style's own replaces the border, and a width of 0 removes it. A button with
  // its own fill but no stroke gets no border; a plain one gets the check mark's colour under the
  // mouse, else the usual border.
  if (style.stroke) {
    if (style.stroke_width > 0) dl->AddRect(pos, max, u32(*style.stroke), rounding, 0, style.stroke_width);
  } else if (!style.fill) {
    if (hovered && live) {
      dl->AddRect(pos, max, ImGui::GetColorU32(ImGuiCol_CheckMark), rounding, 0, 1.2f);
    } else if (st.FrameBorderSize > 0) {
      dl->AddRect(pos, max, ImGui::GetColorU32(ImGuiCol_Border), rounding, 0, st.FrameBorderSize);
    }
  }
  const float text_x = style.align_left ? st.FramePadding.x : std::floor((size.x - text_size.x) * 0.5f);
  const ImVec2 text_pos(pos.x + text_x, pos.y + std::floor((size.y - text_size.y) * 0.5f));
  add_boxed_text(dl, ImGui::GetFontSize(), text_pos, text_size, pos, max, text_col, text);
  record(WidgetKind::Button, label, pos, max, true, style.selected);
  return clicked && !disabled();
}

bool small_button(std::string_view label) {
  ButtonStyle s;
  s.family = Family::Proportional;
  s.size = 12.0f;
  FontScope font(s.family, s.size);
  note_text(label);
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  // Padding of 6 at each side and 3 above and below, matching the text offset used further down;
  // change both together.
  const ImVec2 size(std::floor(text_size.x + 12.0f), std::floor(text_size.y + 6.0f));
  const ImVec2 pos = place(size);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##small", size);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();
  const ImGuiStyle& st = ImGui::GetStyle();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  if (!in_sight(pos, max)) {
    record(WidgetKind::Button, label, pos, max);
    return clicked && !disabled();
  }
  dl->AddRectFilled(pos, max,
                    ImGui::GetColorU32(active    ? ImGuiCol_ButtonActive
                                       : hovered ? ImGuiCol_ButtonHovered
                                                 : ImGuiCol_Button),
                    st.FrameRounding * 0.6f);
  dl->AddRect(pos, max, ImGui::GetColorU32(hovered ? ImGuiCol_CheckMark : ImGuiCol_Border), st.FrameRounding * 0.6f, 0,
              hovered ? 1.2f : 1.0f);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(pos.x + 6.0f, pos.y + 3.0f),
              ImGui::GetColorU32(active ? ImVec4(1, 1, 1, 1) : st.Colors[ImGuiCol_Text]), label.data(),
              label.data() + label.size());
  record(WidgetKind::Button, label, pos, max);
  return clicked && !disabled();
}

bool input_text(const char* id, std::string& value, const InputStyle& style) {
  FontScope font(role::body);
  const float h = std::max(style.height, 32.0f);
  float w = style.width < 0 ? available_width() : style.width;
  w = std::max(w, 42.0f);
  const ImVec2 pos = place(ImVec2(w, h));
  // The toolkit derives a field's height from the padding: for 32 points and a font of 13.5 it is
  // 9.25 above and below.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max((h - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  ImGui::SetNextItemWidth(w);
  ImGuiInputTextFlags flags = style.password ? ImGuiInputTextFlags_Password : 0;
  ImGui::PushID(id);
  bool changed;
  if (style.hint) {
    changed = ImGui::InputTextWithHint("##input", style.hint, &value, flags);
  } else {
    changed = ImGui::InputText("##input", &value, flags);
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
  // A password is not passed to the glyph sink. The record below carries the hint or the ID, never
  // the value.
  if (!style.password) note_text(value);
  if (style.hint) note_text(style.hint);
  record(WidgetKind::Input, style.hint ? style.hint : id, pos, ImVec2(pos.x + w, pos.y + h));
  return changed;
}

namespace {

// A selectable's fill (selected, else hovered) and its label `text_x` in.
void draw_selectable(ImVec2 pos, ImVec2 item, float text_x, std::string_view label, bool selected, bool hovered) {
  const ImVec2 max(pos.x + item.x, pos.y + item.y);
  // Recorded before the sight test, so rows scrolled away are listed too. It reads the last item,
  // so callers submit theirs just before.
  record(WidgetKind::Selectable, label, pos, max, true, selected);
  if (!in_sight(pos, max)) return;
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) {
    dl->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_Header), st.FrameRounding);
  } else if (hovered) {
    dl->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered), st.FrameRounding);
  }
  // White goes through the toolkit's style alpha as well, so selected text fades with a disabled
  // block.
  const ImU32 col = selected ? ImGui::GetColorU32(IM_COL32(255, 255, 255, 255)) : ImGui::GetColorU32(ImGuiCol_Text);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
              ImVec2(pos.x + text_x, pos.y + std::floor((item.y - text_size.y) * 0.5f)), col, label.data(),
              label.data() + label.size());
}

// Text of 13.5 plus 8 is 21.5 and is raised to 24.
float selectable_height(float text_h) { return std::floor(std::max(text_h + 8.0f, 24.0f)); }

}  // namespace

bool selectable(std::string_view label, bool selected, Family family, float size) {
  FontScope font(family, size);
  note_text(label);
  const ImGuiStyle& st = ImGui::GetStyle();
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  // Six tenths of the frame padding at each side: 50 wide text with a padding of 11 gives 63.2,
  // cut to 63.
  const ImVec2 item(std::floor(text_size.x + st.FramePadding.x * 2 * 0.6f), selectable_height(text_size.y));
  const ImVec2 pos = place(item);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##selectable", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  draw_selectable(pos, item, std::floor((item.x - text_size.x) * 0.5f), label, selected, hovered);
  return clicked && !disabled();
}

// Only the looks of a selectable: a Dummy holds its place, no click is reported, and the caller
// says whether it is hovered. Having no item ID, it is not noted as a control.
void selectable_label(std::string_view label, bool selected, bool hovered, float width, Family family, float size) {
  FontScope font(family, size);
  note_text(label);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float w = width < 0 ? available_width() : width;
  const ImVec2 item(std::floor(std::max(w, 1.0f)), selectable_height(ImGui::GetTextLineHeight()));
  const ImVec2 pos = place(item);
  ImGui::Dummy(item);
  draw_selectable(pos, item, std::floor(st.FramePadding.x * 0.6f), label, selected, hovered && !disabled());
}

void draw_check_box(ImVec2 min, float box, bool hovered, bool value) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 bmax(min.x + box, min.y + box);
  if (!in_sight(min, bmax)) return;
  dl->AddRectFilled(min, bmax, ImGui::GetColorU32(hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg), 4.0f);
  dl->AddRect(min, bmax, ImGui::GetColorU32(ImGuiCol_Border), 4.0f);
  if (value) {
    // A box of 25.5 gives a pad of 4 and a mark 17.5 wide; in a tiny box the pad stays at 1.
    const float pad = std::max(1.0f, std::floor(box / 6.0f));
    ImGui::RenderCheckMark(dl, ImVec2(min.x + pad, min.y + pad), ImGui::GetColorU32(ImGuiCol_CheckMark),
                           box - pad * 2.0f);
  }
}

bool checkbox(std::string_view label, bool& value) {
  FontScope font(role::body);
  note_text(label);
  const float box = ImGui::GetFrameHeight();
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  // Covers box, gap and label, so a click on the label toggles too.
  const ImVec2 item(box + 6.0f + text_size.x, std::max(box, text_size.y));
  const ImVec2 pos = place(item);
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = ImGui::InvisibleButton("##checkbox", item);
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  if (clicked && !disabled()) value = !value;
  if (in_sight(pos, ImVec2(pos.x + item.x, pos.y + item.y))) {
    draw_check_box(pos, box, hovered, value);
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(),
                                        ImVec2(pos.x + box + 6.0f, pos.y + (item.y - text_size.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), label.data(), label.data() + label.size());
  }
  record(WidgetKind::Checkbox, label, pos, ImVec2(pos.x + item.x, pos.y + item.y), true, value);
  return clicked && !disabled();
}

// The angle comes from the toolkit's clock at 6 radians a second, about one turn a second, so it
// moves only while frames are drawn. The arc of 4.2 radians is about two thirds of a circle.
void spinner(float diameter, Color colour) {
  const ImVec2 size(diameter, diameter);
  const ImVec2 pos = place(size);
  ImGui::Dummy(size);
  // Half the stroke of 2 lies outside the radius, so the 1.5 taken off keeps the ring within its
  // item.
  const float r = diameter * 0.5f - 1.5f;
  const ImVec2 centre(pos.x + diameter * 0.5f, pos.y + diameter * 0.5f);
  const float t = static_cast<float>(ImGui::GetTime());
  const float start = t * 6.0f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathClear();
  dl->PathArcTo(centre, r, start, start + 4.2f, 24);
  dl->PathStroke(to_u32(colour), 0, 2.0f);
  record(WidgetKind::Spinner, "", pos, ImVec2(pos.x + diameter, pos.y + diameter));
}

// [SECTION] Frames

namespace {

// What end_frame needs from begin_frame. Neither the draw list nor the splitter is owned here.
struct OpenFrame {
  FrameStyle style;
  ImVec2 start;
  ImDrawList* list = nullptr;
  ImDrawListSplitter* splitter = nullptr;
};

// One splitter per nesting depth, kept for reuse in later frames. Nested frames split the same
// draw list and cannot share one. The pointers keep each splitter at its address when the vector
// grows.
std::vector<std::unique_ptr<ImDrawListSplitter>> g_splitters;
std::vector<OpenFrame> g_frames;

}  // namespace

// Opens a column region inside the margins, with its drawing put aside in an upper channel. The
// background goes into the lower one at end_frame, when the content's height is known.
void begin_frame(const FrameStyle& style) {
  OpenFrame f;
  f.style = style;
  const float avail = available_width();
  float content_w = style.content_width;
  const bool fit = content_w == 0;
  // With 300 available and margins of 16, the content gets 268. A fitted frame starts with this
  // width as well and shrinks to its content at the end.
  if (content_w < 0 || fit) content_w = avail - style.margin_left - style.margin_right;
  content_w = std::max(content_w, style.min_content_width);
  content_w = std::max(content_w, 1.0f);
  if (!g_regions.empty() && g_regions.back().flow != Flow::Column) {
    // Inside a row the frame takes its full available width as its slot.
    place(ImVec2(content_w + style.margin_left + style.margin_right, g_regions.back().row_height));
  }
  // Read after place() above, which moves the cursor to the slot.
  f.start = ImGui::GetCursorScreenPos();
  f.list = ImGui::GetWindowDrawList();
  const std::size_t depth = g_frames.size();
  while (g_splitters.size() <= depth) g_splitters.push_back(std::make_unique<ImDrawListSplitter>());
  f.splitter = g_splitters[depth].get();
  f.splitter->Split(f.list, 2);
  f.splitter->SetCurrentChannel(f.list, 1);
  g_frames.push_back(f);

  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(ImVec2(f.start.x + style.margin_left, f.start.y + style.margin_top));
  // The cursor already stands inside the margins, so the region must not take a second slot from a
  // parent row.
  begin_region_impl(Flow::Column, content_w, 0.0f, fit, style.min_content_width, true);
}

// The content region has to be closed first, as its rectangle gives the frame its size. Regions
// opened inside the frame must have ended by now, or the wrong one would be closed here.
Rect end_frame() {
  const Rect content = end_region();
  OpenFrame f = g_frames.back();
  g_frames.pop_back();
  const ImVec2 min = f.start;
  const ImVec2 max(std::max(content.Max.x, content.Min.x) + f.style.margin_right,
                   content.Max.y + f.style.margin_bottom);
  ImGui::SetCursorScreenPos(min);
  // Spreads the outer group over the margins, which the content alone does not reach.
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
  ImGui::EndGroup();
  f.splitter->SetCurrentChannel(f.list, 0);
  if (in_sight(min, max, 2.0f + f.style.stroke_width)) {
    f.list->AddRectFilled(min, max, to_u32(f.style.fill), f.style.rounding);
    if (f.style.stroke && f.style.stroke_width > 0) {
      f.list->AddRect(min, max, to_u32(*f.style.stroke), f.style.rounding, 0, f.style.stroke_width);
    }
  }
  // Needed even when the frame is out of sight: until the channels are merged, the content's
  // drawing is not back in the list.
  f.splitter->Merge(f.list);
  // end_region reported only the content to the parent, so the margins are added by reporting the
  // whole frame.
  if (!g_regions.empty()) grow(g_regions.back(), min, ImVec2(max.x - min.x, max.y - min.y));
  if (!g_regions.empty() && g_regions.back().flow != Flow::Column) ImGui::SetCursorScreenPos(min);
  return Rect{min, max};
}

}  // namespace ui_style::ext
