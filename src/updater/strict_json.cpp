#include "updater/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace updater {

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  // nlohmann skips a leading byte-order mark and stops at a NUL byte as if
  // the text ended there; neither belongs in a JSON text.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty() && parsed.is_string()) {
      if (!keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  } catch (...) {
    return std::nullopt;
  }
  if (duplicate || doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace updater
