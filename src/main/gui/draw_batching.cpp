// [SECTION] Scissor limits
// [SECTION] Compacting a list
// [SECTION] Joining lists
// [SECTION] The renderer's scissor and the batch
#include "main/gui/draw_batching.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace app {

namespace {

// [SECTION] Scissor limits

// The renderer's framebuffer size (float product, cast), kept inside the
// int range.
int framebuffer_extent(float size, float scale) {
  const float v = size * scale;
  return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)) : 0;
}
// clang-format off
int framebuffer_width(const ImDrawData& data) { return framebuffer_extent(data.DisplaySize.x, data.FramebufferScale.x); }
int framebuffer_height(const ImDrawData& data) { return framebuffer_extent(data.DisplaySize.y, data.FramebufferScale.y); }
// clang-format on

// Rasterisers snap vertices to a sub-pixel grid (1/256 in software GL):
// the bounds are widened by more than that.
constexpr double kSnapMargin = 1.0 / 16.0;

// Where a command's triangles fall against its scissor box (clamped to the
// framebuffer), as limits in the toolkit's coordinates. A triangle may
// light the pixels whose centres (i + 0.5) lie in its bounding box widened
// by the margin.
struct Limits {
  // Beyond these it reaches no pixel of the box.
  double left_out, right_out, top_out, bottom_out;
  // Within these, or with the box at the framebuffer's edge, it stays inside.
  double left_in, right_in, top_in, bottom_in;
  bool left_edge, right_edge, top_edge, bottom_edge;
};

Limits limits_of(const ScissorBox& box, const ImDrawData& data, int fb_w, int fb_h) {
  const double sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
  const double dx = data.DisplayPos.x, dy = data.DisplayPos.y;
  const double m = kSnapMargin;
  Limits l{};
  l.left_out = (box.x0 + 0.5 - m) / sx + dx;
  l.right_out = (box.x1 - 0.5 + m) / sx + dx;
  l.top_out = (box.y0 + 0.5 - m) / sy + dy;
  l.bottom_out = (box.y1 - 0.5 + m) / sy + dy;
  l.left_in = (box.x0 - 0.5 + m) / sx + dx;
  l.right_in = (box.x1 + 0.5 - m) / sx + dx;
  l.top_in = (box.y0 - 0.5 + m) / sy + dy;
  l.bottom_in = (box.y1 + 0.5 - m) / sy + dy;
  l.left_edge = box.x0 <= 0;
  l.right_edge = box.x1 >= fb_w;
  l.top_edge = box.y0 <= 0;
  l.bottom_edge = box.y1 >= fb_h;
  return l;
}

// [SECTION] Compacting a list

// Commands in index order, each inside the index buffer, as the toolkit
// makes them; anything else is left as it stands.
bool orderly(const ImDrawList& list) {
  unsigned next = 0;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.IdxOffset < next || cmd.IdxOffset + cmd.ElemCount > static_cast<unsigned>(list.IdxBuffer.Size)) {
      return false;
    }
    next = cmd.IdxOffset + cmd.ElemCount;
  }
  return true;
}

