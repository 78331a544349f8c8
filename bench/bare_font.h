// The bare window's font, shared by the harnesses that measure the
// workbench beside a plain Dear ImGui program: the face of the workbench's
// body text loaded the ordinary way (the file read whole, the stock FreeType
// builder) at one size with the toolkit's common simplified set.
#pragma once

#include <imgui.h>
#include <imgui_freetype.h>

#include "main/gui/fonts.h"

namespace bench_support {

inline void add_bare_font(ImFontAtlas& atlas) {
  const app::FontFiles files = app::locate_font_files();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  if (!files.regular) return;
  ImFontConfig cfg;
  cfg.FontNo = files.regular->index;
  atlas.AddFontFromFileTTF(files.regular->path.c_str(), 13.5f, &cfg, atlas.GetGlyphRangesChineseSimplifiedCommon());
}

}  // namespace bench_support
