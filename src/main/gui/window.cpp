// [SECTION] Waking the loop from other threads
// [SECTION] Input callbacks
// [SECTION] Textures
// [SECTION] Window fonts
// [SECTION] Loop
#include "main/gui/window.h"

#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
// glext.h needs the gl.h that GLFW's header brings in.
#include <GL/glext.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/build_info.h"
#include "main/gui/draw_batching.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_draw.h"
#include "main/gui/frame_log.h"
#include "main/gui/frame_pacing.h"
#include "main/gui/gui_emblem.h"
#include "main/gui/input_queue.h"
#include "main/gui/loop_waker.h"
#include "main/gui/window_threads.h"
#include "main/gui/x11_key_presses.h"
#include "main/shell/app_state.h"
#include "ui_style/design_system.h"
#include "ui_style/imgui_ext.h"

namespace app {

namespace {

// [SECTION] Waking the loop from other threads

// The one way other threads wake the loop: open from the window system's
// set-up until the shutdown closes it (see WindowThreads). Never destroyed:
// detached jobs may still finish during the exit.
LoopWaker& loop_waker() {
  static LoopWaker* waker = new LoopWaker([] { glfwPostEmptyEvent(); });
  return *waker;
}

// Runs each job body and then wakes the event loop, so a finished job is
// applied at once instead of at the next cadence repaint.
class WakingSpawner final : public JobSpawner {
 public:
  explicit WakingSpawner(std::shared_ptr<JobSpawner> inner) : inner_(std::move(inner)) {}
  common::Status spawn(std::function<void()> body) override {
    return inner_->spawn([body = std::move(body)] {
      body();
      loop_waker().wake();
    });
  }

 private:
  std::shared_ptr<JobSpawner> inner_;
};

// [SECTION] Input callbacks

struct InputState {
  bool activity = false;
  int settle_frames = 0;  // frames still to draw after an event
  std::vector<std::optional<std::string>> dropped;
  // Keys, characters and buttons reach the toolkit through the queue, a
  // frame's share at a time, so none that come faster than frames is lost.
  InputQueue queue;
  // Where the last motion event left the pointer: a click is placed there,
  // not where the pointer is by the time its event is read.
  std::optional<ImVec2> pointer;
};

InputState* input_of(GLFWwindow* w) { return static_cast<InputState*>(glfwGetWindowUserPointer(w)); }

void note_input(GLFWwindow* w, bool activity) {
  InputState* s = input_of(w);
  if (!s) return;
  if (activity) s->activity = true;
  // The toolkit needs a frame to see a change and one to show its effect.
  s->settle_frames = 3;
}

void on_key(GLFWwindow* w, int key, int, int action, int) {
  note_input(w, true);
  InputState* s = input_of(w);
  // Held keys repeat in the toolkit.
  if (s && action != GLFW_REPEAT) s->queue.push_key(key, action == GLFW_PRESS);
}
void on_char(GLFWwindow* w, unsigned int c) {
  note_input(w, true);
  if (InputState* s = input_of(w)) s->queue.push_char(c);
}
void on_mouse_button(GLFWwindow* w, int button, int action, int) {
  note_input(w, true);
  InputState* s = input_of(w);
  if (!s) return;
  ImVec2 pos;
  if (s->pointer) {
    pos = *s->pointer;
  } else {
    double x = 0.0, y = 0.0;
    glfwGetCursorPos(w, &x, &y);
    pos = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  s->queue.push_mouse_button(button, action == GLFW_PRESS, pos);
}
void on_scroll(GLFWwindow* w, double x, double y) {
  note_input(w, true);
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
}
void on_cursor_pos(GLFWwindow* w, double x, double y) {
  note_input(w, true);
  if (InputState* s = input_of(w)) s->pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
}
void on_cursor_enter(GLFWwindow* w, int entered) {
  note_input(w, false);
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}
void on_focus(GLFWwindow* w, int focused) {
  note_input(w, false);
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void on_refresh(GLFWwindow* w) { note_input(w, false); }
void on_size(GLFWwindow* w, int, int) { note_input(w, false); }
void on_drop(GLFWwindow* w, int count, const char** paths) {
  note_input(w, true);
  InputState* s = input_of(w);
  if (!s) return;
  for (int i = 0; i < count; ++i) {
    // Only absolute paths count as files.
    if (paths[i] && paths[i][0] == '/') {
      s->dropped.emplace_back(std::string(paths[i]));
    } else {
      s->dropped.emplace_back(std::nullopt);
    }
  }
}

// Between the backend's NewFrame and the toolkit's: this frame's share of
// the queued input. The frame sees it and the next ones show it, as with an
// event noted between frames; each frame with events left takes some, so
// the frames go on at once until the queue drains.
void take_queued_input(InputState& s, const GuiContext& gui) {
  const bool applied = !s.queue.empty();
  apply_queued_input(s.queue, gui.stillness);
  if (applied) s.settle_frames = std::max(s.settle_frames, 3);
}

// The length of the text field being edited, for the frame log; -1: none.
int edited_text_chars() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId ? g.InputTextState.CurLenW : -1;
}

// The frame timer of QORV_FRAME_TIMING.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

// [SECTION] Textures

namespace {

// A new texture, bound, filtered linearly, for rows packed one after another.
GLuint bind_new_texture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return id;
}

}  // namespace

ImTextureID upload_rgba_texture(const std::uint8_t* rgba, int width, int height) {
  const GLuint id = bind_new_texture();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id));
}