// Copies the triangles of `cmd` (its indices starting at `first`) that can
// reach a pixel of its scissor box down to `written`; returns whether any
// of them may reach beyond the box.
bool keep_visible_triangles(ImDrawList& list, const ImDrawCmd& cmd, unsigned first, unsigned& written,
                            const ImDrawData& data, int fb_w, int fb_h) {
  ScissorBox box = renderer_scissor(cmd.ClipRect, data);
  if (!box.known) {
    // Kept whole, clip and all.
    for (unsigned i = 0; i < cmd.ElemCount; ++i) list.IdxBuffer.Data[written++] = list.IdxBuffer.Data[first + i];
    return true;
  }
  box.x0 = std::max(box.x0, 0);
  box.y0 = std::max(box.y0, 0);
  box.x1 = std::min(box.x1, fb_w);
  box.y1 = std::min(box.y1, fb_h);
  // The renderer skips such a command: nothing of it is kept.
  if (box.empty()) return false;
  const Limits l = limits_of(box, data, fb_w, fb_h);
  const unsigned size = static_cast<unsigned>(list.VtxBuffer.Size);
  const unsigned vertices = cmd.VtxOffset < size ? size - cmd.VtxOffset : 0;
  const ImDrawVert* vtx = list.VtxBuffer.Data + (cmd.VtxOffset < size ? cmd.VtxOffset : size);
  ImDrawIdx* idx = list.IdxBuffer.Data;
  bool overflows = false;
  for (unsigned t = first; t + 3 <= first + cmd.ElemCount; t += 3) {
    const ImDrawIdx a = idx[t], b = idx[t + 1], c = idx[t + 2];
    bool known = a < vertices && b < vertices && c < vertices;
    if (known) {
      const ImVec2 p = vtx[a].pos, q = vtx[b].pos, r = vtx[c].pos;
      known = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(q.x) && std::isfinite(q.y) &&
              std::isfinite(r.x) && std::isfinite(r.y);
      if (known) {
        const double min_x = std::min({p.x, q.x, r.x}), max_x = std::max({p.x, q.x, r.x});
        const double min_y = std::min({p.y, q.y, r.y}), max_y = std::max({p.y, q.y, r.y});
        if (max_x < l.left_out || min_x > l.right_out || max_y < l.top_out || min_y > l.bottom_out) continue;
        overflows = overflows || !(l.left_edge || min_x > l.left_in) || !(l.right_edge || max_x < l.right_in) ||
                    !(l.top_edge || min_y > l.top_in) || !(l.bottom_edge || max_y < l.bottom_in);
      }
    }
    // Out-of-range indices and non-finite vertices are kept, clipped.
    overflows = overflows || !known;
    idx[written++] = a;
    idx[written++] = b;
    idx[written++] = c;
  }
  return overflows;
}

// Drops the vertices no index refers to any more, keeping the order of the
// others. False, with the vertices left, where a command has a vertex
// offset (lists beyond the 16-bit range) or an index points past the
// vertices: such a list is not joined to others either.
bool drop_unused_vertices(ImDrawList& list, std::vector<int>& new_index) {
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.VtxOffset != 0) return false;
  }
  new_index.assign(static_cast<std::size_t>(list.VtxBuffer.Size), -1);
  for (const ImDrawIdx i : list.IdxBuffer) {
    if (i >= list.VtxBuffer.Size) return false;
    new_index[i] = 0;
  }
  int kept = 0;
  for (int v = 0; v < list.VtxBuffer.Size; ++v) {
    if (new_index[static_cast<std::size_t>(v)] < 0) continue;
    new_index[static_cast<std::size_t>(v)] = kept;
    list.VtxBuffer.Data[kept++] = list.VtxBuffer.Data[v];
  }
  if (kept == list.VtxBuffer.Size) return true;
  for (ImDrawIdx& i : list.IdxBuffer) i = static_cast<ImDrawIdx>(new_index[i]);
  list.VtxBuffer.resize(kept);
  return true;
}

bool same_clip(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// [SECTION] Joining lists

// Whether `cmd` can be drawn as part of `prev`: the indices just after
// it, with the same clip rectangle, texture and vertices.
bool lengthens(const ImDrawCmd& prev, const ImDrawCmd& cmd) {
  return prev.UserCallback == nullptr && cmd.UserCallback == nullptr && same_clip(prev.ClipRect, cmd.ClipRect) &&
         prev.TextureId == cmd.TextureId && prev.VtxOffset == cmd.VtxOffset &&
         prev.IdxOffset + prev.ElemCount == cmd.IdxOffset;
}

// The most vertices one list may hold with the indices of this build and
// no vertex offsets.
constexpr int kJoinLimit = sizeof(ImDrawIdx) == 2 ? 1 << 16 : 1 << 30;

// Whether the renderer may draw `list` as part of a joined list: its
// vertices within reach of the indices and no callback that is handed its
// list.
bool joinable(const ImDrawList& list) {
  if (list.VtxBuffer.Size > kJoinLimit) return false;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) return false;
  }
  return true;
}

