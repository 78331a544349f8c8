/*
 * Checks that batching draw commands changes how the work is packed but not what is drawn. Tests
 * describe commands as plain values, Frame turns them into ImDrawData, and batch_draw_commands
 * then rewrites that data in place. A small software rasteriser records which triangles and
 * callbacks reach each pixel, and its records from before and after batching must agree. Because
 * the data is rewritten, the first record and any list pointers to compare with must be taken
 * before the batching call. The remaining tests pin down exact counts, the joins between lists and
 * the scissor arithmetic.
 */
#include "main/gui/draw_batching.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace app::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// [SECTION] What the renderer draws

// One triangle as it reaches a pixel: its corners, colour and texture; or
// a callback, which every pixel sees in its place among the triangles,
// with the list it is handed (none for the render-state reset).
struct Hit {
  ImVec2 a, b, c;
  ImU32 col;
  ImTextureID texture;
  ImDrawCallback callback = nullptr;
  const void* callback_data = nullptr;
  const ImDrawList* callback_list = nullptr;
  // Compares positions exactly, since batching may renumber vertices but not move them. For
  // triangles the list, command and indices are left out, as those are free to change.
  bool operator==(const Hit& o) const {
    const auto same = [](ImVec2 p, ImVec2 q) { return p.x == q.x && p.y == q.y; };
    return same(a, o.a) && same(b, o.b) && same(c, o.c) && col == o.col && texture == o.texture &&
           callback == o.callback && callback_data == o.callback_data && callback_list == o.callback_list;
  }
};

// Twice the signed area of a, b and the point: the sign tells the side of the line a to b, and
// zero means on it. From (0,0) to (4,0), the point (1,2) gives 4 * 2 - 0 * 1 = 8.
float edge(ImVec2 a, ImVec2 b, float x, float y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); }

