/*
 * Turns a yuan amount into text in 万: the plain number comes straight from the fixed-point
 * formatter, the display form adds commas and the unit.
 */
#include "common/wan.h"

#include <algorithm>
#include <cmath>

#include "common/fixed_point.h"

namespace common {

namespace {

// "-12345.68" → "-12,345.68".
std::string group_integer_digits(const std::string& number) {
  const std::size_t sign = !number.empty() && number.front() == '-' ? 1 : 0;
  const std::size_t end = std::min(number.find('.'), number.size());
  const std::size_t digits = end - sign;
  std::string grouped = number.substr(0, sign);
  grouped.reserve(number.size() + digits / 3);
  for (std::size_t i = 0; i < digits; ++i) {
    // For "-12345.68" sign is 1 and digits 5, so the comma falls before i = 2.
    if (i > 0 && (digits - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(number[sign + i]);
  }
  grouped.append(number, end, std::string::npos);
  return grouped;
}

}  // namespace

std::string format_wan(double yuan, int decimals, WanText text) {
  if (text == WanText::Number) return format_fixed(yuan_to_wan(yuan), decimals);
  // Checked before grouping, which would take the letters of "inf" for digits.
  if (!std::isfinite(yuan)) return "— 金额无效";
  return group_integer_digits(format_fixed(yuan_to_wan(yuan), decimals)) + " 万";
}

}  // namespace common
