#include "common/fixed_point.h"

#include <charconv>
#include <system_error>

namespace common {

namespace {

// Sign, the 309 digits before the point of the largest double, and the point.
constexpr std::size_t kWholeRoom = 311;

std::string fixed_into(char* first, std::size_t room, double value, int decimals) {
  const std::to_chars_result result = std::to_chars(first, first + room, value, std::chars_format::fixed, decimals);
  // Cannot fail with that room; an empty text would say so.
  if (result.ec != std::errc()) return std::string();
  return std::string(first, result.ptr);
}

}  // namespace

std::string format_fixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  const std::size_t room = kWholeRoom + static_cast<std::size_t>(decimals);
  char buffer[512];
  if (room <= sizeof buffer) return fixed_into(buffer, sizeof buffer, value, decimals);
  std::string wide(room, '\0');
  return fixed_into(wide.data(), wide.size(), value, decimals);
}

std::string format_signed_fixed(double value, int decimals) {
  std::string text = format_fixed(value, decimals);
  if (text.empty() || text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

}  // namespace common
