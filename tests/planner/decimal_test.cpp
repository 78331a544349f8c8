// The decimal type on fixed cases: the money rounding of doubles, text,
// scales of results, ties at the last digit and the edges of the range.
#include "planner/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace planner {
namespace {

// Held as text because the value needs all 96 bits. It serves both as an input to D and as the
// expected printout, so it must stay in the exact form to_string gives: no plus sign, point or
// leading zero.
constexpr const char* kMaxText = "79228162514264337593543950335";  // 2^96 - 1

// A text that does not parse records a non-fatal failure naming it and yields zero, so the test
// runs on without reading an empty optional. EXPECT is needed here because the fatal ASSERT macros
// only work in functions that return void.
Decimal D(const char* text) {
  const std::optional<Decimal> d = Decimal::parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// Turns a refusal into a word no number prints as, so tables can hold accepted and refused results
// in one text column.
std::string str(const std::optional<Decimal>& d) { return d ? d->to_string() : "nullopt"; }

// The rounding sees the double's stored value, not the literal. 1.005 is stored slightly below
// itself and gives 1.00, while 0.125 is stored exactly, is a true tie and moves away from zero to
// 0.13. Values that are not finite or lie at or beyond 2^96 become a plain 0 instead of an error.
TEST(Dec2, RoundsTheBinaryValueOfADoubleToCentsHalfAwayFromZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {2.675, "2.67"},  // binary value 2.67499999999999982...
      {1.005, "1.00"},
      {0.125, "0.13"},  // exact tie
      {-0.125, "-0.13"},
      {100.005, "100.00"},
      {1e30, "0"},
      {nan, "0"},
      {inf, "0"},
      {-inf, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {-0.004, "0.00"},  // no minus sign on a rounded zero
      {12.5, "12.5"},    // fewer places than 2: kept as they are
      {1234567.891, "1234567.89"},
      {0.07125, "0.07"},
      {79228162514264328797450928128.0, "79228162514264328797450928128"},  // largest double below 2^96
      {79228162514264337593543950336.0, "0"},                              // 2^96
  };
  for (const auto& c : cases) {
    const Decimal d = dec2(c.in);
    // Compared as text because == ignores the scale and would accept 12.50 where 12.5 is wanted.
    EXPECT_EQ(d.to_string(), c.out) << c.in;
    // The sign flag is checked apart from the text: -0.0 and the rounded -0.004 must both end as
    // zero without a sign.
    EXPECT_FALSE(d.is_zero() && d.is_negative()) << c.in;
  }
}

// Digits are kept up to 28 places and 96 bits, and ties go to the even digit, unlike dec2. 2^-29
// ends in ...03125 at 29 places, so the 2 stays; 3 * 2^-29 ends in ...09375, so the odd 7 becomes
// 8. Values too small for 28 places give 0 with scale 0, not a row of zeros.
TEST(DecimalFromDouble, KeepsTheExactBinaryValueAsFarAsItFits) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.5, "0.5"},  // exact values take the smallest scale
      {3.0, "3"},
      {-2.25, "-2.25"},
      {0.1, "0.1000000000000000055511151231"},      // 28 places, next digit 2
      {100.005, "100.00499999999999545252649114"},  // 29 digits, last one rounded up
      {1e-30, "0"},
      {5e-324, "0"},
      {-1e-29, "0"},
      {std::ldexp(1.0, -28), "0.0000000037252902984619140625"},  // exactly 28 places
      // 29 places ending in 5: a tie at the 28th, to the even digit.
      {std::ldexp(1.0, -29), "0.0000000018626451492309570312"},
      {std::ldexp(3.0, -29), "0.0000000055879354476928710938"},
      {std::ldexp(1.0, 95), "39614081257132168796771975168"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decimal::from_double(c.in).to_string(), c.out) << c.in;
}

