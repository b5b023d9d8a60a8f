// Whether the desktop session the watcher started in is still there. A lost
// compositor or X connection alone does not say so (a compositor may crash
// and come back); these do: logind calling the session closing or gone, the
// session bus no longer taking connections, the runtime folder removed.
#pragma once

#include <optional>
#include <string>

namespace mirupon::idle {

class SessionPresence {
 public:
  // What the session has now, to compare with later.
  static SessionPresence observe();

  // True once something that was there at the start says the session is
  // over; false while none does (or none could be asked).
  bool ended() const;

  // The logind session's object path, when logind knew it.
  const std::optional<std::string>& logind_session() const { return logind_session_; }

 private:
  std::optional<std::string> logind_session_;
  bool had_session_bus_ = false;
  std::string runtime_folder_;
};

}  // namespace mirupon::idle
