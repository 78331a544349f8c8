#include "domain/entity.h"

#include <charconv>
#include <cmath>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace domain {

namespace json = common::json;

namespace {

const json::EnumCodec<BusinessRole>& role_codec() {
  static const json::EnumCodec<BusinessRole> codec{
      {BusinessRole::A, "A"}, {BusinessRole::B, "B"}, {BusinessRole::C, "C"}, {BusinessRole::D, "D"}};
  return codec;
}

const json::EnumCodec<SubProjectCategory>& category_codec() {
  static const json::EnumCodec<SubProjectCategory> codec{{SubProjectCategory::Subcontract, "subcontract"},
                                                         {SubProjectCategory::Material, "material"},
                                                         {SubProjectCategory::Labor, "labor"},
                                                         {SubProjectCategory::Equipment, "equipment"}};
  return codec;
}

const json::RecordReader<InternalEntity>& entity_reader() {
  using E = InternalEntity;
  static const json::RecordReader<E> reader(
      "InternalEntity", {json::field("code", &E::code),
                         json::field("name", &E::name),
                         json::field("role", &E::role),
                         json::field("segment", &E::segment),
                         json::field("legal_rep", &E::legal_rep),
                         json::field("credit_code", &E::credit_code),
                         json::field("registered_capital_wan", &E::registered_capital_wan),
                         json::field("region", &E::region),
                         json::field("is_independent_legal_entity", &E::is_independent_legal_entity),
                         json::field("parent_code", &E::parent_code),
                         json::field("restructure_role", &E::restructure_role),
                         json::field("target_counterparty_limit", &E::target_counterparty_limit),
                         json::field("debt_balance", &E::debt_balance),
                         json::field("credit_balance", &E::credit_balance),
                         json::field("net_position", &E::net_position),
                         json::field("primary_vat_rate", &E::primary_vat_rate),
                         json::field("alt_vat_rate", &E::alt_vat_rate),
                         json::field("cit_rate", &E::cit_rate),
                         json::field("prepayment_vat_rate", &E::prepayment_vat_rate),
                         json::field("stamp_duty_rate", &E::stamp_duty_rate),
                         json::field("current_recognized_revenue", &E::current_recognized_revenue),
                         json::field("current_output_vat", &E::current_output_vat),
                         json::field("current_input_vat", &E::current_input_vat),
                         json::field("vat_credit_carryover", &E::vat_credit_carryover),
                         json::field("current_tax_paid", &E::current_tax_paid),
                         json::field("annual_capacity_limit", &E::annual_capacity_limit),
                         json::field("external_cost_penetration_ratio", &E::external_cost_penetration_ratio),
                         json::field("evidence_quality", &E::evidence_quality),
                         json::field("risk_score", &E::risk_score),
                         json::field("tax_compliance_notes", &E::tax_compliance_notes)});
  return reader;
}

const json::RecordReader<ExistingProject>& project_reader() {
  using P = ExistingProject;
  static const json::RecordReader<P> reader(
      "ExistingProject",
      {json::field("id", &P::id), json::field("code", &P::code), json::field("name", &P::name),
       json::field("main_entity_code", &P::main_entity_code), json::field("main_entity_name", &P::main_entity_name),
       json::field("contract_total", &P::contract_total), json::field("recognized_revenue", &P::recognized_revenue),
       json::field("internal_trade_volume", &P::internal_trade_volume),
       json::field("external_real_cost", &P::external_real_cost), json::field("tax_paid", &P::tax_paid),
       json::field("status", &P::status), json::field("fiscal_year", &P::fiscal_year)});
  return reader;
}

nlohmann::ordered_json ordered_number(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::ordered_json ordered_number(const std::optional<double>& value) {
  if (!value) return nullptr;
  return ordered_number(*value);
}

// Invalid UTF-8 becomes U+FFFD here, so no later dump of the value can throw.
nlohmann::ordered_json ordered_string(const std::string& value) { return common::sanitize_utf8(value); }

nlohmann::ordered_json ordered_text(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return ordered_string(*value);
}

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

template <std::size_t N>
struct KeyName {
  char text[N];
  consteval KeyName(const char (&name)[N]) {  // implicit: kKey<"code">
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
};

// A key as written, "\"name\":", with its FNV-1a step function. Hashing n
// fixed bytes maps a hash h to h·P^n plus a term that depends only on the
// low byte of h (each step's xor touches only that byte, and the low byte
// of a product depends only on the low bytes of its factors): the 256 terms
// let the sink hash the whole key with one multiply-add instead of a chain
// of n dependent steps.
struct QuotedKey {
  char text[40] = {};
  std::size_t size = 0;
  std::uint64_t power = 1;
  std::uint64_t terms[256] = {};
};

template <KeyName Name>
consteval QuotedKey quoted_key() {
  QuotedKey key;
  key.text[key.size++] = '"';
  for (std::size_t i = 0; Name.text[i] != '\0'; ++i) key.text[key.size++] = Name.text[i];
  key.text[key.size++] = '"';
  key.text[key.size++] = ':';
  for (std::size_t i = 0; i < key.size; ++i) key.power *= FnvSink::kPrime;
  for (std::uint64_t low = 0; low < 256; ++low) {
    std::uint64_t h = low;
    for (std::size_t i = 0; i < key.size; ++i) h = (h ^ static_cast<unsigned char>(key.text[i])) * FnvSink::kPrime;
    key.terms[low] = h - low * key.power;
  }
  return key;
}

template <KeyName Name>
inline constexpr QuotedKey kKey = quoted_key<Name>();

// Keys are plain ASCII: nothing to escape.
void append_key(std::string& out, const QuotedKey& key) { out.append(key.text, key.size); }
void append_key(FnvSink& out, const QuotedKey& key) { out.append_hashed(key.power, key.terms); }

template <class Out>
void append_null(Out& out) {
  out.append("null", 4);
}

template <class Out>
void append_entity(Out& out, const InternalEntity& e) {
  out.push_back('{');
  append_key(out, kKey<"code">);
  append_string(out, e.code);
  out.push_back(',');
  append_key(out, kKey<"name">);
  append_string(out, e.name);
  out.push_back(',');
  append_key(out, kKey<"role">);
  append_string(out, business_role_name(e.role));
  out.push_back(',');
  append_key(out, kKey<"segment">);
  append_string(out, e.segment);
  out.push_back(',');
  append_key(out, kKey<"legal_rep">);
  append_string(out, e.legal_rep);
  out.push_back(',');
  append_key(out, kKey<"credit_code">);
  append_string(out, e.credit_code);
  out.push_back(',');
  append_key(out, kKey<"registered_capital_wan">);
  append_number(out, e.registered_capital_wan);
  out.push_back(',');
  append_key(out, kKey<"region">);
  append_string(out, e.region);
  out.push_back(',');
  append_key(out, kKey<"is_independent_legal_entity">);
  if (e.is_independent_legal_entity) {
    out.append("true", 4);
  } else {
    out.append("false", 5);
  }
  out.push_back(',');
  append_key(out, kKey<"parent_code">);
  if (e.parent_code) {
    append_string(out, *e.parent_code);
  } else {
    append_null(out);
  }
  out.push_back(',');
  append_key(out, kKey<"restructure_role">);
  append_string(out, e.restructure_role);
  out.push_back(',');
  append_key(out, kKey<"target_counterparty_limit">);
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, e.target_counterparty_limit);
  out.append(digits, written.ptr);
  const std::pair<const QuotedKey*, double> numbers[] = {
      {&kKey<"debt_balance">, e.debt_balance},
      {&kKey<"credit_balance">, e.credit_balance},
      {&kKey<"net_position">, e.net_position},
      {&kKey<"primary_vat_rate">, e.primary_vat_rate},
  };
  for (const auto& [key, value] : numbers) {
    out.push_back(',');
    append_key(out, *key);
    append_number(out, value);
  }
  out.push_back(',');
  append_key(out, kKey<"alt_vat_rate">);
  if (e.alt_vat_rate) {
    append_number(out, *e.alt_vat_rate);
  } else {
    append_null(out);
  }
  const std::pair<const QuotedKey*, double> more_numbers[] = {
      {&kKey<"cit_rate">, e.cit_rate},
      {&kKey<"prepayment_vat_rate">, e.prepayment_vat_rate},
      {&kKey<"stamp_duty_rate">, e.stamp_duty_rate},
      {&kKey<"current_recognized_revenue">, e.current_recognized_revenue},
      {&kKey<"current_output_vat">, e.current_output_vat},
      {&kKey<"current_input_vat">, e.current_input_vat},
      {&kKey<"vat_credit_carryover">, e.vat_credit_carryover},
      {&kKey<"current_tax_paid">, e.current_tax_paid},
      {&kKey<"annual_capacity_limit">, e.annual_capacity_limit},
      {&kKey<"external_cost_penetration_ratio">, e.external_cost_penetration_ratio},
      {&kKey<"evidence_quality">, e.evidence_quality},
      {&kKey<"risk_score">, e.risk_score},
  };
  for (const auto& [key, value] : more_numbers) {
    out.push_back(',');
    append_key(out, *key);
    append_number(out, value);
  }
  out.push_back(',');
  append_key(out, kKey<"tax_compliance_notes">);
  append_string(out, e.tax_compliance_notes);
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
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["code"] = ordered_string(code);
  o["name"] = ordered_string(name);
  o["role"] = business_role_name(role);
  o["segment"] = ordered_string(segment);
  o["legal_rep"] = ordered_string(legal_rep);
  o["credit_code"] = ordered_string(credit_code);
  o["registered_capital_wan"] = ordered_number(registered_capital_wan);
  o["region"] = ordered_string(region);
  o["is_independent_legal_entity"] = is_independent_legal_entity;
  o["parent_code"] = ordered_text(parent_code);
  o["restructure_role"] = ordered_string(restructure_role);
  o["target_counterparty_limit"] = target_counterparty_limit;
  o["debt_balance"] = ordered_number(debt_balance);
  o["credit_balance"] = ordered_number(credit_balance);
  o["net_position"] = ordered_number(net_position);
  o["primary_vat_rate"] = ordered_number(primary_vat_rate);
  o["alt_vat_rate"] = ordered_number(alt_vat_rate);
  o["cit_rate"] = ordered_number(cit_rate);
  o["prepayment_vat_rate"] = ordered_number(prepayment_vat_rate);
  o["stamp_duty_rate"] = ordered_number(stamp_duty_rate);
  o["current_recognized_revenue"] = ordered_number(current_recognized_revenue);
  o["current_output_vat"] = ordered_number(current_output_vat);
  o["current_input_vat"] = ordered_number(current_input_vat);
  o["vat_credit_carryover"] = ordered_number(vat_credit_carryover);
  o["current_tax_paid"] = ordered_number(current_tax_paid);
  o["annual_capacity_limit"] = ordered_number(annual_capacity_limit);
  o["external_cost_penetration_ratio"] = ordered_number(external_cost_penetration_ratio);
  o["evidence_quality"] = ordered_number(evidence_quality);
  o["risk_score"] = ordered_number(risk_score);
  o["tax_compliance_notes"] = ordered_string(tax_compliance_notes);
  return o;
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

common::Status read_value(const json::Node& node, InternalEntity& out) { return entity_reader().read(node, out); }

// [SECTION] ExistingProject

std::optional<std::uint16_t> ExistingProject::resolved_year() const {
  if (fiscal_year && *fiscal_year >= 2000 && *fiscal_year <= 2100) return fiscal_year;
  for (const std::string* text : {&code, &id, &name}) {
    if (auto year = year_in(*text)) return year;
  }
  return std::nullopt;
}

nlohmann::ordered_json ExistingProject::to_ordered_json() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = ordered_string(id);
  o["code"] = ordered_string(code);
  o["name"] = ordered_string(name);
  o["main_entity_code"] = ordered_string(main_entity_code);
  o["main_entity_name"] = ordered_string(main_entity_name);
  o["contract_total"] = ordered_number(contract_total);
  o["recognized_revenue"] = ordered_number(recognized_revenue);
  o["internal_trade_volume"] = ordered_number(internal_trade_volume);
  o["external_real_cost"] = ordered_number(external_real_cost);
  o["tax_paid"] = ordered_number(tax_paid);
  o["status"] = ordered_string(status);
  if (fiscal_year) {
    o["fiscal_year"] = *fiscal_year;
  } else {
    o["fiscal_year"] = nullptr;
  }
  return o;
}

std::string ExistingProject::to_json_text() const { return json::dump(to_ordered_json()); }

common::Result<ExistingProject> ExistingProject::from_json_text(std::string_view text) {
  return json::read_text<ExistingProject>(text);
}

common::Status read_value(const json::Node& node, ExistingProject& out) { return project_reader().read(node, out); }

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
