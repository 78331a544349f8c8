// The system fonts with Chinese coverage as font roles: a proportional, a
// bold and a monospace family, with DejaVu Sans merged in for the symbols
// the CJK face lacks. Sizes are baked as the frames ask for them: the first
// atlas holds the sizes of the sign-in screen; a size a widget wants that
// is not baked yet is drawn with the nearest baked one and noted (see
// ui_style::ext::set_size_sink), and the window bakes every noted size,
// each at that very size, on a thread of its own and swaps the atlas in
// between frames. The glyph set is ASCII, Latin-1, CJK punctuation and
// full-width forms, the common simplified set (body face) and every
// character of the program's own texts; characters that arrive at run time
// are added by a rebuild. The toolkit's characters are 16 bits wide, so the
// few beyond U+FFFF (an emoji of a built-in answer) are drawn from Symbola
// into every font under private-use stand-ins (see
// ui_style::ext::set_stand_ins). Between builds the mapped font files are
// let go of (their pages return to the page cache). UI thread unless a
// function says otherwise.
#pragma once

#include <imgui.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui_style/imgui_ext.h"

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
  // Drawn under stand-ins for the characters beyond U+FFFF.
  std::optional<FontFace> beyond_bmp;
};

// Noto Sans CJK SC (regular and bold face 2, mono face 7), DejaVu Sans and
// Symbola at their Debian paths, else what fontconfig finds for those
// families, else WenQuanYi Zen Hei. Missing faces stay empty; never fails.
FontFiles locate_font_files();

// Every character of the program's own texts (collected from its sources
// at build time), in code-point order.
std::vector<char32_t> fixed_text_characters();

// The first private-use code point of the stand-ins.
inline constexpr ImWchar kFirstStandIn = 0xE000;

// Named sets of sizes. Startup: the body, bold and heading sizes and the
// monospace one (other sizes scale the nearest: the headless tests' set);
// SignIn: what the sign-in screen draws, each at its own size (the window's
// first atlas); Full: every size the design system draws, each baked at
// that very size so advances and hinting are its own instead of a scaled
// neighbour's. Every size a widget asks for is drawn with one of Full's.
enum class FontSet { Startup, SignIn, Full };

// The sizes baked for `family` in `set`, smallest first.
const std::vector<float>& baked_sizes(ui_style::ext::Family family, FontSet set);

// Sizes per family (indexed by Family), each list smallest first.
using SizeSet = std::array<std::vector<float>, 3>;
SizeSet sizes_of(FontSet set);

// What one install produced; adopted on the UI thread.
struct FontBuild {
  std::array<ui_style::ext::FamilyFonts, 3> families;
  ImFont* default_font = nullptr;
  std::vector<const ImFont*> small_fonts;
  std::bitset<0x10000> in_atlas;
  std::bitset<0x10000> in_small;
  std::vector<ui_style::ext::StandIn> stand_ins;
  // The sizes asked for, and those of them that were baked.
  SizeSet sizes;
  SizeSet baked;
  bool installed = false;
  double ms = 0.0;
  // Toolkit allocations a build on its own thread left for the UI thread
  // to count (see OffContextAllocations).
  long allocations = 0;
};

// Owns the one font thread: a background build (the window's first atlas
// while the window opens, then what the frames ask for). Its stop order:
// stop() refuses further builds and waits for a running one; the
// destructor does the same.
class FontManager {
 public:
  // `before_build` runs on a background build's thread before it builds (a
  // seam: tests make a build slow with it).
  explicit FontManager(FontFiles files, std::function<void()> before_build = {});
  ~FontManager();
  FontManager(const FontManager&) = delete;
  FontManager& operator=(const FontManager&) = delete;

  // Replaces the atlas's fonts with the families of `set` and builds it (CPU
  // side). True when at least one system face was installed; false means
  // the toolkit's default font is used. Registers the families with the
  // widgets. Needs no toolkit context, so it may run on a start-up thread
  // while the window opens (nothing else may touch the atlas or the manager
  // meanwhile); the caller then sets io.FontDefault to default_font() on the
  // UI thread.
  bool install(ImFontAtlas& atlas, FontSet set = FontSet::Startup);
  bool install(ImFontAtlas& atlas, const SizeSet& sizes);
  // The body font of the last install (null: the toolkit's default).
  ImFont* default_font() const { return default_font_; }
  // The named set the baked sizes make up: Full once every size of it is
  // baked, else SignIn or Startup when they are exactly that set, else
  // Startup.
  FontSet installed_set() const;