namespace {

// Texture swizzles are core from OpenGL 3.3.
bool has_texture_swizzle() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  return version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 3));
}

// Uploads a built atlas as its texture (made its TexID) and frees its
// pixels, which the driver holds now; a rebuild makes new ones.
GLuint upload_atlas_texture(ImFontAtlas& atlas) {
  int width = atlas.TexWidth, height = atlas.TexHeight;
  unsigned char* alpha = atlas.TexPixelsAlpha8;
  if (!alpha && !atlas.TexPixelsRGBA32) atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
  GLint last_texture = 0, last_alignment = 4;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &last_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &last_alignment);
  const GLuint id = bind_new_texture();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (alpha && has_texture_swizzle()) {
    // White with the coverage as alpha: what the four-channel upload holds,
    // in a quarter of the memory.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else {
    unsigned char* rgba = nullptr;
    atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, last_alignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last_texture));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id)));
  atlas.ClearTexData();
  return id;
}

}  // namespace

// [SECTION] Window fonts

WindowFonts::WindowFonts(FontManager& fonts, FontManager::AtlasPtr atlas) : fonts_(fonts), atlas_(std::move(atlas)) {}

WindowFonts::~WindowFonts() { release_texture(); }

void WindowFonts::warm_up() {
  // The renderer's own (four-channel) texture of the context's atlas goes at
  // once; the atlas is drawn from a texture like the window's, since the
  // software renderers compile a shader for each kind of texture it samples.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImFontAtlas& stand_in = *ImGui::GetIO().Fonts;
  const GLuint texture = upload_atlas_texture(stand_in);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32(0, 0, 0, 1));
  draw->AddText(ImVec2(0, 0), IM_COL32(255, 255, 255, 1), "W");
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glFinish();
  glDeleteTextures(1, &texture);
  stand_in.SetTexID(nullptr);
  warmed_up_ = true;
}

void WindowFonts::start() {
  if (!warmed_up_) {
    // The renderer would make its objects at the first frame and read the
    // atlas's pixels again then; its own (four-channel) texture goes at once.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
  }
  ImGui::GetIO().Fonts = atlas_.get();
  upload();
  ui_style::ext::set_glyph_sink([this](std::string_view text, const ImFont* font) { fonts_.note_text(text, font); });
  ui_style::ext::set_size_sink([this](ui_style::ext::Family family, float size) { fonts_.note_size(family, size); });
}

void WindowFonts::start(FontManager::AtlasPtr atlas) {
  atlas_ = std::move(atlas);
  start();
}

void WindowFonts::stop() {
  ui_style::ext::set_glyph_sink(nullptr);
  ui_style::ext::set_size_sink(nullptr);
}

bool WindowFonts::between_frames(const std::function<void()>& wake) {
  bool changed = false;
  if (FontManager::AtlasPtr next = fonts_.take_finished_build()) {
    adopt_atlas(std::move(next));
    changed = true;
  }
  fonts_.start_next_build(wake);
  return changed;
}

