// What the watcher asks of a desktop's idle interface: descriptors to wait
// on, a deadline of its own, and word when the person has been idle long
// enough while nothing inhibits idling.
#pragma once

#include <poll.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirupon::idle {

using Clock = std::chrono::steady_clock;

class IdleSource {
 public:
  // kConnectionLost: the desktop's interface has gone (a compositor or X
  // server that ended, a bus that closed); the source is done with.
  enum class Event { kNone, kIdle, kConnectionLost };

  virtual ~IdleSource() = default;

  // The interface's name, for messages ("GNOME's idle monitor").
  virtual std::string name() const = 0;

  // Before each wait: the descriptors to watch (appended) and the time the
  // source wants to be asked again, if any.
  virtual void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& deadline) = 0;

  // After each wait: `fds` are the source's own entries with their results
  // (none ready when the wait ended on time). kIdle means "start the saver".
  virtual Event process(const pollfd* fds, std::size_t count) = 0;

  // The saver started for the last kIdle has ended.
  virtual void saver_ended() {}
};

// Why an interface could not be opened.
struct NotOpened {
  // XScreenSaver's daemon has the X display: it starts Mirupon itself, and
  // the watcher must not start a second saver.
  bool xscreensaver_runs = false;
  std::string why;  // otherwise, for the list of what was tried
};

// Each opens its interface or says, in `not_opened`, why it cannot.
std::unique_ptr<IdleSource> open_gnome_idle(int seconds, NotOpened& not_opened);
std::unique_ptr<IdleSource> open_wayland_idle(int seconds, NotOpened& not_opened);
std::unique_ptr<IdleSource> open_x11_idle(int seconds, NotOpened& not_opened);

}  // namespace mirupon::idle
