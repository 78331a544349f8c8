// The program's artwork: a 128 x 128 straight-RGBA image of a rounded
// dark-teal square with a faint grid, three rising bars (teal, blue, amber)
// and an upward curve ending in a sparkle. It serves as the window icon and
// as the emblem drawn in the interface. UI thread.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace app {

inline constexpr int kEmblemPixels = 128;

// 128 * 128 * 4 bytes, rows top to bottom, straight alpha. Drawn once.
const std::vector<std::uint8_t>& emblem_rgba();
// The window icon (the same motif filling the whole square).
const std::vector<std::uint8_t>& icon_rgba();

// Uploads straight RGBA pixels as a linearly filtered texture.
using TextureUploader = std::function<ImTextureID(const std::uint8_t* rgba, int width, int height)>;

struct EmblemTexture {
  TextureUploader upload;
  std::optional<ImTextureID> id;
  int uploads = 0;
};

// Draws the emblem as a `size` square with `rounding` in the current flow:
// a #0D1E2A fill, the texture inset by one point and a faint amber outline.
// The texture ("qorv_app_emblem_128") is uploaded at the first call only.
void draw_app_emblem(EmblemTexture& texture, float size, float rounding);

}  // namespace app
