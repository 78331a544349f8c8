// [SECTION] Codecs, field tables and the direct writers
// [SECTION] Enumerations
// [SECTION] InternalEntity
// [SECTION] ExistingProject
// [SECTION] Lists
#include "domain/entity.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/field_table.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/never_destroyed.h"

namespace domain {

namespace json = common::json;

// [SECTION] Codecs, field tables and the direct writers

namespace {

const json::EnumCodec<BusinessRole>& role_codec() {
  static const common::NeverDestroyed<json::EnumCodec<BusinessRole>> codec(json::EnumCodec<BusinessRole>{
      {BusinessRole::A, "A"}, {BusinessRole::B, "B"}, {BusinessRole::C, "C"}, {BusinessRole::D, "D"}});
  return *codec;
}

const json::EnumCodec<SubProjectCategory>& category_codec() {
  static const common::NeverDestroyed<json::EnumCodec<SubProjectCategory>> codec(
      json::EnumCodec<SubProjectCategory>{{SubProjectCategory::Subcontract, "subcontract"},
                                          {SubProjectCategory::Material, "material"},
                                          {SubProjectCategory::Labor, "labor"},
                                          {SubProjectCategory::Equipment, "equipment"}});
  return *codec;
}

// The records' fields in declaration order: the reader, the value tree and
// (for the entity) the stored text behind the fingerprint all follow these.
using E = InternalEntity;
// clang-format off
using EntityFields = json::FieldTable<"InternalEntity",
    json::Entry<"code", &E::code>,
    json::Entry<"name", &E::name>,
    json::Entry<"role", &E::role>,
    json::Entry<"segment", &E::segment>,
    json::Entry<"legal_rep", &E::legal_rep>,
    json::Entry<"credit_code", &E::credit_code>,
    json::Entry<"registered_capital_wan", &E::registered_capital_wan>,
    json::Entry<"region", &E::region>,
    json::Entry<"is_independent_legal_entity", &E::is_independent_legal_entity>,
    json::Entry<"parent_code", &E::parent_code>,
    json::Entry<"restructure_role", &E::restructure_role>,
    json::Entry<"target_counterparty_limit", &E::target_counterparty_limit>,
    json::Entry<"debt_balance", &E::debt_balance>,
    json::Entry<"credit_balance", &E::credit_balance>,
    json::Entry<"net_position", &E::net_position>,
    json::Entry<"primary_vat_rate", &E::primary_vat_rate>,
    json::Entry<"alt_vat_rate", &E::alt_vat_rate>,
    json::Entry<"cit_rate", &E::cit_rate>,
    json::Entry<"prepayment_vat_rate", &E::prepayment_vat_rate>,
    json::Entry<"stamp_duty_rate", &E::stamp_duty_rate>,
    json::Entry<"current_recognized_revenue", &E::current_recognized_revenue>,
    json::Entry<"current_output_vat", &E::current_output_vat>,
    json::Entry<"current_input_vat", &E::current_input_vat>,
    json::Entry<"vat_credit_carryover", &E::vat_credit_carryover>,
    json::Entry<"current_tax_paid", &E::current_tax_paid>,
    json::Entry<"annual_capacity_limit", &E::annual_capacity_limit>,
    json::Entry<"external_cost_penetration_ratio", &E::external_cost_penetration_ratio>,
    json::Entry<"evidence_quality", &E::evidence_quality>,
    json::Entry<"risk_score", &E::risk_score>,
    json::Entry<"tax_compliance_notes", &E::tax_compliance_notes>>;
// clang-format on

using P = ExistingProject;
// clang-format off
using ProjectFields = json::FieldTable<"ExistingProject",
    json::Entry<"id", &P::id>,
    json::Entry<"code", &P::code>,
    json::Entry<"name", &P::name>,
    json::Entry<"main_entity_code", &P::main_entity_code>,
    json::Entry<"main_entity_name", &P::main_entity_name>,
    json::Entry<"contract_total", &P::contract_total>,
    json::Entry<"recognized_revenue", &P::recognized_revenue>,
    json::Entry<"internal_trade_volume", &P::internal_trade_volume>,
    json::Entry<"external_real_cost", &P::external_real_cost>,
    json::Entry<"tax_paid", &P::tax_paid>,
    json::Entry<"status", &P::status>,
    json::Entry<"fiscal_year", &P::fiscal_year>>;
// clang-format on

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Direct writers with the bytes of json::dump over the ordered tree (numbers
// and strings through the same shared writer): the snapshot fingerprint
// writes the whole entity list on every planning call. They write into a
// std::string or into FnvSink, which hashes the bytes as they come instead of
// keeping them.

// 64-bit FNV-1a over everything appended, byte for byte as common::fnv1a64
// over the same text.
class FnvSink {
 public:
  void push_back(char c) { hash_ = (hash_ ^ static_cast<unsigned char>(c)) * kPrime; }
  void append(const char* data, std::size_t size) {
    std::uint64_t h = hash_;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * kPrime;
    hash_ = h;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void append(const char* first, const char* last) { append(first, static_cast<std::size_t>(last - first)); }
  std::uint64_t hash() const { return hash_; }
  // A fixed piece of text hashed in one step (see QuotedKey).
  void append_hashed(std::uint64_t power, const std::uint64_t (&terms)[256]) {
    hash_ = hash_ * power + terms[hash_ & 0xFF];
  }

  static constexpr std::uint64_t kPrime = 0x100000001b3ULL;

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

using common::json::append_number;
using common::json::append_string;

// A key as written with the separator before it, "{\"code\":" for the first
// field and ",\"name\":" for the others, with its FNV-1a step function.
// Hashing n fixed bytes maps a hash h to h·P^n plus a term that depends only
// on the low byte of h (each step's xor touches only that byte, and the low
// byte of a product depends only on the low bytes of its factors): the 256
// terms let the sink hash the whole key with one multiply-add instead of a
// chain of n dependent steps.
template <std::size_t N>
struct QuotedKey {
  char text[N] = {};
  std::uint64_t power = 1;
  std::uint64_t terms[256] = {};
};

template <json::FieldKey Name, bool First>
consteval auto quoted_key() {
  constexpr std::string_view name = Name.view();
  QuotedKey<name.size() + 4> key;
  std::size_t size = 0;
  key.text[size++] = First ? '{' : ',';
  key.text[size++] = '"';
  for (const char c : name) key.text[size++] = c;
  key.text[size++] = '"';
  key.text[size++] = ':';
  for (std::size_t i = 0; i < size; ++i) key.power *= FnvSink::kPrime;
  for (std::uint64_t low = 0; low < 256; ++low) {
    std::uint64_t h = low;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ static_cast<unsigned char>(key.text[i])) * FnvSink::kPrime;
    key.terms[low] = h - low * key.power;
  }
  return key;
}

template <json::FieldKey Name, bool First>
inline constexpr auto kKey = quoted_key<Name, First>();

// Keys are plain ASCII: nothing to escape.
template <std::size_t N>
void append_key(std::string& out, const QuotedKey<N>& key) {
  out.append(key.text, N);
}
template <std::size_t N>
void append_key(FnvSink& out, const QuotedKey<N>& key) {
  out.append_hashed(key.power, key.terms);
}

// The member values as json::dump writes them from the value tree.
template <class Out>
void append_value(Out& out, const std::string& value) {
  append_string(out, value);
}
template <class Out>
void append_value(Out& out, double value) {
  append_number(out, value);
}
template <class Out>
void append_value(Out& out, bool value) {
  if (value) {
    out.append("true", 4);
  } else {
    out.append("false", 5);
  }
}
template <class Out>
void append_value(Out& out, std::uint32_t value) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}
template <class Out>
void append_value(Out& out, BusinessRole role) {
  append_string(out, business_role_name(role));
}
template <class Out, class V>
void append_value(Out& out, const std::optional<V>& value) {
  if (value) {
    append_value(out, *value);
  } else {
    out.append("null", 4);
  }
}

template <class Out>
void append_entity(Out& out, const InternalEntity& e) {
  EntityFields::each([&](auto index, auto entry) {
    using F = decltype(entry);
    append_key(out, kKey<F::key_text, decltype(index)::value == 0>);
    append_value(out, e.*F::member);
  });
  out.push_back('}');
}

std::optional<std::uint16_t> year_in(const std::string& text) {
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    if (text[i] != '2' || text[i + 1] != '0' || !is_ascii_digit(text[i + 2]) || !is_ascii_digit(text[i + 3])) continue;
    const int year = 2000 + (text[i + 2] - '0') * 10 + (text[i + 3] - '0');
    if (year >= 2015 && year <= 2099) return static_cast<std::uint16_t>(year);
  }
  return std::nullopt;
}

}  // namespace

// [SECTION] Enumerations

const char* business_role_name(BusinessRole role) { return role_codec().name(role); }
const char* sub_project_category_name(SubProjectCategory category) { return category_codec().name(category); }

nlohmann::json to_json(BusinessRole role) { return role_codec().write(role); }
nlohmann::json to_json(SubProjectCategory category) { return category_codec().write(category); }

common::Status read_value(const json::Node& node, BusinessRole& out) { return role_codec().read(node, out); }
common::Status read_value(const json::Node& node, SubProjectCategory& out) { return category_codec().read(node, out); }

// [SECTION] InternalEntity

nlohmann::ordered_json InternalEntity::to_ordered_json() const {
  return EntityFields::tree<nlohmann::ordered_json>(*this);
}

std::string InternalEntity::to_json_text() const {
  std::string out;
  out.reserve(1024);
  append_entity(out, *this);
  return out;
}

common::Result<InternalEntity> InternalEntity::from_json_text(std::string_view text) {
  return json::read_text<InternalEntity>(text);
}

common::Status read_value(const json::Node& node, InternalEntity& out) { return EntityFields::read(node, out); }

// [SECTION] ExistingProject

std::optional<std::uint16_t> ExistingProject::resolved_year() const {
  if (fiscal_year && *fiscal_year >= 2000 && *fiscal_year <= 2100) return fiscal_year;
  for (const std::string* text : {&code, &id, &name}) {
    if (auto year = year_in(*text)) return year;
  }
  return std::nullopt;
}

nlohmann::ordered_json ExistingProject::to_ordered_json() const {
  return ProjectFields::tree<nlohmann::ordered_json>(*this);
}

std::string ExistingProject::to_json_text() const { return json::dump(to_ordered_json()); }

common::Result<ExistingProject> ExistingProject::from_json_text(std::string_view text) {
  return json::read_text<ExistingProject>(text);
}

common::Status read_value(const json::Node& node, ExistingProject& out) { return ProjectFields::read(node, out); }

// [SECTION] Lists

std::vector<InternalEntity> clone_entities(const std::vector<InternalEntity>& entities) { return entities; }
std::vector<ExistingProject> clone_projects(const std::vector<ExistingProject>& projects) { return projects; }

std::string entities_to_json_array_text(const std::vector<InternalEntity>& entities) {
  std::string out;
  out.reserve(2 + entities.size() * 1024);
  out += "[";
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) out += ",";
    append_entity(out, entities[i]);
  }
  out += "]";
  return out;
}

// The fingerprint's hash of entities_to_json_array_text(entities), without
// building the text: hashing each piece as it is written lets the writing
// overlap the byte-serial hash.
std::uint64_t entities_json_array_fnv1a64(const std::vector<InternalEntity>& entities) {
  FnvSink out;
  out.push_back('[');
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_entity(out, entities[i]);
  }
  out.push_back(']');
  return out.hash();
}

}  // namespace domain
