#include "planner/money.h"

#include <charconv>
#include <system_error>

namespace planner::money {

std::string fixed2(const Decimal& amount) {
  std::string text = amount.round_dp(2).to_string();
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) return text + ".00";
  const std::size_t decimals = text.size() - dot - 1;
  if (decimals < 2) text.append(2 - decimals, '0');
  return text;
}

std::string fixed(double value, int places) {
  // to_chars gives the same digits as printf("%.*f") (exact binary value,
  // ties to even) without the locale, several times faster; the buffer holds
  // any double with the few places used here.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  if (result.ec != std::errc()) return std::string();
  return std::string(buffer, result.ptr);
}

}  // namespace planner::money