// Appends a compacted list (commands back to back from index 0, vertex
// offsets 0) to `into`, its indices moved past the vertices already there.
void append_list(ImDrawList& into, const ImDrawList& list) {
  const int base = into.VtxBuffer.Size, first = into.IdxBuffer.Size;
  if (!list.VtxBuffer.empty()) {
    into.VtxBuffer.resize(base + list.VtxBuffer.Size);
    std::memcpy(into.VtxBuffer.Data + base, list.VtxBuffer.Data,
                static_cast<std::size_t>(list.VtxBuffer.size_in_bytes()));
  }
  into.IdxBuffer.resize(first + list.IdxBuffer.Size);
  ImDrawIdx* out = into.IdxBuffer.Data + first;
  for (const ImDrawIdx i : list.IdxBuffer) *out++ = static_cast<ImDrawIdx>(i + base);
  for (ImDrawCmd cmd : list.CmdBuffer) {
    cmd.IdxOffset += static_cast<unsigned>(first);
    if (!into.CmdBuffer.empty() && lengthens(into.CmdBuffer.back(), cmd)) {
      into.CmdBuffer.back().ElemCount += cmd.ElemCount;
    } else {
      into.CmdBuffer.push_back(cmd);
    }
  }
}

}  // namespace

// [SECTION] The renderer's scissor and the batch

ScissorBox renderer_scissor(const ImVec4& clip, const ImDrawData& data) {
  // In float, as the renderer computes it.
  const ImVec2 off = data.DisplayPos, scale = data.FramebufferScale;
  const float min_x = (clip.x - off.x) * scale.x, min_y = (clip.y - off.y) * scale.y;
  const float max_x = (clip.z - off.x) * scale.x, max_y = (clip.w - off.y) * scale.y;
  const float fb_h = static_cast<float>(framebuffer_height(data));
  // Beyond this the renderer's casts are not defined, and NaN passes its
  // skip test: such a command is left exactly as it is.
  constexpr float kLimit = 1.0e7f;
  const auto in_range = [](float v) { return std::isfinite(v) && std::fabs(v) < kLimit; };
  ScissorBox box;
  if (!in_range(min_x) || !in_range(min_y) || !in_range(max_x) || !in_range(max_y) || !in_range(fb_h - max_y) ||
      !in_range(max_x - min_x) || !in_range(max_y - min_y)) {
    box.known = false;
    return box;
  }
  if (max_x <= min_x || max_y <= min_y) return box;
  // glScissor(min_x, fb_h - max_y, max_x - min_x, max_y - min_y), each cast.
  const int x = static_cast<int>(min_x);
  const int w = static_cast<int>(max_x - min_x);
  const int gl_y = static_cast<int>(fb_h - max_y);
  const int h = static_cast<int>(max_y - min_y);
  const int rows = static_cast<int>(fb_h);
  box.x0 = x;
  box.x1 = x + w;
  box.y1 = rows - gl_y;
  box.y0 = box.y1 - h;
  return box;
}

DrawBatch::DrawBatch() = default;
DrawBatch::~DrawBatch() = default;

ImDrawList& DrawBatch::next_joined() {
  if (joined_used_ == static_cast<int>(joined_.size())) joined_.push_back(std::make_unique<ImDrawList>(nullptr));
  ImDrawList& list = *joined_[static_cast<std::size_t>(joined_used_++)];
  list.CmdBuffer.resize(0);
  list.IdxBuffer.resize(0);
  list.VtxBuffer.resize(0);
  return list;
}

