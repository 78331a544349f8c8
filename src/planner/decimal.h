// The exact decimal type of the engine's money arithmetic: a sign, a 96-bit
// unsigned mantissa m and a scale s of 0 to 28; the value is ±m·10^-s.
//
// Results that are exact within those limits are exact. A product, quotient
// or sum whose exact value needs more than 28 decimal places or more than 96
// bits of mantissa is rounded to the most digits that fit, half to even at
// the last kept digit. A result whose integer part cannot be held (|x| at or
// above 2^96 = about 7.9e28 after that rounding) is an error, never a wrong
// figure. Zero has no sign: -0 is 0.
//
// Values are plain 16-byte objects: no heap, no shared state; every function
// here may be called from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace planner {

// Thrown by the throwing operators of Decimal when a result cannot be held.
// Used only inside the planner module: the engine's entry points catch it and
// return a failure text (what() is a Simplified-Chinese message).
class DecimalError : public std::exception {
 public:
  enum class Kind { kOverflow, kDivisionByZero, kInvalidScale };
  explicit DecimalError(Kind kind) noexcept : kind_(kind) {}
  Kind kind() const noexcept { return kind_; }
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

class Decimal {
 public:
  static constexpr std::uint32_t kMaxScale = 28;

  // 0.
  constexpr Decimal() = default;

  // The exact binary value of `v`, keeping as many digits as fit (scale at
  // most 28, mantissa below 2^96; the last kept digit rounded half to even).
  // An exactly representable value gets the smallest scale that holds it
  // (0.5 -> "0.5", 3.0 -> "3"). NaN, ±infinity and |v| >= 2^96 give 0.
  static Decimal from_double(double v);

  // The integer `v`, scale 0. Never fails.
  static constexpr Decimal from_int(std::int64_t v) {
    Decimal d;
    const std::uint64_t mag =
        v < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    d.lo_ = mag;
    d.neg_ = v < 0;
    return d;
  }

  // The exact constant ±mantissa·10^-scale, e.g. from_parts(103, 2) == 1.03,
  // keeping the scale (from_parts(100, 2) prints "1.00"). A scale above 28
  // throws DecimalError (so a bad constant fails to compile).
  static constexpr Decimal from_parts(std::uint64_t mantissa, std::uint32_t scale, bool negative = false) {
    if (scale > kMaxScale) throw DecimalError(DecimalError::Kind::kInvalidScale);
    Decimal d;
    d.lo_ = mantissa;
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.neg_ = negative && mantissa != 0;
    return d;
  }

  // Reads "12.30", "-0.0001", "+7", "5.": an optional sign, decimal digits
  // with at most one point, at least one digit; nothing else (no spaces, no
  // exponent, no grouping). The scale is the number of digits after the
  // point; beyond 28 places, or when the mantissa would not fit in 96 bits,
  // the fraction is rounded half to even to the digits that fit.
  // Returns nullopt for any other text or when the integer part cannot be held.
  static std::optional<Decimal> parse(std::string_view text);

  // The nearest double (correctly rounded from the exact decimal text);
  // 0 if that conversion fails.
  double to_double() const;

  // The exact text, keeping the trailing zeros of the scale: "1.50", "-0.01",
  // "0.000". No exponent, no grouping, "C" notation; never "-0".
  std::string to_string() const;

  // Rounded to `places` decimal places, half away from zero; the scale
  // becomes `places`. A value with at most `places` places is returned
  // unchanged (its scale is kept). Never fails.
  Decimal round_dp(std::uint32_t places) const;

  // (*this / divisor).round_dp(places), in one step where that is sure to
  // give the same value and scale (the quotient is then far enough from a
  // rounding tie that rounding it to fit first cannot move it across); the
  // two steps otherwise. Throws as operator/ does.
  Decimal div_round_dp(const Decimal& divisor, std::uint32_t places) const;
  // (*this * factor).round_dp(places), likewise in one step where it is sure
  // to agree. Throws as operator* does.
  Decimal mul_round_dp(const Decimal& factor, std::uint32_t places) const;

