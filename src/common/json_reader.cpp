// [SECTION] Parsing text into nodes
// [SECTION] Trees and nodes
// [SECTION] Failure texts
// [SECTION] Plain values and enumerations
// [SECTION] Writing helpers

#include "common/json_reader.h"

#include <cmath>
#include <iterator>

#include "common/text.h"

namespace common::json {

namespace {

// Turns JSON text or an nlohmann tree into Nodes, reads plain values out of them and words the
// failures. parse feeds nlohmann's SAX parser through CountingIterator, which moves a Tracker
// forward byte by byte; NodeBuilder receives the events and stamps each node with the Tracker's
// position. from_value builds the same Nodes from a tree but sets no positions. The readers and
// failure makers then take a Node and add line and column where it has them. Tracker, iterator and
// builder live only for one parse call, and nesting is held to the same depth on both ways in.
constexpr std::size_t kMaxDepth = 128;

// [SECTION] Parsing text into nodes

// Where the parser stands: 1-based line, bytes consumed on that line.
struct Tracker {
  std::size_t line = 1;
  std::size_t column = 0;
  // The position before the last consumed byte (numbers are ended by one
  // byte of lookahead).
  std::size_t prev_line = 1;
  std::size_t prev_column = 0;
  char last = 0;

  // Keeps the position before this byte as well. After `[12,` the column is 4 and prev_column is
  // 3, the place of the last digit.
  void consume(char c) {
    prev_line = line;
    prev_column = column;
    last = c;
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
};

// A byte iterator that reports every byte the parser consumes.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // Copies share one Tracker, so a byte is counted each time a copy moves past it, and the parser
  // must walk the text just once. The end iterator needs no Tracker, as it is only compared.
  CountingIterator(const char* p, Tracker* tracker) : p_(p), tracker_(tracker) {}

  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    if (tracker_ != nullptr) tracker_->consume(*p_);
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  Tracker* tracker_ = nullptr;
};

// Bytes that can occur in a JSON number. add uses it to tell whether the last byte read still
// belongs to the number.
bool number_byte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// nlohmann's lexer takes a NUL byte outside a string for the end of the
// input. The parser's context tells what a JSON text would have needed there.
std::string unexpected_byte_text(const std::string& what) {
  // The longer contexts go first, because `while parsing object` is also found inside the key and
  // separator ones.
  if (what.find("while parsing object key") != std::string::npos) return "key must be a string";
  if (what.find("while parsing object separator") != std::string::npos) return "expected `:`";
  if (what.find("while parsing object") != std::string::npos) return "expected `,` or `}`";
  if (what.find("while parsing array") != std::string::npos) return "expected `,` or `]`";
  return "expected value";
}

// Receives the SAX events and builds the tree with a stack of open containers: a scalar goes
// straight to add, start events push a Frame, and end events pop it and add the finished container
// to its parent. Returning false stops the parser, and error_ then holds the reason without its
// position. Keeps a reference to the Tracker, which has to outlive it.
class NodeBuilder {
 public:
  // `text_has_nul`: the text holds a NUL byte, so an end of input the
  // parser meets is that byte, not the end of the text.
  NodeBuilder(const Tracker& tracker, bool text_has_nul) : tracker_(tracker), text_has_nul_(text_has_nul) {}

  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() {
    Node n;
    return add(std::move(n), false);
  }
  bool boolean(bool value) {
    Node n;
    n.kind = Node::Kind::Boolean;
    n.boolean = value;
    return add(std::move(n), false);
  }
  bool number_integer(number_integer_t value) {
    Node n;
    // Zero and above become Unsigned, so an Integer node built here is negative; `-0` ends as
    // Unsigned 0. integer_from relies on this split.
    if (value < 0) {
      n.kind = Node::Kind::Integer;
      n.integer = value;
    } else {
      n.kind = Node::Kind::Unsigned;
      n.unsigned_value = static_cast<std::uint64_t>(value);
    }
    return add(std::move(n), true);
  }
  bool number_unsigned(number_unsigned_t value) {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsigned_value = value;
    return add(std::move(n), true);
  }
  bool number_float(number_float_t value, const string_t&) {
    if (!std::isfinite(value)) return stop("number out of range");
    Node n;
    n.kind = Node::Kind::Float;
    n.number = value;
    return add(std::move(n), true);
  }
  bool string(string_t& value) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(value);
    return add(std::move(n), false);
  }
  bool binary(binary_t&) { return stop("expected value"); }

  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool key(string_t& value) {
    // The key waits in the open object's frame until add pairs it with the next value. Its
    // position is that of the closing quote, which the lexer has just read.
    Frame& top = stack_.back();
    top.key = std::move(value);
    top.key_line = tracker_.line;
    top.key_column = tracker_.column;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (root_done_) {
      error_ = "trailing characters";
      return false;
    }
    const std::string what = ex.what();
    if (what.find("unexpected end of input") != std::string::npos) {
      if (text_has_nul_) {
        error_ = unexpected_byte_text(what);
        return false;
      }
      // The innermost open container names what was cut short: `[{` reports an object, `[` a list.
      error_ = stack_.empty()                   ? "EOF while parsing a value"
               : stack_.back().node.is_object() ? "EOF while parsing an object"
                                                : "EOF while parsing a list";
      return false;
    }
    if (what.find("number overflow") != std::string::npos) {
      error_ = "number out of range";
      return false;
    }
    // nlohmann's own wording without its "[json.exception.…] parse error at
    // line L, column C: " prefix.
    std::string detail = what;
    // parse appends the position counted by Tracker, so the one in nlohmann's text has to go.
    const std::size_t bracket = detail.find("] ");
    if (detail.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) detail = detail.substr(bracket + 2);
    if (detail.rfind("parse error", 0) == 0) {
      const std::size_t colon = detail.find(": ");
      if (colon != std::string::npos) detail = detail.substr(colon + 2);
    }
    // The detail may quote raw bytes of the input, which need not be valid UTF-8.
    error_ = sanitize_utf8(detail);
    return false;
  }

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  Node take_root() { return std::move(root_); }

