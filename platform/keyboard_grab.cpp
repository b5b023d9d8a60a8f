#include "platform/keyboard_grab.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <utility>

namespace mirupon::render {
namespace {

constexpr Uint32 kCheckPeriod = 100;   // ms between checks while all is held
constexpr Uint32 kGiveUpAfter = 1000;  // ms without a grab before the hold counts as lost
// How long the hold stands aside for a desktop's lock program that has not
// yet taken the keyboard: long enough for one started at the moment of
// locking to grab, short enough to leave little to a passer-by.
constexpr Uint32 kStandAsideFor = 3000;  // ms

struct X11Window {
  Display* display = nullptr;
  ::Window window = 0;
};

X11Window x11_window_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return X11Window{info.info.x11.display, info.info.x11.window};
}

// A window that went away between two looks (unmapped by another program)
// makes the focus request fail; that is no reason to end the program, as
// Xlib's own handler would.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

void grab_x11_keyboard(SDL_Window* window) {
  const X11Window x11 = x11_window_of(window);
  if (!x11.display) return;
  // A window manager in the middle of a key binding, or a menu, holds the
  // keyboard for a moment.
  for (int tries = 0; tries < 10; ++tries) {
    if (XGrabKeyboard(x11.display, x11.window, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      return;
    }
    SDL_Delay(20);
  }
  std::fputs("mirupon: another program holds the keyboard; keys reach the saver only while its window has the focus\n",
             stderr);
}

X11SessionHold::X11SessionHold(std::uint32_t window_id, std::function<void()> lost)
    : window_id_(window_id), lost_(std::move(lost)) {
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  if (!x11_window_of(window).display) return;
  active_ = true;
  // SDL keeps its own grab only while it thinks the window has the focus,
  // and lets go of any grab at every focus change unless it is asked to
  // hold one: asked, it takes the grabs back itself when the focus returns.
  SDL_SetWindowKeyboardGrab(window, SDL_TRUE);
  // Even so SDL lets go when another program moves the focus (a window
  // manager on Alt+Tab or for a new window), and a key typed before the
  // grab is taken back goes to that window. The focus is ours to keep from
  // here on: SDL is told of no more focus changes, so it never lets go.
  const X11Window x11 = x11_window_of(window);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x11.display, x11.window, &attributes)) {
    XSelectInput(x11.display, x11.window, attributes.your_event_mask & ~FocusChangeMask);
  }
  take_back();
}

X11SessionHold::~X11SessionHold() {
  if (!active_) return;
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  if (!window) return;
  SDL_SetWindowKeyboardGrab(window, SDL_FALSE);
  SDL_SetWindowMouseGrab(window, SDL_FALSE);
  if (const X11Window x11 = x11_window_of(window); x11.display) {
    XUngrabKeyboard(x11.display, CurrentTime);
    XUngrabPointer(x11.display, CurrentTime);
    XFlush(x11.display);
  }
}

void X11SessionHold::tend() {
  if (!active_) return;
  if (aside_ != Aside::kNo) {
    tend_aside();
    return;
  }
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  if (!window) return;
  // SDL has just let its grabs go when it no longer counts the window as
  // focused: they are taken back before the next key can go elsewhere.
  const bool sdl_let_go = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) == 0;
  if (sdl_let_go || !held_ || SDL_GetTicks() - last_check_ >= kCheckPeriod) {
    take_back();
    return;
  }
  // SDL also lets the keyboard go, focus or not, when the pointer leaves a
  // window it does not count as full screen, as it does when a window is
  // mapped over it: the keyboard is taken again on every call.
  const X11Window x11 = x11_window_of(window);
  if (XGrabKeyboard(x11.display, x11.window, True, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess) {
    take_back();
  }
}

void X11SessionHold::step_aside() {
  if (!active_ || aside_ != Aside::kNo) return;
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  const X11Window x11 = x11_window_of(window);
  if (!x11.display) return;
  aside_ = Aside::kWaiting;
  aside_since_ = last_probe_ = SDL_GetTicks();
  woken_ = false;
  held_ = false;
  // SDL's grabs first: asked to hold them, SDL would take them again.
  SDL_SetWindowKeyboardGrab(window, SDL_FALSE);
  SDL_SetWindowMouseGrab(window, SDL_FALSE);
  XUngrabKeyboard(x11.display, CurrentTime);
  XUngrabPointer(x11.display, CurrentTime);
  XFlush(x11.display);
  std::fputs("mirupon: the desktop locks the session; keyboard and pointer are left to its lock\n", stderr);
}