// The triangles reaching each pixel centre, in drawing order, as the OpenGL
// 3 renderer draws `data`: callbacks first, its scissor arithmetic written
// out again here (float, casts, rows from the bottom), vertex offsets, and
// the pixel centres inside each triangle.
std::vector<std::vector<Hit>> rasterise(const ImDrawData& data) {
  const int fb_w = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_h = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  // One entry per framebuffer pixel, row by row from the top: a 40 by 30 display at scale two has
  // 80 * 60 = 4800.
  std::vector<std::vector<Hit>> pixels(static_cast<std::size_t>(fb_w * fb_h));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      if (cmd.UserCallback != nullptr) {
        // A reset does not depend on the list it sits in, so it may move to a joined list. Other
        // callbacks are handed their list, which therefore has to remain the same object.
        const bool reset = cmd.UserCallback == ImDrawCallback_ResetRenderState;
        const Hit mark{ImVec2(0, 0), ImVec2(0, 0),     ImVec2(0, 0),         0,
                       nullptr,      cmd.UserCallback, cmd.UserCallbackData, reset ? nullptr : &list};
        // Marking every pixel means that a callback moved past a visible triangle changes the
        // order recorded there.
        for (std::vector<Hit>& pixel : pixels) pixel.push_back(mark);
        continue;
      }
      const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
      const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
      const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
      // Comparisons with NaN are false, so a clip with a NaN corner can get past this line and has
      // to be handled below.
      if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
      // The fixed answer for a clip whose casts are undefined is the whole framebuffer.
      int sx = 0, sy = 0, sw = fb_w, sh = fb_h;
      // Casts the language leaves undefined: any fixed answer does, as long
      // as such commands reach the renderer unchanged.
      const auto defined = [](float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; };
      if (defined(clip_min.x) && defined(clip_min.y) && defined(clip_max.x) && defined(clip_max.y) &&
          defined(clip_max.x - clip_min.x) && defined(clip_max.y - clip_min.y)) {
        // The box starts at the bottom row and each cast cuts off the fraction separately. On 30
        // rows, a clip from 5.5 to 15.5 gives sy = int(14.5) = 14 and sh = 10, which are rows 6 to
        // 15 from the top, although the columns are 5 to 14.
        sx = static_cast<int>(clip_min.x), sy = static_cast<int>(fb_h - clip_max.y);
        sw = static_cast<int>(clip_max.x - clip_min.x), sh = static_cast<int>(clip_max.y - clip_min.y);
      }
      for (unsigned t = cmd.IdxOffset; t + 3 <= cmd.IdxOffset + cmd.ElemCount; t += 3) {
        // Indices count from the command's vertex offset, so the offset is added before each
        // vertex is looked up.
        const ImDrawVert& va = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t)])];
        const ImDrawVert& vb =
            list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t + 1)])];
        const ImDrawVert& vc =
            list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t + 2)])];
        // From display coordinates to framebuffer pixels. Just the coverage test uses these; the
        // hit keeps the untouched positions.
        const auto px = [&](ImVec2 p) { return ImVec2((p.x - off.x) * scale.x, (p.y - off.y) * scale.y); };
        const ImVec2 a = px(va.pos), b = px(vb.pos), c = px(vc.pos);
        const float area = edge(a, b, c.x, c.y);
        // Only the pixels of the bounding box (all of them when it is not finite).
        const auto span = [](float p, float q, float r, int size, int& from, int& to) {
          const float lo = std::min({p, q, r}), hi = std::max({p, q, r});
          from = 0, to = size;
          if (!std::isfinite(lo) || !std::isfinite(hi)) return;
          from = static_cast<int>(std::clamp(std::floor(lo) - 1.0f, 0.0f, static_cast<float>(size)));
          to = static_cast<int>(std::clamp(std::ceil(hi) + 1.0f, 0.0f, static_cast<float>(size)));
        };
        int x_from = 0, x_to = 0, y_from = 0, y_to = 0;
        span(a.x, b.x, c.x, fb_w, x_from, x_to);
        span(a.y, b.y, c.y, fb_h, y_from, y_to);
        for (int y = y_from; y < y_to; ++y) {
          // The scissor counts rows from the bottom: of 30 rows, the top one is 29.
          const int gl_y = fb_h - 1 - y;
          if (gl_y < sy || gl_y >= sy + sh) continue;
          for (int x = x_from; x < x_to; ++x) {
            if (x < sx || x >= sx + sw) continue;
            const float cx = x + 0.5f, cy = y + 0.5f;
            float e0 = edge(a, b, cx, cy), e1 = edge(b, c, cx, cy), e2 = edge(c, a, cx, cy);
            // Flipping the signs lets both windings pass the same test, as no face is culled.
            if (area < 0) e0 = -e0, e1 = -e1, e2 = -e2;
            // Written as a negated condition so that NaN edges reject the pixel. A centre exactly
            // on an edge counts as inside, and a triangle without area covers nothing.
            if (!(area != 0 && e0 >= 0 && e1 >= 0 && e2 >= 0)) continue;
            // The first vertex's colour is enough, because Frame gives all three corners the same
            // one.
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(fb_w) + static_cast<std::size_t>(x)]
                .push_back({va.pos, vb.pos, vc.pos, va.col, cmd.TextureId});
          }
        }
      }
    }
  }
  return pixels;
}

// [SECTION] Draw data made by hand

struct Tri {
  ImVec2 a, b, c;
};
// One draw command as a test writes it. The clip and the triangles are in display coordinates, so
// they include the display position.
struct Cmd {
  ImVec4 clip;
  std::vector<Tri> tris;
  ImTextureID texture = nullptr;
  int list = 0;  // the list it goes into; lists in between stay empty
  ImDrawCallback callback = nullptr;
  // Unused vertices put before its own, and whether its indices count
  // from them through a vertex offset (as lists past 16-bit indices do).
  int padding = 0;
  bool vertex_offset = false;
};

// Serves as a recognisable address: rasterise records it without calling it.
void noop_callback(const ImDrawList*, const ImDrawCmd*) {}

// Lists of commands, each with triangles of its own vertices, its colour
// telling the triangles apart.
struct Frame {
  std::vector<std::unique_ptr<ImDrawList>> lists;
  // The array that data.CmdLists points to at first. Tests also use it to recognise an original
  // list after batching.
  std::vector<ImDrawList*> pointers;
  ImDrawData data;
  // Kept beside data so that it lives as long as the frame batched with it.
  DrawBatch batch;

