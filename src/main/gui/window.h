// The native window and its event loop: GLFW with the OpenGL 3 renderer,
// the icon and the application name as X11 class, our input callbacks (they
// note user activity and dropped files, and queue keys, characters and
// buttons for the frames to take in order; the rest goes on to the toolkit
// backend), and a loop that sleeps in glfwWaitEventsTimeout until the next
// repaint the frame asked for, drawing at most 60 frames a second where the
// swap does not wait for the display (see frame_pacing.h). Job threads and
// font builds wake it through its LoopWaker (loop_waker.h); its own threads
// stop in the order of window_threads.h.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "main/gui/fonts.h"

namespace app {

// Uploads straight RGBA pixels as a linearly filtered OpenGL texture (the
// emblem's uploader). UI thread with the window's GL context current.
ImTextureID upload_rgba_texture(const std::uint8_t* rgba, int width, int height);

// The fonts of a window between its frames: the manager's atlas as the
// renderer's font texture, and the sizes and characters the frames ask for
// baked in the background and swapped in. The texture is uploaded with one
// channel (white with the atlas's coverage as alpha, as the renderer's own
// upload draws it) and the atlas's pixels are freed once uploaded, so no
// copy stays beside the driver's. A frame that drew a size not baked yet is
// not to be shown: the window keeps the last frame on screen until the
// build lands (at most kHoldLimit), so no text jumps when its size
// arrives. UI thread with the window's GL context current.
class WindowFonts {
 public:
  static constexpr std::chrono::milliseconds kHoldLimit{1500};
  static constexpr int kSettlingFrames = 4;

  // `fonts` has installed its first set into `atlas` (or null: see start).
  WindowFonts(FontManager& fonts, FontManager::AtlasPtr atlas);
  // Deletes the texture (before the GL context goes).
  ~WindowFonts();
  WindowFonts(const WindowFonts&) = delete;
  WindowFonts& operator=(const WindowFonts&) = delete;

  ImFontAtlas* atlas() const { return atlas_.get(); }

  // With the toolkit context current and the OpenGL 3 renderer initialised,
  // while atlas() may still be being built elsewhere: creates the
  // renderer's objects and draws once, unseen, with the context's own atlas
  // (io.Fonts, built here with the toolkit's default font) uploaded as the
  // window's atlases are, so the shaders are compiled for the first frame.
  // Optional; once, before start().
  void warm_up();
  // With the toolkit context current and the OpenGL 3 renderer initialised:
  // makes atlas() io.Fonts and uploads it in place of the renderer's own
  // texture (creating the renderer's objects unless warm_up() did); installs
  // the glyph and size sinks. Once, before the first frame.
  void start();
  // The same with `atlas` (the manager's first, taken after construction)
  // in place of the one given to the constructor.
  void start(FontManager::AtlasPtr atlas);
  // Before the context is destroyed: removes the sinks.
  void stop();

  // Between frames: takes a finished background build (io.Fonts and
  // io.FontDefault follow, the texture is replaced) and starts one: at the
  // first call, of every size the pages draw (so none is missing once the
  // user is signed in), later of what the frames noted; `wake` runs on the
  // build's thread when it is done. True when the atlas changed.
  bool between_frames(const std::function<void()>& wake);
  // The same on this thread, at once: bakes everything noted so far. True
  // when the atlas changed.
  bool rebuild_now();
  // After a frame: whether it is not to be shown, because it drew a size
  // that is not baked yet or, right after such a size arrived, it asks for
  // another frame at once (`relayout`: heights still settling). Not longer
  // than kHoldLimit in a row.
  bool hold_frame(bool relayout);
  // Whether the frame hold_frame last judged drew a size not baked yet.
  bool drew_stand_in_sizes() const { return drew_stand_in_; }

 private:
  void adopt_atlas(FontManager::AtlasPtr next);
  void upload();
  void release_texture();

  FontManager& fonts_;
  FontManager::AtlasPtr atlas_;
  unsigned texture_ = 0;
  std::chrono::steady_clock::time_point held_since_{};
  bool holding_ = false;
  int settling_frames_ = 0;
  bool drew_stand_in_ = false;
  bool warmed_up_ = false;
};

// Opens the window, runs frames until it is closed and returns the process
// status: 0 after a normal close, 1 when the window could not be created.
// UI thread (the process's main thread).
int run_workbench();

}  // namespace app
