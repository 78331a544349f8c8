// [SECTION] Wide integers: 128-bit helpers, a small 192-bit value
// [SECTION] Rounding to fit: dropping digits with a remembered tail
// [SECTION] Conversions
// [SECTION] Arithmetic
// [SECTION] Comparison and text
#include "planner/decimal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <utility>

namespace planner {

namespace {

using u128 = unsigned __int128;

constexpr u128 kLimit = static_cast<u128>(1) << 96;  // first mantissa that does not fit
constexpr int kScaleLimit = static_cast<int>(Decimal::kMaxScale);

struct Pow10Table {
  u128 v[39];
  constexpr Pow10Table() : v() {
    v[0] = 1;
    for (int i = 1; i < 39; ++i) v[i] = v[i - 1] * 10;
  }
};
constexpr Pow10Table kPow10;

// floor((2^127 - 1) / 10^k): below it, m·10^k still fits in 127 bits, so the
// sum of two such values cannot wrap.
struct FitTable {
  u128 v[kScaleLimit + 1];
  constexpr FitTable() : v() {
    const u128 top = (static_cast<u128>(1) << 127) - 1;
    for (int i = 0; i <= kScaleLimit; ++i) v[i] = top / kPow10.v[i];
  }
};
constexpr FitTable kFit;

// 2^96·10^d for d = 0..9 (10 would pass 2^128).
struct LimitTable {
  u128 v[10];
  constexpr LimitTable() : v() {
    for (int i = 0; i < 10; ++i) v[i] = kLimit * kPow10.v[i];
  }
};
constexpr LimitTable kLimitTimesPow10;

// Slightly above 2^96 / 10^s as doubles: a magnitude above it surely does
// not fit 96 bits at scale s.
struct FitBoundTable {
  double v[kScaleLimit + 1];
  constexpr FitBoundTable() : v() {
    double p = 1;
    for (int i = 0; i <= kScaleLimit; ++i, p *= 10) v[i] = 0x1p96 / p * (1 + 0x1p-40);
  }
};
constexpr FitBoundTable kFitBound;

// [SECTION] Wide integers: 128-bit helpers, a small 192-bit value

// (hi·2^64 + lo) / d and its remainder, for hi < d (so the quotient fits 64
// bits): one hardware divide instead of the generic 128-bit routine.
inline std::uint64_t div_128_by_64(std::uint64_t hi, std::uint64_t lo, std::uint64_t d, std::uint64_t& rem) {
#if defined(__x86_64__)
  std::uint64_t quo;
  __asm__("divq %[d]" : "=a"(quo), "=d"(rem) : "a"(lo), "d"(hi), [d] "rm"(d) : "cc");
  return quo;
#else
  const u128 n = (static_cast<u128>(hi) << 64) | lo;
  rem = static_cast<std::uint64_t>(n % d);
  return static_cast<std::uint64_t>(n / d);
#endif
}

// n / d and n % d for a divisor below 2^64, in two 64-bit divide steps.
inline u128 div_by_64(u128 n, std::uint64_t d, std::uint64_t& rem) {
  const auto hi = static_cast<std::uint64_t>(n >> 64);
  const std::uint64_t q1 = hi / d;
  const std::uint64_t q0 = div_128_by_64(hi - q1 * d, static_cast<std::uint64_t>(n), d, rem);
  return (static_cast<u128>(q1) << 64) | q0;
}

// Little-endian 192-bit unsigned value; enough for a product of two 96-bit
// mantissas and for a 96-bit mantissa scaled by 10^28.
struct U192 {
  std::uint64_t w[3] = {0, 0, 0};