  Frame(ImVec2 display, ImVec2 scale, ImVec2 pos, const std::vector<Cmd>& cmds) {
    // Goes up after each triangle and each callback, so two triangles of the same shape still
    // differ. Zero is left to the padding vertices and the callback marks.
    ImU32 colour = 1;
    for (const Cmd& c : cmds) {
      while (static_cast<int>(lists.size()) <= c.list) lists.push_back(std::make_unique<ImDrawList>(nullptr));
      ImDrawList& list = *lists[static_cast<std::size_t>(c.list)];
      for (int v = 0; v < c.padding; ++v) list.VtxBuffer.push_back(ImDrawVert{ImVec2(1, 1), ImVec2(0, 0), 0});
      // The command's vertex offset is read after the padding went in, so 70000 padding vertices
      // give an offset of 70000.
      ImDrawCmd cmd;
      cmd.ClipRect = c.clip;
      cmd.TextureId = c.texture;
      cmd.UserCallback = c.callback;
      cmd.UserCallbackData = c.callback ? reinterpret_cast<void*>(static_cast<std::intptr_t>(colour++)) : nullptr;
      cmd.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
      cmd.VtxOffset = c.vertex_offset ? static_cast<unsigned>(list.VtxBuffer.Size) : 0;
      for (const Tri& t : c.tris) {
        for (ImVec2 p : {t.a, t.b, t.c}) {
          // Pushed before its vertex, so the buffer size is the number that vertex is about to
          // get. With an offset of 70000 the first index is 70000 - 70000 = 0, which fits in 16
          // bits where 70000 would not.
          list.IdxBuffer.push_back(static_cast<ImDrawIdx>(list.VtxBuffer.Size - static_cast<int>(cmd.VtxOffset)));
          list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), colour});
        }
        ++colour;
      }
      // The indices added since IdxOffset, hence zero for a callback or an empty command.
      cmd.ElemCount = static_cast<unsigned>(list.IdxBuffer.Size) - cmd.IdxOffset;
      list.CmdBuffer.push_back(cmd);
    }
    data.Valid = true;
    // Runs once the lists are complete, so the totals are final and the pointer array has stopped
    // growing before its address is taken.
    for (auto& list : lists) {
      pointers.push_back(list.get());
      data.TotalIdxCount += list->IdxBuffer.Size;
      data.TotalVtxCount += list->VtxBuffer.Size;
    }
    data.CmdLists = pointers.data();
    data.CmdListsCount = static_cast<int>(pointers.size());
    data.DisplayPos = pos;
    data.DisplaySize = display;
    data.FramebufferScale = scale;
  }

  // Rewrites data in place; a frame's original state cannot be rasterised afterwards.
  BatchFigures batched() { return batch_draw_commands(data, batch); }
  // Reads through data and not through pointers, so after batching it shows the new lists.
  const ImDrawList& drawn(int n) const { return *data.CmdLists[n]; }
};

// The upper right half of a rectangle. Its bounding box is the full rectangle, which makes it easy
// to place inside or across a clip.
Tri quad_half(float x0, float y0, float x1, float y1) { return {ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1, y1)}; }

// [SECTION] Cases

struct Case {
  std::string name;
  ImVec2 display, scale, pos;
  std::vector<Cmd> cmds;
};

