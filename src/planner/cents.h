// Money as whole cents for the package loop, where most amounts have two
// places: sums, differences and comparisons of such amounts are exact in
// 64-bit integers, and a product or quotient by a decimal factor rounded to
// cents is decided from doubles whenever the double is far enough from a
// rounding tie to be sure, from the decimals otherwise. Every result is the
// value the decimal steps give (the scale a value carries never reaches a
// figure). Internal to the planner; pure, any thread.
#pragma once

#include <cstdint>

#include "planner/decimal.h"

namespace planner::in_cents {

// `amount` in whole cents: at most two places and below 2^62 cents in
// magnitude (so that sums and differences of two stay in 64 bits); false
// otherwise. The bound applies to the cents, after the scaling: a mantissa
// below 2^96 times 100 still fits in 128 bits.
inline bool of(const Decimal& amount, std::int64_t& out) {
  if (amount.scale() > 2) return false;
  unsigned __int128 value = amount.mantissa();
  for (std::uint32_t s = amount.scale(); s < 2; ++s) value *= 10;
  if (value >= (static_cast<unsigned __int128>(1) << 62)) return false;
  const auto magnitude = static_cast<std::int64_t>(value);
  out = amount.is_negative() ? -magnitude : magnitude;
  return true;
}
// The two-place decimal of `cents`.
inline Decimal decimal(std::int64_t cents) {
  return cents < 0 ? Decimal::from_parts(static_cast<std::uint64_t>(-cents), 2, true)
                   : Decimal::from_parts(static_cast<std::uint64_t>(cents), 2);
}

// A decimal factor and a double within 2^-52 of it (relative).
struct Factor {
  Decimal exact;
  double nearest = 0;

  Factor() = default;
  // With the nearest double of `value`.
  explicit Factor(const Decimal& value) : exact(value), nearest(value.to_double()) {}
  Factor(const Decimal& value, double near) : exact(value), nearest(near) {}

  // The exact decimal of `rate` (at most 28 places), with `rate` itself as
  // the double: they differ by at most 0.5·10^-28, which is within 2^-53 of
  // any rate from 10^-12 up.
  static Factor of_rate(double rate);
  // 1 + the exact decimal of `rate`, with the double 1 + rate (one more
  // rounding, so within 2^-52).
  static Factor gross_of_rate(double rate);
};

// round_half_away(y) for an exact y (in cents) given by its estimate and a
// bound on how far the estimate may be off; false when the estimate is not
// below 2^50 or lies within that bound of a tie, so that it cannot tell.
inline bool nearest(double estimate, double max_error, std::int64_t& out) {
  const double magnitude = estimate < 0 ? -estimate : estimate;
  if (!(magnitude < 0x1p50)) return false;
  const auto whole = static_cast<std::int64_t>(magnitude);
  const double fraction = magnitude - static_cast<double>(whole);  // exact below 2^52
  const double from_tie = fraction - 0.5;
  if (!((from_tie < 0 ? -from_tie : from_tie) > max_error)) return false;
  const std::int64_t rounded = whole + (fraction > 0.5 ? 1 : 0);
  out = estimate < 0 ? -rounded : rounded;
  return true;
}

// Fitting a product or quotient below 2^50 cents (about 1.1·10^13 yuan)
// keeps at least 15 places, so it moves the value by at most 0.5·10^-13
// cents; the bounds allow ten times that.
inline constexpr double kFitError = 1e-12;

// The decimal steps of times() and over().
bool times_in_decimals(std::int64_t c, const Factor& f, std::int64_t& out);
bool over_in_decimals(std::int64_t c, const Factor& f, std::int64_t& out);

// money::cents_of_product(decimal(c), f.exact) and
// money::cents_of_quotient(decimal(c), f.exact) in whole cents; false when
// the result is beyond `of`. Throw DecimalError as the decimal steps do.
// c is exact as a double below 2^53; the factor's double is within 2^-52 of
// it, and the product or quotient of the two rounds once more, so the
// estimate is within 3·2^-53·|y| of the exact value (plus the fit).
inline bool times(std::int64_t c, const Factor& f, std::int64_t& out) {
  if (c > -(std::int64_t{1} << 53) && c < (std::int64_t{1} << 53)) {
    const double y = static_cast<double>(c) * f.nearest;
    if (nearest(y, (y < 0 ? -y : y) * 0x1p-50 + kFitError, out)) return true;
  }
  return times_in_decimals(c, f, out);
}
inline bool over(std::int64_t c, const Factor& f, std::int64_t& out) {
  if (!f.exact.is_zero() && c > -(std::int64_t{1} << 53) && c < (std::int64_t{1} << 53)) {
    const double y = static_cast<double>(c) / f.nearest;
    if (nearest(y, (y < 0 ? -y : y) * 0x1p-50 + kFitError, out)) return true;
  }
  return over_in_decimals(c, f, out);
}

// money::cents_of_quotient(decimal(c) * w, total) for a positive decimal
// weight w within 2^-53 (relative) of `weight`, when `total_estimate` is
// within `total_relative_error` of the positive decimal `total` and the
// share is clear of a tie; false otherwise (the caller then takes the
// decimal steps).
bool share(std::int64_t c, double weight, double total_estimate, double total_relative_error, std::int64_t& out);

}  // namespace planner::in_cents
