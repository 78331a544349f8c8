// Wrapped text laid out once per text, font, size and width rather than in
// every frame: the line breaks of `wrap_lines` and each line's width as the
// toolkit measures it, kept across frames and dropped when the fonts are
// replaced. The wrapped-text widgets draw through it. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui_style/imgui_ext.h"

namespace ui_style::ext {

struct TextLayout {
  std::vector<LineRange> lines;
  // Each line's width as CalcTextSize gives it in that font and size.
  std::vector<float> widths;
  float widest = 0.0f;

  bool operator==(const TextLayout&) const = default;
};

// The layout worked out from the text: `wrap_lines`, then every line
// measured. Pure.
TextLayout lay_out_text(std::string_view s, ImFont* font, float size, float width);

// lay_out_text, kept for the next frames. The reference holds until the
// first call of a later frame. Past kKeptTextLayouts layouts (or 8 MiB of
// text) those not asked for in the frame before are dropped.
inline constexpr std::size_t kKeptTextLayouts = 4096;
const TextLayout& cached_text_layout(std::string_view s, ImFont* font, float size, float width);

// ellipsize, kept for the next frames like the layouts (same reference
// lifetime and limits).
const std::string& cached_ellipsis(std::string_view s, ImFont* font, float size, float width);

// Drops every kept layout; called when the fonts or the stand-ins change.
void forget_text_layouts();
// Counts the replacements of the fonts, so that heights measured with the
// old ones are known to be stale.
std::uint64_t text_layout_generation();
// How many layouts are kept.
std::size_t kept_text_layouts();
// How many cut texts are kept.
std::size_t kept_ellipses();

}  // namespace ui_style::ext
