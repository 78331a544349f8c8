#include "ui_style/text_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

namespace ui_style::ext {

namespace {

// Width of one line as ImGui::CalcTextSize gives it with `font` at `size`
// current: rounded up the way it rounds, nothing for an empty line.
float line_width(ImFont* font, float size, std::string_view line) {
  if (line.empty()) return 0.0f;
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, -1.0f, line.data(), line.data() + line.size());
  return IM_FLOOR(extent.x + 0.99999f);
}

std::uint32_t bits(float f) {
  std::uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// What a layout depends on besides the text. A font is known by its glyph
// table too, so one rebuilt at a freed font's address is not mistaken for it.
struct Setting {
  const ImFont* font = nullptr;
  const void* glyphs = nullptr;
  int glyph_count = 0;
  std::uint32_t size = 0;  // bit patterns, so that any value finds itself
  std::uint32_t width = 0;

  bool operator==(const Setting&) const = default;
};

Setting setting_of(ImFont* font, float size, float width) {
  return Setting{font, font->Glyphs.Data, font->Glyphs.Size, bits(size), bits(width)};
}

struct KeyView {
  std::string_view text;
  Setting setting;
};

struct Key {
  std::string text;
  Setting setting;
  operator KeyView() const { return KeyView{text, setting}; }
};

struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(const KeyView& k) const {
    std::size_t h = std::hash<std::string_view>()(k.text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.setting.font));
    mix(std::hash<const void*>()(k.setting.glyphs));
    mix(static_cast<std::size_t>(k.setting.glyph_count));
    mix(std::hash<std::uint64_t>()((std::uint64_t{k.setting.size} << 32) | k.setting.width));
    return h;
  }
  std::size_t operator()(const Key& k) const { return (*this)(KeyView(k)); }
};

struct KeyEqual {
  using is_transparent = void;
  bool operator()(const KeyView& a, const KeyView& b) const { return a.setting == b.setting && a.text == b.text; }
  bool operator()(const Key& a, const Key& b) const { return (*this)(KeyView(a), KeyView(b)); }
  bool operator()(const Key& a, const KeyView& b) const { return (*this)(KeyView(a), b); }
  bool operator()(const KeyView& a, const Key& b) const { return (*this)(a, KeyView(b)); }
};

struct Entry {
  TextLayout layout;
  std::uint64_t used = 0;  // the frame that last asked for it
};

struct CutEntry {
  std::string cut;
  std::uint64_t used = 0;
};

constexpr std::size_t kMaxTextBytes = std::size_t{8} << 20;

// Drops the entries of `map` not asked for in the frame before `frame`.
template <typename Map>
void drop_unused(Map& map, std::uint64_t frame, std::size_t& text_bytes) {
  for (auto it = map.begin(); it != map.end();) {
    if (it->second.used + 1 < frame) {
      text_bytes -= it->first.text.size();
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

struct Cache {
  std::unordered_map<Key, Entry, KeyHash, KeyEqual> layouts;
  std::unordered_map<Key, CutEntry, KeyHash, KeyEqual> cuts;
  std::size_t text_bytes = 0;
  // Frames as this cache counts them: a new toolkit frame or context.
  std::uint64_t frame = 0;
  const ImGuiContext* context = nullptr;
  int context_frame = -1;
  std::uint64_t generation = 0;

  void next_frame_if_new() {
    const ImGuiContext* ctx = ImGui::GetCurrentContext();
    const int count = ctx ? ImGui::GetFrameCount() : -1;
    if (ctx == context && count == context_frame) return;
    context = ctx;
    context_frame = count;
    ++frame;
    if (layouts.size() <= kKeptTextLayouts && cuts.size() <= kKeptTextLayouts && text_bytes <= kMaxTextBytes) return;
    drop_unused(layouts, frame, text_bytes);
    drop_unused(cuts, frame, text_bytes);
  }
};

Cache& cache() {
  static auto* c = new Cache();
  return *c;
}

}  // namespace

TextLayout lay_out_text(std::string_view s, ImFont* font, float size, float width) {
  TextLayout out;
  out.lines = wrap_lines(s, font, size, width);
  out.widths.reserve(out.lines.size());
  for (const LineRange& l : out.lines) {
    out.widths.push_back(line_width(font, size, s.substr(l.begin, l.end - l.begin)));
    out.widest = std::max(out.widest, out.widths.back());
  }
  return out;
}

namespace {

// The entry of `map` for `s` in this setting, made by `make()` when there
// is none, marked as asked for in this frame.
template <typename Map, typename Make>
auto& kept_entry(Cache& c, Map& map, std::string_view s, ImFont* font, float size, float width, Make&& make) {
  c.next_frame_if_new();
  const KeyView key{s, setting_of(font, size, width)};
  auto it = map.find(key);
  if (it == map.end()) {
    it = map.emplace(Key{std::string(s), key.setting}, typename Map::mapped_type{make(), 0}).first;
    c.text_bytes += s.size();
  }
  it->second.used = c.frame;
  return it->second;
}

}  // namespace

const TextLayout& cached_text_layout(std::string_view s, ImFont* font, float size, float width) {
  Cache& c = cache();
  return kept_entry(c, c.layouts, s, font, size, width, [&] { return lay_out_text(s, font, size, width); }).layout;
}

const std::string& cached_ellipsis(std::string_view s, ImFont* font, float size, float width) {
  Cache& c = cache();
  return kept_entry(c, c.cuts, s, font, size, width, [&] { return ellipsize(s, font, size, width); }).cut;
}

void forget_text_layouts() {
  Cache& c = cache();
  c.layouts.clear();
  c.cuts.clear();
  c.text_bytes = 0;
  ++c.generation;
}

std::uint64_t text_layout_generation() { return cache().generation; }

std::size_t kept_text_layouts() { return cache().layouts.size(); }

std::size_t kept_ellipses() { return cache().cuts.size(); }

}  // namespace ui_style::ext
