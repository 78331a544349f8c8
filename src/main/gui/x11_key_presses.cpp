#include "main/gui/x11_key_presses.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
// Xlibint.h (the conversion hook) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

// Weak: a GLFW built for Wayland alone has no such function, and a strong
// reference would stop the program at start-up; there it is null.
extern "C" Display* glfwGetX11Display(void) __attribute__((weak));

namespace app {

std::uint32_t KeyPressTimes::press(unsigned keycode, std::uint32_t time) {
  const unsigned k = keycode & 0xFFu;
  // Not later: at most as far ahead as half the clock's range.
  if (seen_[k] && static_cast<std::uint32_t>(time - last_[k] - 1u) >= 0x80000000u) time = last_[k] + 1u;
  last_[k] = time;
  seen_[k] = true;
  return time;
}

namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Used under the display's lock, which Xlib holds while it converts events.
WireToEvent g_convert = nullptr;
KeyPressTimes g_times;

Bool convert_key_press(Display* display, XEvent* event, xEvent* wire) {
  const Bool converted = g_convert(display, event, wire);
  // Events another client sent (an input method forwarding one) keep their time.
  if (converted && event->type == KeyPress && !event->xkey.send_event) {
    event->xkey.time = g_times.press(event->xkey.keycode, static_cast<std::uint32_t>(event->xkey.time));
  }
  return converted;
}

}  // namespace

bool keep_key_presses_apart() {
  if (g_convert) return true;
  if (glfwGetX11Display == nullptr) return false;
  Display* display = glfwGetX11Display();
  if (!display) return false;
  g_convert = XESetWireToEvent(display, KeyPress, convert_key_press);
  return true;
}

}  // namespace app
