// The native window and its event loop: GLFW with the OpenGL 3 renderer,
// the icon and the application name as X11 class, our input callbacks
// chained before the toolkit backend's (they note user activity and dropped
// files), and a loop that sleeps in glfwWaitEventsTimeout until the next
// repaint the frame asked for. Job threads wake it with glfwPostEmptyEvent.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace app {

// Uploads straight RGBA pixels as a linearly filtered OpenGL texture (the
// emblem's uploader). UI thread with the window's GL context current.
ImTextureID upload_rgba_texture(const std::uint8_t* rgba, int width, int height);

// Opens the window, runs frames until it is closed and returns the process
// status: 0 after a normal close, 1 when the window could not be created.
// UI thread (the process's main thread).
int run_workbench();

}  // namespace app