 private:
  struct Frame {
    Node node;
    std::string key;
    std::size_t key_line = 0;
    std::size_t key_column = 0;
  };

  bool stop(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool open(Node::Kind kind) {
    // 128 nested containers pass and the next one is refused, which also bounds the recursion of
    // to_value over the finished tree.
    if (stack_.size() >= kMaxDepth) return stop("recursion limit exceeded");
    Frame frame;
    frame.node.kind = kind;
    stack_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    // Popped before add runs, since add attaches to the top of the stack, which must be the parent
    // by then. The container gets the position of its closing bracket.
    Node node = std::move(stack_.back().node);
    stack_.pop_back();
    return add(std::move(node), false);
  }

  bool add(Node node, bool is_number) {
    // A number ends only when the byte after it is read, so its position is one byte back: in
    // `{"a":1}` the 1 is at column 6, though the parser already stands at 7. At the end of the
    // text no such byte follows, and the current position is right.
    if (is_number && number_byte(tracker_.last) == false) {
      node.line = tracker_.prev_line;
      node.column = tracker_.prev_column;
    } else {
      node.line = tracker_.line;
      node.column = tracker_.column;
    }
    // An empty stack means this is the outermost value; from here on a parse error counts as
    // trailing characters.
    if (stack_.empty()) {
      root_ = std::move(node);
      root_done_ = true;
      return true;
    }
    Frame& top = stack_.back();
    if (top.node.is_array()) {
      top.node.items.push_back(std::move(node));
    } else {
      Node::Member member;
      // The key can be moved out because the parser sends key() before each value of an object.
      // Repeated keys are all kept, in text order.
      member.key = std::move(top.key);
      member.value = std::move(node);
      member.line = top.key_line;
      member.column = top.key_column;
      top.node.members.push_back(std::move(member));
    }
    return true;
  }

  const Tracker& tracker_;
  bool text_has_nul_ = false;
  std::vector<Frame> stack_;
  Node root_;
  bool root_done_ = false;
  std::string error_;
};

std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Nodes that did not come from text have no position, and their message stays without one.
Failure located(const Node& node, std::string message) {
  if (node.from_text()) message += at(node.line, node.column);
  return fail(std::move(message));
}

// [SECTION] Trees and nodes

Status convert(const nlohmann::json& value, Node& out, std::size_t depth) {
  using value_t = nlohmann::json::value_t;
  // Fills `out` in place and must get a fresh Node, as the object and binary cases append. A
  // failure in a child leaves `out` half filled; from_value then drops it.
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded: out.kind = Node::Kind::Null; break;
    case value_t::boolean:
      out.kind = Node::Kind::Boolean;
      out.boolean = value.get<bool>();
      break;
    case value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      if (v < 0) {
        out.kind = Node::Kind::Integer;
        out.integer = v;
      } else {
        out.kind = Node::Kind::Unsigned;
        out.unsigned_value = static_cast<std::uint64_t>(v);
      }
      break;
    }
    case value_t::number_unsigned:
      out.kind = Node::Kind::Unsigned;
      out.unsigned_value = value.get<std::uint64_t>();
      break;
    case value_t::number_float: {
      const double v = value.get<double>();
      // A tree cannot carry a non-finite number into text; read it as null.
      if (std::isfinite(v)) {
        out.kind = Node::Kind::Float;
        out.number = v;
      } else {
        out.kind = Node::Kind::Null;
      }
      break;
    }
    case value_t::string:
      out.kind = Node::Kind::String;
      out.text = value.get_ref<const std::string&>();
      break;
    case value_t::binary:
      out.kind = Node::Kind::Array;
      // Binary has no JSON form, so its bytes are read as an array of numbers from 0 to 255.
      for (std::uint8_t byte : value.get_binary()) {
        Node item;
        item.kind = Node::Kind::Unsigned;
        item.unsigned_value = byte;
        out.items.push_back(std::move(item));
      }
      break;
    case value_t::array:
      if (depth >= kMaxDepth) return fail("recursion limit exceeded");
      out.kind = Node::Kind::Array;
      out.items.resize(value.size());
      for (std::size_t i = 0; i < value.size(); ++i) QORV_RETURN_IF_ERROR(convert(value[i], out.items[i], depth + 1));
      break;
    case value_t::object:
      if (depth >= kMaxDepth) return fail("recursion limit exceeded");
      out.kind = Node::Kind::Object;
      out.members.reserve(value.size());
      // nlohmann's default object is sorted by key, so members come in that order and not in that
      // of a source text.
      for (auto it = value.begin(); it != value.end(); ++it) {
        Node::Member member;
        member.key = it.key();
        QORV_RETURN_IF_ERROR(convert(it.value(), member.value, depth + 1));
        out.members.push_back(std::move(member));
      }
      break;
  }
  return Status::Ok();
}

}  // namespace

