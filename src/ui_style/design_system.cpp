/*
 * Resolves text styles to font roles and builds the toolkit style from the active palette.
 * design_style starts from a fresh style with the toolkit's stock colours, overwrites the slots
 * the palette covers, then sets spacing and shapes; it touches no installed state.
 * configure_design_system copies the result over the current context's style, so a palette change
 * shows in the widgets only after it is called again. The colour getters at the end shade their
 * constant at each call and need no installing.
 */
#include "ui_style/design_system.h"

#include "ui_style/text_roles.h"

namespace ui_style {

TextStyleSpec text_style(TextStyle style) {
  switch (style) {
    case TextStyle::Heading: return role::page_title;
    case TextStyle::Body: return role::body;
    case TextStyle::Button: return role::body_bold;
    case TextStyle::Small: return role::small;
    case TextStyle::Monospace: return role::mono_body;
  }
  // Reached only by a value outside the enumerators, as each case above returns; it then draws as
  // body text.
  return role::body;
}

// Slots not assigned below keep the stock light or dark colour, so the stock set has to be loaded
// first; loaded later, it would wipe the palette.
ImGuiStyle design_style() {
  ImGuiStyle style;
  if (ACTIVE_LIGHT) {
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  // For colours with straight alpha. Scaled, premultiplied ones go through premultiplied_to_vec4
  // instead, which divides the alpha out again.
  auto c = [](Color dark) { return ext::to_vec4(shade(dark)); };
  ImVec4* col = style.Colors;

  // Backgrounds.
  col[ImGuiCol_WindowBg] = c(PAGE_BG);
  col[ImGuiCol_PopupBg] = c(CARD_FILL);
  // Fully transparent, so a child area shows whatever its parent painted beneath it.
  col[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  col[ImGuiCol_TableRowBg] = ImVec4(0, 0, 0, 0);
  col[ImGuiCol_TableRowBgAlt] = c(FAINT_BG);
  col[ImGuiCol_ScrollbarBg] = c(DEEP_BG);
  col[ImGuiCol_FrameBg] = c(DEEP_BG);
  col[ImGuiCol_FrameBgHovered] = c(HOVER_FILL);
  col[ImGuiCol_FrameBgActive] = c(DEEP_BG);
  col[ImGuiCol_MenuBarBg] = c(NAV_FILL);
  col[ImGuiCol_TitleBg] = c(INSET_FILL);
  col[ImGuiCol_TitleBgActive] = c(HOVER_FILL);
  col[ImGuiCol_TitleBgCollapsed] = c(INSET_FILL);

  // Strokes and text of non-interactive widgets.
  col[ImGuiCol_Border] = c(FRAME_STROKE);
  col[ImGuiCol_Separator] = c(FRAME_STROKE);
  col[ImGuiCol_SeparatorHovered] = c(ACCENT);
  col[ImGuiCol_SeparatorActive] = c(ACCENT);
  col[ImGuiCol_TableBorderStrong] = c(FRAME_STROKE);
  col[ImGuiCol_TableBorderLight] = c(FRAME_STROKE);
  col[ImGuiCol_TableHeaderBg] = c(INSET_FILL);
  col[ImGuiCol_Text] = c(TEXT_MAIN);
  col[ImGuiCol_TextDisabled] = c(TEXT_MUTED);

  // Idle, hovered and pressed widgets.
  col[ImGuiCol_Button] = c(INSET_FILL);
  col[ImGuiCol_ButtonHovered] = c(HOVER_FILL);
  col[ImGuiCol_ButtonActive] = c(ACCENT);
  col[ImGuiCol_Header] = c(SELECTED_TAB);
  col[ImGuiCol_HeaderHovered] = c(HOVER_FILL);
  col[ImGuiCol_HeaderActive] = c(ACCENT);
  col[ImGuiCol_Tab] = c(INSET_FILL);
  col[ImGuiCol_TabHovered] = c(HOVER_FILL);
  col[ImGuiCol_TabActive] = c(SELECTED_TAB);
  col[ImGuiCol_CheckMark] = c(ACCENT);
  col[ImGuiCol_SliderGrab] = c(ACCENT);
  col[ImGuiCol_SliderGrabActive] = c(ACCENT);
  col[ImGuiCol_ScrollbarGrab] = c(FRAME_STROKE);
  col[ImGuiCol_ScrollbarGrabHovered] = c(HOVER_FILL);
  col[ImGuiCol_ScrollbarGrabActive] = c(ACCENT);
  // Scaling a premultiplied colour scales its alpha too: from an opaque accent this gives the same
  // hue at about a quarter of the opacity, not a darker accent.
  col[ImGuiCol_ResizeGrip] = ext::premultiplied_to_vec4(scale_channels(shade(ACCENT), 0.25f));
  col[ImGuiCol_ResizeGripHovered] = ext::premultiplied_to_vec4(scale_channels(shade(ACCENT), 0.65f));
  col[ImGuiCol_ResizeGripActive] = c(ACCENT);
  col[ImGuiCol_PlotHistogram] = c(ACCENT);
  col[ImGuiCol_NavHighlight] = c(ACCENT);
  // Text selection: the accent scaled by 0.65, alpha included (premultiplied).
  col[ImGuiCol_TextSelectedBg] = ext::premultiplied_to_vec4(scale_channels(shade(ACCENT), 0.65f));

  // Spacing.
  style.ItemSpacing = ImVec2(8.0f, 8.0f);
  style.FramePadding = ImVec2(11.0f, 6.0f);
  style.WindowPadding = ImVec2(16.0f, 16.0f);
  style.ItemInnerSpacing = ImVec2(8.0f, 4.0f);

  // Widget shapes.
  style.FrameRounding = 7.0f;
  style.GrabRounding = 7.0f;
  style.PopupRounding = 7.0f;
  style.ScrollbarRounding = 7.0f;
  style.TabRounding = 7.0f;
  style.FrameBorderSize = 1.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.ChildBorderSize = 0.0f;
  style.ScrollbarSize = 12.0f;
  // Panels size themselves from their content, down to a thin strip.
  style.WindowMinSize = ImVec2(1.0f, 1.0f);
  return style;
}

// Replaces the whole style, including values set on it elsewhere. Call it outside any style push
// and pop, as a pop would put an old value back.
void configure_design_system() { ImGui::GetStyle() = design_style(); }

Color warning_text_colour() { return shade(WARNING); }
Color error_text_colour() { return shade(ERROR); }
Color link_colour() { return shade(ACCENT); }

}  // namespace ui_style
