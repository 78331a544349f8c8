// [SECTION] Locating faces and the toolkit allocator
// [SECTION] Sizes
// [SECTION] Files
// [SECTION] Glyph ranges
// [SECTION] Building
// [SECTION] Background builds
// [SECTION] Characters noted at run time
#include "main/gui/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "main/gui/toolkit_allocation.h"
#include "ui_style/imgui_ext.h"

namespace app {

// [SECTION] Locating faces and the toolkit allocator

extern const unsigned short kFixedTextGlyphs[];
extern const std::size_t kFixedTextGlyphCount;
extern const char32_t kFixedTextAstral[];
extern const std::size_t kFixedTextAstralCount;

namespace {

constexpr const char* kNotoRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kNotoBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// The startup sizes: body text and captions scale the body face, headings
// the large bold one, until the full set arrives.
constexpr float kSmallSize = 13.5f;
constexpr float kHeadingSize = 22.0f;
constexpr float kMonoSize = 13.0f;

bool readable(const char* path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<FontFace> fixed(const char* path, int index) {
  if (!readable(path)) return std::nullopt;
  return FontFace{path, index};
}

// What fontconfig matches for `pattern`, if its family really is `family`.
std::optional<FontFace> fontconfig_face(const char* pattern, const char* family) {
  if (!FcInit()) return std::nullopt;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!pat) return std::nullopt;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (!match) return std::nullopt;
  std::optional<FontFace> face;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch &&
      std::string_view(reinterpret_cast<const char*>(fam)) == family) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face = FontFace{reinterpret_cast<const char*>(file), index & 0xFFFF};
  }
  FcPatternDestroy(match);
  return face;
}

// The toolkit copies font data it does not own (some 20 MB per CJK face and
// size). Handing it the mapped file as "owned" avoids the copies; the
// toolkit's free then has to leave the mappings alone.
struct Mapping {
  const unsigned char* begin;
  const unsigned char* end;
};
constexpr std::size_t kMaxMappings = 16;
Mapping g_mappings[kMaxMappings];
std::atomic<std::size_t> g_mapping_count{0};

bool is_mapped(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  const std::size_t n = g_mapping_count.load();
  for (std::size_t i = 0; i < n; ++i) {
    if (b >= g_mappings[i].begin && b < g_mappings[i].end) return true;
  }
  return false;
}

void* toolkit_alloc(std::size_t size, void*) { return std::malloc(size); }
void toolkit_free(void* p, void*) {
  if (p && !is_mapped(p)) std::free(p);
}

bool register_mapping(const unsigned char* data, std::size_t size) {
  static const bool installed = [] {
    ImGui::SetAllocatorFunctions(toolkit_alloc, toolkit_free, nullptr);
    return true;
  }();
  (void)installed;
  const std::size_t n = g_mapping_count.load();
  if (n >= kMaxMappings) return false;
  g_mappings[n] = Mapping{data, data + size};
  g_mapping_count.store(n + 1);
  return true;
}

}  // namespace

FontFiles locate_font_files() {
  FontFiles f;
  // The fixed paths first: fontconfig's first call can take long.
  f.regular = fixed(kNotoRegular, 2);
  f.bold = fixed(kNotoBold, 2);
  f.mono = fixed(kNotoRegular, 7);
  if (!f.regular) f.regular = fontconfig_face("Noto Sans CJK SC:style=Regular", "Noto Sans CJK SC");
  if (!f.bold) f.bold = fontconfig_face("Noto Sans CJK SC:style=Bold", "Noto Sans CJK SC");
  if (!f.mono) f.mono = fontconfig_face("Noto Sans Mono CJK SC:style=Regular", "Noto Sans Mono CJK SC");
  if (!f.regular) f.regular = fixed(kZenHei, 0);
  f.symbols = fixed(kDejaVu, 0);
  if (!f.symbols) f.symbols = fontconfig_face("DejaVu Sans", "DejaVu Sans");
  f.symbols_bold = fixed(kDejaVuBold, 0);
  if (!f.symbols_bold) f.symbols_bold = f.symbols;
  f.symbols_mono = fixed(kDejaVuMono, 0);
  if (!f.symbols_mono) f.symbols_mono = f.symbols;
  f.beyond_bmp = fixed(kSymbola, 0);
  if (!f.beyond_bmp) f.beyond_bmp = fontconfig_face("Symbola", "Symbola");
  return f;
}