bool WindowFonts::rebuild_now() {
  if (fonts_.building() || !fonts_.has_pending()) return false;
  release_texture();
  fonts_.rebuild_if_needed(*atlas_);
  ImGui::GetIO().FontDefault = fonts_.default_font();
  upload();
  return true;
}

bool WindowFonts::hold_frame(bool relayout) {
  const bool missing = fonts_.take_missing_sizes();
  drew_stand_in_ = missing;
  // Heights measured with a stand-in size settle in the frames after the
  // atlas arrives.
  const bool settling = settling_frames_ > 0 && relayout;
  if (settling_frames_ > 0) --settling_frames_;
  if (!missing && !settling) {
    holding_ = false;
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!holding_) {
    holding_ = true;
    held_since_ = now;
  }
  return now - held_since_ < kHoldLimit;
}

void WindowFonts::adopt_atlas(FontManager::AtlasPtr next) {
  release_texture();
  FontManager::AtlasPtr old = std::move(atlas_);
  atlas_ = std::move(next);
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts = atlas_.get();
  io.FontDefault = fonts_.default_font();
  upload();
  settling_frames_ = holding_ ? kSettlingFrames : 0;
}

void WindowFonts::upload() { texture_ = upload_atlas_texture(*atlas_); }

void WindowFonts::release_texture() {
  if (texture_ == 0) return;
  const GLuint id = texture_;
  glDeleteTextures(1, &id);
  texture_ = 0;
  if (atlas_) atlas_->SetTexID(nullptr);
}

// [SECTION] Loop

namespace {

using clock = std::chrono::steady_clock;
// Frames in a row not shown while a layout settles; the next one is shown
// whatever it asks for.
constexpr int kUnsettledFramesLimit = 2;
// The longest the screen stays as it was while queued input is drawn off.
constexpr std::chrono::milliseconds kQueuedInputHoldLimit{100};

// What the set-up makes, the loop runs with and the shutdown takes apart.
struct Session {
  explicit Session(clock::time_point start) : started(start) {}

