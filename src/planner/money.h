// Money helpers shared by the engine's phases: exact decimal constants,
// rounding to cents and the texts that print amounts. Internal to the planner.
#pragma once

#include <string>

#include "planner/decimal.h"

namespace planner::money {

// Rounded to cents, half away from zero.
inline Decimal cents(const Decimal& value) { return value.round_dp(2); }
// cents(a / b) and cents(a * b), each in one step where that is sure to agree.
inline Decimal cents_of_quotient(const Decimal& a, const Decimal& b) { return a.div_round_dp(b, 2); }
inline Decimal cents_of_product(const Decimal& a, const Decimal& b) { return a.mul_round_dp(b, 2); }
// A record's double as the decimal of its exact binary value (0 when it cannot be held).
inline Decimal exact(double value) { return Decimal::from_double(value); }
// How an amount reaches a record: the nearest double (0 when that fails).
inline double report(const Decimal& value) { return value.to_double(); }

inline Decimal max(const Decimal& a, const Decimal& b) { return a < b ? b : a; }
inline Decimal min(const Decimal& a, const Decimal& b) { return b < a ? b : a; }

// The engine's own constants are exact decimals.
inline constexpr Decimal kZero = Decimal::from_int(0);
inline constexpr Decimal kOne = Decimal::from_int(1);
inline constexpr Decimal kCent = Decimal::from_parts(1, 2);                 // 0.01
inline constexpr Decimal kExternalDeductible = Decimal::from_parts(85, 2);  // 0.85
inline constexpr Decimal kSurtax = Decimal::from_parts(12, 2);              // 0.12
inline constexpr Decimal kGross109 = Decimal::from_parts(109, 2);           // 1.09
inline constexpr Decimal kGross103 = Decimal::from_parts(103, 2);           // 1.03
inline constexpr Decimal kRate2 = Decimal::from_parts(2, 2);                // 0.02
inline constexpr Decimal kRate3 = Decimal::from_parts(3, 2);                // 0.03
inline constexpr Decimal kBaselineDeduction = Decimal::from_parts(68, 3);   // 0.068
inline constexpr Decimal kBaselineSurtax = Decimal::from_parts(112, 2);     // 1.12

// The amount with exactly two decimals and no grouping ("1234.50", "-0.01").
std::string fixed2(const Decimal& amount);

// A double printed like printf("%.*f"): fixed decimals of its exact binary
// value, ties to even, in the "C" locale.
std::string fixed(double value, int places);
// The same text appended to `out`.
void append_fixed(std::string& out, double value, int places);

}  // namespace planner::money
