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

}  // namespace common