  clock::time_point started;
  // QORV_FRAME_TIMING=1 prints start-up and per-frame CPU figures to stderr.
  bool timing = std::getenv("QORV_FRAME_TIMING") != nullptr;
  clock::time_point window_ready{};
  clock::time_point renderer_ready{};
  clock::time_point state_ready{};
  clock::time_point atlas_ready{};
  // QORV_FRAME_LOG names a file that gets a line per frame.
  std::unique_ptr<FrameLog> log = FrameLog::from_environment();
  FontManager fonts{locate_font_files()};
  // Stopped in its order before the toolkit context goes.
  WindowThreads threads{fonts, loop_waker()};
  // The context's atlas until the first real one is built (see set_up).
  ImFontAtlas stand_in_atlas;
  GLFWwindow* window = nullptr;
  // The displays' refresh, known once the window system is up.
  std::optional<FramePacer> pacer;
  std::unique_ptr<WindowFonts> window_fonts;
  std::unique_ptr<QorvTaxPlannerApp> state;
  InputState input;
  GuiContext gui;
};

// Says why the window system did not start, in GLFW's own words (the
// display refused the connection, none is set, ...).
void report_window_failure() {
  const char* description = nullptr;
  glfwGetError(&description);
  std::fprintf(stderr, "无法初始化窗口系统：%s\n", description && *description ? description : "未知原因");
}

// Opens the window and brings up the toolkit, the fonts and the state;
// false when there is no window.
bool set_up(Session& s) {
  // Before any other thread starts.
  s.threads.watch_termination_signals();
  // The font atlas of the sign-in screen is built while the window and the
  // state come up; other sizes follow as the frames ask for them.
  s.fonts.start_install(FontSet::SignIn);

  if (!glfwInit()) {
    report_window_failure();
    return false;
  }
  loop_waker().open();
  keep_key_presses_apart();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "Zorvik财税筹划 · 新版 UI V2");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Zorvik财税筹划 · 新版 UI V2");
  const std::string title = std::string("Zorvik · 财税筹划 v") + kVersion + " (构建 " + kBuildId + ")";
  GLFWwindow* window = glfwCreateWindow(1360, 840, title.c_str(), nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "无法创建窗口\n");
    s.threads.stop();
    glfwTerminate();
    return false;
  }
  s.window = window;
  glfwSetWindowSizeLimits(window, 980, 680, GLFW_DONT_CARE, GLFW_DONT_CARE);
  {
    GLFWimage icon{kEmblemPixels, kEmblemPixels, const_cast<unsigned char*>(icon_rgba().data())};
    glfwSetWindowIcon(window, 1, &icon);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<int> hertz;
    for (int i = 0; i < count; ++i) {
      if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) hertz.push_back(mode->refreshRate);
    }
    s.pacer.emplace(refresh_interval(hertz));
  }

  s.window_ready = clock::now();
  IMGUI_CHECKVERSION();
  // The context starts on a stand-in atlas: the renderer's shaders are
  // compiled and the state made while the sign-in screen's atlas is built.
  ImGui::CreateContext(&s.stand_in_atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The loop sleeps between events; a blinking caret would need a timer.
  io.ConfigInputTextCursorBlink = false;

  glfwSetWindowUserPointer(window, &s.input);
  ImGui_ImplGlfw_InitForOpenGL(window, false);
  glfwSetKeyCallback(window, on_key);
  glfwSetCharCallback(window, on_char);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetScrollCallback(window, on_scroll);
  glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetCursorEnterCallback(window, on_cursor_enter);
  glfwSetWindowFocusCallback(window, on_focus);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetFramebufferSizeCallback(window, on_size);
  glfwSetDropCallback(window, on_drop);
  ImGui_ImplOpenGL3_Init("#version 130");
  s.window_fonts = std::make_unique<WindowFonts>(s.fonts, nullptr);
  s.window_fonts->warm_up();
  s.renderer_ready = clock::now();

  AppEnvironment env;
  // Every job body, the two pickers' among them, wakes the loop when it ends.
  env.spawner = std::make_shared<WakingSpawner>(env.spawner);
  // The frames go on while the database is checked and read after sign-in.
  env.load_data_in_background = true;
  env.verify_password_in_background = true;
  env.snapshot_in_background = true;
  env.wake_loop = [] { loop_waker().wake(); };
  s.state = std::make_unique<QorvTaxPlannerApp>(std::move(env));
  s.state_ready = clock::now();

  FontManager::AtlasPtr first_atlas = s.fonts.take_install();
  s.atlas_ready = clock::now();
  s.window_fonts->start(std::move(first_atlas));
  io.FontDefault = s.fonts.default_font();
  ui_style::configure_design_system();

  s.gui.emblem.upload = upload_rgba_texture;
  return true;
}

// What one frame leaves for the next.
struct LoopState {
  clock::time_point deadline{};
  bool has_deadline = false;
  bool immediate = true;
  clock::time_point last_shown{};
  int unsettled_frames = 0;
  // The last frame drew a size still being baked.
  bool held_for_build = false;
  long frames = 0;
  DrawBatch batch;
  // QORV_FRAME_TIMING totals.
  double cpu_total = 0.0;
  double ui_total = 0.0;
  std::vector<double> signed_in_frames;
};

// The figures of one frame, for the timing lines and the frame log.
struct FrameReport {
  double cpu_start = 0.0;
  clock::time_point started{};
  clock::time_point drawn_at{};
  clock::time_point rendered_at{};
  bool atlas_changed = false;
  bool password_checked = false;
  bool data_applied = false;
  bool held = false;
  bool held_for_fonts = false;
  FrameDecision decision;
};

// Sleeps until the next frame is due: at once (paced) while input or a
// repaint waits, at the deadline the last frame asked for, or at the next
// event.
void wait_for_frame(Session& s, const LoopState& loop) {
  GLFWwindow* window = s.window;
  InputState& input = s.input;
  if (loop.held_for_build && s.fonts.building() && input.queue.empty()) {
    // The build wakes the loop when it lands.
    glfwWaitEventsTimeout(0.1);
  } else if (loop.immediate || input.settle_frames > 0) {
    // Frames that follow each other are paced where the swap does not
    // wait for the display (see FramePacer); input still queued (a frame
    // takes one key change) is drawn off at once.
    glfwPollEvents();
    const clock::time_point paced = s.pacer->next_frame_at();
    for (clock::time_point now = clock::now(); input.queue.empty() && now < paced && !glfwWindowShouldClose(window);
         now = clock::now()) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(paced - now).count());
    }
  } else if (loop.has_deadline) {
    const double wait = std::chrono::duration<double>(loop.deadline - clock::now()).count();
    if (wait > 0)
      glfwWaitEventsTimeout(wait);
    else
      glfwPollEvents();
  } else {
    glfwWaitEvents();
  }
}

