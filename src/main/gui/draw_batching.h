// Less work for the renderer with the same pixels. Every window, child,
// table cell and clipped label gives its draw commands a clip rectangle of
// its own, and shapes are emitted whether or not they are in sight; the
// software rasteriser pays for every scissor change and every triangle.
// So, between Render and the renderer, each frame's draw data is rewritten:
// triangles that cannot reach a pixel inside their command's scissor (and
// the framebuffer) are dropped, commands whose remaining triangles lie
// wholly inside their scissor get the whole display as clip rectangle, and
// neighbours with the same clip rectangle and texture are merged. Only
// commands that really overflow their rectangle (scrolled content, cut
// text) keep theirs. Then the lists are joined into as few lists as the
// 16-bit indices allow, so the renderer uploads one vertex and one index
// buffer instead of two per window, and commands merge across the joins
// too. Every pixel is drawn as before, in the same order.
// UI thread.
#pragma once

#include <imgui.h>

#include <memory>
#include <vector>

namespace app {

struct BatchFigures {
  int lists_before = 0;
  int lists_after = 0;
  int commands_before = 0;
  int commands_after = 0;
  int triangles_before = 0;
  int triangles_after = 0;
};

// The lists a frame's draw data is joined into, kept from frame to frame so
// their buffers are reused. After batch_draw_commands the draw data points
// into it until its next use or its end.
class DrawBatch {
 public:
  DrawBatch();
  ~DrawBatch();
  DrawBatch(const DrawBatch&) = delete;
  DrawBatch& operator=(const DrawBatch&) = delete;

 private:
  friend BatchFigures batch_draw_commands(ImDrawData& data, DrawBatch& batch);
  ImDrawList& next_joined();

  std::vector<std::unique_ptr<ImDrawList>> joined_;
  int joined_used_ = 0;
  ImVector<ImDrawList*> lists_;
  std::vector<int> new_index_;
};

// The scissor box the OpenGL 3 renderer sets for `clip`, in framebuffer
// pixels with rows counted from the top: [x0, x1) × [y0, y1). Empty when
// the renderer skips the command; not `known` when the renderer's own
// arithmetic is not defined for it (non-finite or beyond any screen). Pure.
struct ScissorBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool known = true;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
ScissorBox renderer_scissor(const ImVec4& clip, const ImDrawData& data);

// Rewrites `data` as described above: the toolkit's lists in place, and
// their joined copies in `batch`. Lists holding callbacks other than the
// render-state reset (which get their own list as argument), lists beyond
// the 16-bit range and lists not laid out as the toolkit lays them out are
// handed on as they stand, in their place.
BatchFigures batch_draw_commands(ImDrawData& data, DrawBatch& batch);

}  // namespace app