// The scale comes from the text, so 12.30 keeps its last zero while leading zeros and a plus sign
// go. Digits far beyond the 28th place still count: ...678 followed by 5 is a tie and stays at
// 678, but ...678 followed by 50001 is above half and becomes 679. Rounding must not lift the
// value to 2^96: ...334.5 goes to the even 334, while ...335.5 would go up and is refused.
TEST(DecimalText, ParsesAndPrintsExactly) {
  const struct {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"12.30", "12.30"},
      {"-0.0001", "-0.0001"},
      {"+7", "7"},
      {"5.", "5"},
      {".5", "0.5"},
      {"007.10", "7.10"},
      {"-0.00", "0.00"},
      {"0", "0"},
      {kMaxText, kMaxText},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // Beyond 28 places the fraction is rounded half to even.
      {"0.12345678901234567890123456785", "0.1234567890123456789012345678"},
      {"0.12345678901234567890123456775", "0.1234567890123456789012345678"},
      {"0.123456789012345678901234567750001", "0.1234567890123456789012345678"},
      {"0.123456789012345678901234567850001", "0.1234567890123456789012345679"},
      {"0.00000000000000000000000000005", "0.0000000000000000000000000000"},
      // Too many digits for 96 bits: fewer places.
      {"7922816251426433759354395033.56", "7922816251426433759354395034"},  // rounding carries past 96 bits
      {"79228162514264337593543950334.5", "79228162514264337593543950334"},
      {"79228162514264337593543950336", nullptr},  // 2^96
      {"79228162514264337593543950335.5", nullptr},
      {"100000000000000000000000000000", nullptr},
      {"", nullptr},
      {"-", nullptr},
      {".", nullptr},
      {"1.2.3", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {"1e5", nullptr},
      {"1,000", nullptr},
      {"--1", nullptr},
      {"0x10", nullptr},
  };
  for (const auto& c : cases) {
    // A null expectation is replaced by the word str uses for a refusal. The quotes round the
    // input make an empty text or a stray space visible in the failure message.
    EXPECT_EQ(str(Decimal::parse(c.in)), c.out ? c.out : "nullopt") << '"' << c.in << '"';
  }
}

TEST(DecimalConstants, FromPartsAndFromIntKeepTheirScale) {
  // Being constexpr, these two make the build fail if from_parts can no longer be evaluated at
  // compile time.
  static constexpr Decimal k103 = Decimal::from_parts(103, 2);
  static constexpr Decimal kTiny = Decimal::from_parts(1, 4);
  EXPECT_EQ(k103.to_string(), "1.03");
  EXPECT_EQ(kTiny.to_string(), "0.0001");
  EXPECT_EQ(Decimal::from_parts(100, 2).to_string(), "1.00");
  EXPECT_EQ(Decimal::from_parts(5, 3, true).to_string(), "-0.005");
  // A zero mantissa drops the requested minus sign, so no negative zero can be built from parts.
  EXPECT_FALSE(Decimal::from_parts(0, 2, true).is_negative());
  // The magnitude 2^63 does not fit a signed 64-bit integer, so negating the argument in its own
  // type would overflow.
  EXPECT_EQ(Decimal::from_int(std::numeric_limits<std::int64_t>::min()).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_int(-12).to_string(), "-12");
  EXPECT_EQ(Decimal().to_string(), "0");
  // 28 is the largest scale; one more throws instead of being rounded away.
  EXPECT_THROW(Decimal::from_parts(1, 29), DecimalError);
}

// Works on the decimal digits as written, so 2.675 gives 2.68 here although dec2(2.675) gives
// 2.67. The row 2.665 tells the tie rule apart from half to even, which would give 2.66. Asking
// for more places than the value has adds no zeros: 1.5 to 4 places stays 1.5.
TEST(DecimalRoundDp, RoundsHalfAwayFromZero) {
  const struct {
    const char* in;
    std::uint32_t places;
    const char* out;
  } cases[] = {
      {"2.675", 2, "2.68"},    {"-2.675", 2, "-2.68"},  {"2.665", 2, "2.67"},
      {"1.004999", 2, "1.00"}, {"-0.004", 2, "0.00"},   {"0.5", 0, "1"},
      {"-0.5", 0, "-1"},       {"1.5", 4, "1.5"},       {"0.9999", 2, "1.00"},
      {"9.995", 2, "10.00"},   {kMaxText, 0, kMaxText}, {"7.9228162514264337593543950335", 0, "8"},
  };
  for (const auto& c : cases) {
    const Decimal r = D(c.in).round_dp(c.places);
    EXPECT_EQ(r.to_string(), c.out) << c.in << " to " << c.places;
    EXPECT_FALSE(r.is_zero() && r.is_negative());
  }
}

