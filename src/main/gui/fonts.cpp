#include "main/gui/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui_style/imgui_ext.h"

namespace app {

extern const unsigned short kFixedTextGlyphs[];
extern const std::size_t kFixedTextGlyphCount;

namespace {

constexpr const char* kNotoRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kNotoBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// Baked sizes: body text and captions scale the small face, headings the large one.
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
  return f;
}

FontManager::FontManager(FontFiles files) : files_(std::move(files)) {}

const FontManager::MappedFile* FontManager::bytes_of(const FontFace& face) {
  if (auto it = data_.find(face.path); it != data_.end()) return &it->second;
  if (unreadable_.count(face.path)) return nullptr;
  // Mapped, not read: only the pages of the faces in use are touched.
  MappedFile file;
  const int fd = ::open(face.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      file.data = static_cast<unsigned char*>(p);
      file.size = static_cast<std::size_t>(st.st_size);
    }
  }
  if (fd >= 0) ::close(fd);
  if (file.data) file.shared = register_mapping(file.data, file.size);
  if (!file.data) {
    unreadable_.insert(face.path);
    return nullptr;
  }
  return &data_.emplace(face.path, file).first->second;
}

FontManager::~FontManager() {
  // Registered mappings stay: an atlas may outlive the manager and the
  // toolkit's free must keep recognising them.
  for (auto& [path, file] : data_) {
    if (!file.shared) ::munmap(file.data, file.size);
  }
}

void FontManager::build_ranges() {
  // The bold, heading and monospace faces carry what the program's own texts
  // use (plus whatever arrived at run time); the body face the common
  // simplified set too. Fewer glyphs keep the start-up atlas fast.
  ImFontGlyphRangesBuilder small;
  static const ImWchar base_blocks[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x3000, 0x303F, 0xFF00, 0xFFEF, 0};
  small.AddRanges(base_blocks);
  for (std::size_t i = 0; i < kFixedTextGlyphCount; ++i) small.AddChar(static_cast<ImWchar>(kFixedTextGlyphs[i]));
  for (char32_t c : extra_) small.AddChar(static_cast<ImWchar>(c));
  small.AddChar(0xFFFD);
  small_ranges_.clear();
  small.BuildRanges(&small_ranges_);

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
  for (char32_t c : extra_) builder.AddChar(static_cast<ImWchar>(c));
  builder.AddChar(0xFFFD);
  ranges_.clear();
  builder.BuildRanges(&ranges_);
  in_small_.reset();
  for (int i = 0; i + 1 < small_ranges_.Size; i += 2) {
    if (small_ranges_[i] == 0) break;
    for (unsigned c = small_ranges_[i]; c <= small_ranges_[i + 1]; ++c) in_small_.set(c);
  }
  in_atlas_.reset();
  for (int i = 0; i + 1 < ranges_.Size; i += 2) {
    if (ranges_[i] == 0) break;
    for (unsigned c = ranges_[i]; c <= ranges_[i + 1]; ++c) in_atlas_.set(c);
  }
}

ImFont* FontManager::add(ImFontAtlas& atlas, const std::optional<FontFace>& face,
                         const std::optional<FontFace>& symbols, float size, const ImWchar* ranges) {
  if (!face) return nullptr;
  const MappedFile* bytes = bytes_of(*face);
  if (!bytes) return nullptr;
  ImFontConfig cfg;
  cfg.FontNo = face->index;
  cfg.FontDataOwnedByAtlas = bytes->shared;
  cfg.OversampleH = 1;
  cfg.OversampleV = 1;
  cfg.PixelSnapH = true;
  ImFont* font = atlas.AddFontFromMemoryTTF(bytes->data, static_cast<int>(bytes->size),
                                            size, &cfg, ranges);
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
      atlas.AddFontFromMemoryTTF(sym->data, static_cast<int>(sym->size), size, &merge,
                                 ranges);
    }
  }
  return font;
}

bool FontManager::install(ImFontAtlas& atlas) {
  const auto started = std::chrono::steady_clock::now();
  build_ranges();
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  const ImWchar* ranges = ranges_.Data;

  ImFont* regular = add(atlas, files_.regular, files_.symbols, kSmallSize, ranges);
  ImFont* bold = add(atlas, files_.bold, files_.symbols_bold, kSmallSize, small_ranges_.Data);
  ImFont* heading = add(atlas, files_.bold, files_.symbols_bold, kHeadingSize, small_ranges_.Data);
  ImFont* mono = add(atlas, files_.mono, files_.symbols_mono, kMonoSize, small_ranges_.Data);
  // Monospace falls back to the regular face (as its second family member).
  if (!mono && regular) mono = add(atlas, files_.regular, files_.symbols, kMonoSize, small_ranges_.Data);

  small_fonts_ = {bold, heading, mono};
  bool installed = regular || bold || mono;
  if (installed && !atlas.Build()) {
    atlas.Clear();
    installed = false;
  }
  using ui_style::ext::Family;
  using ui_style::ext::FamilyFonts;
  if (!installed) {
    atlas.FontBuilderIO = nullptr;
    atlas.AddFontDefault();
    atlas.Build();
    ui_style::ext::set_family_fonts(Family::Proportional, FamilyFonts{});
    ui_style::ext::set_family_fonts(Family::Bold, FamilyFonts{});
    ui_style::ext::set_family_fonts(Family::Mono, FamilyFonts{});
    default_font_ = nullptr;
  } else {
    FamilyFonts prop, strong, fixed_width;
    if (regular) prop.baked.push_back({kSmallSize, regular});
    if (bold) strong.baked.push_back({kSmallSize, bold});
    if (heading) strong.baked.push_back({kHeadingSize, heading});
    if (mono) fixed_width.baked.push_back({kMonoSize, mono});
    ui_style::ext::set_family_fonts(Family::Proportional, prop);
    ui_style::ext::set_family_fonts(Family::Bold, strong);
    ui_style::ext::set_family_fonts(Family::Mono, fixed_width);
    default_font_ = regular ? regular : (bold ? bold : mono);
  }
  last_build_ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return installed;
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
    unsigned int cp = 0;
    const int n = ImTextCharFromUtf8(&cp, text.data() + i, text.data() + text.size());
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
    if (cp < 0xA0 || cp >= 0x10000 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    if (!have[cp]) pending_.insert(cp);
  }
}

bool FontManager::rebuild_if_needed(ImFontAtlas& atlas) {
  if (pending_.empty()) return false;
  extra_.insert(pending_.begin(), pending_.end());
  pending_.clear();
  install(atlas);
  return true;
}

}  // namespace app
