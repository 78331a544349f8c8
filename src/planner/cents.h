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
// magnitude; false otherwise.
bool of(const Decimal& amount, std::int64_t& out);
// The two-place decimal of `cents`.
Decimal decimal(std::int64_t cents);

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
bool nearest(double estimate, double max_error, std::int64_t& out);

// money::cents_of_product(decimal(c), f.exact) and
// money::cents_of_quotient(decimal(c), f.exact) in whole cents; false when
// the result is beyond `of`. Throw DecimalError as the decimal steps do.
bool times(std::int64_t c, const Factor& f, std::int64_t& out);
bool over(std::int64_t c, const Factor& f, std::int64_t& out);

// money::cents_of_quotient(decimal(c) * w, total) for a positive decimal
// weight w within 2^-53 (relative) of `weight`, when `total_estimate` is
// within `total_relative_error` of the positive decimal `total` and the
// share is clear of a tie; false otherwise (the caller then takes the
// decimal steps).
bool share(std::int64_t c, double weight, double total_estimate, double total_relative_error, std::int64_t& out);

}  // namespace planner::in_cents