  static U192 of(u128 x) {
    U192 r;
    r.w[0] = static_cast<std::uint64_t>(x);
    r.w[1] = static_cast<std::uint64_t>(x >> 64);
    return r;
  }
  bool fits128() const { return w[2] == 0; }
  u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
};

// a·b for a, b < 2^96 (the product is below 2^192).
inline U192 mul96(u128 a, u128 b) {
  if ((a >> 64) != 0 && (b >> 64) == 0) std::swap(a, b);
  const auto a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const auto b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  if (a1 == 0) {  // a 64-bit factor, the common case: two products
    const u128 low = static_cast<u128>(a0) * b0;
    const u128 high = static_cast<u128>(a0) * b1 + (low >> 64);  // below 2^97
    U192 r;
    r.w[0] = static_cast<std::uint64_t>(low);
    r.w[1] = static_cast<std::uint64_t>(high);
    r.w[2] = static_cast<std::uint64_t>(high >> 64);
    return r;
  }
  const u128 p00 = static_cast<u128>(a0) * b0;
  const u128 p01 = static_cast<u128>(a0) * b1;
  const u128 p10 = static_cast<u128>(a1) * b0;
  const u128 p11 = static_cast<u128>(a1) * b1;  // below 2^64
  U192 r;
  r.w[0] = static_cast<std::uint64_t>(p00);
  u128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  r.w[1] = static_cast<std::uint64_t>(mid);
  u128 top = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11;
  r.w[2] = static_cast<std::uint64_t>(top);
  return r;
}

U192 add192(const U192& a, const U192& b) {
  U192 r;
  u128 carry = 0;
  for (int i = 0; i < 3; ++i) {
    const u128 s = static_cast<u128>(a.w[i]) + b.w[i] + carry;
    r.w[i] = static_cast<std::uint64_t>(s);
    carry = s >> 64;
  }
  return r;
}

// a - b for a >= b.
U192 sub192(const U192& a, const U192& b) {
  U192 r;
  std::uint64_t borrow = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t bi = b.w[i] + borrow;
    const bool wrapped = borrow != 0 && bi == 0;
    r.w[i] = a.w[i] - bi;
    borrow = (wrapped || a.w[i] < bi) ? 1 : 0;
  }
  return r;
}

int cmp192(const U192& a, const U192& b) {
  for (int i = 2; i >= 0; --i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  }
  return 0;
}

// Divides in place by d (d != 0); returns the remainder.
std::uint64_t divmod192(U192& a, std::uint64_t d) {
  std::uint64_t rem = 0;
  for (int i = 2; i >= 0; --i) a.w[i] = div_128_by_64(rem, a.w[i], d, rem);
  return rem;
}

// [SECTION] Rounding to fit: dropping digits with a remembered tail

// What lies below the last kept digit, relative to one unit of it.
enum class Tail { kNone, kBelowHalf, kHalf, kAboveHalf };

// The tail after dropping digits whose value is `rem` out of `unit`
// (unit = 10^k), given the tail that was below those digits.
Tail combine(u128 rem, u128 unit, Tail below) {
  const u128 half = unit / 2;
  if (rem == 0) return below == Tail::kNone ? Tail::kNone : Tail::kBelowHalf;
  if (rem < half) return Tail::kBelowHalf;
  if (rem == half) return below == Tail::kNone ? Tail::kHalf : Tail::kAboveHalf;
  return Tail::kAboveHalf;
}

// Drops k decimal digits (0 <= k <= 38) off q.
void drop_digits(u128& q, int k, Tail& tail) {
  if (k <= 0) return;
  if (k <= 19 && (q >> 64) == 0) {  // the common case, in 64 bits
    const auto narrow = static_cast<std::uint64_t>(q);
    const auto unit = static_cast<std::uint64_t>(kPow10.v[k]);
    const std::uint64_t quo = narrow / unit;
    tail = combine(narrow - quo * unit, unit, tail);
    q = quo;
    return;
  }
  if (k <= 19) {
    const auto unit = static_cast<std::uint64_t>(kPow10.v[k]);
    std::uint64_t rem;
    q = div_by_64(q, unit, rem);
    tail = combine(rem, unit, tail);
    return;
  }
  const u128 unit = kPow10.v[k];
  const u128 quo = q / unit;
  tail = combine(q - quo * unit, unit, tail);
  q = quo;
}

}  // namespace

