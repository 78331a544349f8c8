// The screenshot tour: opens the real window (under a virtual X server),
// signs in to a fresh provisioned database in a temporary HOME, puts the
// state at each tour stop and writes one PNG per stop, size and palette.
// Fails when a frame still lacks glyphs or sizes after the atlas has caught
// up, or when the batched drawing of a stop differs by one pixel from the
// toolkit's own draw data drawn as it stands.
//   qorv_gui_tour OUTPUT_DIR
#define GL_SILENCE_DEPRECATION
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <stdlib.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/provision.h"
#include "main/gui/draw_batching.h"
#include "main/gui/fonts.h"
#include "main/gui/frame_draw.h"
#include "main/gui/window.h"
#include "main/shell/app_state.h"
#include "support/temp_home.h"
#include "tour_stops.h"
#include "ui_style/design_system.h"
#include "ui_style/imgui_ext.h"
#include "ui_style/palette.h"

namespace {

using namespace app;

struct Tour {
  GLFWwindow* window = nullptr;
  FontManager* fonts = nullptr;
  WindowFonts* window_fonts = nullptr;
  GuiContext gui;
  DrawBatch batch;
  // The last frame's draw lists as the toolkit made them.
  std::vector<ImDrawList*> plain;
  ImDrawData plain_data;

  ~Tour() { drop_plain(); }

  void drop_plain() {
    for (ImDrawList* list : plain) IM_DELETE(list);
    plain.clear();
  }

  // Draws one frame; true when the frame asked for another at once (or
  // drew a character or size the atlas lacks).
  bool frame(QorvTaxPlannerApp& state) {
    window_fonts->rebuild_now();
    glfwPollEvents();
    app::tour::last_frame_widgets().clear();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const FrameDecision decision = draw_app_frame(state, gui, FrameInput{});
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImDrawData& data = *ImGui::GetDrawData();
    drop_plain();
    for (int n = 0; n < data.CmdListsCount; ++n) plain.push_back(data.CmdLists[n]->CloneOutput());
    plain_data = data;
    plain_data.CmdLists = plain.data();
    batch_draw_commands(data, batch);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    return decision.repaint_now || fonts->has_pending();
  }

  std::vector<unsigned char> read_pixels() {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // The number of pixels the last frame's unbatched drawing gives otherwise
  // (it is left in the back buffer after the batched one).
  long differing_from_plain() {
    const std::vector<unsigned char> batched = read_pixels();
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&plain_data);
    const std::vector<unsigned char> unbatched = read_pixels();
    long differing = 0;
    for (std::size_t i = 0; i < batched.size(); i += 3) {
      differing +=
          batched[i] != unbatched[i] || batched[i + 1] != unbatched[i + 1] || batched[i + 2] != unbatched[i + 2];
    }
    return differing;
  }

  bool write_png(const std::filesystem::path& file) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    const std::vector<unsigned char> pixels = read_pixels();
    stbi_flip_vertically_on_write(1);
    return stbi_write_png(file.c_str(), w, h, 3, pixels.data(), w * 3) != 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorv_gui_tour OUTPUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const testing_support::TempHome home("qorv-tour");
  if (auto made = db::provision_database(resolve_db_path().string()); !made.ok()) {
    std::fprintf(stderr, "provisioning failed: %s\n", made.error().c_str());
    return 1;
  }

  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1360, 840, "tour", nullptr, nullptr);
  if (!window) return 1;
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);

  // As the window does: the sign-in screen's sizes first, the others baked
  // as the pages ask for them.
  FontManager fonts(locate_font_files());
  FontManager::AtlasPtr atlas(IM_NEW(ImFontAtlas)());
  fonts.install(*atlas, FontSet::SignIn);
  auto window_fonts = std::make_unique<WindowFonts>(fonts, std::move(atlas));
  ImGui::CreateContext(window_fonts->atlas());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  io.FontDefault = fonts.default_font();
  // Stops that scroll to a drawn widget find it here.
  ui_style::ext::set_recorder(&app::tour::last_frame_widgets());
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  window_fonts->start();

  auto state = std::make_unique<QorvTaxPlannerApp>(AppEnvironment{});
  state->login_username = "admin";
  state->login_password = "Tour-Passw0rd";
  state->login_password_confirm = state->login_password;
  if (!state->submit_auth()) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }

  Tour tour;
  tour.window = window;
  tour.fonts = &fonts;
  tour.window_fonts = window_fonts.get();
  tour.gui.emblem.upload = upload_rgba_texture;

  std::vector<app::tour::TourStop> stops = app::tour::all_tour_stops();
  int failures = 0;
  struct Size {
    int w, h;
  } sizes[] = {{1360, 840}, {980, 680}};
  for (const Size& size : sizes) {
    glfwSetWindowSize(window, size.w, size.h);
    for (int k = 0; k < 4; ++k) glfwPollEvents();
    for (const ThemeChoice theme : {ThemeChoice::Light, ThemeChoice::Dark}) {
      state->choose_theme(theme);
      ui_style::configure_design_system();
      for (const app::tour::TourStop& stop : stops) {
        stop.setup(*state);
        // Heights measured in one frame settle in the next ones.
        int n = 0;
        while (tour.frame(*state) && n < 12) ++n;
        tour.frame(*state);
        if (fonts.has_pending()) {
          std::fprintf(stderr, "FAIL %s: characters or sizes missing from the atlas\n", stop.name.c_str());
          ++failures;
        }
        const std::string file =
            stop.name + "-" + std::to_string(size.w) + "-" + (theme == ThemeChoice::Light ? "light" : "dark") + ".png";
        if (!tour.write_png(out / file)) {
          std::fprintf(stderr, "FAIL %s: cannot write\n", file.c_str());
          ++failures;
        }
        if (const long differing = tour.differing_from_plain(); differing != 0) {
          std::fprintf(stderr, "FAIL %s: %ld pixels differ from the unbatched drawing\n", file.c_str(), differing);
          ++failures;
        }
        glfwSwapBuffers(window);
      }
    }
  }
  std::printf("tour: %zu stops, %d failures, screenshots in %s\n", stops.size(), failures, out.c_str());

  window_fonts->stop();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ui_style::ext::set_recorder(nullptr);
  ImGui::DestroyContext();
  window_fonts.reset();
  state.reset();
  glfwDestroyWindow(window);
  glfwTerminate();
  return failures == 0 ? 0 : 1;
}