  // Builds, into a new atlas on a thread of its own, the full set
  // (start_full_build) or the baked sizes with every size noted so far
  // (start_build), with every character noted so far; `on_done` runs on
  // that thread when it has finished (to wake the event loop). Nothing
  // happens while one runs. UI thread.
  void start_full_build(std::function<void()> on_done = {});
  void start_build(std::function<void()> on_done = {});
  // Starts the next background build unless one runs: the first bakes
  // every size of the full set (unless it is baked already), so that no
  // page ever waits for its sizes; later ones what the frames noted. True
  // when one was started. UI thread.
  bool start_next_build(std::function<void()> on_done = {});
  bool building() const { return worker_.joinable() && !taken_; }
  // Between frames on the UI thread: when a background build has finished,
  // registers its families and hands over its atlas, which the caller makes
  // io.Fonts (uploading its texture, setting io.FontDefault to
  // default_font()) before deleting the old one. Null otherwise.
  struct AtlasDeleter {
    void operator()(ImFontAtlas* atlas) const;
  };
  using AtlasPtr = std::unique_ptr<ImFontAtlas, AtlasDeleter>;
  AtlasPtr take_finished_build();
  // Builds `set` into a new atlas on the manager's thread: the window's
  // first atlas, built while the window and the state come up.
  // take_install() waits for it. UI thread, before any other build.
  void start_install(FontSet set);
  // Waits for the build start_install began and takes it as
  // take_finished_build does; null when none was started. UI thread.
  AtlasPtr take_install();
  // Before the toolkit context goes: no build starts from here on, and a
  // running one is waited for (its atlas is not taken). UI thread.
  void stop();

  // Notes the characters of a shown text that the atlas lacks in `font`
  // (null: in the body faces).
  void note_text(std::string_view text, const ImFont* font = nullptr);
  // Notes a size of `family` (one of the full set) that a widget drew with
  // a neighbour because it is not baked; sizes a build could not bake (no
  // face) are not noted again.
  void note_size(ui_style::ext::Family family, float size);
  // Whether characters or sizes wait for the next build.
  bool has_pending() const { return !pending_.empty() || has_pending_sizes(); }
  bool has_pending_sizes() const;
  // Whether a size was noted (pending or being baked) since the last call:
  // the frame just drawn used a stand-in size.
  bool take_missing_sizes();
  // Between frames: adds the noted characters and sizes and rebuilds the
  // atlas on this thread. True when it was rebuilt (the renderer must
  // upload the texture again and the caller sets io.FontDefault to
  // default_font()).
  bool rebuild_if_needed(ImFontAtlas& atlas);

  // Whether a code point is in the baked glyph set (beyond U+FFFF: whether
  // it has a stand-in).
  bool contains(char32_t cp) const;
  // Milliseconds of the last atlas build.
  double last_build_ms() const { return last_build_ms_; }

  // Builds `set` into `atlas` (cleared first) with the characters noted so
  // far, without registering anything: what install and the background
  // build do before adopting. Any thread (reads only the mapped files).
  FontBuild build(ImFontAtlas& atlas, FontSet set) const { return build(atlas, sizes_of(set), extra_); }
  // Bakes `family`'s face alone at `size` into `atlas` (not built), for
  // comparisons; null when the face is missing.
  ImFont* add_plain(ImFontAtlas& atlas, ui_style::ext::Family family, float size, const ImWchar* ranges) const;

 private:
  struct MappedFile {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    // Handed to the toolkit without a copy (see fonts.cpp).
    bool shared = false;
  };
  struct Ranges {
    ImVector<ImWchar> full;
    ImVector<ImWchar> small;
  };
  // The mapped bytes of a font file; null when unreadable. Read-only after
  // construction, so builds on other threads may use them.
  const MappedFile* bytes_of(const FontFace& face) const;
  void map_file(const std::optional<FontFace>& face);
  Ranges build_ranges(const std::set<char32_t>& extra) const;
  // Whether a character beyond U+FFFF is baked, asked for or in the program's texts.
  bool beyond_known(char32_t cp) const;
  ImFont* add(ImFontAtlas& atlas, const std::optional<FontFace>& face, const std::optional<FontFace>& symbols,
              float size, const ImWchar* ranges) const;
  // Builds into `atlas`; touches no member but the read-only files.
  FontBuild build(ImFontAtlas& atlas, const SizeSet& sizes, const std::set<char32_t>& extra) const;
  void adopt(const FontBuild& built);
  void start_background_build(SizeSet sizes, std::function<void()> on_done);
  // The baked sizes with the noted ones.
  SizeSet wanted_sizes() const;
  // Lets go of the pages of the mapped files (no build reads them now).
  void release_file_pages() const;

  FontFiles files_;
  std::map<std::string, MappedFile> data_;
  std::set<char32_t> extra_;
  std::set<char32_t> pending_;
  // Characters a background build is adding (not noted again meanwhile).
  std::set<char32_t> requested_;
  std::bitset<0x10000> in_atlas_;
  std::bitset<0x10000> in_small_;
  std::vector<ui_style::ext::StandIn> stand_ins_;
  std::vector<const ImFont*> small_fonts_;
  double last_build_ms_ = 0.0;
  ImFont* default_font_ = nullptr;
  SizeSet baked_;
  // Sizes noted for the next build, in the running one, and never bakeable.
  SizeSet pending_sizes_;
  SizeSet requested_sizes_;
  SizeSet unavailable_sizes_;
  bool missing_sizes_ = false;
  bool full_set_requested_ = false;

  // The background build: the thread, its atlas and its result.
  std::function<void()> before_build_;
  bool stopped_ = false;
  std::thread worker_;
  AtlasPtr next_atlas_;
  FontBuild next_build_;
  std::atomic<bool> done_{false};
  bool taken_ = true;
};

}  // namespace app
