// Holding the keyboard for a full-screen window on X11, as screen savers
// there do, so that every key reaches it whoever had the focus before; and,
// while an exit password is in force, holding the whole session.
#pragma once

#include <cstdint>
#include <functional>

struct SDL_Window;

namespace mirupon::render {

// Grabs the keyboard for `window` when it is an X11 window; does nothing on
// other drivers. A grab another program holds is waited for briefly, then
// given up with a note on standard error. SDL lets the grab go at the
// window's first focus change: this one only catches the first key.
void grab_x11_keyboard(SDL_Window* window);

// Keyboard and pointer held for an X11 window for as long as this object
// lives, as X screen lockers hold them: no key reaches a window manager's
// bindings or another window, no click or wheel another window. The window
// is kept mapped, on top and focused. Whatever takes any of it away (a
// window manager moving the focus on Alt+Tab, SDL letting its grab go on a
// focus change, a window mapped later) is taken back at the next tend(),
// but for the desktop's own lock (step_aside). Does nothing on other
// drivers (active() is false).
class X11SessionHold {
 public:
  // `window_id` is the SDL window id. `lost` is called when the keyboard
  // or the pointer cannot be held for a second (another program holds it),
  // and again after each time they were held once more and lost again.
  X11SessionHold(std::uint32_t window_id, std::function<void()> lost);
  ~X11SessionHold();
  X11SessionHold(const X11SessionHold&) = delete;
  X11SessionHold& operator=(const X11SessionHold&) = delete;

  bool active() const { return active_; }
  // Whether both grabs were held at the last check.
  bool held() const { return held_; }

  // Takes back whatever was taken. What SDL gave away is taken back at
  // once; the grabs, the focus and the stacking are checked every tenth of
  // a second otherwise. Meant to be called after every look at SDL's queue.
  void tend();

  // The desktop locks the session (logind's Lock, the X server's screen
  // saver coming on): keyboard and pointer are let go and nothing is raised
  // or focused, so that the desktop's lock program can take them and show
  // above. Whoever then holds the keyboard is left to it, and the hold comes
  // back once they let go (the person unlocked): once it is found free at
  // two looks a tenth of a second apart. Nobody took the keyboard
  // within a few seconds, or input woke the X server's screen saver while
  // nobody holds it: the hold comes back at once. Nothing is reported lost
  // meanwhile, so no lock is asked for.
  void step_aside();
  // Input woke the X server's screen saver.
  void notice_input();
  // Whether the hold stands aside now: nothing of the saver's is to be
  // raised.
  bool standing_aside() const { return aside_ != Aside::kNo; }

 private:
  enum class Aside { kNo, kWaiting, kLeftToOther };

  void take_back();
  void tend_aside();
  void come_back();

  std::uint32_t window_id_;
  std::function<void()> lost_;
  bool active_ = false;
  bool held_ = false;
  bool reported_ = false;
  std::uint32_t last_check_ = 0;
  std::uint32_t failing_since_ = 0;
  bool failing_ = false;
  Aside aside_ = Aside::kNo;
  std::uint32_t aside_since_ = 0;
  std::uint32_t last_probe_ = 0;
  bool woken_ = false;
  bool free_before_ = false;
};

}  // namespace mirupon::render
