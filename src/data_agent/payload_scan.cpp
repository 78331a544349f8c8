// [SECTION] The scan
// [SECTION] Literals and numbers
// [SECTION] Strings
// [SECTION] The entry point
#include "data_agent/payload_scan.h"

#include <emmintrin.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace data_agent {
namespace {

using Byte = unsigned char;

// Every rule below is the JSON reader's: what it refuses is refused here,
// what it reads is accepted, down to the byte.
class Scanner {
 public:
  Scanner(const Byte* begin, const Byte* end) : p_(begin), end_(end) {}

  // [SECTION] The scan

  PayloadScan run() {
    PayloadScan out;
    // A byte-order mark only at the very start, and only a whole one.
    if (p_ != end_ && *p_ == 0xEF) {
      if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return out;
      p_ += 3;
    }
    std::vector<char> open;  // '{' or '[' of each container around the value
    bool top_object = false;
    bool capturing = false;  // the value now read is a top-level "request"
    const Byte* value_start = nullptr;
    std::optional<std::string_view> request;

    enum class Next { Value, Key, AfterValue };
    Next next = Next::Value;
    while (true) {
      skip_blanks();
      // The reader takes a NUL byte outside strings for the end of input.
      const int c = p_ == end_ ? 0 : *p_;
      switch (next) {
        case Next::Value:
          if (open.size() == 1 && capturing) value_start = p_;
          if (c == '{' || c == '[') {
            if (open.empty()) top_object = c == '{';
            ++p_;
            skip_blanks();
            const Byte close = c == '{' ? '}' : ']';
            if (p_ != end_ && *p_ == close) {
              ++p_;
              next = Next::AfterValue;
            } else {
              open.push_back(static_cast<char>(c));
              next = c == '{' ? Next::Key : Next::Value;
            }
            break;
          }
          if (!scalar(c)) return out;
          next = Next::AfterValue;
          break;
        case Next::Key: {
          if (c != '"') return out;
          const Byte* key_start = p_;
          if (!string()) return out;
          const Byte* key_end = p_;
          skip_blanks();
          if (p_ == end_ || *p_ != ':') return out;
          ++p_;
          if (open.size() == 1 && top_object) capturing = names_request(key_start, key_end - 1);
          next = Next::Value;
          break;
        }
        case Next::AfterValue:
          if (open.size() == 1 && capturing && value_start) {
            // A repeated member: the last one counts.
            request = std::string_view(reinterpret_cast<const char*>(value_start),
                                       static_cast<std::size_t>(last_value_end_ - value_start));
            capturing = false;
            value_start = nullptr;
          }
          if (open.empty()) {
            if (c != 0) return out;
            out.valid = true;
            if (top_object) out.request = request;
            return out;
          }
          if (c == ',') {
            ++p_;
            next = open.back() == '{' ? Next::Key : Next::Value;
          } else if (c == (open.back() == '{' ? '}' : ']')) {
            ++p_;
            open.pop_back();
            last_value_end_ = p_;
            next = Next::AfterValue;
          } else {
            return out;
          }
          break;
      }
      if (next == Next::AfterValue && open.size() == 1) last_value_end_ = p_;
    }
  }

 private:
  // [SECTION] Literals and numbers