std::vector<char32_t> fixed_text_characters() {
  std::vector<char32_t> out;
  out.reserve(kFixedTextGlyphCount + kFixedTextAstralCount);
  for (std::size_t i = 0; i < kFixedTextGlyphCount; ++i) out.push_back(kFixedTextGlyphs[i]);
  for (std::size_t i = 0; i < kFixedTextAstralCount; ++i) out.push_back(kFixedTextAstral[i]);
  return out;
}

// [SECTION] Sizes

const std::vector<float>& baked_sizes(ui_style::ext::Family family, FontSet set) {
  using ui_style::ext::Family;
  // The startup set: body and captions scale the body size, headings the
  // large bold one.
  static const std::vector<float> startup_prop = {kSmallSize};
  static const std::vector<float> startup_bold = {kSmallSize, kHeadingSize};
  static const std::vector<float> startup_mono = {kMonoSize};
  // The sign-in screen: captions, body text, fields and options, its
  // buttons and its title.
  static const std::vector<float> sign_in_prop = {12.0f, kSmallSize};
  static const std::vector<float> sign_in_bold = {12.0f, kSmallSize, 17.0f, kHeadingSize};
  static const std::vector<float> sign_in_mono = {};
  // Every size the design system and the pages draw (bold sizes are the
  // steps bold_text snaps to).
  static const std::vector<float> full_prop = {11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f};
  static const std::vector<float> full_bold = {12.0f, 13.5f, 15.0f, 17.0f, 22.0f, 22.5f};
  static const std::vector<float> full_mono = {12.5f, 13.0f};
  const bool full = set == FontSet::Full;
  const bool sign_in = set == FontSet::SignIn;
  switch (family) {
    case Family::Proportional: return full ? full_prop : sign_in ? sign_in_prop : startup_prop;
    case Family::Bold: return full ? full_bold : sign_in ? sign_in_bold : startup_bold;
    case Family::Mono: return full ? full_mono : sign_in ? sign_in_mono : startup_mono;
  }
  return startup_prop;
}

SizeSet sizes_of(FontSet set) {
  using ui_style::ext::Family;
  SizeSet out;
  for (Family f : {Family::Proportional, Family::Bold, Family::Mono}) {
    out[static_cast<int>(f)] = baked_sizes(f, set);
  }
  return out;
}

namespace {

bool has_size(const std::vector<float>& sizes, float size) {
  return std::any_of(sizes.begin(), sizes.end(), [size](float s) { return std::fabs(s - size) < 0.01f; });
}

void add_size(std::vector<float>& sizes, float size) {
  if (has_size(sizes, size)) return;
  sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), size), size);
}

bool no_sizes(const SizeSet& sizes) {
  return std::all_of(sizes.begin(), sizes.end(), [](const std::vector<float>& v) { return v.empty(); });
}

}  // namespace

// [SECTION] Files

FontManager::FontManager(FontFiles files, std::function<void()> before_build)
    : files_(std::move(files)), before_build_(std::move(before_build)) {
  // Mapped once here: builds on other threads then only read the map.
  for (const auto* face : {&files_.regular, &files_.bold, &files_.mono, &files_.symbols, &files_.symbols_bold,
                           &files_.symbols_mono, &files_.beyond_bmp}) {
    map_file(*face);
  }
}

