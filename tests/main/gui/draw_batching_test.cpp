#include "main/gui/draw_batching.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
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

// One triangle as it reaches a pixel: its corners, colour and texture.
struct Hit {
  ImVec2 a, b, c;
  ImU32 col;
  ImTextureID texture;
  bool operator==(const Hit& o) const {
    const auto same = [](ImVec2 p, ImVec2 q) { return p.x == q.x && p.y == q.y; };
    return same(a, o.a) && same(b, o.b) && same(c, o.c) && col == o.col && texture == o.texture;
  }
};

float edge(ImVec2 a, ImVec2 b, float x, float y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); }

// The triangles reaching each pixel centre, in drawing order, as the OpenGL
// 3 renderer draws `data`: its scissor arithmetic written out again here
// (float, casts, rows from the bottom) and the pixel centres inside each
// triangle.
std::vector<std::vector<Hit>> rasterise(const ImDrawData& data) {
  const int fb_w = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
  const int fb_h = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
  std::vector<std::vector<Hit>> pixels(static_cast<std::size_t>(fb_w * fb_h));
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
      const ImVec2 clip_min((cmd.ClipRect.x - off.x) * scale.x, (cmd.ClipRect.y - off.y) * scale.y);
      const ImVec2 clip_max((cmd.ClipRect.z - off.x) * scale.x, (cmd.ClipRect.w - off.y) * scale.y);
      if (clip_max.x <= clip_min.x || clip_max.y <= clip_min.y) continue;
      int sx = 0, sy = 0, sw = fb_w, sh = fb_h;
      // Casts the language leaves undefined: any fixed answer does, as long
      // as such commands reach the renderer unchanged.
      const auto defined = [](float v) { return std::isfinite(v) && std::fabs(v) < 1e9f; };
      if (defined(clip_min.x) && defined(clip_min.y) && defined(clip_max.x) && defined(clip_max.y) &&
          defined(clip_max.x - clip_min.x) && defined(clip_max.y - clip_min.y)) {
        sx = static_cast<int>(clip_min.x), sy = static_cast<int>(fb_h - clip_max.y);
        sw = static_cast<int>(clip_max.x - clip_min.x), sh = static_cast<int>(clip_max.y - clip_min.y);
      }
      for (unsigned t = cmd.IdxOffset; t + 3 <= cmd.IdxOffset + cmd.ElemCount; t += 3) {
        const ImDrawVert& va = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t)])];
        const ImDrawVert& vb = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t + 1)])];
        const ImDrawVert& vc = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(t + 2)])];
        const auto px = [&](ImVec2 p) { return ImVec2((p.x - off.x) * scale.x, (p.y - off.y) * scale.y); };
        const ImVec2 a = px(va.pos), b = px(vb.pos), c = px(vc.pos);
        const float area = edge(a, b, c.x, c.y);
        for (int y = 0; y < fb_h; ++y) {
          const int gl_y = fb_h - 1 - y;
          if (gl_y < sy || gl_y >= sy + sh) continue;
          for (int x = 0; x < fb_w; ++x) {
            if (x < sx || x >= sx + sw) continue;
            const float cx = x + 0.5f, cy = y + 0.5f;
            float e0 = edge(a, b, cx, cy), e1 = edge(b, c, cx, cy), e2 = edge(c, a, cx, cy);
            if (area < 0) e0 = -e0, e1 = -e1, e2 = -e2;
            if (!(area != 0 && e0 >= 0 && e1 >= 0 && e2 >= 0)) continue;
            pixels[static_cast<std::size_t>(y * fb_w + x)].push_back({va.pos, vb.pos, vc.pos, va.col, cmd.TextureId});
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
struct Cmd {
  ImVec4 clip;
  std::vector<Tri> tris;
  ImTextureID texture = nullptr;
};

// One list of commands, each with triangles of its own vertices, its
// colour telling the triangles apart.
struct Frame {
  ImDrawList list{nullptr};
  ImDrawList* lists[1] = {&list};
  ImDrawData data;

  Frame(ImVec2 display, ImVec2 scale, ImVec2 pos, const std::vector<Cmd>& cmds) {
    ImU32 colour = 1;
    for (const Cmd& c : cmds) {
      ImDrawCmd cmd;
      cmd.ClipRect = c.clip;
      cmd.TextureId = c.texture;
      cmd.IdxOffset = static_cast<unsigned>(list.IdxBuffer.Size);
      for (const Tri& t : c.tris) {
        for (ImVec2 p : {t.a, t.b, t.c}) {
          list.IdxBuffer.push_back(static_cast<ImDrawIdx>(list.VtxBuffer.Size));
          list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), colour});
        }
        ++colour;
      }
      cmd.ElemCount = static_cast<unsigned>(list.IdxBuffer.Size) - cmd.IdxOffset;
      list.CmdBuffer.push_back(cmd);
    }
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.DisplayPos = pos;
    data.DisplaySize = display;
    data.FramebufferScale = scale;
  }
};

