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
// text) keep theirs. Every pixel is drawn as before, in the same order.
// UI thread.
#pragma once

#include <imgui.h>

namespace app {

struct BatchFigures {
  int commands_before = 0;
  int commands_after = 0;
  int triangles_before = 0;
  int triangles_after = 0;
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

// Rewrites `data` in place as described above.
BatchFigures batch_draw_commands(ImDrawData& data);

}  // namespace app
