// Key presses that reach the window a millisecond apart at least. GLFW's
// X11 backend drops a key press whose server time equals that of the
// previous press of the same key (it takes it for the copy an input method
// sends back) and then drops its release as that of a key not down, so the
// keystroke vanishes. The server stamps events it reads together with the
// same millisecond, which under load (or with synthetic input) happens to a
// second press of a key; presses of one key are therefore given increasing
// times as the window system's events are read. UI thread.
#pragma once

#include <array>
#include <cstdint>

namespace app {

// The times of the presses of each key so far.
class KeyPressTimes {
 public:
  // The time to give a press of `keycode` the server stamped `time`
  // (milliseconds, wrapping at 2^32): `time`, or one past the previous
  // press of that key where it is not later than that one.
  std::uint32_t press(unsigned keycode, std::uint32_t time);

 private:
  std::array<std::uint32_t, 256> last_{};
  std::array<bool, 256> seen_{};
};

// After glfwInit: the presses the server sends GLFW's display pass through
// a KeyPressTimes before GLFW sees them, in a converter that chains to the
// one it replaces and leaves events other clients sent alone. Installed
// once; true while it is. Nothing (false) where GLFW has no X11 display, or
// was built without X11 at all.
bool keep_key_presses_apart();

}  // namespace app
