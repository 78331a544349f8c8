// Starts the key-press hook the way the window does, against whichever GLFW
// the loader finds. Exit 0: GLFW came up and the hook was skipped, as it
// must be where GLFW has no X11; 1: the hook went in; 2: GLFW did not come
// up. A program whose reference to the X11 display is strong never gets
// here on such a GLFW: the loader stops it first.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdio>

#include "main/gui/x11_key_presses.h"

int main() {
  if (!glfwInit()) {
    std::puts("GLFW did not come up");
    return 2;
  }
  const bool hooked = app::keep_key_presses_apart();
  glfwTerminate();
  std::puts(hooked ? "key hook installed" : "key hook skipped");
  return hooked ? 1 : 0;
}