void FontManager::map_file(const std::optional<FontFace>& face) {
  if (!face || data_.count(face->path)) return;
  // Mapped, not read: only the pages of the faces in use are touched.
  MappedFile file;
  const int fd = ::open(face->path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      file.data = static_cast<unsigned char*>(p);
      file.size = static_cast<std::size_t>(st.st_size);
    }
  }
  if (fd >= 0) ::close(fd);
  if (!file.data) return;
  file.shared = register_mapping(file.data, file.size);
  data_.emplace(face->path, file);
}

const FontManager::MappedFile* FontManager::bytes_of(const FontFace& face) const {
  auto it = data_.find(face.path);
  return it == data_.end() ? nullptr : &it->second;
}

FontManager::~FontManager() {
  stop();
  // Registered mappings stay: an atlas may outlive the manager and the
  // toolkit's free must keep recognising them.
  for (auto& [path, file] : data_) {
    if (!file.shared) ::munmap(file.data, file.size);
  }
}

void FontManager::AtlasDeleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

// [SECTION] Glyph ranges

FontManager::Ranges FontManager::build_ranges(const std::set<char32_t>& extra) const {
  Ranges out;
  // The bold, heading, monospace and smaller body faces carry what the
  // program's own texts use (plus whatever arrived at run time); the main
  // body face the common simplified set too. Fewer glyphs keep builds fast.
  ImFontGlyphRangesBuilder small;
  static const ImWchar base_blocks[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x3000, 0x303F, 0xFF00, 0xFFEF, 0};
  small.AddRanges(base_blocks);
  for (std::size_t i = 0; i < kFixedTextGlyphCount; ++i) small.AddChar(static_cast<ImWchar>(kFixedTextGlyphs[i]));
  for (char32_t c : extra) {
    if (c < 0x10000) small.AddChar(static_cast<ImWchar>(c));
  }
  small.AddChar(0xFFFD);
  small.BuildRanges(&out.small);

  ImFontGlyphRangesBuilder builder;
  ImFontAtlas scratch;
  // Basic Latin, Latin-1, general punctuation, CJK symbols and punctuation,
  // full-width forms and the common simplified characters.
  builder.AddRanges(scratch.GetGlyphRangesChineseSimplifiedCommon());
  static const ImWchar extra_blocks[] = {
      0x2100, 0x214F,  // letter-like symbols
      0x2190, 0x21FF,  // arrows
      0x2200, 0x22FF,  // mathematical operators
      0x2460, 0x24FF,  // enclosed numbers
      0x2500, 0x25FF,  // box drawing, blocks, geometric shapes
      0x2600, 0x27BF,  // symbols and dingbats
      0,
  };
  builder.AddRanges(extra_blocks);
  for (std::size_t i = 0; i < kFixedTextGlyphCount; ++i) builder.AddChar(static_cast<ImWchar>(kFixedTextGlyphs[i]));
  for (char32_t c : extra) {
    if (c < 0x10000) builder.AddChar(static_cast<ImWchar>(c));
  }
  builder.AddChar(0xFFFD);
  builder.BuildRanges(&out.full);
  return out;
}

namespace {

std::bitset<0x10000> coverage(const ImVector<ImWchar>& ranges) {
  std::bitset<0x10000> out;
  for (int i = 0; i + 1 < ranges.Size; i += 2) {
    if (ranges[i] == 0) break;
    for (unsigned c = ranges[i]; c <= ranges[i + 1]; ++c) out.set(c);
  }
  return out;
}

// The characters beyond U+FFFF that a face has, drawn into every font of an
// atlas as custom glyphs at their stand-ins. Rasterised like the toolkit's
// own FreeType builder does a merged face (real-dimension size, ascent
// aligned), so a stand-in sits in the line like any other glyph. Owns its
// FreeType objects; any thread.
class StandInGlyphs {
 public:
  static constexpr std::size_t kMaxStandIns = 256;

