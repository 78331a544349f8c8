// Small text helpers shared by the AI services: fixed-decimal numbers as the
// service texts show them ("C" locale, the exact binary value rounded with
// ties to even, as printf does) and substring tests. Pure; any thread.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixed_point.h"

namespace ai::text {

// "{:.N}": the value with `decimals` fixed decimals.
inline std::string fixed(double value, int decimals) { return common::format_fixed(value, decimals); }

// "{:+.N}": the same with a sign before positive values too.
inline std::string signed_fixed(double value, int decimals) { return common::format_signed_fixed(value, decimals); }

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (contains(text, w)) return true;
  return false;
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace ai::text
