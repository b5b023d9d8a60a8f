// A stand-in for logind's session locking, and for a desktop's ScreenSaver
// service, on a private bus of the test's own:
//   login_stand_in logind SESSION_ID REPORT [STATE_FILE]
//     owns org.freedesktop.login1 on the system bus (DBUS_SYSTEM_BUS_ADDRESS):
//     Manager.GetSession(SESSION_ID) and GetSessionByPID(any) name the
//     session; Session.Lock on any session path appends "Lock PATH" to
//     REPORT and, as logind does, sends the session's Lock signal (on its
//     own path, "auto" or not) for the session's lock program; the session's State property is STATE_FILE's first word
//     ("active" without one), and the session is gone once that says "gone".
//   login_stand_in screen-saver REPORT
//     owns org.freedesktop.ScreenSaver on the session bus; Lock appends
//     "ScreenSaver.Lock PATH" to REPORT.
//   login_stand_in power-inhibit FILE
//     owns org.freedesktop.PowerManagement on the session bus, its Inhibit
//     interface answering HasInhibit with true while FILE exists, as Xfce's
//     and KDE's power managers do while a player inhibits.
//   login_stand_in silent-logind
//     owns org.freedesktop.login1 and never answers, as a hung service.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* kSessionPrefix = "/org/freedesktop/login1/session";

std::string g_session_id;
std::string g_report;
std::string g_state_file;

void report(const std::string& line) { std::ofstream(g_report, std::ios::app) << line << '\n'; }

std::string state() {
  std::string word;
  if (!g_state_file.empty()) std::ifstream(g_state_file) >> word;
  return word.empty() ? "active" : word;
}

std::string own_session_path() {
  char* path = nullptr;
  if (sd_bus_path_encode(kSessionPrefix, g_session_id.c_str(), &path) < 0) return kSessionPrefix;
  std::string out = path;
  free(path);
  return out;
}

int get_session(sd_bus_message* call, void*, sd_bus_error* error) {
  const char* id = nullptr;
  if (const int r = sd_bus_message_read(call, "s", &id); r < 0) return r;
  if (id != g_session_id || state() == "gone") {
    return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s' known", id);
  }
  return sd_bus_reply_method_return(call, "o", own_session_path().c_str());
}

int get_session_by_pid(sd_bus_message* call, void*, sd_bus_error* error) {
  uint32_t pid = 0;
  if (const int r = sd_bus_message_read(call, "u", &pid); r < 0) return r;
  if (state() == "gone") {
    return sd_bus_error_setf(error, "org.freedesktop.login1.NoSessionForPID", "PID %u has no session", pid);
  }
  return sd_bus_reply_method_return(call, "o", own_session_path().c_str());
}

int lock(sd_bus_message* call, void*, sd_bus_error*) {
  report(std::string("Lock ") + sd_bus_message_get_path(call));
  if (const int r = sd_bus_reply_method_return(call, ""); r < 0) return r;
  return sd_bus_emit_signal(sd_bus_message_get_bus(call), own_session_path().c_str(), "org.freedesktop.login1.Session",
                            "Lock", "");
}

int screen_saver_lock(sd_bus_message* call, void*, sd_bus_error*) {
  report(std::string("ScreenSaver.Lock ") + sd_bus_message_get_path(call));
  return sd_bus_reply_method_return(call, "");
}

int get_state(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", state().c_str());
}

// Session objects exist for the own session and for "auto" while it lasts.
int find_session(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
  if (state() == "gone") return 0;
  if (path != own_session_path() && std::strcmp(path, "/org/freedesktop/login1/session/auto") != 0) return 0;
  *found = nullptr;
  return 1;
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSession", "s", "o", get_session, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", get_session_by_pid, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kSession[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Lock", "", "", lock, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("State", "s", get_state, 0, 0),
    SD_BUS_SIGNAL("Lock", "", 0),
    SD_BUS_VTABLE_END,
};

std::string g_inhibit_file;

int has_inhibit(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "b", access(g_inhibit_file.c_str(), F_OK) == 0);
}

const sd_bus_vtable kPowerInhibit[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("HasInhibit", "", "b", has_inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kScreenSaver[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Lock", "", "", screen_saver_lock, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int serve(sd_bus* bus) {
  // Ready once the name is held: the test waits for this line.
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    int r = 0;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) return 0;
    sd_bus_wait(bus, UINT64_MAX);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  sd_bus* bus = nullptr;
  if (role == "logind" && (argc == 4 || argc == 5)) {
    g_session_id = argv[2];
    g_report = argv[3];
    if (argc == 5) g_state_file = argv[4];
    if (sd_bus_open_system(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManager,
                                 nullptr) < 0 ||
        sd_bus_add_fallback_vtable(bus, nullptr, kSessionPrefix, "org.freedesktop.login1.Session", kSession,
                                   find_session, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) {
      std::fprintf(stderr, "login_stand_in: cannot serve logind\n");
      return 1;
    }
    return serve(bus);
  }
  if (role == "screen-saver" && argc == 3) {
    g_report = argv[2];
    if (sd_bus_open_user(&bus) < 0) return 1;
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"}) {
      if (sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.ScreenSaver", kScreenSaver, nullptr) < 0) {
        return 1;
      }
    }
    if (sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0) < 0) {
      std::fprintf(stderr, "login_stand_in: cannot serve org.freedesktop.ScreenSaver\n");
      return 1;
    }
    return serve(bus);
  }
  if (role == "power-inhibit" && argc == 3) {
    g_inhibit_file = argv[2];
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/PowerManagement/Inhibit",
                                 "org.freedesktop.PowerManagement.Inhibit", kPowerInhibit, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.PowerManagement", 0) < 0) {
      std::fprintf(stderr, "login_stand_in: cannot serve org.freedesktop.PowerManagement\n");
      return 1;
    }
    return serve(bus);
  }
  if (role == "silent-logind" && argc == 2) {
    if (sd_bus_open_system(&bus) < 0 || sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();  // never reads, never answers
  }
  std::fprintf(stderr,
               "usage: login_stand_in logind SESSION_ID REPORT [STATE_FILE] | screen-saver REPORT | "
               "power-inhibit FILE | silent-logind\n");
  return 2;
}