  StandInGlyphs(const unsigned char* data, std::size_t size, int index, const std::set<char32_t>& wanted) {
    if (!data || wanted.empty() || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Memory_Face(library_, data, static_cast<FT_Long>(size), index, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    for (char32_t c : wanted) {
      if (c < 0x10000 || FT_Get_Char_Index(face_, c) == 0) continue;
      // Each is baked into every font: a bound keeps the atlas small.
      if (stand_ins_.size() >= kMaxStandIns) break;
      stand_ins_.push_back({c, static_cast<ImWchar>(kFirstStandIn + stand_ins_.size())});
    }
  }
  ~StandInGlyphs() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  StandInGlyphs(const StandInGlyphs&) = delete;
  StandInGlyphs& operator=(const StandInGlyphs&) = delete;

  // Before the atlas is built: the glyphs of `font`, baked at `size`.
  void add(ImFontAtlas& atlas, ImFont* font, float size) {
    if (!face_ || !font || stand_ins_.empty()) return;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = static_cast<FT_Long>(std::floor(size * 64.0f));
    if (FT_Request_Size(face_, &request) != 0) return;
    for (const ui_style::ext::StandIn& s : stand_ins_) {
      if (FT_Load_Char(face_, s.character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
      const FT_GlyphSlot slot = face_->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
      Pending p;
      p.font = font;
      p.code = s.stand_in;
      p.width = static_cast<int>(bitmap.width);
      p.height = static_cast<int>(bitmap.rows);
      p.pixels.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
      for (int y = 0; y < p.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::copy(row, row + p.width, p.pixels.begin() + static_cast<std::ptrdiff_t>(y) * p.width);
      }
      // The toolkit's builder rounds advances up; y is fixed against the
      // font's ascent once the atlas is built.
      const float advance = std::ceil(static_cast<float>(slot->advance.x) / 64.0f);
      p.rect = atlas.AddCustomRectFontGlyph(
          font, s.stand_in, p.width, p.height, advance,
          ImVec2(static_cast<float>(slot->bitmap_left), -static_cast<float>(slot->bitmap_top)));
      pending_.push_back(std::move(p));
    }
  }

  // After the atlas is built: copies the bitmaps into its texture and puts
  // each glyph on its font's baseline.
  void finish(ImFontAtlas& atlas) {
    for (const Pending& p : pending_) {
      const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
      if (!r || !r->IsPacked()) continue;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const unsigned char a =
              p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
          const std::size_t at = static_cast<std::size_t>(r->Y + y) * static_cast<std::size_t>(atlas.TexWidth) +
                                 static_cast<std::size_t>(r->X + x);
          if (atlas.TexPixelsAlpha8) {
            atlas.TexPixelsAlpha8[at] = a;
          } else if (atlas.TexPixelsRGBA32) {
            atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, a);
          }
        }
      }
      const float ascent = std::round(p.font->Ascent);
      for (ImFontGlyph& g : p.font->Glyphs) {
        if (g.Codepoint != p.code) continue;
        g.Y0 += ascent;
        g.Y1 += ascent;
      }
    }
  }

  const std::vector<ui_style::ext::StandIn>& stand_ins() const { return stand_ins_; }

 private:
  struct Pending {
    ImFont* font = nullptr;
    ImWchar code = 0;
    int rect = -1;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
  };
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::vector<ui_style::ext::StandIn> stand_ins_;
  std::vector<Pending> pending_;
};

}  // namespace

// [SECTION] Building

ImFont* FontManager::add(ImFontAtlas& atlas, const std::optional<FontFace>& face,
                         const std::optional<FontFace>& symbols, float size, const ImWchar* ranges) const {
  if (!face) return nullptr;
  const MappedFile* bytes = bytes_of(*face);
  if (!bytes) return nullptr;
  ImFontConfig cfg;
  cfg.FontNo = face->index;
  cfg.FontDataOwnedByAtlas = bytes->shared;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(bytes->data, static_cast<int>(bytes->size), size, &cfg, ranges);
  if (font && symbols) {
    if (const MappedFile* sym = bytes_of(*symbols)) {
      ImFontConfig merge;
      merge.MergeMode = true;
      merge.FontNo = symbols->index;
      merge.FontDataOwnedByAtlas = sym->shared;
      merge.OversampleH = 1;
      merge.OversampleV = 1;
      merge.PixelSnapH = true;
      // Glyphs the first face already has are kept; only gaps are filled.
      atlas.AddFontFromMemoryTTF(sym->data, static_cast<int>(sym->size), size, &merge, ranges);
    }
  }
  return font;
}

ImFont* FontManager::add_plain(ImFontAtlas& atlas, ui_style::ext::Family family, float size,
                               const ImWchar* ranges) const {
  using ui_style::ext::Family;
  const std::optional<FontFace>& face = family == Family::Bold   ? files_.bold
                                        : family == Family::Mono ? files_.mono
                                                                 : files_.regular;
  if (!atlas.FontBuilderIO) atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  return add(atlas, face, std::nullopt, size, ranges);
}

FontBuild FontManager::build(ImFontAtlas& atlas, const SizeSet& sizes, const std::set<char32_t>& extra) const {
  using ui_style::ext::Family;
  const auto started = std::chrono::steady_clock::now();
  const Ranges ranges = build_ranges(extra);
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;

  // The characters beyond U+FFFF of the program's texts and of the run.
  std::set<char32_t> beyond(kFixedTextAstral, kFixedTextAstral + kFixedTextAstralCount);
  beyond.insert(extra.lower_bound(0x10000), extra.end());
  const MappedFile* beyond_face = files_.beyond_bmp ? bytes_of(*files_.beyond_bmp) : nullptr;
  StandInGlyphs stand_ins(beyond_face ? beyond_face->data : nullptr, beyond_face ? beyond_face->size : 0,
                          files_.beyond_bmp ? files_.beyond_bmp->index : 0, beyond);

  FontBuild out;
  out.sizes = sizes;
  const auto baked = [&](Family family, float size, ImFont* font) {
    out.families[static_cast<int>(family)].baked.push_back({size, font});
    out.baked[static_cast<int>(family)].push_back(size);
  };
  for (float size : sizes[static_cast<int>(Family::Proportional)]) {
    // The body size carries the common set; the smaller sizes what the
    // program's texts use.
    const bool body = size == kSmallSize;
    if (ImFont* f = add(atlas, files_.regular, files_.symbols, size, body ? ranges.full.Data : ranges.small.Data)) {
      stand_ins.add(atlas, f, size);
      baked(Family::Proportional, size, f);
      if (body)
        out.default_font = f;
      else
        out.small_fonts.push_back(f);
    }
  }
  for (float size : sizes[static_cast<int>(Family::Bold)]) {
    if (ImFont* f = add(atlas, files_.bold, files_.symbols_bold, size, ranges.small.Data)) {
      stand_ins.add(atlas, f, size);
      baked(Family::Bold, size, f);
      out.small_fonts.push_back(f);
    }
  }
  for (float size : sizes[static_cast<int>(Family::Mono)]) {
    ImFont* f = add(atlas, files_.mono, files_.symbols_mono, size, ranges.small.Data);
    // Monospace falls back to the regular face (as its second family member).
    if (!f) f = add(atlas, files_.regular, files_.symbols, size, ranges.small.Data);
    if (f) {
      stand_ins.add(atlas, f, size);
      baked(Family::Mono, size, f);
      out.small_fonts.push_back(f);
    }
  }
  bool installed = !atlas.Fonts.empty();
  if (installed && !atlas.Build()) {
    atlas.Clear();
    installed = false;
  }
  if (installed) {
    stand_ins.finish(atlas);
    out.stand_ins = stand_ins.stand_ins();
  }
  if (!installed) {
    atlas.FontBuilderIO = nullptr;
    atlas.AddFontDefault();
    atlas.Build();
    out = FontBuild{};
    out.sizes = sizes;
  } else if (!out.default_font) {
    for (const auto& family : out.families) {
      if (!out.default_font && !family.baked.empty()) out.default_font = family.baked.front().second;
    }
  }
  out.installed = installed;
  out.in_atlas = coverage(ranges.full);
  out.in_small = coverage(ranges.small);
  out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return out;
}

void FontManager::adopt(const FontBuild& built) {
  using ui_style::ext::Family;
  for (Family f : {Family::Proportional, Family::Bold, Family::Mono}) {
    const int i = static_cast<int>(f);
    ui_style::ext::FamilyFonts fonts = built.families[i];
    // A family with a face asks for the sizes it lacks; one without draws
    // with the proportional fonts as they are.
    const bool face = f == Family::Bold   ? files_.bold.has_value()
                      : f == Family::Mono ? files_.mono.has_value() || files_.regular.has_value()
                                          : files_.regular.has_value();
    if (face && built.installed) fonts.sizes = baked_sizes(f, FontSet::Full);
    ui_style::ext::set_family_fonts(f, std::move(fonts));
    for (float size : built.sizes[i]) {
      if (!has_size(built.baked[i], size)) add_size(unavailable_sizes_[i], size);
    }
  }
  default_font_ = built.default_font;
  small_fonts_ = built.small_fonts;
  in_atlas_ = built.in_atlas;
  in_small_ = built.in_small;
  stand_ins_ = built.stand_ins;
  ui_style::ext::set_stand_ins(built.stand_ins);
  last_build_ms_ = built.ms;
  baked_ = built.baked;
  // Until the next build nothing reads the files.
  if (!building()) release_file_pages();
}

bool FontManager::install(ImFontAtlas& atlas, FontSet set) { return install(atlas, sizes_of(set)); }

bool FontManager::install(ImFontAtlas& atlas, const SizeSet& sizes) {
  const FontBuild built = build(atlas, sizes, extra_);
  adopt(built);
  return built.installed;
}

FontSet FontManager::installed_set() const {
  using ui_style::ext::Family;
  const SizeSet full = sizes_of(FontSet::Full);
  bool every = true;
  for (Family f : {Family::Proportional, Family::Bold, Family::Mono}) {
    for (float size : full[static_cast<int>(f)]) every = every && has_size(baked_[static_cast<int>(f)], size);
  }
  if (every) return FontSet::Full;
  return baked_ == sizes_of(FontSet::SignIn) ? FontSet::SignIn : FontSet::Startup;
}

SizeSet FontManager::wanted_sizes() const {
  SizeSet out = baked_;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (float size : pending_sizes_[i]) add_size(out[i], size);
  }
  return out;
}

