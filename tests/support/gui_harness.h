// A headless toolkit context for drawing tests: the real font atlas (built
// once per test binary and shared), no renderer, a chosen display size,
// input through the mouse fields, and the widget recorder so tests assert
// what is on screen and click what was recorded.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/gui/fonts.h"
#include "ui_style/design_system.h"
#include "ui_style/imgui_ext.h"

namespace app::testing {

using ui_style::ext::RecordedWidget;
using ui_style::ext::WidgetKind;

class GuiHarness {
 public:
  explicit GuiHarness(ImVec2 display = ImVec2(1360, 840)) {
    context_ = ImGui::CreateContext(&atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = ui_style::ext::font_for(ui_style::ext::Family::Proportional, 13.5f);
    ui_style::configure_design_system();
    ui_style::ext::set_recorder(&widgets);
  }
  ~GuiHarness() {
    ui_style::ext::set_recorder(nullptr);
    ImGui::DestroyContext(context_);
  }
  GuiHarness(const GuiHarness&) = delete;
  GuiHarness& operator=(const GuiHarness&) = delete;

  void set_display(ImVec2 size) { ImGui::GetIO().DisplaySize = size; }

  // A plain window `width` wide holding `body` in a column region; the
  // content of a frame (pass it to frame() or click()).
  static void window(float width, const std::function<void()>& body, float height = 800.0f) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("harness_window", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
    ui_style::ext::begin_region(ui_style::ext::Flow::Column);
    body();
    ui_style::ext::end_region();
    ImGui::End();
  }
  // One frame of window(width, body).
  void in_window(float width, const std::function<void()>& body, float height = 800.0f) {
    frame([&] { window(width, body, height); });
  }

  // One frame drawing `body`; the recorder holds what it drew.
  void frame(const std::function<void()>& body) {
    widgets.clear();
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

  const RecordedWidget* find(WidgetKind kind, std::string_view text) const {
    for (const RecordedWidget& w : widgets) {
      if (w.kind == kind && w.text == text) return &w;
    }
    return nullptr;
  }
  const RecordedWidget* find_containing(WidgetKind kind, std::string_view part) const {
    for (const RecordedWidget& w : widgets) {
      if (w.kind == kind && w.text.find(part) != std::string::npos) return &w;
    }
    return nullptr;
  }
  std::size_t count(WidgetKind kind) const {
    std::size_t n = 0;
    for (const RecordedWidget& w : widgets) n += w.kind == kind;
    return n;
  }

  // Moves the mouse onto the widget's centre, presses and releases over
  // three frames of `body` (the click lands in the third). False when the
  // widget is not on screen.
  bool click(WidgetKind kind, std::string_view text, const std::function<void()>& body) {
    const RecordedWidget* w = find(kind, text);
    if (!w) return false;
    const ImVec2 centre((w->min.x + w->max.x) * 0.5f, (w->min.y + w->max.y) * 0.5f);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre;
    io.MouseDown[0] = false;
    frame(body);
    io.MouseDown[0] = true;
    frame(body);
    io.MouseDown[0] = false;
    frame(body);
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return true;
  }

  std::vector<RecordedWidget> widgets;

  // The font atlas of the test binary, built once.
  static ImFontAtlas& atlas() {
    static ImFontAtlas* shared = [] {
      auto* a = new ImFontAtlas();
      manager().install(*a);
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      a->GetTexDataAsRGBA32(&pixels, &w, &h);
      a->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(1)));
      return a;
    }();
    return *shared;
  }
  static FontManager& manager() {
    static FontManager* fonts = new FontManager(locate_font_files());
    return *fonts;
  }

 private:
  ImGuiContext* context_ = nullptr;
};

}  // namespace app::testing
