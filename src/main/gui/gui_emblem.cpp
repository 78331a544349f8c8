/*
 * Computes the program's artwork pixel by pixel from distance functions and draws it in the
 * interface. For each pixel, paint() turns signed distances into coverage and stacks the layers
 * with over(), so the order of those calls is the stacking order. Two margins give the emblem and
 * the icon, each painted on first request and kept from then on. draw_app_emblem() hands the
 * emblem to the texture's uploader once and reuses the id.
 */
#include "main/gui/gui_emblem.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui_style/imgui_ext.h"

namespace app {

namespace {

struct Rgba {
  float r, g, b, a;
};

// Coverage-weighted "over" of a straight colour onto a straight colour.
void over(Rgba& dst, Rgba src, float coverage) {
  const float a = src.a * coverage;
  const float out_a = a + dst.a * (1.0f - a);
  // Zero coverage over a still transparent pixel leaves both alphas at 0, and the divisions below
  // would be 0/0.
  if (out_a <= 0.0f) {
    dst = Rgba{0, 0, 0, 0};
    return;
  }
  dst.r = (src.r * a + dst.r * dst.a * (1.0f - a)) / out_a;
  dst.g = (src.g * a + dst.g * dst.a * (1.0f - a)) / out_a;
  dst.b = (src.b * a + dst.b * dst.a * (1.0f - a)) / out_a;
  dst.a = out_a;
}

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }

// Signed distance to a rounded box centred at (cx, cy) with half size (hx, hy).
float rounded_box(float x, float y, float cx, float cy, float hx, float hy, float r) {
  // Negative inside, zero on the edge. At the centre of the first bar (half size 9 by 15, radius
  // 3) qx is -6 and qy is -12, giving -6 - 3 = -9, the distance to the nearer side.
  const float qx = std::fabs(x - cx) - hx + r;
  const float qy = std::fabs(y - cy) - hy + r;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float segment_distance(float px, float py, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  // Clamping t measures points beyond an end to that end, which rounds the stroke's caps. The two
  // ends must differ, or this divides by zero.
  const float t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
  const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

std::vector<std::uint8_t> paint(float margin) {
  constexpr int n = kEmblemPixels;
  // The curve as a polyline of a quadratic Bézier.
  std::array<std::pair<float, float>, 33> curve{};
  for (std::size_t i = 0; i < curve.size(); ++i) {
    // Dividing by 32, not 33, makes the last t exactly 1, so the line ends at (100, 32), beside
    // the sparkle's centre.
    const float t = static_cast<float>(i) / static_cast<float>(curve.size() - 1);
    const float ax = 22, ay = 94, cx = 70, cy = 88, bx = 100, by = 32;
    curve[i] = {(1 - t) * (1 - t) * ax + 2 * (1 - t) * t * cx + t * t * bx,
                (1 - t) * (1 - t) * ay + 2 * (1 - t) * t * cy + t * t * by};
  }
  const Rgba bars[3] = {{0.17f, 0.70f, 0.64f, 1}, {0.23f, 0.51f, 0.84f, 1}, {0.91f, 0.71f, 0.32f, 1}};
  const float bar_left[3] = {30, 55, 80};
  const float bar_top[3] = {72, 58, 44};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      Rgba c{0, 0, 0, 0};
      const float half = 64.0f - margin;
      const float bg = rounded_box(px, py, 64, 64, half, half, 26.0f - margin * 0.5f);
      // A pixel centre on the edge gets 0.5 and one half a pixel inside gets 1, which smooths the
      // outline. The later layers are multiplied by this too, so they stay within the square.
      const float inside = clamp01(0.5f - bg);
      if (inside <= 0) {
        continue;
      }
      // Dark teal, a little lighter towards the top.
      const float shade = py / n;
      over(c, Rgba{0.06f + 0.03f * (1 - shade), 0.21f + 0.06f * (1 - shade), 0.24f + 0.05f * (1 - shade), 1}, inside);
      // Faint grid.
      const float gx = std::fmod(px, 16.0f), gy = std::fmod(py, 16.0f);
      // Lines are centred on 8, 24, 40 and so on. The pixel centres beside one, at 7.5 and 8.5,
      // each get 1 - 0.6 = 0.4, so a line is two pixels wide.
      const float grid =
          std::max(clamp01(1.0f - std::fabs(gx - 8.0f) * 1.2f), clamp01(1.0f - std::fabs(gy - 8.0f) * 1.2f));
      over(c, Rgba{0.65f, 0.85f, 0.82f, 0.10f}, grid * inside);
      // Three rising bars.
      for (int b = 0; b < 3; ++b) {
        const float hx = 9.0f, top = bar_top[b], bottom = 102.0f;
        const float d = rounded_box(px, py, bar_left[b] + hx, (top + bottom) * 0.5f, hx, (bottom - top) * 0.5f, 3.0f);
        over(c, bars[b], clamp01(0.5f - d) * inside);
      }
      // The upward curve with its sparkle.
      float dist = 1e9f;
      for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        dist = std::min(
            dist, segment_distance(px, py, curve[i].first, curve[i].second, curve[i + 1].first, curve[i + 1].second));
      }
      over(c, Rgba{0.96f, 0.95f, 0.90f, 1}, clamp01(3.0f - dist) * inside);
      const float sx = std::fabs(px - 101.0f), sy = std::fabs(py - 30.0f);
      // The square roots bend the sides inward into four points: the 3.9 limit reaches about 15
      // pixels along an axis but only about 3.8 each way on the diagonal.
      const float star = std::sqrt(sx) + std::sqrt(sy);
      over(c, Rgba{1.0f, 0.90f, 0.62f, 1}, clamp01((3.9f - star) * 2.0f) * inside);
      std::uint8_t* p = &out[(static_cast<std::size_t>(y) * n + x) * 4];
      p[0] = static_cast<std::uint8_t>(std::lround(clamp01(c.r) * 255));
      p[1] = static_cast<std::uint8_t>(std::lround(clamp01(c.g) * 255));
      p[2] = static_cast<std::uint8_t>(std::lround(clamp01(c.b) * 255));
      p[3] = static_cast<std::uint8_t>(std::lround(clamp01(c.a) * 255));
    }
  }
  return out;
}

}  // namespace

const std::vector<std::uint8_t>& emblem_rgba() {
  static const std::vector<std::uint8_t> pixels = paint(2.0f);
  return pixels;
}

const std::vector<std::uint8_t>& icon_rgba() {
  static const std::vector<std::uint8_t> pixels = paint(0.0f);
  return pixels;
}

void draw_app_emblem(EmblemTexture& texture, float size, float rounding) {
  // Without an uploader id stays empty, and the fill and outline below are drawn on their own.
  if (!texture.id && texture.upload) {
    texture.id = texture.upload(emblem_rgba().data(), kEmblemPixels, kEmblemPixels);
    ++texture.uploads;
  }
  const ImVec2 pos = ui_style::ext::place(ImVec2(size, size));
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 max(pos.x + size, pos.y + size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, max, IM_COL32(0x0D, 0x1E, 0x2A, 255), rounding);
  if (texture.id) {
    dl->AddImage(*texture.id, ImVec2(pos.x + 1, pos.y + 1), ImVec2(max.x - 1, max.y - 1), ImVec2(0, 0), ImVec2(1, 1),
                 IM_COL32_WHITE);
  }
  dl->AddRect(pos, max, IM_COL32(235, 191, 98, 120), rounding, 0, 1.0f);
  ui_style::ext::record(ui_style::ext::WidgetKind::Image, "qorv_app_emblem_128", pos, max);
}

}  // namespace app