void FontManager::release_file_pages() const {
  for (const auto& [path, file] : data_) ::madvise(file.data, file.size, MADV_DONTNEED);
}

// [SECTION] Background builds

void FontManager::start_full_build(std::function<void()> on_done) {
  SizeSet sizes = wanted_sizes();
  const SizeSet full = sizes_of(FontSet::Full);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    for (float size : full[i]) add_size(sizes[i], size);
  }
  start_background_build(std::move(sizes), std::move(on_done));
}

void FontManager::start_build(std::function<void()> on_done) {
  start_background_build(wanted_sizes(), std::move(on_done));
}

bool FontManager::start_next_build(std::function<void()> on_done) {
  if (stopped_ || building()) return false;
  if (!full_set_requested_) {
    full_set_requested_ = true;
    if (installed_set() != FontSet::Full) {
      start_full_build(std::move(on_done));
      return true;
    }
  }
  if (!has_pending()) return false;
  start_build(std::move(on_done));
  return true;
}

void FontManager::start_install(FontSet set) { start_background_build(sizes_of(set), {}); }

FontManager::AtlasPtr FontManager::take_install() {
  if (taken_) return nullptr;
  worker_.join();
  return take_finished_build();
}

void FontManager::stop() {
  stopped_ = true;
  if (worker_.joinable()) worker_.join();
}