void X11SessionHold::notice_input() {
  if (aside_ != Aside::kNo) woken_ = true;
}

// Who holds the keyboard shows only in whether a grab of it succeeds. A
// grab that succeeds while the hold still waits for the lock program is
// let go in the same breath; one that program asks for meanwhile fails
// once, and lock programs ask again (window managers hold the keyboard
// for moments too).
void X11SessionHold::tend_aside() {
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  const X11Window x11 = x11_window_of(window);
  if (!x11.display) return;
  const Uint32 now = SDL_GetTicks();
  if (!woken_ && now - last_probe_ < kCheckPeriod) return;
  last_probe_ = now;
  const bool woken = std::exchange(woken_, false);
  const int answer = XGrabKeyboard(x11.display, x11.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (answer == AlreadyGrabbed || answer == GrabFrozen) {
    // The lock program (or a window manager for a moment) has it: it is
    // left alone until it lets go.
    aside_ = Aside::kLeftToOther;
    free_before_ = false;
    return;
  }
  const bool free = answer == GrabSuccess;
  if (aside_ == Aside::kLeftToOther && free && !free_before_) {
    // A lock program that hands the keyboard from one of its processes to
    // another (to its unlock dialog) lets go for a moment: only free at two
    // looks in a row is it let go.
    free_before_ = true;
    XUngrabKeyboard(x11.display, CurrentTime);
    XFlush(x11.display);
    return;
  }
  if (aside_ == Aside::kLeftToOther || woken || now - aside_since_ >= kStandAsideFor) {
    come_back();
    return;
  }
  if (free) {
    XUngrabKeyboard(x11.display, CurrentTime);
    XFlush(x11.display);
  }
}

void X11SessionHold::come_back() {
  aside_ = Aside::kNo;
  // A hold that was lost before stays reported until it is had again: one
  // that cannot be had asks for a lock once, not after every time it stood
  // aside for the lock that followed.
  failing_ = false;
  SDL_SetWindowKeyboardGrab(SDL_GetWindowFromID(window_id_), SDL_TRUE);
  take_back();
  std::fputs(held_ ? "mirupon: the session is held again\n"
                   : "mirupon: the session is to be held again, but keyboard or pointer is not yet to be had\n",
             stderr);
}

void X11SessionHold::take_back() {
  SDL_Window* window = SDL_GetWindowFromID(window_id_);
  const X11Window x11 = x11_window_of(window);
  if (!x11.display) return;
  const Uint32 now = SDL_GetTicks();
  last_check_ = now;

  const Uint32 flags = SDL_GetWindowFlags(window);
  if (flags & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
  if (flags & SDL_WINDOW_HIDDEN) SDL_ShowWindow(window);
  // Above whatever was mapped or raised since: a window manager stacks its
  // own windows without regard to ours.
  SDL_RaiseWindow(window);

  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(x11.display, &focus, &revert);
  if (focus != x11.window) {
    XSync(x11.display, False);
    const auto previous = XSetErrorHandler(ignore_error);
    XSetInputFocus(x11.display, x11.window, RevertToParent, CurrentTime);
    XSync(x11.display, False);
    XSetErrorHandler(previous);
  }
  // Taken again by the client that holds them, a grab stays as it is; the
  // pointer's is SDL's own (the same events, kept within the window).
  int keyboard = GrabNotViewable;
  int pointer = GrabNotViewable;
  const auto grab = [&] {
    keyboard = XGrabKeyboard(x11.display, x11.window, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    pointer = XGrabPointer(x11.display, x11.window, False,
                           ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask, GrabModeAsync,
                           GrabModeAsync, x11.window, None, CurrentTime);
    held_ = keyboard == GrabSuccess && pointer == GrabSuccess;
  };
  grab();
  if (held_ && !(flags & SDL_WINDOW_MOUSE_GRABBED)) {
    // With the pointer already held, SDL's own grab of it succeeds at once
    // (asked while another program holds it, SDL tries for five seconds).
    // Where SDL does not count the window as focused it lets both grabs go
    // instead: they are taken again.
    SDL_SetWindowMouseGrab(window, SDL_TRUE);
    grab();
  }

  if (held_) {
    failing_ = false;
    reported_ = false;
  } else if (!failing_) {
    failing_ = true;
    failing_since_ = now;
  } else if (!reported_ && now - failing_since_ >= kGiveUpAfter) {
    reported_ = true;
    std::fprintf(stderr, "mirupon: another program holds the %s; asking the desktop to lock the session\n",
                 keyboard != GrabSuccess ? "keyboard" : "pointer");
    if (lost_) lost_();
  }
}

}  // namespace mirupon::render