// Builds values from parts; the only code that touches the representation.
struct DecimalAccess {
  static Decimal make(u128 mantissa, int scale, bool negative) {
    Decimal d;
    d.lo_ = static_cast<std::uint64_t>(mantissa);
    d.hi_ = static_cast<std::uint32_t>(mantissa >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.neg_ = negative && mantissa != 0;
    return d;
  }

  // q·10^-scale with `tail` below its last digit, rounded half to even to
  // the most digits that fit. False when the integer part cannot be held.
  static bool fit(u128 q, int scale, bool negative, Tail tail, Decimal& out) {
    int drop = scale > kScaleLimit ? scale - kScaleLimit : 0;
    // q / 10^d < 2^96 exactly when q < 2^96·10^d; any q below 2^128 needs
    // at most 10 digits off.
    int needed = 0;
    while (needed < 10 && q >= kLimitTimesPow10.v[needed]) ++needed;
    if (needed > drop) drop = needed;
    if (drop > scale) return false;
    drop_digits(q, drop, tail);
    scale -= drop;
    const bool up = tail == Tail::kAboveHalf || (tail == Tail::kHalf && (q & 1) != 0);
    if (up && q + 1 == kLimit) {
      // Rounding up carried past 96 bits: keep one digit less, from the
      // unrounded digits so nothing is rounded twice.
      if (scale == 0) return false;
      drop_digits(q, 1, tail);
      --scale;
      if (tail == Tail::kAboveHalf || (tail == Tail::kHalf && (q & 1) != 0)) ++q;
    } else if (up) {
      ++q;
    }
    out = make(q, scale, negative);
    return true;
  }

  // As fit, for a value that may be wider than 128 bits.
  static bool fit192(U192 n, int scale, bool negative, Tail tail, Decimal& out) {
    while (!n.fits128()) {
      // Drop digits until 128 bits hold it; never more than fitting to 96
      // bits needs (1233/4096 is just under log10(2)), at most 19 a step.
      const int bits = 192 - std::countl_zero(n.w[2]);
      int k = ((bits - 129) * 1233) >> 12;
      if (k < 1) k = 1;
      if (k > 19) k = 19;
      if (k > scale) return false;
      const auto unit = static_cast<std::uint64_t>(kPow10.v[k]);
      const std::uint64_t rem = divmod192(n, unit);
      tail = combine(rem, unit, tail);
      scale -= k;
    }
    return fit(n.low128(), scale, negative, tail, out);
  }

  static bool add(const Decimal& a, const Decimal& b, bool negate_b, Decimal& out) {
    const bool na = a.neg_;
    const bool nb = b.neg_ != negate_b && !b.is_zero();
    // A zero of no larger scale leaves the other operand as the sum.
    if (b.is_zero() && b.scale_ <= a.scale_) {
      out = a;
      return true;
    }
    if (a.is_zero() && a.scale_ <= b.scale_) {
      out = b;
      out.neg_ = nb;
      return true;
    }
    if (a.scale_ == b.scale_) {  // no alignment; rounding only past 96 bits
      const u128 ma = a.mantissa(), mb = b.mantissa();
      if (na == nb) {
        const u128 sum = ma + mb;
        if (sum >= kLimit) return fit(sum, a.scale_, na, Tail::kNone, out);
        out = make(sum, a.scale_, na);
      } else if (ma >= mb) {
        out = make(ma - mb, a.scale_, na);
      } else {
        out = make(mb - ma, a.scale_, nb);
      }
      return true;
    }
    u128 ma = a.mantissa(), mb = b.mantissa();
    int sa = a.scale_, sb = b.scale_;
    const int scale = sa > sb ? sa : sb;
    const int ka = scale - sa, kb = scale - sb;  // one of them is 0

    if (ma < kFit.v[ka] && mb < kFit.v[kb]) {
      ma *= kPow10.v[ka];
      mb *= kPow10.v[kb];
      if (na == nb) return fit(ma + mb, scale, na, Tail::kNone, out);
      if (ma >= mb) return fit(ma - mb, scale, na, Tail::kNone, out);
      return fit(mb - ma, scale, nb, Tail::kNone, out);
    }
    const U192 wa = mul96(ma, kPow10.v[ka]);
    const U192 wb = mul96(mb, kPow10.v[kb]);
    if (na == nb) return fit192(add192(wa, wb), scale, na, Tail::kNone, out);
    if (cmp192(wa, wb) >= 0) return fit192(sub192(wa, wb), scale, na, Tail::kNone, out);
    return fit192(sub192(wb, wa), scale, nb, Tail::kNone, out);
  }

  static bool mul(const Decimal& a, const Decimal& b, Decimal& out) {
    const bool negative = a.neg_ != b.neg_;
    const int scale = a.scale_ + b.scale_;
    if (a.hi_ == 0 && b.hi_ == 0) {
      return fit(static_cast<u128>(a.lo_) * b.lo_, scale, negative, Tail::kNone, out);
    }
    return fit192(mul96(a.mantissa(), b.mantissa()), scale, negative, Tail::kNone, out);
  }

  // div() for a divisor mantissa below 2^64: the same long division with
  // 64-bit hardware divide steps (each digit group is below 10^9, and the
  // remainder below the divisor).
  static bool div_by_64_bit(const Decimal& a, std::uint64_t mb, bool negative, int preferred, int scale, Decimal& out) {
    std::uint64_t r;
    u128 q = div_by_64(a.mantissa(), mb, r);
    while (scale < 0 || (r != 0 && scale < kScaleLimit && q < kLimit)) {
      if (scale < 0 && q >= kLimit) return false;
      int step = scale < 0 ? -scale : kScaleLimit - scale;
      if (step > 9) step = 9;
      const auto unit = static_cast<std::uint64_t>(kPow10.v[step]);
      const u128 x = static_cast<u128>(r) * unit;
      const std::uint64_t digits =
          div_128_by_64(static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x), mb, r);
      q = q * unit + digits;
      scale += step;
    }
    if (r == 0) {
      while (scale > preferred) {
        std::uint64_t digit;
        const u128 shorter = div_by_64(q, 10, digit);
        if (digit != 0) break;
        q = shorter;
        --scale;
      }
      return fit(q, scale, negative, Tail::kNone, out);
    }
    const u128 twice = static_cast<u128>(r) * 2;
    const Tail tail = twice < mb ? Tail::kBelowHalf : twice == mb ? Tail::kHalf : Tail::kAboveHalf;
    return fit(q, scale, negative, tail, out);
  }

