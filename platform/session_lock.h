// Locking the desktop session at once, for a saver whose hold on the
// session was lost or never came: the person then meets the desktop's own
// lock, not their open session.
#pragma once

#include "platform/result.h"

namespace mirupon {

// Asks logind to lock the caller's session (org.freedesktop.login1.Session.Lock
// on the system bus; GNOME, KDE, xss-lock and swayidle answer it by locking)
// and, where logind does not answer, the desktop's screen saver service
// (org.freedesktop.ScreenSaver.Lock on the session bus). Every call waits a
// second at most, the whole request three at most. The error says who was
// asked and why none of them took the request.
Status request_session_lock();

}  // namespace mirupon
