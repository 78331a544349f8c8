#include "local_access/preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/fd_io.h"
#include "common/field_table.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "local_access/atomic_write.h"
#include "local_access/fs_util.h"

namespace local_access {
namespace {

constexpr std::size_t kMaxPreferencesBytes = 4096;

// Reads a regular file (links followed) of at most `limit` bytes. A FIFO or a
// device would block or never end, so only regular files are read.
std::optional<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit) {
  detail::FdGuard fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  std::string content(limit + 1, '\0');
  const ssize_t got = common::read_full(fd.get(), content.data(), content.size());
  if (got < 0) return std::nullopt;
  const auto filled = static_cast<std::size_t>(got);
  if (filled > limit) return std::nullopt;  // grew while being read
  content.resize(filled);
  return content;
}

const common::json::EnumCodec<ThemeChoice> kThemeCodec{
    {ThemeChoice::Auto, "auto"}, {ThemeChoice::Light, "light"}, {ThemeChoice::Dark, "dark"}};

// The file's members in the order saved: the reader and the saved text follow them.
using P = UserPreferences;
// clang-format off
using PreferencesFields = common::json::FieldTable<"UserPreferences",
    common::json::Entry<"version", &P::version>,
    common::json::Entry<"theme", &P::theme>>;
// clang-format on

}  // namespace

std::string_view theme_json_name(ThemeChoice theme) { return kThemeCodec.name(theme); }

common::Status read_value(const common::json::Node& node, ThemeChoice& out) { return kThemeCodec.read(node, out); }

common::Status read_value(const common::json::Node& node, UserPreferences& out) {
  return PreferencesFields::read(node, out);
}

nlohmann::json to_json(ThemeChoice theme) { return kThemeCodec.write(theme); }

ThemeChoice read_theme(const std::filesystem::path& data_folder) {
  const auto text = read_small_regular_file(data_folder / kPreferencesFileName, kMaxPreferencesBytes);
  if (!text) return ThemeChoice::Auto;
  auto preferences = common::json::read_text<UserPreferences>(*text);
  if (!preferences.ok() || preferences->version != 1) return ThemeChoice::Auto;
  return preferences->theme;
}

common::Status save_theme(const std::filesystem::path& data_folder, ThemeChoice theme) {
  UserPreferences preferences;  // the current version
  preferences.theme = theme;
  return atomic_write(data_folder / kPreferencesFileName,
                      common::json::dump(PreferencesFields::tree<nlohmann::ordered_json>(preferences)));
}

}  // namespace local_access
