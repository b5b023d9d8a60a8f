// The idle inhibitors a desktop session offers on the session bus, for
// idle sources that do not follow them themselves (plain X11): a video or a
// presentation asks the session, not the X server.
#pragma once

#include <optional>
#include <string>

namespace mirupon::idle {

// Who holds idling back now, or std::nullopt: gnome-session and the session
// managers that took over its interface (GNOME, Cinnamon, MATE) through
// IsInhibited(idle), and the power managers of Xfce and KDE through
// org.freedesktop.PowerManagement.Inhibit.HasInhibit. Inhibitions made
// through org.freedesktop.ScreenSaver.Inhibit stay with the service that
// took them: that interface has no question for them.
std::optional<std::string> session_inhibits_idle();

}  // namespace mirupon::idle
