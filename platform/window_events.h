// The saver window's input as the handlers expect it: key-down events with
// Windows virtual key codes, key presses with the character's code page 932
// bytes (one event per byte), pointer moves, close requests from the
// desktop, and the end the session asks for by a signal.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mirupon::platform {

struct WindowEvent {
  // kClose: a window manager's close (Alt+F4, WM_DELETE_WINDOW) on any of
  // the saver's windows. kEnd: SIGTERM or SIGINT (the session ending, the
  // idle watcher), once take_end_signals() has taken them.
  enum class Kind { kKeyDown, kKeyPress, kMouseMove, kClose, kEnd };
  Kind kind = Kind::kKeyDown;
  int key = 0;  // kKeyDown: virtual key code; kKeyPress: the byte 0 to 255
  int x = 0;    // kMouseMove: desktop coordinates (over several monitors)
  int y = 0;

  friend bool operator==(const WindowEvent&, const WindowEvent&) = default;
};

// Turns SDL's events into window events, making the characters Windows
// makes and SDL does not (Ctrl with a letter or [ \ ], Backspace, Tab, Enter,
// Escape)
// and dropping the text SDL makes for Alt with a key.
class WindowEventTranslator {
 public:
  // `sdl_event` is an SDL_Event; a void pointer keeps SDL out of this header.
  std::vector<WindowEvent> translate(const void* sdl_event);
};

// Drains SDL's queue and hands every window event to `handle`, in order;
// a signal taken by take_end_signals() comes last, as one kEnd. Text input
// is started again whenever a keyboard may have come (a new keymap, the
// focus regained), so that its characters reach the handlers.
void dispatch_pending_events(WindowEventTranslator& translator, const std::function<void(const WindowEvent&)>& handle);

// SIGTERM and SIGINT become a kEnd event instead of SDL's quit event, which
// a window manager's close makes too: only the first may end a saver whose
// exit password is in force. Call before SDL starts.
void take_end_signals();

// Characters from the keyboard (SDL's text input) from here on, whether or
// not a keyboard is there yet.
void start_text_input();

// The Windows virtual key code of an SDL scancode and keycode pair; the
// keypad's keys depend on NumLock.
int virtual_key_code(int sdl_scancode, int sdl_keycode, bool num_lock = true);

}  // namespace mirupon::platform
