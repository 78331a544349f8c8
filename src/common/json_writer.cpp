// [SECTION] Numbers
// [SECTION] Value trees

#include "common/json_writer.h"

#include <charconv>
#include <cmath>

namespace common::json {

// [SECTION] Numbers

char* write_number(char* first, double value) {
  if (!std::isfinite(value)) {
    // The caller's buffer holds text up to the returned end, not a C string.
    std::memcpy(first, "null", 4);  // NOLINT(bugprone-not-null-terminated-result)
    return first + 4;
  }
  char* out = first;
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    // Whole amounts below 10^15: their shortest digits are the integer's own
    // ("-0.0" keeps its sign).
    if (std::signbit(value)) *out++ = '-';
    out = std::to_chars(out, first + kNumberTextMax, static_cast<std::int64_t>(std::fabs(value))).ptr;
    *out++ = '.';
    *out++ = '0';
    return out;
  }
  const double magnitude = std::fabs(value);
  // Shortest round-trip digits in either notation; std::to_chars writes the
  // same digits in both. Whole values took the path above, so a fixed text
  // always has a point.
  const std::chars_format format =
      magnitude >= 1e-4 && magnitude < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
  return std::to_chars(out, first + kNumberTextMax, value, format).ptr;
}

std::string number_text(double value) {
  char buffer[kNumberTextMax];
  const char* end = write_number(buffer, value);
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

// [SECTION] Value trees

namespace {

template <class Json>
void append_tree(std::string& out, const Json& value) {
  using value_t = nlohmann::detail::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded: out.append("null", 4); return;
    case value_t::boolean:
      if (value.template get<bool>()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      return;
    case value_t::number_integer:
    case value_t::number_unsigned: {
      char digits[24];
      const char* end = value.type() == value_t::number_integer
                            ? std::to_chars(digits, digits + sizeof digits, value.template get<std::int64_t>()).ptr
                            : std::to_chars(digits, digits + sizeof digits, value.template get<std::uint64_t>()).ptr;
      out.append(digits, static_cast<std::size_t>(end - digits));
      return;
    }
    case value_t::number_float: append_number(out, value.template get<double>()); return;
    case value_t::string: append_string(out, value.template get_ref<const std::string&>()); return;
    case value_t::binary: {
      // The byte container's own compact form.
      const auto& binary = value.get_binary();
      out.append("{\"bytes\":[", 10);
      for (std::size_t i = 0; i < binary.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += std::to_string(static_cast<unsigned>(binary[i]));
      }
      out.append("],\"subtype\":", 12);
      if (binary.has_subtype()) {
        out += std::to_string(binary.subtype());
      } else {
        out.append("null", 4);
      }
      out.push_back('}');
      return;
    }
    case value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value) {
        if (!first) out.push_back(',');
        first = false;
        append_tree(out, item);
      }
      out.push_back(']');
      return;
    }
    case value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, it.key());
        out.push_back(':');
        append_tree(out, it.value());
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string dump(const nlohmann::json& value) {
  std::string out;
  append_tree(out, value);
  return out;
}

std::string dump(const nlohmann::ordered_json& value) {
  std::string out;
  append_tree(out, value);
  return out;
}

}  // namespace common::json