  // floor(n / d) and the remainder, for a quotient below 2^52, from a
  // guess in doubles made exact with integer arithmetic. False when the
  // quotient is larger (or the guess too far off to be worth correcting).
  static bool small_quotient(const U192& n, u128 d, std::uint64_t& q, u128& r) {
    // Word by word: 64-bit conversions are instructions, 128-bit ones calls.
    const double guess =
        (static_cast<double>(n.w[2]) * 0x1p128 + static_cast<double>(n.w[1]) * 0x1p64 + static_cast<double>(n.w[0])) /
        (static_cast<double>(static_cast<std::uint64_t>(d >> 64)) * 0x1p64 +
         static_cast<double>(static_cast<std::uint64_t>(d)));
    // The guess is within a few units of the quotient.
    if (!(guess < 0x1p52)) return false;
    q = static_cast<std::uint64_t>(guess);
    // n - q·d is within a few d of 0, so its low 128 bits, read as a signed
    // number, are the exact difference (d < 2^96).
    auto rest = static_cast<__int128>(n.low128() - static_cast<u128>(q) * d);
    const auto divisor = static_cast<__int128>(d);
    for (int i = 0; rest < 0; ++i) {
      if (i == 4 || q == 0) return false;
      --q;
      rest += divisor;
    }
    for (int i = 0; rest >= divisor; ++i) {
      if (i == 4) return false;
      ++q;
      rest -= divisor;
    }
    r = static_cast<u128>(rest);
    return true;
  }

  // The directly rounded q + r/d at `places` (half away from zero), when a
  // value of q·10^-places below 2^52·10^-places, rounded to fit first, is
  // sure to round the same: fitting keeps at least 13 more places then, so
  // it can move the value by at most half a unit at 10^-(places+13), which
  // cannot cross the tie when q + r/d lies further than 10^-13 from it. False
  // too close to the tie.
  static bool round_clear_of_tie(std::uint64_t q, u128 r, u128 d, int places, bool negative, Decimal& out) {
    const u128 twice = r * 2;  // r < d < 2^96
    const u128 distance = twice > d ? twice - d : d - twice;
    // distance·10^13 > d, tested with 2^43 < 10^13.
    if (distance <= (d >> 43) + 1) return false;
    if (twice > d) ++q;
    out = make(q, places, negative);
    return true;
  }

