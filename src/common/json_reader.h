// Strict JSON records: one reader machinery shared by every stored or
// exchanged record, and the small writing helpers that go with it.
//
// Reading works on a `Node`, a parsed value that keeps what nlohmann's DOM
// forgets: every member of an object in the order given (repeated keys kept)
// and, for values parsed from text, where each value ends. A record reader
// matches keys exactly, skips unknown keys with their values, fails on a
// missing required key or a repeated field key, accepts the array form (field
// values in declaration order) and fails with the texts
//   "missing field `{}`", "duplicate field `{}`",
//   "invalid type: {}, expected {}", "invalid value: {}, expected {}",
//   "invalid length {}, expected {}", "unknown variant `{}`, expected {}",
// naming records as "struct X" and "struct X with N elements". Values parsed
// from text add " at line {} column {}" to the failure. Nothing here throws,
// invalid UTF-8 included.
//
// Every function here is pure and may be called from a job thread; record
// readers declared as function-local `static const` are safe to share.
//
// Declaring a record reader:
//
//   struct Endpoint { std::int64_t id; std::string token; std::optional<double> t; Kind kind; };
//
//   // In Endpoint's namespace, so that lists, optionals and enclosing
//   // records find it:
//   common::Status read_value(const common::json::Node& node, Kind& out) {
//     return kKindCodec.read(node, out);    // a common::json::EnumCodec<Kind>
//   }
//   common::Status read_value(const common::json::Node& node, Endpoint& out) {
//     static const common::json::RecordReader<Endpoint> reader(
//         "Endpoint", {common::json::field("id", &Endpoint::id),
//                      common::json::field("token", &Endpoint::token).with_default(),
//                      common::json::field("t", &Endpoint::t),   // optional: absent or null
//                      common::json::field("kind", &Endpoint::kind)});
//     return reader.read(node, out);
//   }
//   // Then: common::json::read_text<Endpoint>(text) or read_tree<Endpoint>(value).
//
// Field rules: a std::optional member reads null or an absent key as absent
// (but must be present, as null, in the array form); `.with_default()` keeps
// the value the member has in `T{}` (its default member initialiser) when
// the key is absent or the array form ends before it. All other fields are
// required. A key present with a value of the wrong kind always fails, even
// for a defaulted field (null included, unless the member is optional).
//
// [SECTION] Parsed values / Failure texts / Readers of plain values /
// Enumerations / Records / Writing helpers, then the template bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_writer.h"

namespace common::json {

// [SECTION] Parsed values

// A parsed JSON value. Objects keep their members in the order given,
// repeated keys included; values parsed from text know where they end.
class Node {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  struct Member;

  Kind kind = Kind::Null;
  bool boolean = false;              // Boolean
  std::int64_t integer = 0;          // Integer: negative integers only
  std::uint64_t unsigned_value = 0;  // Unsigned: integers from 0 up
  double number = 0.0;               // Float: numbers with a fraction or exponent (finite)
  std::string text;                  // String
  std::vector<Node> items;           // Array
  std::vector<Member> members;       // Object

  // Position just after the value's last character (1-based line, 0-based
  // byte column, as the failure texts show it); line 0 when not from text.
  std::size_t line = 0;
  std::size_t column = 0;

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  bool is_number() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
  bool from_text() const { return line != 0; }

