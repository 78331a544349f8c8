// The keyboard and mouse-button events between the window system's
// callbacks and the toolkit. The toolkit (1.86) keeps keys and buttons as
// state, so a press and its release within one frame leave no trace, and a
// text field takes a frame's characters before its key shortcuts and only
// one key press per frame. The queue hands each frame the events, in order,
// up to the first one that would merge with a change already made in that
// frame; the rest wait for the next frames, which the loop draws at once.
// A click goes through the ButtonGate on its way.
// UI thread.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <deque>
#include <functional>

namespace app {

// A click reaches the toolkit whole: the pointer's arrival where it was
// pressed, the press, then the release, a frame each. A press that came in
// one batch with the motion that brought the pointer would otherwise be
// the first the toolkit hears of the pointer being there, and a control
// whose hover it has not seen yet may not take it. A press that is dropped
// takes its release with it, so nothing acts in its place.
class ButtonGate {
 public:
  enum class Step { Apply, HoverFirst, Drop };

  // The press of `button` at `pos`, where the toolkit saw the pointer at
  // `seen` last frame. Once it saw it there, `drop` says whether the press
  // is not to reach the toolkit (it judges by what the pointer is on).
  Step press(int button, ImVec2 pos, ImVec2 seen, const std::function<bool()>& drop);
  // Whether the release of `button` goes on (its press was not dropped).
  bool release(int button);

 private:
  unsigned dropped_ = 0;
};

class InputQueue {
 public:
  // `key` is a GLFW key code, the index into io.KeysDown the GLFW backend
  // uses; codes outside that array are dropped, as the backend does.
  void push_key(int key, bool down);
  void push_char(unsigned int codepoint);
  // `button` 0…4 (io.MouseDown), others are dropped; `pos` is where the
  // pointer was, in window coordinates.
  void push_mouse_button(int button, bool down, ImVec2 pos);

  // Every frame, after the platform backend's NewFrame and before the
  // toolkit's: applies this frame's share of the events as the GLFW backend
  // would (keys and their modifiers, characters, buttons at their
  // position) and sets io.MouseDown from the buttons applied so far, in
  // place of the backend's live reading. True while events remain queued:
  // the next frame is needed at once. `drop_press` says of a press at a
  // position whether it is to be dropped, with its release; it is asked
  // in the frame after the one that showed the toolkit the pointer there.
  bool apply_frame(ImGuiIO& io, const std::function<bool(ImVec2)>& drop_press = {});

  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }

 private:
  enum class Kind { Key, Char, MouseButton };
  struct Event {
    Kind kind;
    int code;  // key, character or button
    bool down;
    ImVec2 pos;
  };

  std::deque<Event> events_;
  bool mouse_down_[5] = {};
  ButtonGate gate_;
  // Where the toolkit saw the pointer in the last frame.
  ImVec2 seen_{-FLT_MAX, -FLT_MAX};
};

}  // namespace app