Result<Node> parse(std::string_view text) {
  // nlohmann skips a leading byte-order mark; a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value" + at(1, 1));
  const bool has_nul = text.find('\0') != std::string_view::npos;
  Tracker tracker;
  NodeBuilder builder(tracker, has_nul);
  CountingIterator first(text.data(), &tracker);
  CountingIterator last(text.data() + text.size(), nullptr);
  const bool ok = nlohmann::json::sax_parse(first, last, &builder);
  if (!ok || builder.failed()) {
    const std::string message = builder.failed() ? builder.error() : std::string("expected value");
    return fail(message + at(tracker.line, tracker.column));
  }
  // A NUL inside a string fails above, so the parser stopped at one after
  // the value, which it has just consumed.
  if (has_nul) return fail("trailing characters" + at(tracker.line, tracker.column));
  return builder.take_root();
}

// Goes through Nodes rather than straight to nlohmann's own tree, so it shares the depth limit and
// the failure texts of parse.
Result<nlohmann::json> parse_tree(std::string_view text) {
  QORV_ASSIGN_OR_RETURN(const Node node, parse(text));
  return node.to_value();
}

Result<Node> from_value(const nlohmann::json& value) {
  Node node;
  QORV_RETURN_IF_ERROR(convert(value, node, 0));
  return node;
}

// Integers beyond 2^53 may be rounded to a nearby double. Other kinds give 0.0, so check the kind
// first.
double Node::as_double() const {
  switch (kind) {
    case Kind::Integer: return static_cast<double>(integer);
    case Kind::Unsigned: return static_cast<double>(unsigned_value);
    case Kind::Float: return number;
    default: return 0.0;
  }
}

// Linear search: of repeated keys the first one is returned, and null when none matches. The
// pointer leads into `members`, so changing that vector can invalidate it.
const Node* Node::find(std::string_view key) const {
  for (const Member& member : members)
    if (member.key == key) return &member.value;
  return nullptr;
}

nlohmann::json Node::to_value() const {
  switch (kind) {
    case Kind::Null: return nullptr;
    case Kind::Boolean: return boolean;
    case Kind::Integer: return integer;
    case Kind::Unsigned: return unsigned_value;
    case Kind::Float: return number;
    case Kind::String: return text;
    case Kind::Array: {
      nlohmann::json out = nlohmann::json::array();
      for (const Node& item : items) out.push_back(item.to_value());
      return out;
    }
    case Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      // Assignment lets the last of repeated keys win, unlike find: `{"a":1,"a":2}` gives 2 here
      // and 1 there.
      for (const Member& member : members) out[member.key] = member.value.to_value();
      return out;
    }
  }
  return nullptr;
}

// [SECTION] Failure texts

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Boolean: return node.boolean ? "boolean `true`" : "boolean `false`";
    case Node::Kind::Integer: return "integer `" + std::to_string(node.integer) + "`";
    case Node::Kind::Unsigned: return "integer `" + std::to_string(node.unsigned_value) + "`";
    case Node::Kind::Float: return "floating point `" + number_text(node.number) + "`";
    case Node::Kind::String: return "string " + dump(nlohmann::json(node.text));
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

