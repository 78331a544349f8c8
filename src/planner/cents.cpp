#include "planner/cents.h"

#include <cmath>

#include "planner/money.h"

namespace planner::in_cents {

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

bool times_in_decimals(std::int64_t c, const Factor& f, std::int64_t& out) {
  return of(money::cents_of_product(decimal(c), f.exact), out);
}

bool over_in_decimals(std::int64_t c, const Factor& f, std::int64_t& out) {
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
