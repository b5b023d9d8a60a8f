/*
 * Checks that WindowEventTranslator turns SDL events into WindowEvents. A key down gives a
 * kKeyDown carrying a Windows virtual key code, followed by a kKeyPress only for the characters
 * SDL sends no text for. Text input gives one kKeyPress per code page 932 byte, unless Alt without
 * AltGr is held. Motion and quit give kMouseMove and kClose, and clicks give nothing. Signals
 * taken by take_end_signals come out of dispatch_pending_events as a single kEnd after the queued
 * SDL events. Tests that set SDL's global modifier state put it back to KMOD_NONE.
 */
#include "platform/window_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace mirupon::platform {
namespace {

using Kind = WindowEvent::Kind;

// The zero-initialised event leaves every other field at zero. The default KMOD_NONE means NumLock
// is off, which changes what keypad keys give.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event text_input(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copying at most size-1 bytes keeps the final byte zero, so the text always ends; longer input
  // is cut short.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

TEST(WindowEvents, KeysCarryWindowsVirtualKeyCodes) {
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    int code;
    // NumLock is on unless a case says otherwise, so keypad keys give their digit codes, as KP_7
    // gives 103.
    Uint16 mod = KMOD_NUM;
  } cases[] = {
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, 17},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 46},
      {SDL_SCANCODE_A, SDLK_a, 65},
      {SDL_SCANCODE_Q, SDLK_a, 65},  // a French layout's A key
      {SDL_SCANCODE_1, SDLK_1, 49},
      {SDL_SCANCODE_F5, SDLK_F5, 116},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 16},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, 103},
      {SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 186},
      {SDL_SCANCODE_AUDIOMUTE, SDLK_AUDIOMUTE, 255},  // no Windows code: still a key
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 110},
      // NumLock off: the keypad's cursor keys, its point the Delete key.
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 46, KMOD_NONE},
      {SDL_SCANCODE_KP_PERIOD, SDLK_DELETE, 46, KMOD_LCTRL},
      {SDL_SCANCODE_KP_0, SDLK_KP_0, 45, KMOD_NONE},
      {SDL_SCANCODE_KP_1, SDLK_1, 35, KMOD_NONE},
      {SDL_SCANCODE_KP_5, SDLK_KP_5, 12, KMOD_NONE},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, 38, KMOD_NONE},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 13, KMOD_NONE},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 46, KMOD_NONE},
  };
  // The keysym decides across layouts: scancode Q with sym a gives 65. With NumLock off the keypad
  // scancode wins over the sym: KP_1 with sym 1 gives 35, and KP_PERIOD with sym DELETE gives 46.
  WindowEventTranslator translator;
  for (const auto& c : cases) {
    const SDL_Event event = key_down(c.scancode, c.sym, c.mod);
    const auto events = translator.translate(&event);
    // Only the first event is checked here, since keys such as Enter add a kKeyPress after it.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (WindowEvent{Kind::kKeyDown, c.code, 0, 0}))
        << SDL_GetScancodeName(c.scancode) << " mod " << c.mod;
  }
}

TEST(WindowEvents, MakesTheCharactersSdlSendsNoTextFor) {
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    int character;  // -1: none
  } cases[] = {
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 8},
      {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, 9},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 13},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, 13},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 27},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 3},
      {SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL | KMOD_LSHIFT, 26},
      {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, 10},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RCTRL, 10},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, 127},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, 27},
      {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, KMOD_LCTRL, 28},
      {SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL, 29},
      {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL | KMOD_LALT, -1},
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE, -1},  // Delete: no character
      {SDL_SCANCODE_A, SDLK_a, KMOD_NONE, -1},                  // comes as text
      {SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, -1},
      {SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL, -1},
      {SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT, -1},
  };
  WindowEventTranslator translator;
  for (const auto& c : cases) {
    const SDL_Event event = key_down(c.scancode, c.sym, c.mod);
    const auto events = translator.translate(&event);
    // A key with no character still gives its kKeyDown, so exactly one event comes. Ctrl+[ gives
    // 27, but Ctrl+Alt+[ gives none; Ctrl with a letter gives its place in the alphabet, as C
    // gives 3 and Z gives 26.
    if (c.character < 0) {
      EXPECT_EQ(events.size(), 1u) << SDL_GetScancodeName(c.scancode);
    } else {
      ASSERT_EQ(events.size(), 2u) << SDL_GetScancodeName(c.scancode);
      EXPECT_EQ(events[1], (WindowEvent{Kind::kKeyPress, c.character, 0, 0}));
    }
  }
}