void FontManager::start_background_build(SizeSet sizes, std::function<void()> on_done) {
  if (stopped_ || building()) return;
  if (worker_.joinable()) worker_.join();
  // What is noted from here on waits for the next build.
  extra_.insert(pending_.begin(), pending_.end());
  requested_ = pending_;
  pending_.clear();
  requested_sizes_ = pending_sizes_;
  pending_sizes_ = SizeSet{};
  next_atlas_.reset(IM_NEW(ImFontAtlas)());
  done_ = false;
  taken_ = false;
  worker_ = std::thread(
      [this, extra = extra_, sizes = std::move(sizes), atlas = next_atlas_.get(), on_done = std::move(on_done)] {
        if (before_build_) before_build_();
        // The frames use the context meanwhile.
        OffContextAllocations off_context;
        next_build_ = build(*atlas, sizes, extra);
        next_build_.allocations = off_context.balance();
        done_ = true;
        if (on_done) on_done();
      });
}

FontManager::AtlasPtr FontManager::take_finished_build() {
  if (taken_ || !done_) return nullptr;
  if (worker_.joinable()) worker_.join();
  taken_ = true;
  count_in_context(next_build_.allocations);
  adopt(next_build_);
  requested_.clear();
  requested_sizes_ = SizeSet{};
  return std::move(next_atlas_);
}

