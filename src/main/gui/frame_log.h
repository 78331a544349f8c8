// A line per frame for measuring the window from outside (QORV_FRAME_LOG
// names the file): when each frame reached the screen, a digest of what it
// drew and a few facts of the state, so a harness can tell when a click's
// effect was shown and how long the screen stood still. Off unless the
// variable is set. UI thread.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace app {

// What a frame showed besides its pixels.
struct FrameFacts {
  bool signed_in = false;
  bool data_loading = false;
  // The frame drew a text size that was not baked yet.
  bool stand_in_sizes = false;
  // The frame was not shown: held for a font build, or a layout still
  // settling that the next frame shows settled.
  bool held = false;
  bool held_for_fonts = false;
  // What the frame drew asked for a relayout (shown only past the limit).
  bool layout_unsettled = false;
  int page = 0;
  std::size_t agent_messages = 0;
  std::size_t saved_plans = 0;
  bool jobs_running = false;
  // Characters in the text field being edited; -1: none is.
  int text_chars = -1;
  // Milliseconds of the frame's logic and drawing, and of its submission
  // to the renderer and the swap.
  double draw_ms = 0;
  double render_ms = 0;
};

// FNV-1a over the vertices, indices and commands of `data`: equal digests,
// equal pictures (textures and clip rectangles included).
std::uint64_t draw_data_digest(const ImDrawData& data);

class FrameLog {
 public:
  // The log QORV_FRAME_LOG names (appended to); null when the variable is
  // unset or the file cannot be opened.
  static std::unique_ptr<FrameLog> from_environment();
  explicit FrameLog(std::FILE* file) : file_(file) {}
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // "frame t=<steady ns> digest=<hex> ..." after a frame was drawn (and
  // swapped unless `facts.held`).
  void frame(const ImDrawData& data, const FrameFacts& facts);
  // "<what> t=<steady ns> <detail>", e.g. an atlas taken in.
  void event(std::string_view what, std::string_view detail = {});

 private:
  std::FILE* file_;
};

// Nanoseconds of the steady clock (CLOCK_MONOTONIC, the same in every process).
std::int64_t steady_ns(std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now());

}  // namespace app
