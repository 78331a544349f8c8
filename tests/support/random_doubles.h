// Random doubles for property tests of number texts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace testing_support {

// `count` finite doubles from uniformly random bit patterns: every magnitude,
// both signs, subnormals included.
inline std::vector<double> random_finite_doubles(std::mt19937_64& random, std::size_t count) {
  std::vector<double> values;
  values.reserve(count);
  while (values.size() < count) {
    const std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

}  // namespace testing_support