  // (a / b).round_dp(places) without the long division where it is sure to
  // agree: places <= 15, e = places - sa + sb within 0..28, a·10^e over b
  // below 2^52 and inexact (an exact quotient takes its scale from the two
  // steps), and not too close to a tie. False: use the two steps.
  static bool div_round_fast(const Decimal& a, const Decimal& b, std::uint32_t places, Decimal& out) {
    const int e = static_cast<int>(places) - a.scale_ + b.scale_;
    if (places > 15 || e < 0 || e > kScaleLimit || a.is_zero()) return false;
    const u128 mb = b.mantissa();
    std::uint64_t q;
    u128 r;
    if (!small_quotient(mul96(a.mantissa(), kPow10.v[e]), mb, q, r) || r == 0) return false;
    return round_clear_of_tie(q, r, mb, static_cast<int>(places), a.neg_ != b.neg_, out);
  }

  // (a * b).round_dp(places) without fitting the product first where it is
  // sure to agree: places <= 15, more than `places` and at most places + 28
  // places in the exact product, the rounded product below 2^52 units of
  // 10^-places, and not too close to a tie. False: use the two steps.
  static bool mul_round_fast(const Decimal& a, const Decimal& b, std::uint32_t places, Decimal& out) {
    const int drop = a.scale_ + b.scale_ - static_cast<int>(places);
    if (places > 15 || drop <= 0 || drop > kScaleLimit) return false;
    const u128 unit = kPow10.v[drop];
    std::uint64_t q;
    u128 r;
    if (!small_quotient(mul96(a.mantissa(), b.mantissa()), unit, q, r)) return false;
    if (r == 0) {  // exact at `places`: so is the fitted product
      out = make(q, static_cast<int>(places), a.neg_ != b.neg_);
      return true;
    }
    return round_clear_of_tie(q, r, unit, static_cast<int>(places), a.neg_ != b.neg_, out);
  }

  static bool div(const Decimal& a, const Decimal& b, Decimal& out) {
    if (b.is_zero()) return false;
    const bool negative = a.neg_ != b.neg_;
    const int preferred = a.scale_ > b.scale_ ? a.scale_ - b.scale_ : 0;
    const u128 mb = b.mantissa();
    int scale = static_cast<int>(a.scale_) - static_cast<int>(b.scale_);
    if (b.hi_ == 0) return div_by_64_bit(a, b.lo_, negative, preferred, scale, out);
    u128 q = a.mantissa() / mb;
    u128 r = a.mantissa() - q * mb;
    // Long division, nine digits a step (r·10^9 < 2^126), until the integer
    // part is reached and then until the remainder is gone, 28 places are
    // reached or q holds more digits than fit; fit() rounds off the excess.
    while (scale < 0 || (r != 0 && scale < kScaleLimit && q < kLimit)) {
      if (scale < 0 && q >= kLimit) return false;
      int step = scale < 0 ? -scale : kScaleLimit - scale;
      if (step > 9) step = 9;
      const u128 unit = kPow10.v[step];
      const u128 x = r * unit;
      const u128 digits = x / mb;
      r = x - digits * mb;
      q = q * unit + digits;
      scale += step;
    }
    if (r == 0) {
      while (scale > preferred) {
        std::uint64_t digit;
        const u128 shorter = div_by_64(q, 10, digit);
        if (digit != 0) break;
        q = shorter;
        --scale;
      }
      return fit(q, scale, negative, Tail::kNone, out);
    }
    // r < mb < 2^96, so 2r does not wrap.
    const u128 twice = r * 2;
    const Tail tail = twice < mb ? Tail::kBelowHalf : twice == mb ? Tail::kHalf : Tail::kAboveHalf;
    return fit(q, scale, negative, tail, out);
  }
};

// [SECTION] Conversions