// Sums take the larger scale and products add the scales, so 1.5 * 2.0 has two places. An exact
// quotient starts from the difference of the scales, not below 0, and grows only as needed: 6.00 /
// 2 gives 3.00, 6 / 2.00 gives 3, and 1 / 4 needs two places for 0.25.
TEST(DecimalArithmetic, ExactResultsKeepTheirNaturalScale) {
  EXPECT_EQ((D("1.50") + D("1.50")).to_string(), "3.00");
  EXPECT_EQ((D("1.50") - D("1.5")).to_string(), "0.00");
  EXPECT_EQ((D("0.01") - D("0.02")).to_string(), "-0.01");
  EXPECT_EQ((D("1.5") * D("2.0")).to_string(), "3.00");
  EXPECT_EQ((D("-1.5") * D("0")).to_string(), "0.0");
  EXPECT_FALSE((D("-1.5") * D("0")).is_negative());
  EXPECT_EQ((D("1") / D("4")).to_string(), "0.25");
  EXPECT_EQ((D("6.00") / D("2")).to_string(), "3.00");
  EXPECT_EQ((D("6") / D("2.00")).to_string(), "3");
  EXPECT_EQ((D("1") / D("0.0000000000000000000000000001")).to_string(), "10000000000000000000000000000");
  EXPECT_EQ((D("0") / D("-3.0")).to_string(), "0");
  EXPECT_EQ((D("-7") / D("0.5")).to_string(), "-14");
}

