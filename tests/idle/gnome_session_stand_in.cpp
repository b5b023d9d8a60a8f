// A stand-in for gnome-session's inhibitor query on a private session bus:
// org.gnome.SessionManager answers IsInhibited(idle) with true while the file
// named on the command line exists, and says InhibitorRemoved when it goes.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace {

const char* g_inhibit_file = nullptr;

bool inhibited() { return access(g_inhibit_file, F_OK) == 0; }

// Replies true only when bit value 8 is set in flags and the file exists: flags 8 with the file
// present gives true, flags 4 gives false either way; a read error code is returned to sd-bus
// instead of a reply.
int is_inhibited(sd_bus_message* call, void*, sd_bus_error*) {
  uint32_t flags = 0;
  if (const int r = sd_bus_message_read(call, "u", &flags); r < 0) return r;
  return sd_bus_reply_method_return(call, "b", (flags & 8) != 0 && inhibited());
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("IsInhibited", "u", "b", is_inhibited, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("InhibitorRemoved", "o", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  g_inhibit_file = argv[1];
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0 ||
      sd_bus_add_object_vtable(bus, nullptr, "/org/gnome/SessionManager", "org.gnome.SessionManager", kVtable,
                               nullptr) < 0 ||
      sd_bus_request_name(bus, "org.gnome.SessionManager", 0) < 0) {
    std::fprintf(stderr, "gnome_session_stand_in: cannot serve on the session bus\n");
    return 1;
  }
  // The previous poll's result, so InhibitorRemoved is emitted once per change from present to
  // missing.
  bool was = inhibited();
  for (;;) {
    int r = 0;
    // All queued messages are handled before the file is checked; a negative result means the bus
    // connection failed, and the service ends with 0.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) return 0;
    const bool now = inhibited();
    if (was && !now) {
      sd_bus_emit_signal(bus, "/org/gnome/SessionManager", "org.gnome.SessionManager", "InhibitorRemoved", "o",
                         "/org/gnome/SessionManager/Inhibitor1");
    }
    was = now;
    // The wait is in microseconds, so removal of the file is noticed within about 100 ms even with
    // no bus traffic.
    sd_bus_wait(bus, 100'000);
  }
}