// The cases for the pixel comparison: clips and corners at their limits, several lists, too many
// vertices for 16-bit indices, and random scenes.
std::vector<Case> edge_cases() {
  const ImVec2 d(40, 30), one(1, 1), origin(0, 0);
  const ImVec4 all(0, 0, 40, 30);
  std::vector<Case> out = {
      {"inside, outside and across a clip",
       d,
       one,
       origin,
       {{ImVec4(5, 5, 20, 20),
         // clang-format off
         {quad_half(6, 6, 12, 12), quad_half(25, 25, 35, 29), quad_half(15, 15, 30, 28), quad_half(19.6f, 5, 19.9f, 9)}}}},
      {"neighbours merge, textures apart", d, one, origin,
       // clang-format on
       {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}},
        {ImVec4(10, 0, 20, 10), {quad_half(11, 1, 18, 8)}},
        {ImVec4(10, 0, 20, 10), {quad_half(12, 2, 16, 6)}, reinterpret_cast<ImTextureID>(7)},
        {ImVec4(20, 0, 40, 30), {quad_half(21, 1, 39, 29)}}}},
      {"edges of the framebuffer",
       d,
       one,
       origin,
       {{all, {quad_half(-50, -50, 5, 5), quad_half(35, 25, 90, 90), quad_half(-1e6f, 10, 1e6f, 12)}},
        {ImVec4(-10, -10, 5, 50), {quad_half(-8, -8, 4, 40), quad_half(6, 6, 9, 9)}}}},
      {"empty, inverted and off-screen clips",
       d,
       one,
       origin,
       {{ImVec4(10, 10, 10, 20), {quad_half(0, 0, 40, 30)}},
        {ImVec4(20, 20, 10, 10), {quad_half(0, 0, 40, 30)}},
        {ImVec4(50, 50, 60, 60), {quad_half(0, 0, 60, 60)}},
        {ImVec4(-30, -30, -5, -5), {quad_half(-30, -30, 40, 30)}}}},
      {"fractional clips and half pixels",
       d,
       one,
       origin,
       {{ImVec4(5.5f, 5.5f, 15.5f, 15.5f),
         // clang-format off
         {quad_half(5.4f, 5.4f, 15.6f, 15.6f), quad_half(5.6f, 5.6f, 15.4f, 15.4f), quad_half(15.45f, 6, 15.55f, 14)}}}},
      {"display offset and scale two", d, ImVec2(2, 2), ImVec2(-100, 50),
       // clang-format on
       {{ImVec4(-95, 55, -80, 70), {quad_half(-94, 56, -81, 69), quad_half(-85, 60, -70, 78)}},
        {ImVec4(-100, 50, -60, 80), {quad_half(-99, 51, -61, 79)}}}},
      {"scale one and a half",
       d,
       ImVec2(1.5f, 1.5f),
       origin,
       {{ImVec4(3.3f, 3.3f, 17.7f, 17.7f), {quad_half(3.3f, 3.3f, 17.7f, 17.7f), quad_half(3, 3, 18, 18)}}}},
      {"huge, infinite and NaN corners",
       d,
       one,
       origin,
       {{ImVec4(5, 5, 30, 25),
         {quad_half(-3e38f, -3e38f, 3e38f, 3e38f),
          {ImVec2(kNaN, 6), ImVec2(10, 6), ImVec2(10, 10)},
          {ImVec2(kInf, 6), ImVec2(10, 6), ImVec2(10, 10)},
          {ImVec2(-kInf, -kInf), ImVec2(10, 6), ImVec2(10, 10)},
          quad_half(6, 6, 8, 8)}}}},
      {"clips the renderer's arithmetic does not cover",
       d,
       one,
       origin,
       {{ImVec4(kNaN, 0, 20, 20), {quad_half(1, 1, 10, 10)}},
        {ImVec4(0, 0, 3e20f, 20), {quad_half(2, 2, 10, 10)}},
        {ImVec4(-kInf, 0, 20, 20), {quad_half(3, 3, 10, 10)}},
        {ImVec4(0, 0, 20, kNaN), {quad_half(4, 4, 10, 10)}},
        {all, {quad_half(5, 5, 10, 10)}}}},
      // clang-format off
      {"degenerate triangles", d, one, origin,
       {{ImVec4(5, 5, 20, 20), {{ImVec2(6, 6), ImVec2(6, 6), ImVec2(6, 6)}, {ImVec2(0, 10), ImVec2(40, 10), ImVec2(20, 10)}}}}},
      // clang-format on
  };
  // Several lists: joined, with commands merged across the joins where
  // clip and texture agree.
  const ImTextureID image = reinterpret_cast<ImTextureID>(9);
  // Each corner is finite, but the width of 6e38 overflows a float to infinity.
  const ImVec4 huge(-3e38f, -3e38f, 3e38f, 3e38f);
  const ImVec4 nan_clip(kNaN, 0, 20, 20);
  const ImVec4 infinite(-kInf, -kInf, kInf, kInf);
  // The last number of a command is its list. Starting at 1 or leaving a number out puts an empty
  // list in between.
  const std::vector<Case> joined = {
      {"lists joined, clips and textures apart",
       d,
       one,
       origin,
       {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}, nullptr, 0},
        {ImVec4(0, 0, 10, 10), {quad_half(2, 2, 12, 9)}, nullptr, 0},
        {all, {quad_half(5, 5, 30, 25)}, nullptr, 1},
        {all, {quad_half(6, 6, 31, 26)}, image, 1},
        {all, {quad_half(7, 7, 32, 27)}, image, 2},
        {ImVec4(0, 0, 10, 10), {quad_half(3, 3, 14, 9)}, image, 3},
        {ImVec4(0, 0, 10, 10), {quad_half(4, 4, 15, 9)}, image, 4}}},
      {"empty lists and commands",
       d,
       one,
       origin,
       {{all, {quad_half(1, 1, 8, 8)}, nullptr, 1},
        {all, {}, nullptr, 2},
        {ImVec4(10, 10, 10, 20), {quad_half(0, 0, 40, 30)}, nullptr, 3},
        {all, {quad_half(50, 50, 60, 60)}, nullptr, 4},
        {all, {}, nullptr, 5},
        {all, {quad_half(2, 2, 9, 9)}, nullptr, 6},
        {all, {}, nullptr, 8}}},
      {"non-finite and huge clips at the joins",
       d,
       one,
       origin,
       {{nan_clip, {quad_half(1, 1, 10, 10)}, nullptr, 0},
        {nan_clip, {quad_half(2, 2, 11, 11)}, nullptr, 1},
        {huge, {quad_half(3, 3, 12, 12)}, nullptr, 1},
        {huge, {quad_half(4, 4, 13, 13)}, nullptr, 2},
        {infinite, {quad_half(5, 5, 14, 14)}, nullptr, 3},
        {infinite, {quad_half(6, 6, 15, 15)}, nullptr, 4},
        {ImVec4(0, 0, 20, kInf), {quad_half(7, 7, 16, 16)}, nullptr, 4},
        {ImVec4(0, 0, 20, -3e38f), {quad_half(8, 8, 17, 17)}, nullptr, 5},
        {all, {quad_half(9, 9, 18, 18)}, nullptr, 5}}},
      {"callbacks in their places",
       d,
       one,
       origin,
       {{all, {quad_half(1, 1, 8, 8)}, nullptr, 0},
        {all, {}, nullptr, 0, ImDrawCallback_ResetRenderState},
        {all, {quad_half(2, 2, 9, 9)}, nullptr, 0},
        {all, {quad_half(3, 3, 10, 10)}, nullptr, 1},
        {all, {}, nullptr, 1, noop_callback},
        {all, {quad_half(4, 4, 11, 11)}, nullptr, 1},
        {all, {quad_half(5, 5, 12, 12)}, nullptr, 2},
        {all, {}, nullptr, 3, ImDrawCallback_ResetRenderState},
        {all, {quad_half(6, 6, 13, 13)}, nullptr, 3},
        {all, {}, nullptr, 4, noop_callback},
        {all, {quad_half(7, 7, 14, 14)}, nullptr, 5}}},
  };
  out.insert(out.end(), joined.begin(), joined.end());
  // Lists that together pass the 16-bit indices, and one past them alone
  // through a vertex offset.
  {
    Case many{"lists past the 16-bit indices", d, one, origin, {}};
    for (int n = 0; n < 4; ++n) {
      // Each list has 8000 * 3 = 24000 vertices: two make 48000 and fit in 16-bit indices, three
      // make 72000 and do not. Number 3 is left free for the offset list.
      Cmd cmd{all, {}, nullptr, n < 3 ? n : n + 1};
      for (int t = 0; t < 8000; ++t) {
        // Small triangles over the centres of the 40 by 30 pixels. 8000 of them on 1200 pixels lie
        // six or seven deep, so a wrong order shows.
        const float x = static_cast<float>(t % 40), y = static_cast<float>((t / 40) % 30);
        cmd.tris.push_back({ImVec2(x + 0.1f, y + 0.1f), ImVec2(x + 0.9f, y + 0.2f), ImVec2(x + 0.3f, y + 0.9f)});
      }
      many.cmds.push_back(std::move(cmd));
    }
    Cmd far{all, {quad_half(3, 3, 20, 20), quad_half(4, 4, 21, 21)}, nullptr, 3};
    far.padding = 70000;
    far.vertex_offset = true;
    // Keeps the commands in list order, with the offset list between its neighbours.
    many.cmds.insert(many.cmds.begin() + 3, far);
    out.push_back(std::move(many));
  }
  // Random triangles and clips around and across the display, in lists.
  std::mt19937 random(24);
  // Reaches 20 past the left, top and right of the display and 30 past the bottom.
  std::uniform_real_distribution<float> coord(-20.0f, 60.0f);
  for (int n = 0; n < 20; ++n) {
    Case c{
        "random " + std::to_string(n), d, n % 3 == 0 ? ImVec2(2, 2) : one, n % 4 == 0 ? ImVec2(-7.25f, 3) : origin, {}};
    for (int k = 0; k < 6; ++k) {
      Cmd cmd;
      const float x0 = coord(random), y0 = coord(random);
      // A width is a coordinate plus 20, from 0 to 80, so these clips may be empty but are not
      // inverted.
      cmd.clip = ImVec4(x0, y0, x0 + coord(random) + 20, y0 + coord(random) + 20);
      cmd.clip.x += c.pos.x, cmd.clip.z += c.pos.x, cmd.clip.y += c.pos.y, cmd.clip.w += c.pos.y;
      // Two commands to a list; odd cases start at list 1 and leave list 0 empty.
      cmd.list = k / 2 + (n % 2);
      // Gives some cases a texture change in the middle of a list.
      if (k == 3 && n % 5 == 0) cmd.texture = image;
      for (int t = 0; t < 5; ++t) {
        const ImVec2 shift = c.pos;
        auto p = [&] { return ImVec2(coord(random) + shift.x, coord(random) + shift.y); };
        cmd.tris.push_back({p(), p(), p()});
      }
      c.cmds.push_back(std::move(cmd));
    }
    out.push_back(std::move(c));
  }
  return out;
}