  std::uint32_t scale() const { return scale_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  bool is_negative() const { return neg_; }
  // The 96-bit mantissa.
  unsigned __int128 mantissa() const { return (static_cast<unsigned __int128>(hi_) << 64) | lo_; }

  Decimal abs() const {
    Decimal d = *this;
    d.neg_ = false;
    return d;
  }
  Decimal operator-() const {
    Decimal d = *this;
    d.neg_ = !neg_ && !is_zero();
    return d;
  }

  // The sum, difference, product, quotient (rounded as the file comment
  // says); nullopt when the result cannot be held, and for division by zero.
  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  std::optional<Decimal> checked_div(const Decimal& other) const;

  // As the checked forms, but throw DecimalError instead of nullopt.
  friend Decimal operator+(const Decimal& a, const Decimal& b) {
    Decimal out;
    return quick_sum(a, b, false, out) ? out : add_or_throw(a, b, false);
  }
  friend Decimal operator-(const Decimal& a, const Decimal& b) {
    Decimal out;
    return quick_sum(a, b, true, out) ? out : add_or_throw(a, b, true);
  }
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  friend Decimal operator/(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& other) {
    if (!quick_sum(*this, other, false, *this)) *this = add_or_throw(*this, other, false);
    return *this;
  }
  Decimal& operator-=(const Decimal& other) {
    if (!quick_sum(*this, other, true, *this)) *this = add_or_throw(*this, other, true);
    return *this;
  }
  Decimal& operator*=(const Decimal& other) { return *this = *this * other; }
  Decimal& operator/=(const Decimal& other) { return *this = *this / other; }

  // By value, whatever the scales: 1.5 == 1.50.
  friend bool operator==(const Decimal& a, const Decimal& b) { return compare_inline(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return compare_inline(a, b) <=> 0; }

  // The larger / smaller by value; `a` when they are equal.
  static Decimal max(const Decimal& a, const Decimal& b) { return a < b ? b : a; }
  static Decimal min(const Decimal& a, const Decimal& b) { return b < a ? b : a; }

  // Prints to_string() (for test output).
  friend std::ostream& operator<<(std::ostream& out, const Decimal& d);

 private:
  // -1, 0 or 1 by value.
  static int compare(const Decimal& a, const Decimal& b);
  // The same, with the engine's common cases inline: a zero operand, equal
  // scales.
  static int compare_inline(const Decimal& a, const Decimal& b) {
    if (a.neg_ != b.neg_) return a.neg_ ? -1 : 1;  // zero never carries a sign
    if (b.is_zero()) return a.is_zero() ? 0 : 1;   // a >= 0 here
    if (a.is_zero()) return -1;                    // b > 0 here
    if (a.scale_ != b.scale_) return compare(a, b);
    const int cmp = a.hi_ != b.hi_ ? (a.hi_ < b.hi_ ? -1 : 1) : a.lo_ < b.lo_ ? -1 : a.lo_ > b.lo_ ? 1 : 0;
    return a.neg_ ? -cmp : cmp;
  }
  // The engine's commonest sums, inline: equal scales with 64-bit mantissas
  // (the sum cannot leave 96 bits). Everything else goes to add_or_throw.
  static bool quick_sum(const Decimal& a, const Decimal& b, bool negate_b, Decimal& out) {
    if (a.scale_ != b.scale_ || (a.hi_ | b.hi_) != 0) return false;
    const bool nb = b.neg_ != negate_b;
    if (a.neg_ == nb || b.lo_ == 0) {
      const std::uint64_t low = a.lo_ + b.lo_;
      out.hi_ = low < a.lo_ ? 1 : 0;
      out.lo_ = low;
      out.neg_ = a.neg_;  // a zero sum has two zero operands, and a zero a is not negative
    } else if (a.lo_ >= b.lo_) {
      out.hi_ = 0;
      out.lo_ = a.lo_ - b.lo_;
      out.neg_ = a.neg_ && out.lo_ != 0;
    } else {
      out.hi_ = 0;
      out.lo_ = b.lo_ - a.lo_;
      out.neg_ = nb;
    }
    out.scale_ = a.scale_;
    return true;
  }
  static Decimal add_or_throw(const Decimal& a, const Decimal& b, bool negate_b);

  std::uint64_t lo_ = 0;  // low 64 bits of the mantissa
  std::uint32_t hi_ = 0;  // high 32 bits of the mantissa
  std::uint8_t scale_ = 0;
  bool neg_ = false;  // never set when the mantissa is 0

  friend struct DecimalAccess;
};

// A record's double as money: from_double(v).round_dp(2), so 2.675 -> 2.67
// (its binary value is below 2.675) and 0.125 -> 0.13; NaN, ±infinity and
// values beyond the decimal range give 0.
Decimal dec2(double v);

}  // namespace planner
