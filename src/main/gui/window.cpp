// [SECTION] Waking the loop from other threads
// [SECTION] Input callbacks
// [SECTION] Textures
// [SECTION] Loop
#include "main/gui/window.h"

#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/shell/app_state.h"
#include "main/build_info.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_draw.h"
#include "main/gui/gui_emblem.h"
#include "ui_style/design_system.h"
#include "ui_style/imgui_ext.h"

namespace app {

namespace {

// [SECTION] Waking the loop from other threads

// Runs each job body and then wakes the event loop, so a finished job is
// applied at once instead of at the next cadence repaint.
class WakingSpawner final : public JobSpawner {
 public:
  explicit WakingSpawner(std::shared_ptr<JobSpawner> inner) : inner_(std::move(inner)) {}
  common::Status spawn(std::function<void()> body) override {
    return inner_->spawn([body = std::move(body)] {
      body();
      glfwPostEmptyEvent();
    });
  }

 private:
  std::shared_ptr<JobSpawner> inner_;
};

// A termination request (SIGTERM, SIGINT, SIGHUP) closes the window
// through the normal shutdown. The signals are taken by one thread with
// sigwait, so nothing runs inside a signal handler.
std::atomic<bool> g_quit_requested{false};

void watch_termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // Blocked here, before any other thread starts, so every thread inherits it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int signal_number = 0;
    while (sigwait(&set, &signal_number) == 0) {
      g_quit_requested = true;
      glfwPostEmptyEvent();
    }
  }).detach();
}

// [SECTION] Input callbacks

struct InputState {
  bool activity = false;
  int settle_frames = 0;  // frames still to draw after an event
  std::vector<std::optional<std::string>> dropped;
};

InputState* input_of(GLFWwindow* w) { return static_cast<InputState*>(glfwGetWindowUserPointer(w)); }

void note_input(GLFWwindow* w, bool activity) {
  InputState* s = input_of(w);
  if (!s) return;
  if (activity) s->activity = true;
  // The toolkit needs a frame to see a change and one to show its effect.
  s->settle_frames = 3;
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
  note_input(w, true);
  ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
}
void on_char(GLFWwindow* w, unsigned int c) {
  note_input(w, true);
  ImGui_ImplGlfw_CharCallback(w, c);
}
void on_mouse_button(GLFWwindow* w, int button, int action, int mods) {
  note_input(w, true);
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
}
void on_scroll(GLFWwindow* w, double x, double y) {
  note_input(w, true);
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
}
void on_cursor_pos(GLFWwindow* w, double, double) { note_input(w, true); }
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

// The frame timer of QORV_FRAME_TIMING.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

// [SECTION] Textures

ImTextureID upload_rgba_texture(const std::uint8_t* rgba, int width, int height) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id));
}

// [SECTION] Loop