namespace {

// A finite non-zero magnitude as m·2^e2 with m odd.
void split(double mag, std::uint64_t& m, int& e2) {
  const auto bits = std::bit_cast<std::uint64_t>(mag);
  const int biased = static_cast<int>(bits >> 52);
  m = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) {
    e2 = -1074;  // subnormal
  } else {
    m |= std::uint64_t{1} << 52;
    e2 = biased - 1075;
  }
  const int tz = std::countr_zero(m);
  m >>= tz;
  e2 += tz;
}

}  // namespace

const char* DecimalError::what() const noexcept {
  switch (kind_) {
    case Kind::kDivisionByZero: return "金额计算中出现除以零";
    case Kind::kInvalidScale: return "十进制数的小数位数不能超过 28 位";
    case Kind::kOverflow: break;
  }
  return "金额超出十进制数可表示的范围（约 7.9×10^28）";
}

Decimal Decimal::from_double(double v) {
  if (!std::isfinite(v) || v == 0.0) return Decimal();
  const bool negative = std::signbit(v);
  const double mag = std::fabs(v);
  if (mag >= 79228162514264337593543950336.0) return Decimal();  // 2^96

  std::uint64_t m;
  int e2;
  split(mag, m, e2);

  if (e2 >= 0) return DecimalAccess::make(static_cast<u128>(m) << e2, 0, negative);

  // m odd, so m/2^k has exactly k decimal places: m·5^k·10^-k.
  const int k = -e2;
  if (k <= kScaleLimit) {
    const u128 exact = static_cast<u128>(m) * (kPow10.v[k] >> k);
    if (exact < kLimit) return DecimalAccess::make(exact, k, negative);
  }
  // Otherwise m·10^s / 2^k rounded half to even at the largest scale s <= 28
  // that fits: straight from the binary value, so nothing is rounded twice.
  if (k >= 192) return Decimal();  // far below 10^-28
  // The value lies in [2^(b-1), 2^b) for b = w - k, m of w bits, so 10^s
  // times it fits 96 bits for s <= (96 - b)·log10(2) and not beyond
  // (97 - b)·log10(2), at most one more (1233/4096 is just under log10(2)).
  const int bits_above = static_cast<int>(std::bit_width(m)) - k;
  int s = ((96 - bits_above) * 1233 >> 12) + 1;
  if (s > kScaleLimit) s = kScaleLimit;
  if (s > 0 && mag > kFitBound.v[s]) --s;  // surely too large at s
  for (;; --s) {
    const U192 n = mul96(m, kPow10.v[s]);
    const u128 low = n.low128();
    u128 digits;
    bool half, rest;
    if (k < 128) {
      if (k < 64 && (n.w[2] >> k) != 0) continue;
      digits = (low >> k) | (k == 0 ? 0 : static_cast<u128>(n.w[2]) << (128 - k));
      half = ((low >> (k - 1)) & 1) != 0;
      rest = (low & ((static_cast<u128>(1) << (k - 1)) - 1)) != 0;
    } else {
      digits = n.w[2] >> (k - 128);
      const int half_bit = k - 1;
      if (half_bit >= 128) {
        half = ((n.w[2] >> (half_bit - 128)) & 1) != 0;
        rest = low != 0 || (n.w[2] & ((std::uint64_t{1} << (half_bit - 128)) - 1)) != 0;
      } else {
        half = (low >> 127) != 0;
        rest = (low << 1) != 0;
      }
    }
    if (digits >= kLimit) continue;
    if (half && (rest || (digits & 1) != 0)) ++digits;
    if (digits >= kLimit) continue;  // rounding up carried past 96 bits
    // A value that rounds to nothing at 28 places is plain 0.
    if (digits == 0) return Decimal();
    return DecimalAccess::make(digits, s, negative);
  }
}

