// Amounts in 万 (ten thousand yuan): the one conversion between 万 and yuan
// and the one text of an amount in 万, for every module that shows one.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace common {

inline constexpr double kYuanPerWan = 10000.0;
// 万 in one 亿, for amounts written with that unit.
inline constexpr double kWanPerYi = 10000.0;

// The amount in 万, and back in yuan: one IEEE division or product, so NaN
// and the infinities pass through and a product too large for a double is an
// infinity. The round trip is not exact for every double.
constexpr double yuan_to_wan(double yuan) { return yuan / kYuanPerWan; }
constexpr double wan_to_yuan(double wan) { return wan * kYuanPerWan; }

enum class WanText : std::uint8_t {
  // The digits of "%.Nf" of the amount in 万 ("C" locale, exact binary value
  // rounded with ties to even): "12345.68", "-0.00", "inf", "nan".
  Number,
  // The same with comma-grouped integer digits and the unit, "12,345.68 万",
  // "-0.00 万"; "— 金额无效" for NaN or an infinity.
  Display,
};

// A yuan amount written in 万 with `decimals` places (a negative count is 0).
std::string format_wan(double yuan, int decimals = 2, WanText text = WanText::Number);

}  // namespace common
