// The input queue between the window system's callbacks and the toolkit:
// events that come faster than frames reach the editor in order, once the
// queue has drained, with no further input.
#include "main/gui/input_queue.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <utility>
#include <vector>

#include "support/gui_harness.h"
#include "ui_style/fields.h"

namespace app::testing {
namespace {

namespace ext = ui_style::ext;

// The keys the editor needs here, at the GLFW codes as the GLFW backend
// maps them.
void map_keys_as_the_backend_does(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
}

ImVec2 centre(const ImVec2& min, const ImVec2& max) { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }

// The data-agent page's editor, fed only through the queue.
class InputQueueEditorTest : public ::testing::Test {
 protected:
  void SetUp() override { map_keys_as_the_backend_does(ImGui::GetIO()); }

  // One frame as the window's loop draws it; the queue's signal.
  bool frame() {
    const bool more = queue.apply_frame(ImGui::GetIO());
    gui.frame([&] {
      GuiHarness::window(600.0f, [&] {
        ext::MultilineStyle style;
        style.rows = 3;
        ext::multiline_input("agent_question", text, style);
      });
    });
    return more;
  }
  // Frames with no further input until the queue has drained, and one more.
  void drain() {
    for (int i = 0; i < 1000 && frame(); ++i) {
    }
    ASSERT_TRUE(queue.empty());
    frame();
  }
  void press(int key) {
    queue.push_key(key, true);
    queue.push_key(key, false);
  }
  // A click into the editor, then the caret to the end of the text.
  void focus_at_end() {
    frame();
    const RecordedWidget* field = gui.find(WidgetKind::Input, "agent_question");
    ASSERT_NE(field, nullptr);
    queue.push_mouse_button(0, true, centre(field->min, field->max));
    queue.push_mouse_button(0, false, centre(field->min, field->max));
    press(GLFW_KEY_END);
    drain();
  }