Tri quad_half(float x0, float y0, float x1, float y1) { return {ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1, y1)}; }

// [SECTION] Cases

struct Case {
  std::string name;
  ImVec2 display, scale, pos;
  std::vector<Cmd> cmds;
};

std::vector<Case> edge_cases() {
  const ImVec2 d(40, 30), one(1, 1), origin(0, 0);
  const ImVec4 all(0, 0, 40, 30);
  std::vector<Case> out = {
      {"inside, outside and across a clip", d, one, origin,
       {{ImVec4(5, 5, 20, 20),
         {quad_half(6, 6, 12, 12), quad_half(25, 25, 35, 29), quad_half(15, 15, 30, 28), quad_half(19.6f, 5, 19.9f, 9)}}}},
      {"neighbours merge, textures apart", d, one, origin,
       {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}},
        {ImVec4(10, 0, 20, 10), {quad_half(11, 1, 18, 8)}},
        {ImVec4(10, 0, 20, 10), {quad_half(12, 2, 16, 6)}, reinterpret_cast<ImTextureID>(7)},
        {ImVec4(20, 0, 40, 30), {quad_half(21, 1, 39, 29)}}}},
      {"edges of the framebuffer", d, one, origin,
       {{all, {quad_half(-50, -50, 5, 5), quad_half(35, 25, 90, 90), quad_half(-1e6f, 10, 1e6f, 12)}},
        {ImVec4(-10, -10, 5, 50), {quad_half(-8, -8, 4, 40), quad_half(6, 6, 9, 9)}}}},
      {"empty, inverted and off-screen clips", d, one, origin,
       {{ImVec4(10, 10, 10, 20), {quad_half(0, 0, 40, 30)}},
        {ImVec4(20, 20, 10, 10), {quad_half(0, 0, 40, 30)}},
        {ImVec4(50, 50, 60, 60), {quad_half(0, 0, 60, 60)}},
        {ImVec4(-30, -30, -5, -5), {quad_half(-30, -30, 40, 30)}}}},
      {"fractional clips and half pixels", d, one, origin,
       {{ImVec4(5.5f, 5.5f, 15.5f, 15.5f),
         {quad_half(5.4f, 5.4f, 15.6f, 15.6f), quad_half(5.6f, 5.6f, 15.4f, 15.4f), quad_half(15.45f, 6, 15.55f, 14)}}}},
      {"display offset and scale two", d, ImVec2(2, 2), ImVec2(-100, 50),
       {{ImVec4(-95, 55, -80, 70), {quad_half(-94, 56, -81, 69), quad_half(-85, 60, -70, 78)}},
        {ImVec4(-100, 50, -60, 80), {quad_half(-99, 51, -61, 79)}}}},
      {"scale one and a half", d, ImVec2(1.5f, 1.5f), origin,
       {{ImVec4(3.3f, 3.3f, 17.7f, 17.7f), {quad_half(3.3f, 3.3f, 17.7f, 17.7f), quad_half(3, 3, 18, 18)}}}},
      {"huge, infinite and NaN corners", d, one, origin,
       {{ImVec4(5, 5, 30, 25),
         {quad_half(-3e38f, -3e38f, 3e38f, 3e38f), {ImVec2(kNaN, 6), ImVec2(10, 6), ImVec2(10, 10)},
          {ImVec2(kInf, 6), ImVec2(10, 6), ImVec2(10, 10)}, {ImVec2(-kInf, -kInf), ImVec2(10, 6), ImVec2(10, 10)},
          quad_half(6, 6, 8, 8)}}}},
      {"clips the renderer's arithmetic does not cover", d, one, origin,
       {{ImVec4(kNaN, 0, 20, 20), {quad_half(1, 1, 10, 10)}},
        {ImVec4(0, 0, 3e20f, 20), {quad_half(2, 2, 10, 10)}},
        {ImVec4(-kInf, 0, 20, 20), {quad_half(3, 3, 10, 10)}},
        {ImVec4(0, 0, 20, kNaN), {quad_half(4, 4, 10, 10)}},
        {all, {quad_half(5, 5, 10, 10)}}}},
      {"degenerate triangles", d, one, origin,
       {{ImVec4(5, 5, 20, 20), {{ImVec2(6, 6), ImVec2(6, 6), ImVec2(6, 6)}, {ImVec2(0, 10), ImVec2(40, 10), ImVec2(20, 10)}}}}},
  };
  // Random triangles and clips around and across the display.
  std::mt19937 random(24);
  std::uniform_real_distribution<float> coord(-20.0f, 60.0f);
  for (int n = 0; n < 20; ++n) {
    Case c{"random " + std::to_string(n), d, n % 3 == 0 ? ImVec2(2, 2) : one, n % 4 == 0 ? ImVec2(-7.25f, 3) : origin, {}};
    for (int k = 0; k < 6; ++k) {
      Cmd cmd;
      const float x0 = coord(random), y0 = coord(random);
      cmd.clip = ImVec4(x0, y0, x0 + coord(random) + 20, y0 + coord(random) + 20);
      cmd.clip.x += c.pos.x, cmd.clip.z += c.pos.x, cmd.clip.y += c.pos.y, cmd.clip.w += c.pos.y;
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
    const auto before = rasterise(frame.data);
    const BatchFigures figures = batch_draw_commands(frame.data);
    const auto after = rasterise(frame.data);
    ASSERT_EQ(before.size(), after.size()) << c.name;
    int differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] == after[i] ? 0 : 1;
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_LE(figures.commands_after, figures.commands_before) << c.name;
    EXPECT_EQ(frame.data.TotalIdxCount, frame.list.IdxBuffer.Size) << c.name;
    EXPECT_EQ(frame.data.TotalVtxCount, frame.list.VtxBuffer.Size) << c.name;
    for (ImDrawIdx i : frame.list.IdxBuffer) ASSERT_LT(i, frame.list.VtxBuffer.Size) << c.name;
  }
}