// Takes in the fonts and the input that arrived and draws the frame into
// the toolkit's draw data.
FrameReport draw_frame(Session& s, LoopState& loop) {
  QorvTaxPlannerApp& state = *s.state;
  InputState& input = s.input;
  FrameReport report;
  report.cpu_start = s.timing ? thread_cpu_ms() : 0.0;
  report.started = clock::now();
  const bool was_checking = state.auth_check_running(), was_loading = state.data_loading();
  // Sizes and characters the frames asked for arrive from background
  // builds.
  report.atlas_changed = s.window_fonts->between_frames([] { loop_waker().wake(); });
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  take_queued_input(input, s.gui);
  ImGui::NewFrame();
  FrameInput frame_input;
  frame_input.user_activity = input.activity;
  frame_input.dropped_files = std::move(input.dropped);
  input.activity = false;
  input.dropped.clear();
  report.decision = draw_app_frame(state, s.gui, frame_input);
  ImGui::Render();
  report.drawn_at = clock::now();
  report.password_checked = was_checking && !state.auth_check_running();
  report.data_applied = was_loading && !state.data_loading();
  if (s.timing) {
    const double ui = thread_cpu_ms() - report.cpu_start;
    loop.ui_total += ui;
    if (state.signed_in()) loop.signed_in_frames.push_back(ui);
  }
  return report;
}

