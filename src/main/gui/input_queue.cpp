#include "main/gui/input_queue.h"

// Only the key codes.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <bitset>

namespace app {

namespace {

constexpr int kKeyCount = IM_ARRAYSIZE(ImGuiIO::KeysDown);
constexpr int kButtonCount = IM_ARRAYSIZE(ImGuiIO::MouseDown);

bool is_modifier(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

// What the GLFW backend derives after every key event.
void set_modifiers(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

}  // namespace

ButtonGate::Step ButtonGate::press(int button, ImVec2 pos, ImVec2 seen, const std::function<bool()>& drop) {
  // Judged only once the toolkit has seen the pointer there.
  if (pos.x != seen.x || pos.y != seen.y) return Step::HoverFirst;
  const unsigned bit = 1u << button;
  if (drop && drop()) {
    dropped_ |= bit;
    return Step::Drop;
  }
  dropped_ &= ~bit;
  return Step::Apply;
}

bool ButtonGate::release(int button) {
  const unsigned bit = 1u << button;
  const bool dropped = (dropped_ & bit) != 0;
  dropped_ &= ~bit;
  return !dropped;
}

void InputQueue::push_key(int key, bool down) {
  if (key < 0 || key >= kKeyCount) return;
  events_.push_back({Kind::Key, key, down, {}});
}

void InputQueue::push_char(unsigned int codepoint) {
  if (codepoint == 0) return;
  events_.push_back({Kind::Char, static_cast<int>(codepoint), false, {}});
}

void InputQueue::push_mouse_button(int button, bool down, ImVec2 pos) {
  if (button < 0 || button >= kButtonCount) return;
  events_.push_back({Kind::MouseButton, button, down, pos});
}

bool InputQueue::apply_frame(ImGuiIO& io, const std::function<bool(ImVec2)>& drop_press) {
  // What this frame has taken so far.
  std::bitset<kKeyCount> keys;
  unsigned buttons = 0;
  bool pressed = false;  // a key other than a modifier went down
  bool chars = false;
  while (!events_.empty()) {
    const Event& e = events_.front();
    if (e.kind == Kind::Key) {
      // A field takes a frame's characters before its keys, and none of
      // either in the frame a click activates it: a key waits for the next
      // frame after either. A field acts on one key press a frame, and the
      // modifiers it reads must be those of that press.
      if (chars || buttons != 0 || keys[e.code]) break;
      if (pressed && (is_modifier(e.code) || e.down)) break;
      keys[e.code] = true;
      pressed = pressed || (e.down && !is_modifier(e.code));
      io.KeysDown[e.code] = e.down;
      set_modifiers(io);
    } else if (e.kind == Kind::Char) {
      // Taken before this frame's keys would be, and not by a field this
      // frame's click activates.
      if (keys.any() || buttons != 0) break;
      chars = true;
      io.AddInputCharacter(static_cast<unsigned int>(e.code));
    } else {
      // Keys and characters before a click go to the field it leaves.
      const unsigned bit = 1u << e.code;
      if (keys.any() || chars || (buttons & bit) != 0) break;
      if (e.down) {
        const ButtonGate::Step step =
            gate_.press(e.code, e.pos, seen_, [&] { return drop_press && drop_press(e.pos); });
        if (step == ButtonGate::Step::Drop) {
          events_.pop_front();
          continue;
        }
        if (step == ButtonGate::Step::HoverFirst) {
          // This frame the pointer arrives; the press waits for the next.
          io.MousePos = e.pos;
          break;
        }
      } else if (!gate_.release(e.code)) {
        events_.pop_front();
        continue;
      }
      buttons |= bit;
      mouse_down_[e.code] = e.down;
      io.MousePos = e.pos;
    }
    events_.pop_front();
  }
  for (int i = 0; i < kButtonCount; ++i) io.MouseDown[i] = mouse_down_[i];
  seen_ = io.MousePos;
  return !events_.empty();
}

}  // namespace app
