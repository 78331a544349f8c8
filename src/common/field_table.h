// Field tables: one list per record of its fields in declaration order, each
// with its key, its member and whether an absent key keeps the default. The
// record's reader and its value-tree writer are both made from the list (and
// a record with a text writer of its own walks the same list), so a field is
// one line and cannot be read but not written.
//
//   using EndpointFields = common::json::FieldTable<"Endpoint",
//       common::json::Entry<"id", &Endpoint::id>,
//       common::json::Entry<"token", &Endpoint::token, common::json::kWithDefault>>;
//
//   common::Status read_value(const common::json::Node& node, Endpoint& out) {
//     return EndpointFields::read(node, out);
//   }
//   nlohmann::json Endpoint::serialize() const { return EndpointFields::tree<nlohmann::json>(*this); }
//
// Reading follows the record machinery of common/json_reader.h: an optional
// member may be absent or null, kWithDefault is its `.with_default()`, every
// other field is required; values are read with read_value for the member's
// type.
//
// Writing a tree gives an object with one member per entry, in table order
// for nlohmann::ordered_json (sorted by the tree for nlohmann::json): a text
// as a string with invalid UTF-8 replaced by U+FFFD (so no later dump can
// throw), a double as a number or null when not finite, a flag, an integer,
// an enumeration as its to_json(value) (found by argument-dependent lookup),
// an optional value or null, a list as an array, and a nested record as its
// serialize(). Never fails. Texts::AsGiven keeps texts byte for byte instead:
// for a tree that json::dump writes, which replaces invalid UTF-8 its own way.
//
// A table lists every member of its record, in order: a record whose table
// leaves one out does not compile, so no member is silently neither read
// nor written. A record that keeps a member out of its table on purpose
// says so beside the table with kMembersLeftOut. The record must be an
// aggregate whose members are not C arrays (a C array counts as its
// elements).
//
// Pure; any thread. Readers are built once, on first use, shared and never
// destroyed (detached jobs may still read while the process exits).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/json_reader.h"
#include "common/never_destroyed.h"
#include "common/text.h"

namespace common::json {

// A key spelled in a template argument: Entry<"code", ...>.
template <std::size_t N>
struct FieldKey {
  char text[N] = {};
  consteval FieldKey(const char (&key)[N]) {  // implicit, for the spelling above
    for (std::size_t i = 0; i < N; ++i) text[i] = key[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// An absent key, or an array form that ends before the field, keeps the
// member's value in T{}.
inline constexpr bool kWithDefault = true;

// How many members of Record its table leaves out on purpose. Say so beside
// the table, with the reason, for the record that needs it:
//   // `cursor`: where the page is, never stored.
//   template <>
//   inline constexpr std::size_t common::json::kMembersLeftOut<Draft> = 1;
template <class Record>
inline constexpr std::size_t kMembersLeftOut = 0;

namespace detail {
template <class P>
struct MemberOf;
template <class T, class M>
struct MemberOf<M T::*> {
  using Record = T;
};

template <class V>
inline constexpr bool is_vector_v = false;
template <class V>
inline constexpr bool is_vector_v<std::vector<V>> = true;

// Converts to any member type, so that Record{AnyMember...} with N of them
// is valid exactly when the aggregate has at least N members.
struct AnyMember {
  // Never called: the checks that name it are unevaluated. It has a body for
  // clang, which instantiates the constexpr constructors they name
  // (std::optional's) and then wants it defined for a record without linkage.
  template <class U>
  operator U() const {
    std::abort();
  }
};

template <class Record, std::size_t... I>
constexpr bool initialises_with(std::index_sequence<I...>) {
  return requires { Record{(void(I), AnyMember{})...}; };
}

// The number of members of an aggregate.
template <class Record, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (initialises_with<Record>(std::make_index_sequence<N + 1>{})) {
    return member_count<Record, N + 1>();
  } else {
    return N;
  }
}
}  // namespace detail

// One field: its JSON key, the member it fills and the absent-key rule.
template <FieldKey Key, auto Member, bool WithDefault = false>
struct Entry {
  using Record = typename detail::MemberOf<decltype(Member)>::Record;
  static constexpr auto key_text = Key;  // as a template argument, for writers keyed at compile time
  static constexpr std::string_view key = Key.view();
  static constexpr auto member = Member;
  static constexpr bool with_default = WithDefault;
};

// How a tree holds texts (rules above).
enum class Texts { Sanitized, AsGiven };

// The value of a member in a tree of type Json (rules above).
template <class Json, Texts TextForm = Texts::Sanitized, class V>
Json tree_value(const V& value) {
  if constexpr (std::is_same_v<V, std::string>) {
    if (TextForm == Texts::AsGiven || is_valid_utf8(value)) return Json(value);
    return Json(sanitize_utf8(value));
  } else if constexpr (std::is_same_v<V, double>) {
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(value);
  } else if constexpr (std::is_integral_v<V>) {  // a flag too: bool is integral
    return Json(value);
  } else if constexpr (std::is_enum_v<V>) {
    return Json(to_json(value));
  } else if constexpr (detail::is_optional_v<V>) {
    if (!value) return Json(nullptr);
    return tree_value<Json, TextForm>(*value);
  } else if constexpr (detail::is_vector_v<V>) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(tree_value<Json, TextForm>(item));
    return out;
  } else {
    return Json(value.serialize());
  }
}

// A record's fields in declaration order, named "struct {Name}" in failure
// texts.
template <FieldKey Name, class... Entries>
class FieldTable {
  using FirstEntry = std::tuple_element_t<0, std::tuple<Entries...>>;

 public:
  using Record = typename FirstEntry::Record;
  static_assert((std::is_same_v<typename Entries::Record, Record> && ...), "every entry names a member of Record");
  static_assert(std::is_aggregate_v<Record>, "a field table's record is an aggregate");
  static_assert(sizeof...(Entries) + kMembersLeftOut<Record> == detail::member_count<Record>(),
                "the field table lists every member of its record (or kMembersLeftOut says which are left out)");

  // fn(std::integral_constant<std::size_t, I>{}, Entry{}) for each entry, in order.
  template <class Fn>
  static constexpr void each(Fn&& fn) {
    each_indexed(fn, std::index_sequence_for<Entries...>{});
  }

  // Reads the object or array form into `out`, a fresh Record{}. Failure:
  // the reader's text.
  static Status read(const Node& node, Record& out) { return reader().read(node, out); }

  // The record as an object of a nlohmann::json or nlohmann::ordered_json tree.
  template <class Json, Texts TextForm = Texts::Sanitized>
  static Json tree(const Record& record) {
    Json out = Json::object();
    ((out[Entries::key.data()] = tree_value<Json, TextForm>(record.*Entries::member)), ...);
    return out;
  }

 private:
  template <class Fn, std::size_t... I>
  static constexpr void each_indexed(Fn& fn, std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}, Entries{}), ...);
  }

  template <class E>
  static Field<Record> reader_field() {
    Field<Record> f = field(std::string(E::key), E::member);
    if constexpr (E::with_default) {
      return std::move(f).with_default();
    } else {
      return f;
    }
  }

  static const RecordReader<Record>& reader() {
    static const NeverDestroyed<RecordReader<Record>> instance(std::string(Name.view()),
                                                               std::vector<Field<Record>>{reader_field<Entries>()...});
    return *instance;
  }
};

}  // namespace common::json