double Decimal::to_double() const {
  const u128 m = mantissa();
  // Both operands exact doubles: one correctly rounded division gives the
  // same double as reading the text.
  if (m < (u128{1} << 53) && scale_ <= 22) {
    static constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double r = static_cast<double>(static_cast<std::uint64_t>(m)) / kExactPow10[scale_];
    return neg_ ? -r : r;
  }
  const std::string text = to_string();
  double r = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(r)) return 0.0;
  return r;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // At most 29 integer digits and 28 fraction digits reach the accumulator
  // (below 10^57 < 2^192); later fraction digits only feed the rounding.
  U192 n;
  int scale = 0, digits = 0, integer_digits = 0;
  bool point = false, first_dropped = true;
  Tail tail = Tail::kNone;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    ++digits;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (!point) {
      if (integer_digits == 0 && digit == 0) continue;  // leading zero
      if (++integer_digits > 29) return std::nullopt;   // at least 10^29
    } else if (scale == kScaleLimit) {
      if (first_dropped) {
        tail = digit > 5 ? Tail::kAboveHalf : digit == 5 ? Tail::kHalf : digit == 0 ? Tail::kNone : Tail::kBelowHalf;
        first_dropped = false;
      } else if (digit != 0) {
        if (tail == Tail::kHalf) tail = Tail::kAboveHalf;
        if (tail == Tail::kNone) tail = Tail::kBelowHalf;
      }
      continue;
    } else {
      ++scale;
    }
    std::uint64_t carry = digit;  // n = n·10 + digit
    for (auto& word : n.w) {
      const u128 p = static_cast<u128>(word) * 10 + carry;
      word = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
  }
  if (digits == 0) return std::nullopt;
  Decimal out;
  if (!DecimalAccess::fit192(n, scale, negative, tail, out)) return std::nullopt;
  return out;
}

Decimal Decimal::round_dp(std::uint32_t places) const {
  if (places >= scale_) return *this;
  const int drop = scale_ - static_cast<int>(places);
  if (hi_ == 0 && drop <= 19) {
    const auto unit = static_cast<std::uint64_t>(kPow10.v[drop]);
    std::uint64_t q = lo_ / unit;
    if (lo_ - q * unit >= unit / 2) ++q;
    return DecimalAccess::make(q, static_cast<int>(places), neg_);
  }
  if (drop <= 19) {
    const auto unit = static_cast<std::uint64_t>(kPow10.v[drop]);
    std::uint64_t rem;
    u128 q = div_by_64(mantissa(), unit, rem);
    if (rem >= unit / 2) ++q;
    return DecimalAccess::make(q, static_cast<int>(places), neg_);
  }
  // Two 64-bit divide stages, by 10^19 and then by 10^(drop-19): the digits
  // dropped are r2·10^19 + r1, compared with half a unit (5·10^(drop-1)).
  if (drop <= kScaleLimit) {
    const auto low_unit = static_cast<std::uint64_t>(kPow10.v[19]);
    const auto high_unit = static_cast<std::uint64_t>(kPow10.v[drop - 19]);
    std::uint64_t r1, r2;
    const u128 q1 = div_by_64(mantissa(), low_unit, r1);
    u128 q = div_by_64(q1, high_unit, r2);
    const u128 dropped = static_cast<u128>(r2) * low_unit + r1;
    if (dropped >= kPow10.v[drop] / 2) ++q;
    return DecimalAccess::make(q, static_cast<int>(places), neg_);
  }
  const u128 unit = kPow10.v[drop];
  const u128 m = mantissa();
  u128 q = m / unit;
  if (m - q * unit >= unit / 2) ++q;  // half away from zero on the magnitude
  return DecimalAccess::make(q, static_cast<int>(places), neg_);
}

Decimal dec2(double v) {
  // Cents straight from the binary value: keeping 28 places first never
  // moves a double across a half cent, so this equals
  // from_double(v).round_dp(2) where both apply.
  if (std::isfinite(v) && v != 0.0 && std::fabs(v) < 0x1p96) {
    std::uint64_t m;
    int e2;
    split(std::fabs(v), m, e2);
    const int k = -e2;
    if (k > 2 && k <= 60) {  // more than two places; m·100 < 2^60
      const std::uint64_t scaled = m * 100;
      std::uint64_t cents = scaled >> k;
      if ((scaled & ((std::uint64_t{1} << k) - 1)) >= (std::uint64_t{1} << (k - 1))) ++cents;
      if (cents != 0) return DecimalAccess::make(cents, 2, std::signbit(v));
    }
  }
  return Decimal::from_double(v).round_dp(2);
}

// [SECTION] Arithmetic

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  Decimal out;
  if (!DecimalAccess::add(*this, other, false, out)) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  Decimal out;
  if (!DecimalAccess::add(*this, other, true, out)) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const {
  Decimal out;
  if (!DecimalAccess::mul(*this, other, out)) return std::nullopt;
  return out;
}

