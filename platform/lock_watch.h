// The moments the desktop locks the session, as its lock programs hear of
// them: logind's Lock signal on the caller's own session (xss-lock,
// light-locker, XScreenSaver's systemd helper, GNOME and KDE answer it) and
// the X server's screen saver coming on (what xss-lock and light-locker
// start their locker on). A saver that holds the session steps aside at
// such a moment, so that the desktop's own lock can take the keyboard.
#pragma once

#include <memory>
#include <string>

namespace mirupon {

class LockWatch {
 public:
  // Listens on the system bus, and on the X display `x_display` when it is
  // not empty. Either source that cannot be had (no system bus, no logind,
  // no X server or no screen-saver extension) is left out with a note on
  // standard error; nothing here waits for a peer.
  explicit LockWatch(const std::string& x_display);
  ~LockWatch();
  LockWatch(const LockWatch&) = delete;
  LockWatch& operator=(const LockWatch&) = delete;

  struct Moments {
    // The desktop locks now: logind's Lock, or the X server's screen saver
    // came on or cycled.
    bool locking = false;
    // Input woke the X server's screen saver.
    bool woken = false;
  };

  // What happened since the last call. Reads only what has already arrived:
  // never blocks, so it may be called on every frame.
  Moments poll();

  // Whether anything is listened to at all.
  bool listening() const;

  struct Sources;

 private:
  std::unique_ptr<Sources> sources_;
};

}  // namespace mirupon
