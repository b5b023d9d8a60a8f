/*
 * Asks the session bus whether a session or power manager now holds idling back, and returns the
 * name of the first service that says yes. GNOME's session interface is asked first, and the
 * power-management interface only when that one says no or gives no answer. The bus connection is
 * opened for this one question and closed before returning.
 */
#include "idle/session_inhibitors.h"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace mirupon::idle {
namespace {

// A yes-or-no question to a service that may not be there; no answer is no.
bool asks_yes(sd_bus* bus, const char* name, const char* path, const char* interface, const char* member,
              bool with_flags) {
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int yes = 0;
  int r = sd_bus_message_new_method_call(bus, &request, name, path, interface, member);
  // Auto-start is off, so a service that is not running is not launched just to be asked; the call
  // then fails, and that counts as no.
  if (r >= 0) r = sd_bus_message_set_auto_start(request, 0);
  if (r >= 0 && with_flags) r = sd_bus_message_append(request, "u", static_cast<uint32_t>(8));  // "idle"
  // The timeout is in microseconds, so one second.
  if (r >= 0) r = sd_bus_call(bus, request, 1'000'000, &error, &reply);
  if (r >= 0 && sd_bus_message_read(reply, "b", &yes) < 0) yes = 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
  return r >= 0 && yes;
}

}  // namespace

std::optional<std::string> session_inhibits_idle() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return std::nullopt;
  std::optional<std::string> who;
  if (asks_yes(bus, "org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "IsInhibited",
               true)) {
    who = "org.gnome.SessionManager";
  } else if (asks_yes(bus, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
                      "org.freedesktop.PowerManagement.Inhibit", "HasInhibit", false)) {
    who = "org.freedesktop.PowerManagement";
  }
  sd_bus_flush_close_unref(bus);
  return who;
}

}  // namespace mirupon::idle
