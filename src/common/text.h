// UTF-8 text helpers with Unicode semantics: white space is the Unicode
// White_Space property (U+3000 included, U+FEFF not) and counts are in code
// points. Invalid UTF-8 is read as U+FFFD per maximal bad sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

bool is_white_space(char32_t c);

// Decodes UTF-8; every invalid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// The text with invalid sequences replaced by U+FFFD (valid text is unchanged).
std::string sanitize_utf8(std::string_view text);
bool is_valid_utf8(std::string_view text);

// Removes leading and trailing Unicode White_Space.
std::string trim(std::string_view text);
// True when the text is empty or only white space.
bool is_blank(std::string_view text);

std::size_t code_point_count(std::string_view text);
// The first `n` code points of the text.
std::string take_code_points(std::string_view text, std::size_t n);

// The text with ASCII letters folded; every other byte, UTF-8 included, is kept.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Whether the two texts are equal once ASCII letters are folded.
bool iequals_ascii(std::string_view a, std::string_view b);

// The control characters: C0 (U+0000-U+001F), DEL (U+007F) and C1
// (U+0080-U+009F). Tab and line breaks are control characters too; callers
// that keep them say so. U+00A0 and other spaces are not.
constexpr bool is_control_code_point(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The size in bytes of the control character starting at `pos`: 1 for a C0
// or DEL byte, 2 for a C1 (C2 80-C2 9F), else 0. Works on raw bytes, so text
// that is not UTF-8 may be scanned; its bad bytes are no control characters
// (decoded they are U+FFFD), and callers that refuse them check
// is_valid_utf8 themselves.
std::size_t control_character_size(std::string_view text, std::size_t pos);
// Whether the text holds a control character, by the same rule.
bool has_control_character(std::string_view text);

}  // namespace common
