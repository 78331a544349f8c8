// A record with a member its table leaves out. As it stands it must not
// compile; with LEFT_OUT_ON_PURPOSE it says so and compiles (see the tests
// field_table.* in CMakeLists.txt).
#include <cstddef>
#include <string>

#include "common/field_table.h"

struct Draft {
  std::string code;
  int cursor = 0;
};

#if defined(LEFT_OUT_ON_PURPOSE)
template <>
inline constexpr std::size_t common::json::kMembersLeftOut<Draft> = 1;  // `cursor`: where the page is, never stored
#endif

using DraftFields = common::json::FieldTable<"Draft", common::json::Entry<"code", &Draft::code>>;

common::Status read_draft(const common::json::Node& node, Draft& out) { return DraftFields::read(node, out); }