// The plain, compound and checked forms get the same operands and must print the same text, scale
// included.
TEST(DecimalArithmetic, SumsOfEqualScalesAgreeOnEveryPath) {
  // The largest mantissa that fits 64 bits. Its text is used in the rows below, where adding 0.01
  // carries into a 65th bit; the last check of this test ties that text to this mantissa.
  const Decimal big = Decimal::from_parts(UINT64_MAX, 2);
  const struct {
    const char* a;
    const char* b;
    const char* sum;
    const char* difference;
  } cases[] = {
      {"-1.50", "-2.25", "-3.75", "0.75"},
      {"0.00", "-1.00", "-1.00", "1.00"},
      {"-1.00", "1.00", "0.00", "-2.00"},
      {"-1.00", "0.00", "-1.00", "-1.00"},
      {"2.50", "0.75", "3.25", "1.75"},
      {"184467440737095516.15", "0.01", "184467440737095516.16", "184467440737095516.14"},
      {"-184467440737095516.15", "-184467440737095516.15", "-368934881474191032.30", "0.00"},
  };
  for (const auto& c : cases) {
    Decimal acc = D(c.a);
    acc += D(c.b);
    EXPECT_EQ((D(c.a) + D(c.b)).to_string(), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(acc.to_string(), c.sum) << c.a << " += " << c.b;
    EXPECT_EQ(str(D(c.a).checked_add(D(c.b))), c.sum) << c.a << " + " << c.b;
    // Reset, because the addition above changed acc.
    acc = D(c.a);
    acc -= D(c.b);
    EXPECT_EQ((D(c.a) - D(c.b)).to_string(), c.difference) << c.a << " - " << c.b;
    EXPECT_EQ(acc.to_string(), c.difference) << c.a << " -= " << c.b;
    // Equal operands, such as the last row's two negatives, must leave a zero without a sign.
    EXPECT_FALSE(acc.is_zero() && acc.is_negative());
  }
  EXPECT_EQ(big.to_string(), "184467440737095516.15");
}

// The number of places depends on the leading digits, since the mantissa must stay below 2^96,
// about 7.92e28. 100 / 3 starts with 3, so 29 digits fit and 27 places remain; the quotient
// starting with 9174 has room for only 28 digits, hence 18 places. Zeros at the end of a rounded
// result are kept.
TEST(DecimalArithmetic, InexactResultsKeepTheMostDigitsThatFitRoundedHalfToEven) {
  const struct {
    Decimal got;
    const char* want;
  } cases[] = {
      {D("1") / D("3"), "0.3333333333333333333333333333"},
      {D("2") / D("3"), "0.6666666666666666666666666667"},
      {D("-2") / D("3"), "-0.6666666666666666666666666667"},
      {D("100") / D("3"), "33.333333333333333333333333333"},
      {D("10000000000") / D("1.0899999999999999966693309261"), "9174311926.605504615189538540"},
      // Ties at the 28th place go to the even digit.
      {D("0.0000000000000000000000000005") * D("0.1"), "0.0000000000000000000000000000"},
      {D("0.0000000000000000000000000015") * D("0.1"), "0.0000000000000000000000000002"},
      {D("0.0000000000000000000000000025") * D("0.1"), "0.0000000000000000000000000002"},
      {D("1") / D("0.0000000000000000000000000002") * D("0.0000000000000000000000000001"),
       "0.5000000000000000000000000000"},
      // Products wider than 96 bits.
      {D(kMaxText) * D("0.5"), "39614081257132168796771975168"},  // ...167.5, tie to even
      {D(kMaxText) * D("0.1"), "7922816251426433759354395033.5"},
      {D("1.0000000000000000000000000001") * D("1.0000000000000000000000000001"), "1.0000000000000000000000000002"},
      // Sums whose aligned mantissas are wider than 96 bits.
      {D("10000000000000000000") + D("0.0000000000000000000000000001"), "10000000000000000000.000000000"},
      {D("1000000000000000000000000000") + D("0.5000000000000000000000000001"), "1000000000000000000000000000.5"},
      {D("10000000000000000000000000000") + D("0.5"), "10000000000000000000000000000"},
      {D("10000000000000000000000000001") + D("0.5"), "10000000000000000000000000002"},
      {D("10000000000000000000000000001") - D("0.5000000000000000000000000001"), "10000000000000000000000000000"},
      // (2^97 - 1)·5·10^-29: the tie at 28 places rounds 2^96 - 1 up to 2^96,
      // so one digit less is kept, rounded from the exact digits.
      {D("5723.5") * D("0.0013842607235828485645766393"), "7.922816251426433759354395034"},
      {D("0.79228162514264337593543950335") * D("10"), "7.922816251426433759354395034"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got.to_string(), c.want);
}

// Only a lost integer part is an error; lost fraction digits are rounded. Max is odd, so adding
// 0.5 is a tie that goes up to 2^96 and is refused, while adding 0.4999... rounds back to max.
// Division by zero is refused too, even for 0 / 0.
TEST(DecimalArithmetic, AResultWhoseIntegerPartCannotBeHeldIsAnError) {
  const Decimal max = D(kMaxText);
  const Decimal one = Decimal::from_int(1);
  const struct {
    std::optional<Decimal> got;
    const char* want;
  } cases[] = {
      {max.checked_add(one), "nullopt"},
      {(-max).checked_sub(one), "nullopt"},
      {max.checked_add(D("0.5")), "nullopt"},  // tie rounds up to 2^96
      {max.checked_add(D("0.4999999999999999999999999999")), kMaxText},
      {max.checked_sub(-one), "nullopt"},
      {max.checked_mul(D("2")), "nullopt"},
      {max.checked_mul(D("1.0000000000000000000000000000")), kMaxText},
      {max.checked_mul(D("1.0000000000000000000000000001")), "nullopt"},  // max + 7.9
      {D("1000000000000000").checked_mul(D("100000000000000")), "nullopt"},
      {max.checked_div(D("0.1")), "nullopt"},
      {max.checked_div(D("0.99999999999999999999999999")), "nullopt"},
      {one.checked_div(D("0.0000000000000000000000000001")), "10000000000000000000000000000"},
      {one.checked_div(Decimal()), "nullopt"},
      {Decimal().checked_div(D("0.00")), "nullopt"},
      {max.checked_sub(max), "0"},
      {max.checked_div(max), "1"},
  };
  // The rows hold results, not their inputs, so the index is what identifies a failing case.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(str(cases[i].got), cases[i].want) << "case " << i;
}

TEST(DecimalArithmetic, OperatorsThrowWhatTheCheckedFormsRefuse) {
  const Decimal max = D(kMaxText);
  // Runs the step and returns the kind of DecimalError it throws, or nullopt if it throws nothing.
  // Another exception type passes through and fails the test.
  const auto kind_of = [](auto&& op) -> std::optional<DecimalError::Kind> {
    try {
      op();
    } catch (const DecimalError& e) {
      EXPECT_NE(std::string(e.what()), "");
      return e.kind();
    }
    return std::nullopt;
  };
  using K = DecimalError::Kind;
  EXPECT_EQ(kind_of([&] { return max + Decimal::from_int(1); }), K::kOverflow);
  EXPECT_EQ(kind_of([&] { return -max - Decimal::from_int(1); }), K::kOverflow);
  EXPECT_EQ(kind_of([&] { return max * max; }), K::kOverflow);
  EXPECT_EQ(kind_of([&] { return max / D("0.5"); }), K::kOverflow);
  EXPECT_EQ(kind_of([&] { return max / Decimal(); }), K::kDivisionByZero);
  Decimal acc = max;
  EXPECT_EQ(kind_of([&] { acc += D("1"); }), K::kOverflow);
  EXPECT_EQ(acc.to_string(), kMaxText);  // untouched by the failed step
  EXPECT_EQ(kind_of([&] { acc *= D("1.5"); }), K::kOverflow);
  EXPECT_EQ(kind_of([&] { acc /= Decimal(); }), K::kDivisionByZero);
  // This step fits, so nothing is thrown. The value checked next, one below max, also shows that
  // the failed *= and /= left acc unchanged.
  EXPECT_EQ(kind_of([&] { acc -= D("1"); }), std::nullopt);
  EXPECT_EQ(acc.to_string(), "79228162514264337593543950334");
}

TEST(DecimalCompare, ComparesByValueWhateverTheScale) {
  EXPECT_EQ(D("1.5"), D("1.50"));
  EXPECT_EQ(D("0"), D("-0.000"));
  EXPECT_EQ(-Decimal(), Decimal());
  EXPECT_FALSE((-Decimal()).is_negative());
  EXPECT_LT(D("-0.01"), D("0"));
  EXPECT_LT(D("-2"), D("-1.99"));
  EXPECT_LT(D("1.99"), D("2"));
  // Both mantissas are 1 and only the scales differ, 28 against 27, so comparing mantissas without
  // aligning them would call these equal.
  EXPECT_LT(D("0.0000000000000000000000000001"), D("0.000000000000000000000000001"));
  EXPECT_LT(D("79228162514264337593543950334"), D(kMaxText));
  // Bringing max to 28 places multiplies it by 10^28, which needs about 189 bits.
  EXPECT_GT(D(kMaxText), D("7.9228162514264337593543950335"));  // aligned wider than 128 bits
  EXPECT_LT(D("-79228162514264337593543950335"), D("-7.9228162514264337593543950335"));
  EXPECT_EQ(D("1.0000000000000000000000000000"), Decimal::from_int(1));
  // max and min return the first argument on a tie, keeping its scale.
  EXPECT_EQ(Decimal::max(D("1.5"), D("1.50")).to_string(), "1.5");
  EXPECT_EQ(Decimal::min(D("1.50"), D("1.5")).to_string(), "1.50");
  EXPECT_EQ(Decimal::max(D("-3"), D("2.5")).to_string(), "2.5");
  EXPECT_EQ(Decimal::min(D("-3"), D("2.5")).to_string(), "-3");
}

// Exact equality is intended, not a tolerance: the result must be the very double the compiler
// picks for the same literal.
TEST(DecimalToDouble, GivesTheNearestDouble) {
  EXPECT_EQ(D("0.1").to_double(), 0.1);
  EXPECT_EQ(dec2(2.675).to_double(), 2.67);
  EXPECT_EQ(D("-1234567.89").to_double(), -1234567.89);
  // 2^96 - 1 needs 96 significant bits and a double has 53, so the nearest one is 2^96.
  EXPECT_EQ(D(kMaxText).to_double(), 79228162514264337593543950336.0);
  EXPECT_EQ(D("0.0000000000000000000000000001").to_double(), 1e-28);
  EXPECT_EQ(D("9007199254740993").to_double(), 9007199254740992.0);  // 2^53 + 1: tie to even
  // 2^53 + 3 lies midway between 2^53 + 2 and 2^53 + 4 and goes up to the even significand, where
  // the tie before it went down.
  EXPECT_EQ(D("9007199254740995").to_double(), 9007199254740996.0);
  EXPECT_EQ(Decimal().to_double(), 0.0);
  // -0.0 == 0.0 holds for doubles, so an equality check would miss a wrong sign.
  EXPECT_FALSE(std::signbit(D("-0.00").to_double()));
  // The decimal is cut at 28 places, an error far below half the gap between doubles near 0.1, so
  // the round trip returns the same double.
  EXPECT_EQ(Decimal::from_double(0.1).to_double(), 0.1);
}

}  // namespace
}  // namespace planner
