#include "platform/window_events.h"

#include <SDL.h>
#include <signal.h>

#include <csignal>
#include <cstdio>

#include "platform/cp932.h"

namespace mirupon::platform {
namespace {

volatile std::sig_atomic_t end_signalled = 0;

extern "C" void note_end_signal(int) { end_signalled = 1; }

using Kind = WindowEvent::Kind;

// Letters and digits follow the keyboard layout, as Windows' codes do; every
// other key is known by its place on the keyboard.
int code_for_scancode(SDL_Scancode scancode) {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return 97 + (scancode - SDL_SCANCODE_KP_1);
  switch (scancode) {
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return 16;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return 17;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return 18;
    case SDL_SCANCODE_PAUSE: return 19;
    case SDL_SCANCODE_CAPSLOCK: return 20;
    case SDL_SCANCODE_LANG1: return 21;  // kana
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_SPACE: return 32;
    case SDL_SCANCODE_PAGEUP: return 33;
    case SDL_SCANCODE_PAGEDOWN: return 34;
    case SDL_SCANCODE_END: return 35;
    case SDL_SCANCODE_HOME: return 36;
    case SDL_SCANCODE_LEFT: return 37;
    case SDL_SCANCODE_UP: return 38;
    case SDL_SCANCODE_RIGHT: return 39;
    case SDL_SCANCODE_DOWN: return 40;
    case SDL_SCANCODE_PRINTSCREEN: return 44;
    case SDL_SCANCODE_INSERT: return 45;
    case SDL_SCANCODE_DELETE: return 46;
    case SDL_SCANCODE_LGUI: return 91;
    case SDL_SCANCODE_RGUI: return 92;
    case SDL_SCANCODE_APPLICATION: return 93;
    case SDL_SCANCODE_KP_0: return 96;
    case SDL_SCANCODE_KP_MULTIPLY: return 106;
    case SDL_SCANCODE_KP_PLUS: return 107;
    case SDL_SCANCODE_KP_MINUS: return 109;
    case SDL_SCANCODE_KP_PERIOD: return 110;
    case SDL_SCANCODE_KP_DIVIDE: return 111;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 144;
    case SDL_SCANCODE_SCROLLLOCK: return 145;
    case SDL_SCANCODE_SEMICOLON: return 186;
    case SDL_SCANCODE_EQUALS: return 187;
    case SDL_SCANCODE_COMMA: return 188;
    case SDL_SCANCODE_MINUS: return 189;
    case SDL_SCANCODE_PERIOD: return 190;
    case SDL_SCANCODE_SLASH: return 191;
    case SDL_SCANCODE_GRAVE: return 192;
    case SDL_SCANCODE_LEFTBRACKET: return 219;
    case SDL_SCANCODE_BACKSLASH: return 220;
    case SDL_SCANCODE_RIGHTBRACKET: return 221;
    case SDL_SCANCODE_APOSTROPHE: return 222;
    case SDL_SCANCODE_INTERNATIONAL1: return 226;  // ろ
    case SDL_SCANCODE_INTERNATIONAL3: return 220;  // ￥
    case SDL_SCANCODE_LANG5: return 243;           // 半角/全角
    default: return 0;
  }
}

// With NumLock off the keypad is a second set of cursor keys, and Windows
// names its keys that way: the keypad's point is Delete, its 0 Insert.
int keypad_navigation_code(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_0: return 45;       // Insert
    case SDL_SCANCODE_KP_1: return 35;       // End
    case SDL_SCANCODE_KP_2: return 40;       // Down
    case SDL_SCANCODE_KP_3: return 34;       // Page Down
    case SDL_SCANCODE_KP_4: return 37;       // Left
    case SDL_SCANCODE_KP_5: return 12;       // Clear
    case SDL_SCANCODE_KP_6: return 39;       // Right
    case SDL_SCANCODE_KP_7: return 36;       // Home
    case SDL_SCANCODE_KP_8: return 38;       // Up
    case SDL_SCANCODE_KP_9: return 33;       // Page Up
    case SDL_SCANCODE_KP_PERIOD: return 46;  // Delete
    default: return 0;
  }
}

// The character Windows makes for a key that SDL sends no text for: the
// control characters of Ctrl with a letter or [ \ ], and those of Backspace,
// Tab, Enter and Escape (Ctrl changes the first and the third).
int synthesized_character(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (ctrl && !alt) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a + 1;
    switch (key.sym) {
      case SDLK_LEFTBRACKET: return 27;
      case SDLK_BACKSLASH: return 28;
      case SDLK_RIGHTBRACKET: return 29;
      default: break;
    }
  }
  if (alt) return -1;
  switch (key.scancode) {
    case SDL_SCANCODE_BACKSPACE: return ctrl ? 127 : 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return ctrl ? 10 : 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return -1;
  }
}