BatchFigures batch_draw_commands(ImDrawData& data, DrawBatch& batch) {
  BatchFigures figures;
  figures.lists_before = data.CmdListsCount;
  const int fb_w = framebuffer_width(data), fb_h = framebuffer_height(data);
  const bool usable = fb_w > 0 && fb_h > 0 && data.FramebufferScale.x > 0 && data.FramebufferScale.y > 0 &&
                      std::isfinite(data.FramebufferScale.x) && std::isfinite(data.FramebufferScale.y) &&
                      std::isfinite(data.DisplayPos.x) && std::isfinite(data.DisplayPos.y);
  const ImVec4 whole(data.DisplayPos.x, data.DisplayPos.y, data.DisplayPos.x + data.DisplaySize.x,
                     data.DisplayPos.y + data.DisplaySize.y);
  batch.lists_.resize(0);
  batch.joined_used_ = 0;
  ImDrawList* joined = nullptr;  // the joined list still taking lists
  int total_indices = 0, total_vertices = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    ImDrawList& list = *data.CmdLists[n];
    ImVector<ImDrawCmd>& cmds = list.CmdBuffer;
    figures.commands_before += cmds.Size;
    for (const ImDrawCmd& cmd : cmds) figures.triangles_before += static_cast<int>(cmd.ElemCount / 3);
    // Nothing to gain where the renderer draws nothing or the list is not
    // laid out as the toolkit lays it out: handed on as it is.
    if (!usable || !orderly(list)) {
      for (const ImDrawCmd& cmd : cmds) figures.triangles_after += static_cast<int>(cmd.ElemCount / 3);
      batch.lists_.push_back(&list);
      joined = nullptr;
      continue;
    }
    int kept = 0;
    unsigned written = 0;  // indices kept so far, compacted in place
    for (int r = 0; r < cmds.Size; ++r) {
      ImDrawCmd cmd = cmds[r];
      const unsigned first = cmd.IdxOffset;
      cmd.IdxOffset = written;
      if (cmd.UserCallback != nullptr) {
        // Left as it is and never merged.
        for (unsigned i = 0; i < cmd.ElemCount; ++i) list.IdxBuffer.Data[written++] = list.IdxBuffer.Data[first + i];
        figures.triangles_after += static_cast<int>(cmd.ElemCount / 3);
        cmds[kept++] = cmd;
        continue;
      }
      const bool overflows = keep_visible_triangles(list, cmd, first, written, data, fb_w, fb_h);
      cmd.ElemCount = written - cmd.IdxOffset;
      if (cmd.ElemCount == 0) continue;
      figures.triangles_after += static_cast<int>(cmd.ElemCount / 3);
      if (!overflows) cmd.ClipRect = whole;
      if (kept > 0 && lengthens(cmds[kept - 1], cmd)) {
        cmds[kept - 1].ElemCount += cmd.ElemCount;
        continue;
      }
      cmds[kept++] = cmd;
    }
    cmds.resize(kept);
    list.IdxBuffer.resize(static_cast<int>(written));
    // The renderer processes every vertex in a command's index range.
    const bool compact = drop_unused_vertices(list, batch.new_index_);
    // A list without commands draws nothing.
    if (cmds.empty()) continue;
    if (!compact || !joinable(list)) {
      batch.lists_.push_back(&list);
      joined = nullptr;
      continue;
    }
    if (joined == nullptr || joined->VtxBuffer.Size + list.VtxBuffer.Size > kJoinLimit) {
      joined = &batch.next_joined();
      batch.lists_.push_back(joined);
    }
    append_list(*joined, list);
  }
  data.CmdLists = batch.lists_.Data;
  data.CmdListsCount = batch.lists_.Size;
  for (const ImDrawList* list : batch.lists_) {
    total_indices += list->IdxBuffer.Size;
    total_vertices += list->VtxBuffer.Size;
    figures.commands_after += list->CmdBuffer.Size;
  }
  figures.lists_after = batch.lists_.Size;
  data.TotalIdxCount = total_indices;
  data.TotalVtxCount = total_vertices;
  return figures;
}

}  // namespace app