Failure invalid_type(const Node& node, std::string_view expected) {
  return located(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

Failure invalid_value(const Node& node, std::string_view expected) {
  return located(node, "invalid value: " + describe(node) + ", expected " + std::string(expected));
}

Failure invalid_length(const Node& node, std::size_t length, std::string_view expected) {
  return located(node, "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Failure missing_field(const Node& object, std::string_view key) {
  return located(object, "missing field `" + std::string(key) + "`");
}

Failure duplicate_field(const Node::Member& member, std::string_view key) {
  std::string message = "duplicate field `" + std::string(key) + "`";
  // Points at the repeated key itself rather than at its value. Lines count from 1 in a parsed
  // text, so 0 marks a member without a position.
  if (member.line != 0) message += at(member.line, member.column);
  return fail(std::move(message));
}

Failure custom(const Node& node, std::string message) { return located(node, std::move(message)); }

// [SECTION] Plain values and enumerations

Status read_value(const Node& node, std::string& out) {
  // `out` is written only on success, so a default set beforehand survives a failure.
  if (!node.is_string()) return invalid_type(node, "a string");
  out = node.text;
  return Status::Ok();
}

Status read_value(const Node& node, bool& out) {
  if (node.kind != Node::Kind::Boolean) return invalid_type(node, "a boolean");
  out = node.boolean;
  return Status::Ok();
}

Status read_value(const Node& node, double& out) {
  if (!node.is_number()) return invalid_type(node, "f64");
  out = node.as_double();
  return Status::Ok();
}

namespace detail {

// Range check shared by the integer types: Unsigned is held to `max` and Integer to `min`. For a
// signed target with -128 and 127, 200 and -129 are invalid values, while 1.0 is a Float and so an
// invalid type.
Status integer_from(const Node& node, bool is_signed, std::int64_t min, std::uint64_t max, std::string_view expected,
                    std::int64_t& signed_out, std::uint64_t& unsigned_out) {
  if (node.kind == Node::Kind::Unsigned) {
    if (node.unsigned_value > max) return invalid_value(node, expected);
    unsigned_out = node.unsigned_value;
    // Above the signed maximum this cast gives a negative number, so a caller with such a `max`
    // has to take unsigned_out.
    signed_out = static_cast<std::int64_t>(node.unsigned_value);
    return Status::Ok();
  }
  if (node.kind == Node::Kind::Integer) {
    if (!is_signed || node.integer < min) return invalid_value(node, expected);
    signed_out = node.integer;
    unsigned_out = 0;
    return Status::Ok();
  }
  return invalid_type(node, expected);
}

// Accepts `"name"` or `{"name": null}` and sets `index` to the place of the name in `names`. Use
// `index` only after an Ok status: the check for null runs once lookup has already set it.
Status enum_read(const Node& node, const std::vector<std::string_view>& names, std::size_t& index) {
  auto lookup = [&](const Node& where, const std::string& name) -> Status {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        index = i;
        return Status::Ok();
      }
    }
    std::string message = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) message += ", ";
      message += "`" + std::string(names[i]) + "`";
    }
    return custom(where, sanitize_utf8(message));
  };
  if (node.is_string()) return lookup(node, node.text);
  if (node.is_object()) {
    if (node.members.size() != 1) return invalid_value(node, "map with a single key");
    const Node::Member& member = node.members.front();
    // The key has no Node of its own, so an unknown name is located at its value.
    QORV_RETURN_IF_ERROR(lookup(member.value, member.key));
    if (!member.value.is_null()) return invalid_type(member.value, "unit variant");
    return Status::Ok();
  }
  if (node.from_text()) return custom(node, "expected value");
  return invalid_type(node, "string or map");
}

}  // namespace detail

// [SECTION] Writing helpers

nlohmann::json number(double value) {
  // JSON has no text for NaN or infinity, so they are written as null.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json number(const std::optional<double>& value) {
  if (!value) return nullptr;
  return number(*value);
}

nlohmann::json string(std::string_view value) {
  // nlohmann's dump throws by default on text that is not valid UTF-8, so such text is sanitized
  // before it enters a tree.
  if (is_valid_utf8(value)) return std::string(value);
  return sanitize_utf8(value);
}

nlohmann::json strings(const std::vector<std::string>& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const std::string& value : values) out.push_back(string(value));
  return out;
}

nlohmann::json text(const std::optional<std::string>& value) {
  // An absent value becomes null, which keeps it apart from an empty string.
  if (!value) return nullptr;
  return string(*value);
}

}  // namespace common::json
