// The system fonts with Chinese coverage as font roles: a proportional, a
// bold and a monospace family, each baked at few sizes (widgets scale the
// nearest one), with DejaVu Sans merged in for the symbols the CJK face
// lacks. The glyph set is ASCII, Latin-1, CJK punctuation and full-width
// forms, the common simplified set and every character of the program's own
// texts; characters that arrive at run time are added and the atlas is
// rebuilt between frames. UI thread only.
#pragma once

#include <imgui.h>

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct FontFace {
  std::string path;
  int index = 0;
};

struct FontFiles {
  std::optional<FontFace> regular;
  std::optional<FontFace> bold;
  std::optional<FontFace> mono;
  // Merged behind each family for the symbols the CJK faces lack.
  std::optional<FontFace> symbols;
  std::optional<FontFace> symbols_bold;
  std::optional<FontFace> symbols_mono;
};

// Noto Sans CJK SC (regular and bold face 2, mono face 7) and DejaVu Sans at
// their Debian paths, else what fontconfig finds for those families, else
// WenQuanYi Zen Hei. Missing faces stay empty; never fails.
FontFiles locate_font_files();

class FontManager {
 public:
  explicit FontManager(FontFiles files);
  ~FontManager();
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // Replaces the atlas's fonts with the families and builds it (CPU side).
  // True when at least one system face was installed; false means the
  // toolkit's default font is used. Registers the families with the widgets.
  // Needs no toolkit context, so it may run on a start-up thread while the
  // window opens (nothing else may touch the atlas meanwhile); the caller
  // then sets io.FontDefault to default_font() on the UI thread.
  bool install(ImFontAtlas& atlas);
  // The body font of the last install (null: the toolkit's default).
  ImFont* default_font() const { return default_font_; }

  // Notes the characters of a shown text that the atlas lacks in `font`
  // (null: in the body faces).
  void note_text(std::string_view text, const ImFont* font = nullptr);
  bool has_pending() const { return !pending_.empty(); }
  // Between frames: adds the noted characters and rebuilds the atlas. True
  // when it was rebuilt (the renderer must upload the texture again and the
  // caller sets io.FontDefault to default_font()).
  bool rebuild_if_needed(ImFontAtlas& atlas);

  // Whether a code point is in the baked glyph set.
  bool contains(char32_t cp) const { return cp < 0x10000 && in_atlas_[cp]; }
  // Whether it is also in the heading and monospace faces.
  bool contains_everywhere(char32_t cp) const { return cp < 0x10000 && in_small_[cp]; }
  // Milliseconds of the last atlas build.
  double last_build_ms() const { return last_build_ms_; }

 private:
  struct MappedFile {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // Handed to the toolkit without a copy (see fonts.cpp).
    bool shared = false;
  };
  // The mapped bytes of a font file (kept for rebuilds); null when unreadable.
  const MappedFile* bytes_of(const FontFace& face);
  void build_ranges();
  ImFont* add(ImFontAtlas& atlas, const std::optional<FontFace>& face, const std::optional<FontFace>& symbols,
              float size, const ImWchar* ranges);

  FontFiles files_;
  std::map<std::string, MappedFile> data_;
  std::set<std::string> unreadable_;
  std::set<char32_t> extra_;
  std::set<char32_t> pending_;
  ImVector<ImWchar> ranges_;
  ImVector<ImWchar> small_ranges_;
  std::bitset<0x10000> in_atlas_;
  std::bitset<0x10000> in_small_;
  std::vector<const ImFont*> small_fonts_;
  double last_build_ms_ = 0.0;
  ImFont* default_font_ = nullptr;
};

}  // namespace app