// Renders and swaps the frame, or keeps the last one on screen.
void show_or_hold(Session& s, LoopState& loop, FrameReport& report) {
  // A frame drawn with a size still being baked stays off screen, and so
  // does one whose layout is still settling: the next, drawn at once,
  // shows it settled (a page's first frame would otherwise flicker).
  report.held_for_fonts = s.window_fonts->hold_frame(report.decision.repaint_now);
  loop.held_for_build = report.held_for_fonts;
  const bool unsettled = report.decision.layout_unsettled && loop.unsettled_frames < kUnsettledFramesLimit;
  loop.unsettled_frames = unsettled ? loop.unsettled_frames + 1 : 0;
  // So is one with input still queued after it: a key takes a frame to go
  // down and one to come up, and a burst of keys reaches the screen as
  // fast as frames can be drawn without their rendering and swap (most of
  // a frame in software GL, and slow under load), the last frame showing
  // them all; a frame is shown at most kQueuedInputHoldLimit after the
  // last one reached the screen.
  const bool input_left = !s.input.queue.empty() && report.started - loop.last_shown < kQueuedInputHoldLimit;
  report.held = report.held_for_fonts || unsettled || input_left;
  if (!report.held) {
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(s.window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    batch_draw_commands(*ImGui::GetDrawData(), loop.batch);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
  if (s.timing) loop.cpu_total += thread_cpu_ms() - report.cpu_start;
  report.rendered_at = clock::now();
  if (!report.held) {
    glfwSwapBuffers(s.window);
    loop.last_shown = clock::now();
    s.pacer->shown(report.rendered_at, loop.last_shown);
  }
}

// The timing lines and the frame log's lines of the frame just shown or
// held; `frame` counts from 0.
void write_frame_log(const Session& s, const FrameReport& report, long frame) {
  const QorvTaxPlannerApp& state = *s.state;
  const FontManager& fonts = s.fonts;
  if (report.atlas_changed) {
    if (s.timing) std::fprintf(stderr, "qorv-timing atlas-build-ms=%.1f\n", fonts.last_build_ms());
    if (s.log) s.log->event("atlas", "build-ms=" + std::to_string(fonts.last_build_ms()));
  }
  if (s.log && report.password_checked) s.log->event("password-checked");
  if (s.log && report.data_applied) s.log->event("data-applied");
  auto ms = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  if (s.timing && frame < 3) {
    std::fprintf(stderr, "qorv-timing frame=%ld draw-ms=%.1f render-ms=%.1f swap-ms=%.1f\n", frame,
                 ms(report.started, report.drawn_at), ms(report.drawn_at, report.rendered_at),
                 ms(report.rendered_at, clock::now()));
  }
  if (s.log) {
    FrameFacts facts;
    facts.signed_in = state.signed_in();
    facts.data_loading = state.data_loading();
    facts.stand_in_sizes = s.window_fonts->drew_stand_in_sizes();
    facts.held = report.held;
    facts.held_for_fonts = report.held_for_fonts;
    facts.layout_unsettled = report.decision.layout_unsettled;
    facts.page = static_cast<int>(state.page);
    facts.agent_messages = state.agent_messages.size();
    facts.saved_plans = state.saved_plans.size();
    facts.jobs_running = state.jobs.any_running();
    facts.text_chars = edited_text_chars();
    facts.draw_ms = ms(report.started, report.drawn_at);
    facts.render_ms = ms(report.drawn_at, clock::now());
    s.log->frame(*ImGui::GetDrawData(), facts);
  }
  if (s.timing && frame == 0) {
    auto since_start = [&](clock::time_point t) { return ms(s.started, t); };
    std::fprintf(stderr,
                 "qorv-timing first-frame-ms=%.1f atlas-ms=%.1f window-ready-ms=%.1f renderer-ready-ms=%.1f "
                 "state-ready-ms=%.1f atlas-joined-ms=%.1f\n",
                 since_start(clock::now()), fonts.last_build_ms(), since_start(s.window_ready),
                 since_start(s.renderer_ready), since_start(s.state_ready), since_start(s.atlas_ready));
  }
}

// When the next frame is due, from what this one asked for.
void plan_next_frame(Session& s, LoopState& loop, const FrameDecision& decision) {
  if (s.input.settle_frames > 0) --s.input.settle_frames;
  // A frame held for a build is drawn again when the build wakes the loop.
  loop.immediate = decision.repaint_now || (s.fonts.has_pending() && !s.fonts.building());
  loop.has_deadline = decision.repaint_after.has_value();
  if (loop.has_deadline) loop.deadline = clock::now() + *decision.repaint_after;
}

// The QORV_FRAME_TIMING totals after the last frame.
void write_loop_totals(const LoopState& loop) {
  if (loop.frames == 0) return;
  // ui: the frame's logic and drawing; cpu: with the renderer's submission.
  std::fprintf(stderr, "qorv-timing frames=%ld ui-cpu-ms-per-frame=%.3f cpu-ms-per-frame=%.3f\n", loop.frames,
               loop.ui_total / static_cast<double>(loop.frames), loop.cpu_total / static_cast<double>(loop.frames));
  if (loop.signed_in_frames.empty()) return;
  // The median leaves out the few slow frames, those that rebuild the font
  // atlas.
  std::vector<double> sorted = loop.signed_in_frames;
  std::sort(sorted.begin(), sorted.end());
  std::fprintf(stderr, "qorv-timing signed-in-frames=%zu median-ui-cpu-ms=%.3f\n", sorted.size(),
               sorted[sorted.size() / 2]);
}

// Draws frames as events, jobs and deadlines ask for them until the window
// closes, a termination is requested or another version takes over
// (close_requested: the installed version was started).
void run_loop(Session& s) {
  LoopState loop;
  while (!glfwWindowShouldClose(s.window) && !s.threads.quit_requested() && !s.state->close_requested) {
    wait_for_frame(s, loop);
    if (glfwWindowShouldClose(s.window) || s.threads.quit_requested()) break;
    FrameReport report = draw_frame(s, loop);
    show_or_hold(s, loop, report);
    write_frame_log(s, report, loop.frames);
    ++loop.frames;
    plan_next_frame(s, loop, report.decision);
  }
  if (s.timing) write_loop_totals(loop);
}

// Stops the window's threads in their order (see WindowThreads), then takes
// down the toolkit, the state and the window, in that order.
void shut_down(Session& s) {
  // From here on no font build runs and jobs that end find no window to wake.
  s.threads.stop();
  s.window_fonts->stop();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  s.window_fonts.reset();
  s.state.reset();
  glfwDestroyWindow(s.window);
  glfwTerminate();
}

}  // namespace

int run_workbench() {
  const clock::time_point started = clock::now();
  Session session(started);
  if (!set_up(session)) return 1;
  run_loop(session);
  shut_down(session);
  return 0;
}

}  // namespace app