std::optional<Decimal> Decimal::checked_div(const Decimal& other) const {
  Decimal out;
  if (!DecimalAccess::div(*this, other, out)) return std::nullopt;
  return out;
}

Decimal Decimal::add_or_throw(const Decimal& a, const Decimal& b, bool negate_b) {
  Decimal out;
  if (!DecimalAccess::add(a, b, negate_b, out)) throw DecimalError(DecimalError::Kind::kOverflow);
  return out;
}

Decimal operator*(const Decimal& a, const Decimal& b) {
  Decimal out;
  if (!DecimalAccess::mul(a, b, out)) throw DecimalError(DecimalError::Kind::kOverflow);
  return out;
}

Decimal operator/(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) throw DecimalError(DecimalError::Kind::kDivisionByZero);
  Decimal out;
  if (!DecimalAccess::div(a, b, out)) throw DecimalError(DecimalError::Kind::kOverflow);
  return out;
}

Decimal Decimal::div_round_dp(const Decimal& divisor, std::uint32_t places) const {
  if (divisor.is_zero()) throw DecimalError(DecimalError::Kind::kDivisionByZero);
  Decimal out;
  if (DecimalAccess::div_round_fast(*this, divisor, places, out)) return out;
  return (*this / divisor).round_dp(places);
}

Decimal Decimal::mul_round_dp(const Decimal& factor, std::uint32_t places) const {
  Decimal out;
  if (DecimalAccess::mul_round_fast(*this, factor, places, out)) return out;
  return (*this * factor).round_dp(places);
}

// [SECTION] Comparison and text

int Decimal::compare(const Decimal& a, const Decimal& b) {
  if (a.neg_ != b.neg_) return a.neg_ ? -1 : 1;  // zero never carries a sign
  const int sign = a.neg_ ? -1 : 1;
  u128 ma = a.mantissa(), mb = b.mantissa();
  int cmp;
  if (a.scale_ == b.scale_) {
    cmp = ma < mb ? -1 : ma > mb ? 1 : 0;
  } else {
    const int ka = a.scale_ < b.scale_ ? b.scale_ - a.scale_ : 0;
    const int kb = b.scale_ < a.scale_ ? a.scale_ - b.scale_ : 0;
    if (ma < kFit.v[ka] && mb < kFit.v[kb]) {
      ma *= kPow10.v[ka];
      mb *= kPow10.v[kb];
      cmp = ma < mb ? -1 : ma > mb ? 1 : 0;
    } else {
      cmp = cmp192(mul96(ma, kPow10.v[ka]), mul96(mb, kPow10.v[kb]));
    }
  }
  return sign * cmp;
}

std::string Decimal::to_string() const {
  // Up to 29 digits, a sign and a point (and a leading "0.").
  char digits[40];
  const u128 m = mantissa();
  const u128 e19 = kPow10.v[19];
  const auto high = static_cast<std::uint64_t>(m / e19);
  const auto low = static_cast<std::uint64_t>(m % e19);
  char* p = digits;
  if (high != 0) {
    p = std::to_chars(p, digits + sizeof digits, high).ptr;
    char buf[20];
    char* end = std::to_chars(buf, buf + sizeof buf, low).ptr;
    const auto len = static_cast<std::size_t>(end - buf);
    std::memset(p, '0', 19 - len);
    std::memcpy(p + (19 - len), buf, len);
    p += 19;
  } else {
    p = std::to_chars(p, digits + sizeof digits, low).ptr;
  }
  const auto count = static_cast<std::size_t>(p - digits);
  std::string out;
  out.reserve(count + scale_ + 3);
  if (neg_) out.push_back('-');
  if (scale_ == 0) {
    out.append(digits, count);
  } else if (count > scale_) {
    out.append(digits, count - scale_);
    out.push_back('.');
    out.append(digits + (count - scale_), scale_);
  } else {
    out.append("0.");
    out.append(scale_ - count, '0');
    out.append(digits, count);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Decimal& d) { return out << d.to_string(); }

}  // namespace planner