// [SECTION] Characters noted at run time

bool FontManager::contains(char32_t cp) const {
  if (cp < 0x10000) return in_atlas_[cp];
  return std::any_of(stand_ins_.begin(), stand_ins_.end(),
                     [cp](const ui_style::ext::StandIn& s) { return s.character == cp; });
}

void FontManager::note_text(std::string_view text, const ImFont* font) {
  const bool small = font && std::find(small_fonts_.begin(), small_fonts_.end(), font) != small_fonts_.end();
  const std::bitset<0x10000>& have = small ? in_small_ : in_atlas_;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xF0) {
      // The toolkit decodes these to U+FFFD; asked for once, then a stand-in
      // is baked if the face has the character.
      const char32_t cp = ui_style::ext::four_byte_character(text, i);
      i += cp ? 4 : 1;
      if (cp && !beyond_known(cp)) pending_.insert(cp);
      continue;
    }
    unsigned int cp = 0;
    const int n = ImTextCharFromUtf8(&cp, text.data() + i, text.data() + text.size());
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
    if (cp < 0xA0 || cp >= 0x10000 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    if (!have[cp] && !requested_.count(cp)) pending_.insert(cp);
  }
}

bool FontManager::beyond_known(char32_t cp) const {
  return extra_.count(cp) || requested_.count(cp) || pending_.count(cp) ||
         std::binary_search(kFixedTextAstral, kFixedTextAstral + kFixedTextAstralCount, cp);
}

void FontManager::note_size(ui_style::ext::Family family, float size) {
  const int i = static_cast<int>(family);
  if (has_size(baked_[i], size) || has_size(unavailable_sizes_[i], size)) return;
  missing_sizes_ = true;
  if (!has_size(requested_sizes_[i], size)) add_size(pending_sizes_[i], size);
}

bool FontManager::has_pending_sizes() const { return !no_sizes(pending_sizes_); }

bool FontManager::take_missing_sizes() {
  const bool missing = missing_sizes_;
  missing_sizes_ = false;
  return missing;
}

bool FontManager::rebuild_if_needed(ImFontAtlas& atlas) {
  if (!has_pending()) return false;
  extra_.insert(pending_.begin(), pending_.end());
  pending_.clear();
  const SizeSet sizes = wanted_sizes();
  pending_sizes_ = SizeSet{};
  install(atlas, sizes);
  return true;
}

}  // namespace app
