// The decimal type against exact rational arithmetic (GMP) on seeded random
// doubles and decimals: every conversion, rounding, operation and comparison
// must give the value, the scale and the failures that the rules give for the
// exact rational.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "planner/cents.h"
#include "planner/decimal.h"
#include "planner/money.h"

namespace planner {
namespace {

constexpr int kIterations = 20000;
constexpr int kMaxScale = 28;

mpz_class pow10(int n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

const mpz_class& limit() {  // 2^96
  static const mpz_class value = mpz_class(1) << 96;
  return value;
}

mpz_class from_u128(unsigned __int128 v) {
  mpz_class hi(static_cast<unsigned long>(static_cast<std::uint64_t>(v >> 64)));
  mpz_class lo(static_cast<unsigned long>(static_cast<std::uint64_t>(v)));
  return (hi << 64) + lo;
}

mpq_class exact(const Decimal& d) {
  mpq_class q(from_u128(d.mantissa()), pow10(static_cast<int>(d.scale())));
  q.canonicalize();
  return d.is_negative() ? mpq_class(-q) : q;
}

mpq_class exact(double v) { return mpq_class(v); }  // GMP converts doubles exactly

// floor and the comparison of the rest with one half, for x >= 0.
mpz_class round_half_even(const mpq_class& x) {
  mpz_class n = x.get_num() / x.get_den();
  const mpq_class rest = x - mpq_class(n);
  const int c = cmp(rest, mpq_class(1, 2));
  if (c > 0 || (c == 0 && mpz_odd_p(n.get_mpz_t()))) ++n;
  return n;
}

mpq_class round_half_away(const mpq_class& x, int places) {
  const mpq_class scaled = abs(x) * mpq_class(pow10(places));
  mpz_class n = scaled.get_num() / scaled.get_den();
  if (cmp(scaled - mpq_class(n), mpq_class(1, 2)) >= 0) ++n;
  mpq_class r(n, pow10(places));
  r.canonicalize();
  return sgn(x) < 0 ? mpq_class(-r) : r;
}

// The rule: the largest scale s <= max_scale at which x, rounded half to
// even, has a mantissa below 2^96; none when even s = 0 does not fit.
struct Fitted {
  mpq_class value;
  int scale;
};
std::optional<Fitted> fit(const mpq_class& x, int max_scale) {
  for (int s = max_scale; s >= 0; --s) {
    const mpz_class n = round_half_even(abs(x) * mpq_class(pow10(s)));
    if (n < limit()) {
      mpq_class v(n, pow10(s));
      v.canonicalize();
      return Fitted{sgn(x) < 0 ? mpq_class(-v) : v, s};
    }
  }
  return std::nullopt;
}

// Places of a terminating decimal fraction; nullopt when it does not end.
std::optional<int> exact_places(const mpq_class& x) {
  mpz_class den = x.get_den();
  int twos = 0, fives = 0;
  while (mpz_divisible_ui_p(den.get_mpz_t(), 2)) den /= 2, ++twos;
  while (mpz_divisible_ui_p(den.get_mpz_t(), 5)) den /= 5, ++fives;
  if (den != 1) return std::nullopt;
  return std::max(twos, fives);
}

double nearest_double(const mpq_class& x) {
  if (sgn(x) == 0) return 0.0;
  const double toward_zero = x.get_d();  // GMP truncates
  const double away = std::nextafter(toward_zero, sgn(x) > 0 ? HUGE_VAL : -HUGE_VAL);
  const int c = cmp(abs(x - exact(toward_zero)), abs(x - exact(away)));
  if (c < 0) return toward_zero;
  if (c > 0) return away;
  return (std::bit_cast<std::uint64_t>(toward_zero) & 1) == 0 ? toward_zero : away;
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t bits() { return rng_(); }
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  double any_double() {
    switch (below(6)) {
      case 0: {  // anything from tiny to beyond the range
        const double m = 1.0 + static_cast<double>(bits() >> 12) * 0x1p-52;
        const double v = std::ldexp(m, below(230) - 130);
        return below(2) ? -v : v;
      }
      case 1:  // cents of an amount up to ten billion
        return static_cast<double>(bits() % 1000000000000ULL) / 100.0 * (below(4) == 0 ? -1 : 1);
      case 2:  // a rate or ratio
        return std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
      case 3:  // eighths: exact ties at two places
        return static_cast<double>(static_cast<std::int64_t>(bits() % 200001) - 100000) / 8.0;
      case 4: {
        // clang-format off
        static const double specials[] = {
            0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(), 0x1p96, -0x1p96,
            std::nextafter(0x1p96, 0.0), 1e-29, 5e-29, 2.675, 1.005, 100.005, 0.09, 1e30};
        // clang-format on
        return specials[below(static_cast<int>(std::size(specials)))];
      }
      default:  // amounts with a few fraction digits
        return static_cast<double>(bits() % 100000000) / std::pow(10.0, below(9));
    }
  }

  Decimal any_decimal() {
    switch (below(5)) {
      case 0: return Decimal::from_double(any_double());
      case 1: return dec2(any_double());
      case 2: {  // a random mantissa of random width and scale, through the text
        const int width = 1 + below(96);
        unsigned __int128 m = (static_cast<unsigned __int128>(bits()) << 64) | bits();
        m >>= 128 - width;
        std::string digits = from_u128(m).get_str();
        const int scale = below(kMaxScale + 1);
        if (static_cast<int>(digits.size()) <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
        if (scale > 0) digits.insert(digits.size() - scale, ".");
        if (below(2)) digits.insert(0, "-");
        const std::optional<Decimal> d = Decimal::parse(digits);
        EXPECT_TRUE(d.has_value()) << digits;
        if (d) {
          EXPECT_EQ(d->to_string(), digits[0] == '-' && d->is_zero() ? digits.substr(1) : digits);
        }
        return d.value_or(Decimal());
      }
      case 3: return Decimal::from_parts(bits() % 2000, static_cast<std::uint32_t>(below(5)), below(2) == 0);
      default: return Decimal::from_int(static_cast<std::int64_t>(bits() % 2000001) - 1000000);
    }
  }

 private:
  std::mt19937_64 rng_;
};

void expect_matches(const std::optional<Decimal>& got, const std::optional<Fitted>& want, const std::string& what) {
  ASSERT_EQ(got.has_value(), want.has_value()) << what;
  if (!got) return;
  EXPECT_EQ(exact(*got), want->value) << what << " = " << got->to_string();
  EXPECT_EQ(static_cast<int>(got->scale()), want->scale) << what << " = " << got->to_string();
  EXPECT_FALSE(got->is_zero() && got->is_negative()) << what;
}

// div_round_dp against the two steps it stands for: the value rounded from
// the fitted quotient `fitted` and the very text of (a / b).round_dp(p).
void expect_divided_and_rounded(const Decimal& a, const Decimal& b, int p, const mpq_class& fitted,
                                const std::string& what) {
  const Decimal got = a.div_round_dp(b, static_cast<std::uint32_t>(p));
  EXPECT_EQ(exact(got), round_half_away(fitted, p)) << what << " div_round_dp " << p;
  EXPECT_EQ(got.to_string(), (a / b).round_dp(static_cast<std::uint32_t>(p)).to_string()) << what << " to " << p;
}

// mul_round_dp against the two steps it stands for, as above.
void expect_multiplied_and_rounded(const Decimal& a, const Decimal& b, int p, const mpq_class& fitted,
                                   const std::string& what) {
  const Decimal got = a.mul_round_dp(b, static_cast<std::uint32_t>(p));
  EXPECT_EQ(exact(got), round_half_away(fitted, p)) << what << " mul_round_dp " << p;
  EXPECT_EQ(got.to_string(), (a * b).round_dp(static_cast<std::uint32_t>(p)).to_string()) << what << " to " << p;
}

TEST(DecimalProperty, FromDoubleKeepsTheExactBinaryValueAsFarAsItFits) {
  Generator gen(0x5eed0001);
  for (int i = 0; i < kIterations; ++i) {
    const double v = gen.any_double();
    const Decimal d = Decimal::from_double(v);
    const std::string what = "from_double(" + std::to_string(v) + ")";
    if (!std::isfinite(v) || std::fabs(v) >= 0x1p96) {
      EXPECT_TRUE(d.is_zero()) << what;
      EXPECT_TRUE(dec2(v).is_zero()) << what;
      continue;
    }
    const mpq_class x = exact(v);
    const std::optional<int> places = exact_places(x);  // a double always ends
    ASSERT_TRUE(places.has_value());
    const std::optional<Fitted> want = fit(x, std::min(*places, kMaxScale));
    ASSERT_TRUE(want.has_value()) << what;
    if (sgn(want->value) == 0) {
      EXPECT_TRUE(d.is_zero()) << what;
      EXPECT_EQ(d.scale(), 0u) << what;
    } else {
      expect_matches(d, want, what);
    }
    // Cents straight from the binary value: rounding first to 28 places
    // never moves a figure across a half cent.
    EXPECT_EQ(exact(dec2(v)), round_half_away(x, 2)) << "dec2(" << v << ")";
    if (std::fabs(v) >= 1e-10) {
      EXPECT_EQ(d.to_double(), v) << what;
    }
  }
}

TEST(DecimalProperty, TextRoundingAndDoublesMatchTheExactValue) {
  Generator gen(0x5eed0002);
  for (int i = 0; i < kIterations; ++i) {
    const Decimal d = gen.any_decimal();
    const mpq_class x = exact(d);
    const std::string text = d.to_string();

    // The text read by an independent reader gives the same value.
    std::string digits = text;
    const std::size_t point = digits.find('.');
    int places = 0;
    if (point != std::string::npos) {
      places = static_cast<int>(digits.size() - point - 1);
      digits.erase(point, 1);
    }
    mpq_class read(mpz_class(digits, 10), pow10(places));
    read.canonicalize();
    EXPECT_EQ(read, x) << text;
    EXPECT_EQ(places, static_cast<int>(d.scale())) << text;
    const std::optional<Decimal> back = Decimal::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->to_string(), text);

    EXPECT_EQ(d.to_double(), nearest_double(x)) << text;

    const int p = gen.below(10);
    const Decimal r = d.round_dp(static_cast<std::uint32_t>(p));
    EXPECT_EQ(exact(r), round_half_away(x, p)) << text << " to " << p;
    EXPECT_EQ(r.scale(), std::min<std::uint32_t>(static_cast<std::uint32_t>(p), d.scale())) << text;
    EXPECT_FALSE(r.is_zero() && r.is_negative()) << text;

    EXPECT_EQ(exact(-d), -x) << text;
    EXPECT_EQ(exact(d.abs()), abs(x)) << text;
  }
}

TEST(DecimalProperty, ArithmeticAndComparisonMatchExactRationals) {
  Generator gen(0x5eed0003);
  for (int i = 0; i < kIterations; ++i) {
    const Decimal a = gen.any_decimal();
    const Decimal b = gen.below(8) == 0 ? a : gen.any_decimal();
    const mpq_class x = exact(a), y = exact(b);
    const std::string pair = a.to_string() + ", " + b.to_string();
    const int sa = static_cast<int>(a.scale()), sb = static_cast<int>(b.scale());

    const int c = cmp(x, y);
    EXPECT_EQ(a <=> b, c < 0   ? std::strong_ordering::less
                       : c > 0 ? std::strong_ordering::greater
                               : std::strong_ordering::equal)
        << pair;
    EXPECT_EQ(a == b, c == 0) << pair;

    expect_matches(a.checked_add(b), fit(x + y, std::max(sa, sb)), pair + " add");
    expect_matches(a.checked_sub(b), fit(x - y, std::max(sa, sb)), pair + " sub");
    expect_matches(a.checked_mul(b), fit(x * y, std::min(sa + sb, kMaxScale)), pair + " mul");
    if (sgn(y) == 0) {
      EXPECT_FALSE(a.checked_div(b).has_value()) << pair;
      EXPECT_THROW(a / b, DecimalError) << pair;
      continue;
    }
    const mpq_class q = x / y;
    // An exact quotient takes the smallest scale, but not below sa - sb.
    const std::optional<int> places = exact_places(q);
    const int natural = places ? std::max(*places, std::max(sa - sb, 0)) : kMaxScale;
    const std::optional<Fitted> want = fit(q, std::min(natural, kMaxScale));
    expect_matches(a.checked_div(b), want, pair + " div");

    // The operators agree with the checked forms.
    if (want) {
      EXPECT_EQ((a / b).to_string(), a.checked_div(b)->to_string()) << pair;
      const int p = gen.below(4);
      expect_divided_and_rounded(a, b, p, want->value, pair);
    } else {
      EXPECT_THROW(a / b, DecimalError) << pair;
      EXPECT_THROW(a.div_round_dp(b, 2), DecimalError) << pair;
    }
    if (const auto p = a.checked_mul(b)) {
      EXPECT_EQ((a * b).to_string(), p->to_string()) << pair;
      expect_multiplied_and_rounded(a, b, gen.below(4), exact(*p), pair);
    } else {
      EXPECT_THROW(a * b, DecimalError) << pair;
    }
  }
}

// The engine's divisions rounded to cents: amounts over gross factors
// (1 + a rate's exact binary value), products of amounts and weights over
// weight sums, ratios of amounts; and quotients built to lie within a hair
// of a half cent, where rounding to fit first decides the cent.
TEST(DecimalProperty, QuotientsRoundedToCentsMatchExactRationals) {
  Generator gen(0x5eed0004);
  const double rates[] = {0.03, 0.09, 0.13, 0.06, 0.0003, 0.85};
  auto amount = [&] { return dec2(static_cast<double>(gen.bits() % 100000000000ULL) / 100.0); };
  auto weight = [&] { return Decimal::from_double(0.01 + static_cast<double>(gen.bits() >> 11) * 0x1p-53 * 1.8); };
  for (int i = 0; i < kIterations; ++i) {
    Decimal a, b;
    switch (gen.below(4)) {
      case 0:
        a = amount();
        b = Decimal::from_int(1) + Decimal::from_double(rates[gen.below(6)]);
        break;
      case 1: {
        const Decimal w = weight();
        a = amount() * w;
        b = w + weight() + weight();
        break;
      }
      case 2:
        a = amount();
        b = amount() + Decimal::from_parts(1, 2);
        break;
      default: {
        // a / b = k.ab5 give or take a unit at a's last fitted place.
        b = Decimal::from_int(1) + Decimal::from_double(rates[gen.below(6)]);
        const Decimal tie = Decimal::from_parts(gen.bits() % 100000000000ULL * 10 + 5, 3);
        a = tie * b;
        if (gen.below(2) == 0) a = a + Decimal::from_parts(1, a.scale());
        break;
      }
    }
    const std::string pair = a.to_string() + ", " + b.to_string();
    const std::optional<Fitted> q = fit(exact(a) / exact(b), kMaxScale);
    ASSERT_TRUE(q.has_value()) << pair;
    expect_divided_and_rounded(a, b, 2, q->value, pair);
  }
}

// The engine's products rounded to cents: amounts by rates and ratios
// (exact binary values), by gross factors and by two-place ratios; and
// products built to lie within a hair of a half cent.
TEST(DecimalProperty, ProductsRoundedToCentsMatchExactRationals) {
  Generator gen(0x5eed0005);
  const double rates[] = {0.0003, 0.0005, 0.85, 0.7, 0.09, 0.13, 0.6, 0.45};
  auto amount = [&] { return dec2(static_cast<double>(gen.bits() % 100000000000ULL) / 100.0); };
  for (int i = 0; i < kIterations; ++i) {
    Decimal a = amount(), b;
    switch (gen.below(4)) {
      case 0: b = Decimal::from_double(rates[gen.below(8)]); break;
      case 1: b = Decimal::from_int(1) + Decimal::from_double(rates[gen.below(8)]); break;
      case 2: b = Decimal::from_parts(gen.bits() % 100, 2); break;
      default: {
        // a · b = k.ab5 give or take a unit of b's last place.
        b = Decimal::from_double(rates[gen.below(8)]);
        const Decimal tie = Decimal::from_parts(gen.bits() % 100000000000ULL * 10 + 5, 3);
        a = tie.div_round_dp(b, 2);
        b = tie / a;
        if (gen.below(2) == 0) b = b + Decimal::from_parts(1, b.scale());
        break;
      }
    }
    const std::string pair = a.to_string() + ", " + b.to_string();
    const std::optional<Fitted> p =
        fit(exact(a) * exact(b), std::min(static_cast<int>(a.scale() + b.scale()), kMaxScale));
    ASSERT_TRUE(p.has_value()) << pair;
    expect_multiplied_and_rounded(a, b, 2, p->value, pair);
  }
}

// Whole-cent products and quotients decided from doubles: against the exact
// rationals and against the decimal steps they stand for, on amounts by
// rates and gross factors, shares of weight sums, and values built to lie
// within a hair of a half cent (where only the decimals can tell).
TEST(DecimalProperty, WholeCentsFromDoublesMatchExactRationals) {
  Generator gen(0x5eed0007);
  const double rates[] = {0.0003, 0.0005, 0.85, 0.7, 0.09, 0.13, 0.03, 0.6};
  auto cents_value = [](const Decimal& d) {
    std::int64_t c = 0;
    EXPECT_TRUE(in_cents::of(d, c)) << d.to_string();
    return c;
  };
  for (int i = 0; i < kIterations; ++i) {
    const std::int64_t c = static_cast<std::int64_t>(gen.bits() % 10000000000000ULL);
    const Decimal amount = in_cents::decimal(c);
    const double rate = rates[gen.below(8)];
    const in_cents::Factor factor =
        gen.below(2) == 0 ? in_cents::Factor::of_rate(rate) : in_cents::Factor::gross_of_rate(rate);
    const std::string what = amount.to_string() + ", " + factor.exact.to_string();

    std::int64_t product = 0, quotient = 0;
    ASSERT_TRUE(in_cents::times(c, factor, product)) << what;
    ASSERT_TRUE(in_cents::over(c, factor, quotient)) << what;
    EXPECT_EQ(product, cents_value(money::cents_of_product(amount, factor.exact))) << what;
    EXPECT_EQ(quotient, cents_value(money::cents_of_quotient(amount, factor.exact))) << what;
    const auto fitted_product = fit(exact(amount) * exact(factor.exact), kMaxScale);
    const auto fitted_quotient = fit(exact(amount) / exact(factor.exact), kMaxScale);
    EXPECT_EQ(exact(in_cents::decimal(product)), round_half_away(fitted_product->value, 2)) << what;
    EXPECT_EQ(exact(in_cents::decimal(quotient)), round_half_away(fitted_quotient->value, 2)) << what;

    // Factors that put the product, the quotient and a share within a hair
    // of a half cent: the doubles cannot tell, the decimals must.
    const std::int64_t whole = c / 3 + 1;
    const Decimal tie = Decimal::from_parts(static_cast<std::uint64_t>(whole) * 10 + 5, 1);  // whole + 0.5 cents
    const Decimal c_decimal = Decimal::from_int(c + 1);
    const in_cents::Factor near_product_factor(tie / c_decimal);
    const in_cents::Factor near_quotient_factor(c_decimal / tie);
    std::int64_t near = 0;
    ASSERT_TRUE(in_cents::times(c + 1, near_product_factor, near)) << what;
    EXPECT_EQ(near, cents_value(money::cents_of_product(in_cents::decimal(c + 1), near_product_factor.exact)));
    ASSERT_TRUE(in_cents::over(c + 1, near_quotient_factor, near)) << what;
    EXPECT_EQ(near, cents_value(money::cents_of_quotient(in_cents::decimal(c + 1), near_quotient_factor.exact)));
    {
      const Decimal total = Decimal::from_double(0.37) + Decimal::from_double(0.25);
      const Decimal weight = (tie * total / Decimal::from_int(c + 1)).round_dp(28);
      const Decimal straightforward = money::cents_of_quotient(in_cents::decimal(c + 1) * weight, total);
      if (in_cents::share(c + 1, weight.to_double(), total.to_double(), 0x1p-53, near)) {
        EXPECT_EQ(near, cents_value(straightforward)) << what;
      }
    }

    // A share of a weight sum, the sum estimated in doubles.
    const int count = 1 + gen.below(8);
    std::vector<double> weights;
    Decimal total = Decimal::from_int(0);
    double estimate = 0;
    for (int k = 0; k < count; ++k) {
      weights.push_back(gen.below(5) == 0 ? 0.0001 : 0.01 + static_cast<double>(gen.bits() >> 11) * 0x1p-53 * 1.8);
      total += Decimal::from_double(weights.back());
      estimate += weights.back();
    }
    const std::int64_t remaining = c % 100000000000LL + 1;
    const double error = static_cast<double>(count + 1) * 0x1p-52;
    std::int64_t share = 0;
    const Decimal straightforward =
        money::cents_of_quotient(in_cents::decimal(remaining) * Decimal::from_double(weights[0]), total);
    if (in_cents::share(remaining, weights[0], estimate, error, share)) {
      EXPECT_EQ(share, cents_value(straightforward)) << remaining << " of " << total.to_string();
    }
  }
}

// nearest() refuses what it cannot tell and rounds halves away from zero
// only when the estimate is sure.
TEST(DecimalProperty, NearestWholeCentOnlyWhenSure) {
  std::int64_t out = 0;
  EXPECT_FALSE(in_cents::nearest(2.5, 1e-9, out));
  EXPECT_TRUE(in_cents::nearest(2.5 + 1e-6, 1e-9, out));
  EXPECT_EQ(out, 3);
  EXPECT_TRUE(in_cents::nearest(-2.5 - 1e-6, 1e-9, out));
  EXPECT_EQ(out, -3);
  EXPECT_TRUE(in_cents::nearest(6.9999999, 1e-9, out));
  EXPECT_EQ(out, 7);
  EXPECT_FALSE(in_cents::nearest(0x1p50, 0, out));
  EXPECT_FALSE(in_cents::nearest(std::numeric_limits<double>::quiet_NaN(), 0, out));
}

}  // namespace
}  // namespace planner
