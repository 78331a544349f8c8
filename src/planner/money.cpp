#include "planner/money.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

namespace {

// fixed() for the engine's usual doubles (at most nine places, below 2^62
// units of the last place), from the binary value m·2^e with integer
// arithmetic: the value times 10^places rounded half to even, then its
// digits. False for any other double.
bool append_fixed_small(std::string& out, double value, int places) {
  if (places < 0 || places > 9) return false;
  std::uint64_t pow10 = 1;
  for (int i = 0; i < places; ++i) pow10 *= 10;
  if (!(std::fabs(value) * static_cast<double>(pow10) < 0x1p62)) return false;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= std::uint64_t{1} << 52;
    e = biased - 1075;
  }
  using u128 = unsigned __int128;
  u128 scaled = static_cast<u128>(m) * pow10;  // below 2^83
  std::uint64_t digits;
  if (e >= 0) {
    digits = static_cast<std::uint64_t>(scaled << e);  // below 2^62, checked above
  } else if (-e >= 100) {
    digits = 0;  // far below half a unit of the last place
  } else {
    const int k = -e;
    const u128 whole = scaled >> k;
    const u128 rest = scaled - (whole << k);
    const u128 half = static_cast<u128>(1) << (k - 1);
    digits = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
  }
  char buffer[48];
  char* p = buffer;
  if (std::signbit(value)) *p++ = '-';
  const std::uint64_t integer = digits / pow10;
  p = std::to_chars(p, buffer + sizeof buffer, integer).ptr;
  if (places > 0) {
    *p++ = '.';
    std::uint64_t fraction = digits - integer * pow10;
    for (int i = places - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += places;
  }
  out.append(buffer, p);
  return true;
}

}  // namespace

void append_fixed(std::string& out, double value, int places) {
  if (append_fixed_small(out, value, places)) return;
  // to_chars gives the same digits as printf("%.*f") (exact binary value,
  // ties to even) without the locale, several times faster; the buffer holds
  // any double with the few places used here.
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  if (result.ec != std::errc()) return;
  out.append(buffer, result.ptr);
}

std::string fixed(double value, int places) {
  std::string text;
  append_fixed(text, value, places);
  return text;
}

}  // namespace planner::money
