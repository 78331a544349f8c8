// money::fixed prints the engine's usual doubles with integer arithmetic;
// every text must be the one printf("%.*f") (here std::to_chars) gives.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "planner/money.h"

namespace {

std::string reference(double value, int places) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  return std::string(buffer, result.ptr);
}

TEST(FixedText, TiesSignsAndEdgesAsPrintf) {
  const struct {
    double value;
    int places;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.12"},  // an exact tie goes to even
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {2.675, 2, "2.67"},    // just below the tie in binary
      {-0.001, 2, "-0.00"},  // the sign stays on a value that rounds to 0
      {-0.0, 1, "-0.0"},
      {0.0, 0, "0"},
      {9.000000000000002, 0, "9"},
      {1234567.891, 1, "1234567.9"},
      {1e-300, 2, "0.00"},
      {4e18, 0, "4000000000000000000"},
      {5e18, 0, "5000000000000000000"},  // past the integer path: printed by to_chars
      {1e30, 2, "1000000000000000019884624838656.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(planner::money::fixed(c.value, c.places), c.text) << c.value << " to " << c.places;
    EXPECT_EQ(planner::money::fixed(c.value, c.places), reference(c.value, c.places));
  }
  EXPECT_EQ(planner::money::fixed(std::numeric_limits<double>::quiet_NaN(), 2),
            reference(std::numeric_limits<double>::quiet_NaN(), 2));
  EXPECT_EQ(planner::money::fixed(-std::numeric_limits<double>::infinity(), 0),
            reference(-std::numeric_limits<double>::infinity(), 0));
}

TEST(FixedText, RandomDoublesAsPrintf) {
  std::mt19937_64 rng(0x5eed0006);
  for (int i = 0; i < 200000; ++i) {
    const int places = static_cast<int>(rng() % 11);
    double value;
    switch (rng() % 4) {
      case 0:  // amounts on cents, in yuan and in 万
        value = static_cast<double>(rng() % 10000000000000ULL) / 100.0 / (rng() % 2 ? 1.0 : 10000.0);
        break;
      case 1:  // rates and ratios, as percentages too
        value = static_cast<double>(rng() >> 11) * 0x1p-53 * (rng() % 2 ? 1.0 : 100.0);
        break;
      case 2:  // ties at the last place
        value = static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 8.0;
        break;
      default:  // anything finite
        value = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 140) - 120);
        break;
    }
    if (rng() % 3 == 0) value = -value;
    ASSERT_EQ(planner::money::fixed(value, places), reference(value, places)) << value << " to " << places;
  }
}

}  // namespace