int run_workbench() {
  const auto started = std::chrono::steady_clock::now();
  // QORV_FRAME_TIMING=1 prints start-up and per-frame CPU figures to stderr.
  const bool timing = std::getenv("QORV_FRAME_TIMING") != nullptr;

  watch_termination_signals();
  // The font atlas is built while the window and the state come up.
  FontManager fonts(locate_font_files());
  FontManager::AtlasPtr atlas_owner(IM_NEW(ImFontAtlas)());
  ImFontAtlas* atlas = atlas_owner.get();
  std::thread atlas_builder([&fonts, atlas] { fonts.install(*atlas); });
  struct JoinAtExit {
    std::thread& t;
    ~JoinAtExit() {
      if (t.joinable()) t.join();
    }
  } join_builder{atlas_builder};

  if (!glfwInit()) {
    std::fprintf(stderr, "无法初始化窗口系统\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "Zorvik财税筹划 · 新版 UI V2");
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "Zorvik财税筹划 · 新版 UI V2");
  const std::string title = std::string("Zorvik · 财税筹划 v") + kVersion + " (构建 " + kBuildId + ")";
  GLFWwindow* window = glfwCreateWindow(1360, 840, title.c_str(), nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "无法创建窗口\n");
    glfwTerminate();
    return 1;
  }
  glfwSetWindowSizeLimits(window, 980, 680, GLFW_DONT_CARE, GLFW_DONT_CARE);
  {
    GLFWimage icon{kEmblemPixels, kEmblemPixels, const_cast<unsigned char*>(icon_rgba().data())};
    glfwSetWindowIcon(window, 1, &icon);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  const auto window_ready = std::chrono::steady_clock::now();
  IMGUI_CHECKVERSION();
  atlas_builder.join();
  const auto atlas_ready = std::chrono::steady_clock::now();
  ImGui::CreateContext(atlas);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The loop sleeps between events; a blinking caret would need a timer.
  io.ConfigInputTextCursorBlink = false;

  AppEnvironment env;
  env.spawner = std::make_shared<WakingSpawner>(env.spawner);
  // The frames go on while the database is checked and read after sign-in.
  env.load_data_in_background = true;
  {
    // The contract dialog's answer wakes the loop as well.
    auto pick = env.services.pick_contract_file;
    if (pick) {
      env.services.pick_contract_file = [pick]() {
        auto answer = pick();
        glfwPostEmptyEvent();
        return answer;
      };
    }
  }
  auto state = std::make_unique<QorvTaxPlannerApp>(std::move(env));

  io.FontDefault = fonts.default_font();
  ui_style::ext::set_glyph_sink([&fonts](std::string_view text, const ImFont* font) { fonts.note_text(text, font); });
  ui_style::configure_design_system();

  InputState input;
  glfwSetWindowUserPointer(window, &input);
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

  GuiContext gui;
  gui.emblem.upload = upload_rgba_texture;

  using clock = std::chrono::steady_clock;
  clock::time_point deadline{};
  bool has_deadline = false;
  bool immediate = true;
  long frames = 0;
  double cpu_total = 0.0;
  double ui_total = 0.0;
  std::vector<double> signed_in_frames;
  // close_requested: the installed version was started and takes over.
  while (!glfwWindowShouldClose(window) && !g_quit_requested && !state->close_requested) {
    if (immediate || input.settle_frames > 0) {
      glfwPollEvents();
    } else if (has_deadline) {
      const double wait = std::chrono::duration<double>(deadline - clock::now()).count();
      if (wait > 0) glfwWaitEventsTimeout(wait);
      else glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    if (glfwWindowShouldClose(window) || g_quit_requested) break;

    const double cpu_start = timing ? thread_cpu_ms() : 0.0;
    // Every size baked at its own size arrives from a background build;
    // characters first shown at run time start another one.
    if (FontManager::AtlasPtr next = fonts.take_finished_build()) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      atlas_owner = std::move(next);
      io.Fonts = atlas_owner.get();
      io.FontDefault = fonts.default_font();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      if (timing) std::fprintf(stderr, "qorv-timing full-atlas-ms=%.1f\n", fonts.last_build_ms());
    }
    if (frames > 0 && (fonts.has_pending() || fonts.installed_set() != FontSet::Full)) {
      fonts.start_full_build([] { glfwPostEmptyEvent(); });
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    FrameInput frame_input;
    frame_input.user_activity = input.activity;
    frame_input.dropped_files = std::move(input.dropped);
    input.activity = false;
    input.dropped.clear();
    const FrameDecision decision = draw_app_frame(*state, gui, frame_input);
    ImGui::Render();
    if (timing) {
      const double ui = thread_cpu_ms() - cpu_start;
      ui_total += ui;
      if (state->signed_in()) signed_in_frames.push_back(ui);
    }
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (timing) {
      cpu_total += thread_cpu_ms() - cpu_start;
    }
    glfwSwapBuffers(window);
    ++frames;
    if (timing && frames == 1) {
      auto ms = [&](clock::time_point t) { return std::chrono::duration<double, std::milli>(t - started).count(); };
      std::fprintf(stderr, "qorv-timing first-frame-ms=%.1f atlas-ms=%.1f window-ready-ms=%.1f atlas-joined-ms=%.1f\n",
                   ms(clock::now()), fonts.last_build_ms(), ms(window_ready), ms(atlas_ready));
    }

    if (input.settle_frames > 0) --input.settle_frames;
    immediate = decision.repaint_now || (fonts.has_pending() && !fonts.building());
    has_deadline = decision.repaint_after.has_value();
    if (has_deadline) deadline = clock::now() + *decision.repaint_after;
  }
  if (timing && frames > 0) {
    // ui: the frame's logic and drawing; cpu: with the renderer's submission.
    std::fprintf(stderr, "qorv-timing frames=%ld ui-cpu-ms-per-frame=%.3f cpu-ms-per-frame=%.3f\n", frames,
                 ui_total / static_cast<double>(frames), cpu_total / static_cast<double>(frames));
    if (!signed_in_frames.empty()) {
      // The median leaves out the frame that signs in (key derivation) and
      // the ones that rebuild the font atlas.
      std::sort(signed_in_frames.begin(), signed_in_frames.end());
      std::fprintf(stderr, "qorv-timing signed-in-frames=%zu median-ui-cpu-ms=%.3f\n", signed_in_frames.size(),
                   signed_in_frames[signed_in_frames.size() / 2]);
    }
  }

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ui_style::ext::set_glyph_sink(nullptr);
  ImGui::DestroyContext();
  state.reset();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace app