TEST(DrawBatching, EveryPixelIsDrawnByTheSameTrianglesInTheSameOrder) {
  for (const Case& c : edge_cases()) {
    Frame frame(c.display, c.scale, c.pos, c.cmds);
    // Taken first, because batching overwrites the data it describes.
    const auto before = rasterise(frame.data);
    const BatchFigures figures = frame.batched();
    const auto after = rasterise(frame.data);
    ASSERT_EQ(before.size(), after.size()) << c.name;
    int differing = 0;
    // Counted instead of checked one by one, so a broken case gives one message and not thousands.
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] == after[i] ? 0 : 1;
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_LE(figures.commands_after, figures.commands_before) << c.name;
    EXPECT_LE(figures.lists_after, figures.lists_before) << c.name;
    EXPECT_EQ(figures.lists_after, frame.data.CmdListsCount) << c.name;
    int indices = 0, vertices = 0;
    // Recounts the buffers for the totals below and checks that each index, with its vertex
    // offset, stays inside its own list.
    for (int n = 0; n < frame.data.CmdListsCount; ++n) {
      const ImDrawList& list = frame.drawn(n);
      indices += list.IdxBuffer.Size;
      vertices += list.VtxBuffer.Size;
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // A callback draws no indices, so it has no range to check.
        if (cmd.UserCallback != nullptr) continue;
        ASSERT_LE(cmd.IdxOffset + cmd.ElemCount, static_cast<unsigned>(list.IdxBuffer.Size)) << c.name;
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount; ++i) {
          ASSERT_LT(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(i)], static_cast<unsigned>(list.VtxBuffer.Size))
              << c.name;
        }
      }
    }
    EXPECT_EQ(frame.data.TotalIdxCount, indices) << c.name;
    EXPECT_EQ(frame.data.TotalVtxCount, vertices) << c.name;
  }
}

