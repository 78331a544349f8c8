// A stand-in for a GLFW built without X11 (for Wayland alone): the same
// library name, the functions the key-hook probe calls, and no
// glfwGetX11Display.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

extern "C" {
int glfwInit(void) { return GLFW_TRUE; }
void glfwTerminate(void) {}
}
