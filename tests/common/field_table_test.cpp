// A field table lists every member of its record. Here: the count of an
// aggregate's members for the shapes the records have. The tests
// field_table.* compile field_table_left_out.cpp, whose short table must not
// compile unless it says which member it leaves out.
#include "common/field_table.h"

#include <optional>
#include <string>
#include <vector>

namespace common::json {
namespace {

struct Inner {
  int a = 0;
  std::string b;
};
enum class Kind { A, B };
struct Shapes {
  std::string text;
  std::optional<std::string> maybe;
  std::vector<Inner> list;
  Inner nested;  // one member: an aggregate member takes one initialiser
  std::optional<Inner> maybe_nested;
  double with_default = 1.5;
  Kind kind = Kind::B;
  bool flag = false;
};

static_assert(detail::member_count<Inner>() == 2);
static_assert(detail::member_count<Shapes>() == 8);

}  // namespace
}  // namespace common::json
