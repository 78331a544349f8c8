// Compact JSON text of records: one writer for numbers and strings that every
// stored or exchanged record text goes through, and the compact dump of value
// trees built on it.
//
// Numbers: the shortest digits that read back to the same double (those of
// std::to_chars); fixed notation from 1e-4 up to below 1e15, whole values
// with ".0" ("2000.0", "-0.0"); exponent form outside that range ("1e+15",
// "1.5e-05", "5e-324"); null for a value that is not finite.
//
// Strings: quotation mark and backslash escaped with a backslash; 0x08, 0x09,
// 0x0A, 0x0C and 0x0D as \b, \t, \n, \f and \r; every other byte below 0x20
// as \u00xx (lower-case hexadecimal); all else as its UTF-8 bytes. Invalid
// UTF-8 is written as U+FFFD per maximal bad sequence.
//
// Nothing here fails or throws. Pure; any thread.
//
// The append templates write into any sink with push_back(char) and
// append(const char*, std::size_t), such as std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace common::json {

// Bytes write_number may write.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes `value` as a JSON number at `first`, which has room for
// kNumberTextMax bytes; returns the end of what was written.
char* write_number(char* first, double value);

// The number's text alone.
std::string number_text(double value);

template <class Out>
void append_number(Out& out, double value) {
  char buffer[kNumberTextMax];
  const char* end = write_number(buffer, value);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// The escaped bytes of a text known to be valid UTF-8, without quotes.
template <class Out>
void append_escaped(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t run = 0;  // start of the bytes not yet written
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= 8) {
      // Eight bytes at a time while none is a control byte, '"' or '\\'.
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      const std::uint64_t flagged =
          ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
      if ((flagged & kHighs) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    if (c > 0x1F && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - 1 - run);
    run = i;
    const char* escape = nullptr;
    switch (c) {
      case '\b': escape = "\\b"; break;
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\f': escape = "\\f"; break;
      case '\r': escape = "\\r"; break;
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      default: {
        const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(code, sizeof code);
        continue;
      }
    }
    out.append(escape, 2);
  }
  out.append(text.data() + run, text.size() - run);
}

// A JSON string: the text between quotes, escaped, invalid UTF-8 replaced.
template <class Out>
void append_string(Out& out, std::string_view text) {
  out.push_back('"');
  if (is_valid_utf8(text)) {
    append_escaped(out, text);
  } else {
    append_escaped(out, sanitize_utf8(text));
  }
  out.push_back('"');
}

// Compact text of a value tree (no white space), numbers and strings as
// above; objects in the tree's own member order.
std::string dump(const nlohmann::json& value);
std::string dump(const nlohmann::ordered_json& value);

}  // namespace common::json
