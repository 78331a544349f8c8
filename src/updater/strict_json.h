// JSON parsing that refuses duplicated keys, trailing text, NUL bytes, a
// byte-order mark and invalid UTF-8.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace updater {

// The document, or nothing on a syntax error, a duplicated key in any object,
// text after the value, a NUL byte anywhere, a leading byte-order mark or
// invalid UTF-8. Never throws. Any thread.
std::optional<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace updater
