// The key-press hook on a real display (run under a virtual X server):
// wire events go through the display's converter table as Xlib sends the
// ones it reads from the server.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
// Xlibint.h (the converter table) defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

// glfw3native.h would need the XRandR headers for this one declaration.
extern "C" Display* glfwGetX11Display(void);

#include "main/gui/x11_key_presses.h"

namespace app {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// A converter in place before the hook (an input method's, say): it counts
// what passes and hands it on to the one it replaced.
WireToEvent g_before_it = nullptr;
int g_passed = 0;
Bool counting(Display* display, XEvent* event, xEvent* wire) {
  ++g_passed;
  return g_before_it(display, event, wire);
}

XEvent convert_press(Display* display, unsigned keycode, Time time, bool sent) {
  xEvent wire{};
  wire.u.u.type = static_cast<BYTE>(KeyPress | (sent ? 0x80 : 0));
  wire.u.u.detail = static_cast<BYTE>(keycode);
  wire.u.keyButtonPointer.time = static_cast<CARD32>(time);
  XEvent event{};
  LockDisplay(display);
  display->event_vec[KeyPress](display, &event, &wire);
  UnlockDisplay(display);
  return event;
}

TEST(KeyHook, ChainsLeavesSentEventsAloneAndIsInstalledOnce) {
  ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no X display";
  Display* display = glfwGetX11Display();
  ASSERT_NE(display, nullptr);
  g_before_it = XESetWireToEvent(display, KeyPress, counting);
  ASSERT_TRUE(keep_key_presses_apart());
  const WireToEvent hook = display->event_vec[KeyPress];
  EXPECT_NE(hook, &counting);
  ASSERT_TRUE(keep_key_presses_apart());
  EXPECT_EQ(display->event_vec[KeyPress], hook) << "installed once";

  const struct {
    const char* what;
    unsigned key;
    Time time;
    bool sent;
    Time given;
  } presses[] = {
      {"a press", 22, 1000, false, 1000},
      {"the same key in the same millisecond", 22, 1000, false, 1001},
      {"one another client sent in that millisecond", 22, 1000, true, 1000},
      {"the next press of that key", 22, 1000, false, 1002},
      {"another key in that millisecond", 38, 1000, false, 1000},
  };
  for (const auto& p : presses) {
    const int passed = g_passed;
    const XEvent event = convert_press(display, p.key, p.time, p.sent);
    EXPECT_EQ(g_passed - passed, 1) << p.what << ": chained to the converter before it, once";
    EXPECT_EQ(event.type, KeyPress) << p.what;
    EXPECT_EQ(event.xkey.keycode, p.key) << p.what;
    EXPECT_EQ(event.xkey.send_event != 0, p.sent) << p.what;
    EXPECT_EQ(event.xkey.time, p.given) << p.what;
  }
  glfwTerminate();
}

}  // namespace
}  // namespace app