  void skip_blanks() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(const char* word, std::size_t size) {
    if (static_cast<std::size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
    p_ += size;
    return true;
  }

  bool scalar(int c) {
    switch (c) {
      case '"': return string();
      case 't': return literal("true", 4);
      case 'f': return literal("false", 5);
      case 'n': return literal("null", 4);
      default: return c == '-' || (c >= '0' && c <= '9') ? number() : false;
    }
  }

  static bool digit(Byte b) { return b >= '0' && b <= '9'; }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? whose value stays finite
  // as a double: the reader refuses a number that overflows to infinity.
  bool number() {
    const Byte* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    // The power of ten just above the value: the digits before the point
    // without leading zeros, or minus the zeros after it, plus the exponent.
    long magnitude = 0;
    bool zero = true;
    if (*p_ == '0') {
      ++p_;
    } else {
      const Byte* first = p_;
      while (p_ != end_ && digit(*p_)) ++p_;
      magnitude = static_cast<long>(p_ - first);
      zero = false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      long leading_zeros = 0;
      while (p_ != end_ && digit(*p_)) {
        if (zero) {
          if (*p_ == '0') {
            ++leading_zeros;
          } else {
            zero = false;
            magnitude = -leading_zeros;
          }
        }
        ++p_;
      }
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      if (p_ == end_ || !digit(*p_)) return false;
      long exponent = 0;
      while (p_ != end_ && digit(*p_)) {
        if (exponent < 100000000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      magnitude += negative ? -exponent : exponent;
    }
    if (zero || magnitude <= 308) return true;  // below 1e308
    if (magnitude >= 310) return false;         // at least 1e309
    double value = 0.0;
    const auto parsed = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(p_), value);
    return parsed.ec == std::errc();  // out of range here is an overflow
  }

  // [SECTION] Strings

  // Three to four bytes of a sequence, each 80..BF unless `low`..`high` for
  // the second one.
  bool sequence(std::size_t length, Byte low, Byte high) {
    if (static_cast<std::size_t>(end_ - p_) < length) return false;
    if (p_[1] < low || p_[1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((p_[k] & 0xC0) != 0x80) return false;
    }
    p_ += length;
    return true;
  }

  bool utf8() {
    const Byte b = *p_;
    if (b >= 0xC2 && b <= 0xDF) return sequence(2, 0x80, 0xBF);
    if (b == 0xE0) return sequence(3, 0xA0, 0xBF);
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return sequence(3, 0x80, 0xBF);
    if (b == 0xED) return sequence(3, 0x80, 0x9F);
    if (b == 0xF0) return sequence(4, 0x90, 0xBF);
    if (b >= 0xF1 && b <= 0xF3) return sequence(4, 0x80, 0xBF);
    if (b == 0xF4) return sequence(4, 0x80, 0x8F);
    return false;
  }

  static int hex(Byte b) {
    if (digit(b)) return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return -1;
  }

  // After "\u": four hex digits; -1 when they are not there.
  int code_unit() {
    if (end_ - p_ < 4) return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(p_[k]);
      if (h < 0) return -1;
      value = value * 16 + h;
    }
    p_ += 4;
    return value;
  }

  bool escape() {
    if (p_ == end_) return false;
    switch (*p_++) {
      // clang-format off
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        return true;
      // clang-format on
      case 'u': {
        const int first = code_unit();
        if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
        if (first < 0xD800 || first > 0xDBFF) return true;
        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
        p_ += 2;
        const int second = code_unit();
        return second >= 0xDC00 && second <= 0xDFFF;
      }
      default: return false;
    }
  }

  // From the opening quote to after the closing one. Sixteen bytes at a
  // time while none of them is a quote, a backslash, a control character or
  // part of a multi-byte sequence.
  bool string() {
    ++p_;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (true) {
      while (end_ - p_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        // Signed: bytes from 0x80 up count as below a blank too.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                             _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask == 0) {
          p_ += 16;
          continue;
        }
        p_ += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      if (p_ == end_) return false;
      const Byte b = *p_;
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b == '\\') {
        ++p_;
        if (!escape()) return false;
      } else if (b < 0x20) {
        return false;
      } else if (b >= 0x80) {
        if (!utf8()) return false;
      } else {
        ++p_;
      }
    }
  }

  // Whether the key token [open, close] (both quotes) reads "request".
  static bool names_request(const Byte* open, const Byte* close) {
    const std::string_view raw(reinterpret_cast<const char*>(open + 1), static_cast<std::size_t>(close - open - 1));
    if (raw.find('\\') == std::string_view::npos) return raw == "request";
    const nlohmann::json key = nlohmann::json::parse(open, close + 1, nullptr, /*allow_exceptions=*/false);
    return key.is_string() && key.get_ref<const std::string&>() == "request";
  }

  const Byte* p_;
  const Byte* const end_;
  const Byte* last_value_end_ = nullptr;  // just after the last value read at depth 1
};

}  // namespace

// [SECTION] The entry point

PayloadScan scan_payload(std::string_view text) {
  const auto* begin = reinterpret_cast<const Byte*>(text.data());
  return Scanner(begin, begin + text.size()).run();
}

}  // namespace data_agent