TEST(DrawBatching, LabelsInsideTheirClipsBecomeOneCommand) {
  const ImVec2 d(40, 30);
  Frame frame(d, ImVec2(1, 1), ImVec2(0, 0),
              {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}},
               {ImVec4(10, 0, 20, 10), {quad_half(11, 1, 18, 8)}},
               {ImVec4(20, 0, 30, 10), {quad_half(21, 1, 28, 8), quad_half(50, 50, 60, 60)}},
               {ImVec4(0, 20, 10, 30), {quad_half(1, 21, 12, 29)}}});
  const BatchFigures figures = frame.batched();
  EXPECT_EQ(figures.commands_before, 4);
  // The three inside merge; the one crossing its clip keeps it.
  const ImDrawList& list = frame.drawn(0);
  ASSERT_EQ(list.CmdBuffer.Size, 2);
  // Three triangles of three indices. The third label's other triangle lies outside both its clip
  // and the display, and adds nothing.
  EXPECT_EQ(list.CmdBuffer[0].ElemCount, 9u);
  // The fourth triangle reaches x = 12 past a clip that ends at 10, so widening that clip would
  // show more of it.
  EXPECT_EQ(list.CmdBuffer[1].ClipRect.y, 20.0f);
  // The triangle out of sight is gone, with its vertices.
  EXPECT_EQ(figures.triangles_before, 5);
  EXPECT_EQ(figures.triangles_after, 4);
  // Four triangles remain, with three vertices each.
  EXPECT_EQ(list.VtxBuffer.Size, 12);
}

