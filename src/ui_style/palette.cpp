/*
 * Maps a named dark colour to the one to draw, scales colours into tints, and decides whether the
 * light palette applies. Only shade() reads the palette flag here; the rest work from their
 * arguments.
 */
#include "ui_style/palette.h"

#include <algorithm>

namespace ui_style {

bool ACTIVE_LIGHT = false;

Color shade(Color dark) {
  if (!ACTIVE_LIGHT || dark.a != 255) return dark;
  for (const ColorPair& pair : PALETTE_PAIRS) {
    if (pair.dark == dark) return pair.light;
  }
  return dark;
}

Color pick(const ColorPair& pair, bool light) { return light ? pair.light : pair.dark; }

namespace {
std::uint8_t scale_channel(std::uint8_t value, float factor) {
  // Single precision on purpose: the tints must match the toolkit's own
  // float colour arithmetic byte for byte.
  float scaled = static_cast<float>(value) * factor;
  scaled = scaled + 0.5f;
  // The negated test also sends NaN to 0; casting NaN to an integer would be undefined.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<std::uint8_t>(scaled);
}
}  // namespace

Color scale_channels(Color c, float factor) {
  return Color{scale_channel(c.r, factor), scale_channel(c.g, factor), scale_channel(c.b, factor),
               scale_channel(c.a, factor)};
}

bool resolve_light(std::optional<bool> forced_light, std::optional<bool> system_light, int local_seconds_of_day) {
  if (forced_light) return *forced_light;
  if (system_light) return *system_light;
  // Integer division keeps 18:59:59 (68399 s) at hour 18, so light lasts until 19:00.
  const int hour = local_seconds_of_day / 3600;
  return hour >= 7 && hour <= 18;
}

}  // namespace ui_style