WindowEvent key_press(int byte) { return WindowEvent{Kind::kKeyPress, byte, 0, 0}; }

}  // namespace

int virtual_key_code(int sdl_scancode, int sdl_keycode, bool num_lock) {
  const auto scancode = static_cast<SDL_Scancode>(sdl_scancode);
  if (!num_lock) {
    if (const int navigation = keypad_navigation_code(scancode); navigation != 0) return navigation;
  }
  if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z) return 'A' + (sdl_keycode - SDLK_a);
  if (sdl_keycode >= SDLK_0 && sdl_keycode <= SDLK_9) return '0' + (sdl_keycode - SDLK_0);
  const int code = code_for_scancode(scancode);
  // Keys Windows has no code for still reach the handlers as some key.
  return code != 0 ? code : 255;
}

std::vector<WindowEvent> WindowEventTranslator::translate(const void* sdl_event) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(sdl_event);
  std::vector<WindowEvent> events;
  switch (event.type) {
    case SDL_KEYDOWN: {
      const SDL_Keysym& key = event.key.keysym;
      events.push_back({Kind::kKeyDown, virtual_key_code(key.scancode, key.sym, (key.mod & KMOD_NUM) != 0), 0, 0});
      if (const int character = synthesized_character(key); character >= 0) events.push_back(key_press(character));
      break;
    }
    case SDL_TEXTINPUT: {
      // Windows makes no characters for Alt with a key (AltGr excepted).
      const SDL_Keymod mods = SDL_GetModState();
      if ((mods & KMOD_ALT) && !(mods & KMOD_MODE) && !(mods & KMOD_CTRL)) break;
      // Character by character, so that one a code page cannot hold becomes
      // '?' as in a Windows program, and the rest still arrives.
      const std::string text = event.text.text;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        auto bytes = cp932::from_utf8(std::string_view(text).substr(at, end - at));
        if (bytes) {
          for (char byte : *bytes) events.push_back(key_press(static_cast<unsigned char>(byte)));
        } else {
          events.push_back(key_press('?'));
        }
        at = end;
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      // Where the pointer is on the desktop: the saver's windows cover
      // several monitors, and a move counts from one window to the next.
      int window_x = 0;
      int window_y = 0;
      if (SDL_Window* window = SDL_GetWindowFromID(event.motion.windowID)) {
        SDL_GetWindowPosition(window, &window_x, &window_y);
      }
      events.push_back({Kind::kMouseMove, 0, event.motion.x + window_x, event.motion.y + window_y});
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_ENTER) {
        // Windows reports the pointer as soon as a window appears under it.
        // Where it is comes from the display server itself, not from what
        // SDL last heard, which is nothing yet when no motion came before.
        int x = 0;
        int y = 0;
        if (SDL_GetWindowFromID(event.window.windowID)) {
          SDL_GetGlobalMouseState(&x, &y);
        } else {
          SDL_GetMouseState(&x, &y);
        }
        events.push_back({Kind::kMouseMove, 0, x, y});
      } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        events.push_back({Kind::kClose, 0, 0, 0});
      }
      break;
    case SDL_QUIT: events.push_back({Kind::kClose, 0, 0, 0}); break;
    default: break;
  }
  return events;
}

void dispatch_pending_events(WindowEventTranslator& translator, const std::function<void(const WindowEvent&)>& handle) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // A keyboard that came after the start (a wireless one reconnecting, a
    // Wayland seat gaining one) brings a keymap or the focus with it.
    if (event.type == SDL_KEYMAPCHANGED ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)) {
      start_text_input();
    }
    for (const WindowEvent& window_event : translator.translate(&event)) handle(window_event);
  }
  if (end_signalled) {
    end_signalled = 0;
    handle(WindowEvent{WindowEvent::Kind::kEnd, 0, 0, 0});
  }
}

void take_end_signals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = note_end_signal;
  sigemptyset(&action.sa_mask);
  // Reads and writes going on meanwhile go on; the frame loop sees the
  // signal within a tick.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGTERM, SIGINT}) {
    if (::sigaction(signal_number, &action, nullptr) != 0) std::perror("mirupon: sigaction");
  }
}

void start_text_input() { SDL_StartTextInput(); }

}  // namespace mirupon::platform