  // The number as a double; 0 for a value that is no number.
  double as_double() const;
  // The first member with this key, or nullptr.
  const Node* find(std::string_view key) const;
  // The value as a nlohmann tree (repeated keys: the last one wins).
  nlohmann::json to_value() const;
};

struct Node::Member {
  std::string key;
  Node value;
  // Position just after the key (text only).
  std::size_t line = 0;
  std::size_t column = 0;
};

// Parses one JSON value from text. Only white space may follow it; a NUL
// byte anywhere and a leading byte-order mark are refused. Success: the
// value. Failure: e.g. "trailing characters at line 1 column 5",
// "EOF while parsing a value at line 1 column 0", "expected value at ...",
// "recursion limit exceeded at ..." (nesting deeper than 128).
Result<Node> parse(std::string_view text);

// Parses text into a nlohmann tree (a repeated key keeps its last value),
// for stored texts that are read as value trees. Failure: as parse().
Result<nlohmann::json> parse_tree(std::string_view text);

// The tree as a Node (objects in ascending key order, no positions).
// Failure: "recursion limit exceeded" for nesting deeper than 128.
Result<Node> from_value(const nlohmann::json& value);

// [SECTION] Failure texts

// "null", "boolean `true`", "integer `5`", "floating point `2.5`",
// "string \"x\"", "sequence", "map": the value found, for the texts below.
std::string describe(const Node& node);
// Each appends " at line {} column {}" when `node` comes from text.
Failure invalid_type(const Node& node, std::string_view expected);
Failure invalid_value(const Node& node, std::string_view expected);
Failure invalid_length(const Node& node, std::size_t length, std::string_view expected);
Failure missing_field(const Node& object, std::string_view key);
Failure duplicate_field(const Node::Member& member, std::string_view key);
Failure custom(const Node& node, std::string message);

// [SECTION] Readers of plain values
// Each returns OK with `out` set, or the failure text; `out` may be changed
// on failure (records read into a fresh value, so nothing partial escapes).

Status read_value(const Node& node, std::string& out);  // expected "a string"
Status read_value(const Node& node, bool& out);         // expected "a boolean"
Status read_value(const Node& node, double& out);       // any number; expected "f64"

// Integers: a JSON integer in range; a fraction fails as a wrong type, an
// integer out of range as "invalid value" (expected "u32", "i64", ...).
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Status read_value(const Node& node, I& out);

// Null or a value of T.
template <class T>
Status read_value(const Node& node, std::optional<T>& out);

// An array, each element read as T; expected "a sequence".
template <class T>
Status read_value(const Node& node, std::vector<T>& out);

// [SECTION] Enumerations

// The string forms of an enumeration, in declaration order. Reads the string,
// or an object with exactly one member keyed by the string whose value is
// null. Failures: "unknown variant `x`, expected one of `a`, `b`"; another
// JSON type gives "expected value" for text and "invalid type: ..., expected
// string or map" for a tree; an object with other than one member
// "invalid value: map, expected map with a single key"; a non-null member
// value "invalid type: ..., expected unit variant".
template <class E>
class EnumCodec {
 public:
  EnumCodec(std::initializer_list<std::pair<E, const char*>> values) : values_(values) {}

  Status read(const Node& node, E& out) const;
  // The string of a value; "" for a value outside the list.
  const char* name(E value) const;
  nlohmann::json write(E value) const { return nlohmann::json(name(value)); }

 private:
  std::vector<std::pair<E, const char*>> values_;
};

// [SECTION] Records

template <class T>
class Field {
 public:
  using Reader = std::function<Status(const Node&, T&)>;
  Field(std::string key, Reader reader, bool nullable_absent)
      : key_(std::move(key)), reader_(std::move(reader)), absent_ok_in_object_(nullable_absent) {}

  // Absent key or a short array form: the member keeps its value in T{}.
  Field&& with_default() && {
    absent_ok_in_object_ = true;
    absent_ok_in_array_ = true;
    return std::move(*this);
  }

  const std::string& key() const { return key_; }
  Status read(const Node& node, T& out) const { return reader_(node, out); }
  bool absent_ok_in_object() const { return absent_ok_in_object_; }
  bool absent_ok_in_array() const { return absent_ok_in_array_; }

 private:
  std::string key_;
  Reader reader_;
  bool absent_ok_in_object_ = false;
  bool absent_ok_in_array_ = false;
};

// A field read with read_value for the member's type (found by
// argument-dependent lookup for records and enumerations).
template <class T, class M>
Field<T> field(std::string key, M T::*member);

// A field read with a reader of its own.
template <class T, class M>
Field<T> field(std::string key, M T::*member, std::function<Status(const Node&, M&)> reader);

// A record: its name ("struct {name}") and its fields in declaration order.
template <class T>
class RecordReader {
 public:
  RecordReader(std::string name, std::vector<Field<T>> fields);

  // Reads the object or array form into `out`, which must be a fresh `T{}`
  // (defaulted fields keep what it holds). Object form: members in the order the node holds
  // them; the first failing value ends the read; then the first absent
  // required field in declaration order fails.
  Status read(const Node& node, T& out) const;

