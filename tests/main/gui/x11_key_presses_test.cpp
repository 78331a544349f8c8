#include "main/gui/x11_key_presses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace app {
namespace {

// Two presses of BackSpace the server stamped with the same millisecond
// reached the window as one: GLFW dropped the second as an input method's
// copy, and its release with it. Each press of a key comes later than the
// one before; other keys and later presses keep their times.
TEST(KeyPressTimes, PressesOfOneKeyComeAMillisecondApartAtLeast) {
  struct Press {
    unsigned key;
    std::uint32_t time, given;
  };
  const struct {
    const char* name;
    std::vector<Press> presses;
  } cases[] = {
      {"later presses keep their times", {{22, 100, 100}, {22, 112, 112}, {22, 113, 113}}},
      {"presses in one millisecond", {{22, 100, 100}, {22, 100, 101}, {22, 100, 102}, {22, 101, 103}, {22, 110, 110}}},
      {"another key's press in that millisecond", {{22, 100, 100}, {38, 100, 100}, {22, 100, 101}, {38, 100, 101}}},
      {"a press stamped earlier", {{22, 100, 100}, {22, 99, 101}}},
      {"across the clock's wrap", {{22, 0xFFFFFFFFu, 0xFFFFFFFFu}, {22, 0xFFFFFFFFu, 0}, {22, 0, 1}, {22, 5, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPressTimes times;
    for (const Press& p : c.presses) EXPECT_EQ(times.press(p.key, p.time), p.given) << p.key << " at " << p.time;
  }
}

}  // namespace
}  // namespace app
