#include "planner/cents.h"

#include <cmath>

#include "planner/money.h"

namespace planner::in_cents {

namespace {

constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 62;

// Fitting a product or quotient below 2^50 cents (about 1.1·10^13 yuan)
// keeps at least 15 places, so it moves the value by at most 0.5·10^-13
// cents; the bounds below allow ten times that.
constexpr double kFitError = 1e-12;

}  // namespace

bool of(const Decimal& amount, std::int64_t& out) {
  if (amount.scale() > 2 || amount.mantissa() >= kLimit) return false;
  auto value = static_cast<std::int64_t>(amount.mantissa());
  for (std::uint32_t s = amount.scale(); s < 2; ++s) value *= 10;
  out = amount.is_negative() ? -value : value;
  return true;
}

Decimal decimal(std::int64_t cents) {
  return cents < 0 ? Decimal::from_parts(static_cast<std::uint64_t>(-cents), 2, true)
                   : Decimal::from_parts(static_cast<std::uint64_t>(cents), 2);
}

Factor Factor::of_rate(double rate) {
  const Decimal value = money::exact(rate);
  const bool near_enough = rate == 0 || std::fabs(rate) >= 1e-12;
  return Factor(value, near_enough ? rate : value.to_double());
}

Factor Factor::gross_of_rate(double rate) {
  const Decimal value = money::kOne + money::exact(rate);
  const bool near_enough = rate >= 0 && rate <= 1e6;
  return Factor(value, near_enough ? 1.0 + rate : value.to_double());
}

bool nearest(double estimate, double max_error, std::int64_t& out) {
  const double magnitude = std::fabs(estimate);
  if (!(magnitude < 0x1p50)) return false;
  const auto whole = static_cast<std::int64_t>(magnitude);
  const double fraction = magnitude - static_cast<double>(whole);  // exact below 2^52
  if (!(std::fabs(fraction - 0.5) > max_error)) return false;
  const std::int64_t rounded = whole + (fraction > 0.5 ? 1 : 0);
  out = estimate < 0 ? -rounded : rounded;
  return true;
}

// c is exact as a double below 2^53; the factor's double is within 2^-52 of
// it, and the product or quotient of the two rounds once more, so the
// estimate is within 3·2^-53·|y| of the exact value (plus the fit).
bool times(std::int64_t c, const Factor& f, std::int64_t& out) {
  if (c > -(std::int64_t{1} << 53) && c < (std::int64_t{1} << 53)) {
    const double y = static_cast<double>(c) * f.nearest;
    if (nearest(y, std::fabs(y) * 0x1p-50 + kFitError, out)) return true;
  }
  return of(money::cents_of_product(decimal(c), f.exact), out);
}

bool over(std::int64_t c, const Factor& f, std::int64_t& out) {
  if (!f.exact.is_zero() && c > -(std::int64_t{1} << 53) && c < (std::int64_t{1} << 53)) {
    const double y = static_cast<double>(c) / f.nearest;
    if (nearest(y, std::fabs(y) * 0x1p-50 + kFitError, out)) return true;
  }
  return of(money::cents_of_quotient(decimal(c), f.exact), out);
}

// The product c·w is fitted before the division: below 2^49 cents it keeps
// at least 15 places too, an error of at most 0.5·10^-13 cents that the
// division by the total scales by 1/total. The estimate takes three
// roundings and the total's own error.
bool share(std::int64_t c, double weight, double total_estimate, double total_relative_error, std::int64_t& out) {
  if (c < 0 || c >= (std::int64_t{1} << 53) || !(weight > 0) || !(total_estimate > 0) ||
      !(total_relative_error < 0x1p-20)) {
    return false;
  }
  const double product = static_cast<double>(c) * weight;
  if (!(product < 0x1p49)) return false;
  const double y = product / total_estimate;
  const double max_error = y * (0x1p-50 + 2 * total_relative_error) + 2 * kFitError / total_estimate + kFitError;
  return nearest(y, max_error, out);
}

}  // namespace planner::in_cents