 private:
  std::string expected_;         // "struct X"
  std::string expected_length_;  // "struct X with N elements"
  std::vector<Field<T>> fields_;
};

// A whole T from text or from a tree, or the failure text. Never throws.
template <class T>
Result<T> read_text(std::string_view text);
template <class T>
Result<T> read_tree(const nlohmann::json& value);

// [SECTION] Writing helpers (never fail, never throw)

// A double for a tree: the number, or null when it is not finite.
nlohmann::json number(double value);
nlohmann::json number(const std::optional<double>& value);
// Texts for a tree, with invalid UTF-8 replaced by U+FFFD, so that any later
// dump of the tree cannot throw; an absent text is null.
nlohmann::json string(std::string_view value);
nlohmann::json strings(const std::vector<std::string>& values);
nlohmann::json text(const std::optional<std::string>& value);

// The compact text of a tree: json::dump of common/json_writer.h.

// ===========================================================================
// Implementation of the templates.

namespace detail {
Status integer_from(const Node& node, bool is_signed, std::int64_t min, std::uint64_t max, std::string_view expected,
                    std::int64_t& signed_out, std::uint64_t& unsigned_out);
Status enum_read(const Node& node, const std::vector<std::string_view>& names, std::size_t& index);
}  // namespace detail

template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Status read_value(const Node& node, I& out) {
  constexpr bool is_signed = std::is_signed_v<I>;
  // Appended, not `literal + std::string&&`: GCC 12 reports a false -Wrestrict there.
  std::string expected = is_signed ? "i" : "u";
  expected += std::to_string(sizeof(I) * 8);
  std::int64_t s = 0;
  std::uint64_t u = 0;
  QORV_RETURN_IF_ERROR(detail::integer_from(node, is_signed, static_cast<std::int64_t>(std::numeric_limits<I>::min()),
                                            static_cast<std::uint64_t>(std::numeric_limits<I>::max()), expected, s, u));
  out = is_signed ? static_cast<I>(s) : static_cast<I>(u);
  return Status::Ok();
}

template <class T>
Status read_value(const Node& node, std::optional<T>& out) {
  if (node.is_null()) {
    out.reset();
    return Status::Ok();
  }
  T value{};
  QORV_RETURN_IF_ERROR(read_value(node, value));
  out = std::move(value);
  return Status::Ok();
}

template <class T>
Status read_value(const Node& node, std::vector<T>& out) {
  if (!node.is_array()) return invalid_type(node, "a sequence");
  std::vector<T> values;
  values.reserve(node.items.size());
  for (const Node& item : node.items) {
    T value{};
    QORV_RETURN_IF_ERROR(read_value(item, value));
    values.push_back(std::move(value));
  }
  out = std::move(values);
  return Status::Ok();
}

template <class E>
Status EnumCodec<E>::read(const Node& node, E& out) const {
  std::vector<std::string_view> names;
  names.reserve(values_.size());
  for (const auto& v : values_) names.emplace_back(v.second);
  std::size_t index = 0;
  QORV_RETURN_IF_ERROR(detail::enum_read(node, names, index));
  out = values_[index].first;
  return Status::Ok();
}

template <class E>
const char* EnumCodec<E>::name(E value) const {
  for (const auto& v : values_)
    if (v.first == value) return v.second;
  return "";
}

namespace detail {
template <class M>
inline constexpr bool is_optional_v = false;
template <class M>
inline constexpr bool is_optional_v<std::optional<M>> = true;
}  // namespace detail

template <class T, class M>
Field<T> field(std::string key, M T::*member) {
  return Field<T>(
      std::move(key), [member](const Node& node, T& out) { return read_value(node, out.*member); },
      detail::is_optional_v<M>);
}

template <class T, class M>
Field<T> field(std::string key, M T::*member, std::function<Status(const Node&, M&)> reader) {
  return Field<T>(
      std::move(key),
      [member, reader = std::move(reader)](const Node& node, T& out) { return reader(node, out.*member); },
      detail::is_optional_v<M>);
}

template <class T>
RecordReader<T>::RecordReader(std::string name, std::vector<Field<T>> fields)
    : expected_("struct " + name),
      expected_length_("struct " + name + " with " + std::to_string(fields.size()) + " elements"),
      fields_(std::move(fields)) {}

template <class T>
Status RecordReader<T>::read(const Node& node, T& out) const {
  if (node.is_array()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i < node.items.size()) {
        QORV_RETURN_IF_ERROR(fields_[i].read(node.items[i], out));
      } else if (!fields_[i].absent_ok_in_array()) {
        return invalid_length(node, i, expected_length_);
      }
    }
    if (node.items.size() > fields_.size()) return invalid_length(node, node.items.size(), "fewer elements in array");
    return Status::Ok();
  }
  if (!node.is_object()) return invalid_type(node, expected_);
  std::vector<bool> seen(fields_.size(), false);
  for (const Node::Member& member : node.members) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key() != member.key) continue;
      if (seen[i]) return duplicate_field(member, member.key);
      seen[i] = true;
      QORV_RETURN_IF_ERROR(fields_[i].read(member.value, out));
      break;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (!seen[i] && !fields_[i].absent_ok_in_object()) return missing_field(node, fields_[i].key());
  return Status::Ok();
}

template <class T>
Result<T> read_text(std::string_view text) {
  QORV_ASSIGN_OR_RETURN(const Node node, parse(text));
  T out{};
  QORV_RETURN_IF_ERROR(read_value(node, out));
  return out;
}

template <class T>
Result<T> read_tree(const nlohmann::json& value) {
  QORV_ASSIGN_OR_RETURN(const Node node, from_value(value));
  T out{};
  QORV_RETURN_IF_ERROR(read_value(node, out));
  return out;
}

}  // namespace common::json