  GuiHarness gui;
  InputQueue queue;
  std::string text;
};

// Thirty BackSpace presses within one frame removed none: each press and its
// release reached the toolkit's key state before it looked.
TEST_F(InputQueueEditorTest, ThirtyBackSpacePressesInOneFrameRemoveThirtyCharacters) {
  text = "0123456789012345678901234567890123456789";
  focus_at_end();
  ASSERT_EQ(text.size(), 40u);
  for (int i = 0; i < 30; ++i) press(GLFW_KEY_BACKSPACE);
  drain();
  EXPECT_EQ(text, "0123456789");
}

// A Ctrl+A chord and a character in one frame came out as the character
// added to the old text: the chord's keys were gone before the frame, and
// the character went first.
TEST_F(InputQueueEditorTest, SelectAllChordThenCharacterInOneFrameReplacesTheText) {
  for (int ctrl : {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL}) {
    SCOPED_TRACE(ctrl);
    text = "原有的问题 A06";
    focus_at_end();
    queue.push_key(ctrl, true);
    press(GLFW_KEY_A);
    queue.push_key(ctrl, false);
    queue.push_char('x');
    drain();
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
  }
}

// Under load frames take a third of a second and keys come in bunches
// between them. Whatever the bunching, and with a key still down across a
// slow frame (shorter than the toolkit's repeat delay), every press removes
// one character: none is dropped and none repeats.
TEST_F(InputQueueEditorTest, ThirtyBackSpacesAcrossSlowFramesRemoveThirtyCharacters) {
  const struct {
    const char* name;
    float frame_seconds;
    int presses_per_frame;  // arriving before each frame; 0: releases a frame after their press
  } cases[] = {
      {"all before one slow frame", 0.35f, 30},
      {"a few before each slow frame", 0.35f, 7},
      {"one before each slow frame", 0.35f, 1},
      {"each released a slow frame after its press", 0.25f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The editor left, so that it takes the new text when clicked again.
    ImGui::ClearActiveID();
    text = "0123456789012345678901234567890123456789";
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    focus_at_end();
    ImGui::GetIO().DeltaTime = c.frame_seconds;
    for (int sent = 0; sent < 30;) {
      if (c.presses_per_frame == 0) {
        queue.push_key(GLFW_KEY_BACKSPACE, true);
        frame();
        queue.push_key(GLFW_KEY_BACKSPACE, false);
        ++sent;
      } else {
        for (int i = 0; i < c.presses_per_frame && sent < 30; ++i, ++sent) press(GLFW_KEY_BACKSPACE);
      }
      frame();
    }
    drain();
    EXPECT_EQ(text, "0123456789");
  }
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
}

TEST_F(InputQueueEditorTest, MoreFramesAreAskedForWhileEventsRemain) {
  text = "abc";
  focus_at_end();
  EXPECT_FALSE(queue.apply_frame(ImGui::GetIO()));
  for (int i = 0; i < 3; ++i) press(GLFW_KEY_BACKSPACE);
  int frames = 0;
  for (bool more = true; more; ++frames) {
    const std::size_t before = queue.size();
    more = frame();
    // Every frame takes some, and asks for the next while any are left.
    EXPECT_LT(queue.size(), before);
    EXPECT_EQ(more, !queue.empty());
    ASSERT_LT(frames, 100);
  }
  // A press and its release need a frame each.
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(text, "");
}

// Two clicks within one frame counted as one: the backend only noted that a
// press had come.
TEST(InputQueueClickTest, TwoClicksInOneFrameAreTwoClicks) {
  GuiHarness gui;
  InputQueue queue;
  int clicks = 0;
  ImVec2 min, max;
  auto frame = [&] {
    const bool more = queue.apply_frame(ImGui::GetIO());
    gui.frame([&] {
      GuiHarness::window(400.0f, [&] {
        if (ImGui::Button("确定", ImVec2(120, 32))) ++clicks;
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
      });
    });
    return more;
  };
  frame();
  for (int i = 0; i < 2; ++i) {
    queue.push_mouse_button(0, true, centre(min, max));
    queue.push_mouse_button(0, false, centre(min, max));
  }
  for (int i = 0; i < 100 && frame(); ++i) {
  }
  frame();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
}

// A click comes whole: where the pointer arrived with it, the toolkit is
// shown the pointer there first, then the press, then the release; a press
// that is dropped takes its release with it, and the next click acts.
TEST(InputQueueClickTest, TheGateHoldsOrDropsAClickWhole) {
  const struct {
    const char* name;
    bool pointer_there;  // the toolkit saw the pointer on the button last frame
    bool drop;
    std::vector<bool> down;  // the button's state in the frames after the click came
    int clicks;
  } cases[] = {
      {"pointer already on the button", true, false, {true, false, false, false}, 1},
      {"pointer arriving with the click", false, false, {false, true, false, false}, 1},
      {"press dropped", true, true, {false, false, false, false}, 0},
      {"press dropped as the pointer arrives", false, true, {false, false, false, false}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuiHarness gui;
    InputQueue queue;
    int clicks = 0;
    bool hovered_when_pressed = false;
    ImVec2 min, max;
    bool drop_next = false;
    const auto drop = [&](ImVec2) { return std::exchange(drop_next, false); };
    auto frame = [&] {
      const bool more = queue.apply_frame(ImGui::GetIO(), drop);
      gui.frame([&] {
        GuiHarness::window(400.0f, [&] {
          if (ImGui::Button("确定", ImVec2(120, 32))) ++clicks;
          if (ImGui::GetIO().MouseClicked[0]) hovered_when_pressed = ImGui::IsItemHovered();
          min = ImGui::GetItemRectMin();
          max = ImGui::GetItemRectMax();
        });
      });
      return more;
    };
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(300, 300);
    frame();
    const ImVec2 on_button = centre(min, max);
    if (c.pointer_there) io.MousePos = on_button;
    frame();
    drop_next = c.drop;
    queue.push_mouse_button(0, true, on_button);
    queue.push_mouse_button(0, false, on_button);
    for (std::size_t i = 0; i < c.down.size(); ++i) {
      frame();
      EXPECT_EQ(io.MouseDown[0], c.down[i]) << "frame " << i;
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(clicks, c.clicks);
    if (c.clicks > 0) {
      EXPECT_TRUE(hovered_when_pressed);
    }
    // The next click, not dropped, acts.
    queue.push_mouse_button(0, true, on_button);
    queue.push_mouse_button(0, false, on_button);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(clicks, c.clicks + 1);
  }
}

// Where a frame's share ends: the first event that would merge with a
// change already made in that frame.
TEST(InputQueueShareTest, AFrameTakesEventsUpToTheFirstThatWouldMerge) {
  struct Ev {
    enum { Key, Char, Button } kind;
    int code;
    bool down;
  };
  const struct {
    const char* name;
    std::vector<Ev> events;
    std::size_t taken;
  } cases[] = {
      {"a press and its release", {{Ev::Key, GLFW_KEY_BACKSPACE, true}, {Ev::Key, GLFW_KEY_BACKSPACE, false}}, 1},
      {"a chord's modifier and key",
       {{Ev::Key, GLFW_KEY_LEFT_CONTROL, true}, {Ev::Key, GLFW_KEY_A, true}, {Ev::Key, GLFW_KEY_A, false}},
       2},
      {"a modifier after a press", {{Ev::Key, GLFW_KEY_A, true}, {Ev::Key, GLFW_KEY_LEFT_SHIFT, false}}, 1},
      {"two presses", {{Ev::Key, GLFW_KEY_LEFT, true}, {Ev::Key, GLFW_KEY_BACKSPACE, true}}, 1},
      {"a release after a press", {{Ev::Key, GLFW_KEY_BACKSPACE, true}, {Ev::Key, GLFW_KEY_LEFT, false}}, 2},
      {"characters, then a key", {{Ev::Char, 'a', false}, {Ev::Char, 'b', false}, {Ev::Key, GLFW_KEY_LEFT, true}}, 2},
      {"a key, then a character", {{Ev::Key, GLFW_KEY_X, true}, {Ev::Char, 'x', false}}, 1},
      {"a click", {{Ev::Button, 0, true}, {Ev::Button, 0, false}}, 1},
      {"two buttons", {{Ev::Button, 0, true}, {Ev::Button, 1, true}}, 2},
      {"a key after a click", {{Ev::Button, 0, true}, {Ev::Key, GLFW_KEY_BACKSPACE, true}}, 1},
      {"a character after a click", {{Ev::Button, 0, true}, {Ev::Char, 'a', false}}, 1},
      {"a click after a character", {{Ev::Char, 'a', false}, {Ev::Button, 0, true}}, 1},
  };
  GuiHarness gui;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiIO& io = ImGui::GetIO();
    io.ClearInputKeys();
    io.ClearInputCharacters();
    InputQueue queue;
    // The pointer already where the buttons go, so no frame goes to its arrival.
    io.MousePos = ImVec2(10, 10);
    queue.apply_frame(io);
    for (const Ev& e : c.events) {
      if (e.kind == Ev::Key) queue.push_key(e.code, e.down);
      if (e.kind == Ev::Char) queue.push_char(static_cast<unsigned>(e.code));
      if (e.kind == Ev::Button) queue.push_mouse_button(e.code, e.down, ImVec2(10, 10));
    }
    EXPECT_EQ(queue.apply_frame(io), c.taken < c.events.size());
    EXPECT_EQ(c.events.size() - queue.size(), c.taken);
  }
}

}  // namespace
}  // namespace app::testing