TEST(DrawBatching, LabelsInsideTheirClipsBecomeOneCommand) {
  const ImVec2 d(40, 30);
  Frame frame(d, ImVec2(1, 1), ImVec2(0, 0),
              {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}},
               {ImVec4(10, 0, 20, 10), {quad_half(11, 1, 18, 8)}},
               {ImVec4(20, 0, 30, 10), {quad_half(21, 1, 28, 8), quad_half(50, 50, 60, 60)}},
               {ImVec4(0, 20, 10, 30), {quad_half(1, 21, 12, 29)}}});
  const BatchFigures figures = batch_draw_commands(frame.data);
  EXPECT_EQ(figures.commands_before, 4);
  // The three inside merge; the one crossing its clip keeps it.
  ASSERT_EQ(frame.list.CmdBuffer.Size, 2);
  EXPECT_EQ(frame.list.CmdBuffer[0].ElemCount, 9u);
  EXPECT_EQ(frame.list.CmdBuffer[1].ClipRect.y, 20.0f);
  // The triangle out of sight is gone, with its vertices.
  EXPECT_EQ(figures.triangles_before, 5);
  EXPECT_EQ(figures.triangles_after, 4);
  EXPECT_EQ(frame.list.VtxBuffer.Size, 12);
}

TEST(DrawBatching, CallbacksStayWhereTheyAre) {
  Frame frame(ImVec2(40, 30), ImVec2(1, 1), ImVec2(0, 0),
              {{ImVec4(0, 0, 10, 10), {quad_half(1, 1, 8, 8)}},
               {ImVec4(0, 0, 10, 10), {quad_half(2, 2, 8, 8)}},
               {ImVec4(0, 0, 10, 10), {quad_half(3, 3, 8, 8)}}});
  const ImDrawCallback callback = [](const ImDrawList*, const ImDrawCmd*) {};
  frame.list.CmdBuffer[1].UserCallback = callback;
  batch_draw_commands(frame.data);
  ASSERT_EQ(frame.list.CmdBuffer.Size, 3);
  EXPECT_EQ(frame.list.CmdBuffer[1].UserCallback, callback);
  EXPECT_EQ(frame.list.CmdBuffer[1].ClipRect.z, 10.0f);
}

TEST(DrawBatching, ScissorMatchesTheRenderersArithmetic) {
  ImDrawData data;
  data.DisplaySize = ImVec2(1360, 840);
  data.FramebufferScale = ImVec2(1, 1);
  struct Row {
    ImVec4 clip;
    ScissorBox want;
  } rows[] = {
      {ImVec4(0, 0, 1360, 840), {0, 0, 1360, 840, true}},
      {ImVec4(10.7f, 20.2f, 30.9f, 40.6f), {10, 21, 30, 41, true}},
      {ImVec4(5, 5, 5, 9), {0, 0, 0, 0, true}},
      {ImVec4(kNaN, 0, 5, 5), {0, 0, 0, 0, false}},
      {ImVec4(0, 0, 1e30f, 5), {0, 0, 0, 0, false}},
      {ImVec4(-kInf, 0, 5, 5), {0, 0, 0, 0, false}},
  };
  for (const Row& r : rows) {
    const ScissorBox got = renderer_scissor(r.clip, data);
    EXPECT_EQ(got.known, r.want.known) << r.clip.x << " " << r.clip.z;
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