TEST(DrawBatching, WindowsBecomeOneListAndMergeAcrossTheirJoins) {
  const ImVec4 all(0, 0, 40, 30);
  const ImTextureID image = reinterpret_cast<ImTextureID>(9);
  Frame frame(ImVec2(40, 30), ImVec2(1, 1), ImVec2(0, 0),
              {{all, {quad_half(1, 1, 8, 8)}, nullptr, 0},
               {ImVec4(2, 2, 20, 20), {quad_half(3, 3, 9, 9)}, nullptr, 1},
               {all, {quad_half(4, 4, 30, 20)}, image, 1},
               {all, {quad_half(5, 5, 30, 20)}, image, 2},
               {all, {}, nullptr, 3},
               {all, {quad_half(6, 6, 30, 20)}, nullptr, 4}});
  const BatchFigures figures = frame.batched();
  // The empty list counts here as well.
  EXPECT_EQ(figures.lists_before, 5);
  ASSERT_EQ(figures.lists_after, 1);
  const ImDrawList& list = frame.drawn(0);
  // Font, image (two windows), font again.
  ASSERT_EQ(list.CmdBuffer.Size, 3);
  // The first two triangles share a command although their clips differ, because the second lies
  // wholly inside its own clip.
  EXPECT_EQ(list.CmdBuffer[0].ElemCount, 6u);
  EXPECT_EQ(list.CmdBuffer[1].TextureId, image);
  EXPECT_EQ(list.CmdBuffer[1].ElemCount, 6u);
  // Two font and two image triangles come before it, 4 * 3 = 12 indices. It cannot join the first
  // font command without being drawn ahead of the image.
  EXPECT_EQ(list.CmdBuffer[2].IdxOffset, 12u);
  EXPECT_EQ(list.VtxBuffer.Size, 15);
  EXPECT_EQ(figures.commands_after, 3);
}

TEST(DrawBatching, JoinedListsStayWithinTheIndicesAndOffsetListsStandAlone) {
  const ImVec4 all(0, 0, 40, 30);
  std::vector<Cmd> cmds;
  // 25 000 vertices a list: two fit one 16-bit list, a third does not.
  for (int n = 0; n < 3; ++n) {
    Cmd cmd{all, {}, nullptr, n};
    // The division drops the remainder: 8333 triangles, 24999 vertices. Two lists make 49998,
    // three would make 74997.
    for (int t = 0; t < 25000 / 3; ++t) cmd.tris.push_back(quad_half(1, 1, 2 + static_cast<float>(t % 30), 3));
    cmds.push_back(std::move(cmd));
  }
  Cmd far{all, {quad_half(3, 3, 20, 20)}, nullptr, 3};
  far.padding = 70000;
  far.vertex_offset = true;
  cmds.push_back(far);
  cmds.push_back({all, {quad_half(4, 4, 20, 20)}, nullptr, 4});
  Frame frame(ImVec2(40, 30), ImVec2(1, 1), ImVec2(0, 0), cmds);
  // Remembered before batching, as data.CmdLists has changed afterwards.
  const ImDrawList* offset_list = frame.pointers[3];
  const BatchFigures figures = frame.batched();
  // Lists 0 and 1 joined, then 2, the offset list and 4, each alone.
  ASSERT_EQ(figures.lists_after, 4);
  EXPECT_EQ(frame.drawn(0).VtxBuffer.Size, 2 * (25000 / 3) * 3);
  EXPECT_EQ(frame.drawn(1).VtxBuffer.Size, (25000 / 3) * 3);
  // The same object and not a copy, with its offset left as it was.
  EXPECT_EQ(&frame.drawn(2), offset_list);
  EXPECT_EQ(frame.drawn(2).CmdBuffer[0].VtxOffset, 70000u);
  // The last list stays apart from list 2, since joining them would carry it across the offset
  // list and change the drawing order.
  EXPECT_EQ(frame.drawn(3).VtxBuffer.Size, 3);
}