TEST(WindowEvents, TextArrivesAsCodePage932BytesOneEventEach) {
  WindowEventTranslator translator;
  // A held Alt left over from elsewhere would swallow the text.
  SDL_SetModState(KMOD_NONE);
  const SDL_Event event = text_input("aあ😀");
  const auto events = translator.translate(&event);
  // 'a' takes one byte, あ takes two in code page 932 (0x82 then 0xA0), and the emoji has no form
  // there and becomes '?': four events in all.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].key, 'a');
  EXPECT_EQ(events[1].key, 0x82);
  EXPECT_EQ(events[2].key, 0xA0);
  EXPECT_EQ(events[3].key, '?');  // a character the code page cannot hold
  for (const auto& e : events) EXPECT_EQ(e.kind, Kind::kKeyPress);
}

TEST(WindowEvents, AltWithAKeyMakesNoCharacter) {
  WindowEventTranslator translator;
  const SDL_Event event = text_input("x");
  // The event is built first and the modifiers are set after, so translate reads SDL's modifier
  // state when it runs, not from the event.
  SDL_SetModState(KMOD_LALT);
  EXPECT_TRUE(translator.translate(&event).empty());
  SDL_SetModState(static_cast<SDL_Keymod>(KMOD_RALT | KMOD_MODE));  // AltGr
  EXPECT_EQ(translator.translate(&event).size(), 1u);
  // Restored so that later tests see no modifiers held.
  SDL_SetModState(KMOD_NONE);
}

TEST(WindowEvents, PointerAndCloseEvents) {
  WindowEventTranslator translator;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 12;
  motion.motion.y = 34;
  // The pointer's position goes in the last two fields, with the key left at 0.
  EXPECT_EQ(translator.translate(&motion), (std::vector<WindowEvent>{{Kind::kMouseMove, 0, 12, 34}}));

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  EXPECT_EQ(translator.translate(&quit), (std::vector<WindowEvent>{{Kind::kClose, 0, 0, 0}}));

  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  EXPECT_TRUE(translator.translate(&click).empty());  // clicks mean nothing
}

// SIGTERM is the session ending, never a window manager's close: it comes
// as one kEnd after what was queued, and SDL makes no quit event of it.
TEST(WindowEvents, TakenSignalsArriveAsOneEndAfterTheQueuedEvents) {
  // Without this, SIGTERM's default action would end the test process at the raise below.
  take_end_signals();
  // SDL_PushEvent needs the events subsystem running.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  std::raise(SIGTERM);
  // Two signals, yet the expected result holds a single kEnd.
  std::raise(SIGINT);
  WindowEventTranslator translator;
  std::vector<WindowEvent> seen;
  const auto collect = [&seen](const WindowEvent& event) { seen.push_back(event); };
  dispatch_pending_events(translator, collect);
  EXPECT_EQ(seen, (std::vector<WindowEvent>{{Kind::kClose, 0, 0, 0}, {Kind::kEnd, 0, 0, 0}}));
  seen.clear();
  // The signals were used up by the first dispatch, so a second one finds nothing.
  dispatch_pending_events(translator, collect);
  EXPECT_TRUE(seen.empty());
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

}  // namespace
}  // namespace mirupon::platform
