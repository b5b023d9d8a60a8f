/*
 * Records at the start which signs of the session exist (a logind session object, a session bus
 * that answers, a runtime folder on disk) so that ended() later checks only those. A sign that was
 * never there cannot end the session, so a watcher started outside logind or without a session bus
 * relies on the ones that remain. Each check opens its own bus connection with a one-second call
 * timeout and closes it afterwards.
 */
#include "idle/session_presence.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace mirupon::idle {
namespace {

constexpr uint64_t kCallTimeoutUsec = 1'000'000;

sd_bus* open_system_bus() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return nullptr;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  return bus;
}

std::optional<std::string> find_logind_session(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = -1;
  // The session named by XDG_SESSION_ID is asked for first. When that variable is unset or empty,
  // or logind does not know the session, the session holding this process's pid is looked up
  // instead.
  if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSession", &error, &reply, "s", id);
  }
  if (r < 0) {
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    // The first call's error and reply are cleared so that the second call can store its own.
    reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "GetSessionByPID", &error, &reply, "u", static_cast<uint32_t>(getpid()));
  }
  std::optional<std::string> path;
  const char* read = nullptr;
  // The path is copied before the reply that holds it is freed.
  if (r >= 0 && sd_bus_message_read(reply, "o", &read) >= 0) path = read;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return path;
}

// The session bus answers a call to the bus itself.
bool session_bus_answers() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "GetId", &error, &reply, "");
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

bool folder_exists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

SessionPresence SessionPresence::observe() {
  SessionPresence presence;
  if (sd_bus* bus = open_system_bus()) {
    presence.logind_session_ = find_logind_session(bus);
    sd_bus_flush_close_unref(bus);
  }
  presence.had_session_bus_ = session_bus_answers();
  // Only a runtime folder that exists now is kept, so one missing from the start is never taken as
  // removed.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && folder_exists(runtime)) {
    presence.runtime_folder_ = runtime;
  }
  return presence;
}

bool SessionPresence::ended() const {
  if (!runtime_folder_.empty() && !folder_exists(runtime_folder_)) return true;
  if (had_session_bus_ && !session_bus_answers()) return true;
  if (logind_session_) {
    sd_bus* bus = open_system_bus();
    // Without a system bus, logind cannot be asked, and that reads as the session still being
    // there.
    if (!bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* state = nullptr;
    const int r = sd_bus_get_property_string(bus, "org.freedesktop.login1", logind_session_->c_str(),
                                             "org.freedesktop.login1.Session", "State", &error, &state);
    // A session logind no longer has is over; one it cannot be asked about
    // (logind restarting) may not be.
    const bool gone = r < 0 && (sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
                                sd_bus_error_has_name(&error, "org.freedesktop.login1.NoSuchSession"));
    // Any state other than closing, such as active or online, means the session goes on.
    const bool closing = r >= 0 && state && std::strcmp(state, "closing") == 0;
    std::free(state);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return gone || closing;
  }
  return false;
}

}  // namespace mirupon::idle