TEST(DrawBatching, CallbacksStayWhereTheyAreWithTheirOwnList) {
  const ImVec4 clip(0, 0, 10, 10);
  Frame frame(ImVec2(40, 30), ImVec2(1, 1), ImVec2(0, 0),
              {{clip, {quad_half(1, 1, 8, 8)}, nullptr, 0},
               {clip, {quad_half(2, 2, 8, 8)}, nullptr, 1},
               {clip, {}, nullptr, 1, noop_callback},
               {clip, {quad_half(3, 3, 8, 8)}, nullptr, 1},
               {clip, {quad_half(4, 4, 8, 8)}, nullptr, 2},
               {clip, {}, nullptr, 2, ImDrawCallback_ResetRenderState},
               {clip, {quad_half(5, 5, 8, 8)}, nullptr, 2}});
  const ImDrawList* with_callback = frame.pointers[1];
  const BatchFigures figures = frame.batched();
  // The list whose callback is handed its list stands in its place; the
  // reset joins the next window's list.
  ASSERT_EQ(figures.lists_after, 3);
  EXPECT_EQ(&frame.drawn(1), with_callback);
  // The triangles on both sides share clip and texture, yet the callback between them keeps them
  // as two commands.
  ASSERT_EQ(with_callback->CmdBuffer.Size, 3);
  EXPECT_EQ(with_callback->CmdBuffer[1].UserCallback, &noop_callback);
  EXPECT_EQ(with_callback->CmdBuffer[1].ClipRect.z, 10.0f);
  const ImDrawList& last = frame.drawn(2);
  // Triangle, reset, triangle: the list was rebuilt, but nothing merges across the reset.
  ASSERT_EQ(last.CmdBuffer.Size, 3);
  EXPECT_EQ(last.CmdBuffer[1].UserCallback, ImDrawCallback_ResetRenderState);
}

TEST(DrawBatching, ScissorMatchesTheRenderersArithmetic) {
  ImDrawData data;
  data.DisplaySize = ImVec2(1360, 840);
  data.FramebufferScale = ImVec2(1, 1);
  // A clip and the half-open pixel box expected for it, rows counted from the top. In the second
  // row, 840 - 40.6 cuts to 799 and the height 20.4 to 20, so rows 799 to 818 from the bottom are
  // 21 to 40 from the top, and y runs from 21 to 41.
  struct Row {
    ImVec4 clip;
    ScissorBox want;
  } rows[] = {
      {ImVec4(0, 0, 1360, 840), {0, 0, 1360, 840, true}}, {ImVec4(10.7f, 20.2f, 30.9f, 40.6f), {10, 21, 30, 41, true}},
      {ImVec4(5, 5, 5, 9), {0, 0, 0, 0, true}},           {ImVec4(kNaN, 0, 5, 5), {0, 0, 0, 0, false}},
      {ImVec4(0, 0, 1e30f, 5), {0, 0, 0, 0, false}},      {ImVec4(-kInf, 0, 5, 5), {0, 0, 0, 0, false}},
  };
  for (const Row& r : rows) {
    const ScissorBox got = renderer_scissor(r.clip, data);
    EXPECT_EQ(got.known, r.want.known) << r.clip.x << " " << r.clip.z;
    // The coordinates are compared just for a known box that is not empty; otherwise the flags are
    // the whole answer.
    if (!r.want.known) continue;
    EXPECT_EQ(got.empty(), r.want.empty());
    if (r.want.empty()) continue;
    EXPECT_EQ(got.x0, r.want.x0);
    EXPECT_EQ(got.x1, r.want.x1);
    // Rows from the top, the height cast on its own as glScissor gets it.
    EXPECT_EQ(got.y0, r.want.y0);
    EXPECT_EQ(got.y1, r.want.y1);
  }
}

}  // namespace
}  // namespace app::testing
