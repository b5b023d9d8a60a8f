#include "platform/session_lock.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mirupon {
namespace {

using Clock = std::chrono::steady_clock;

// A second for each call and three for the whole request: a peer that hangs
// must not keep an unlocked session waiting.
constexpr std::chrono::microseconds kCallTimeout(1'000'000);
constexpr std::chrono::milliseconds kRequestTimeout(2'900);

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// logind's name for "the caller's session, else the user's display session".
constexpr const char* kAutoSessionPath = "/org/freedesktop/login1/session/auto";

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

std::string describe(int r, const sd_bus_error& error) {
  if (sd_bus_error_is_set(&error))
    return std::string(error.name) + (error.message ? ": " + std::string(error.message) : "");
  return std::strerror(-r);
}

// One call without arguments (or with a single string or uint32 in
// `signature`), no service activation; the reply's first object path or
// nothing is read.
int call(sd_bus* bus, Clock::time_point deadline, const char* destination, const char* path, const char* interface,
         const char* member, std::string& why, std::string* reply_path = nullptr, const char* signature = nullptr,
         const void* argument = nullptr) {
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &request, destination, path, interface, member);
  if (r >= 0) r = sd_bus_message_set_auto_start(request, 0);
  if (r >= 0 && signature) {
    r = signature[0] == 's' ? sd_bus_message_append(request, "s", static_cast<const char*>(argument))
                            : sd_bus_message_append(request, "u", *static_cast<const uint32_t*>(argument));
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) r = -ETIMEDOUT;
  if (r >= 0) {
    r = sd_bus_call(bus, request, static_cast<uint64_t>(std::min(left, kCallTimeout).count()), &error, &reply);
  }
  if (r >= 0 && reply_path) {
    const char* read = nullptr;
    r = sd_bus_message_read(reply, "o", &read);
    if (r >= 0) *reply_path = read;
  }
  if (r < 0) why = std::string(interface) + "." + member + ": " + describe(r, error);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(request);
  return r;
}

// The session this process belongs to: the one its environment names, or
// the one logind finds for its pid; logind's "auto" otherwise. Empty when
// logind does not answer at all: a hung logind gets no second call.
std::string own_session_path(sd_bus* bus, Clock::time_point deadline, std::string& why) {
  std::string path;
  int r = -ENOENT;
  if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
    r = call(bus, deadline, kLogindName, kLogindPath, kManagerInterface, "GetSession", why, &path, "s", id);
    if (r >= 0) return path;
    if (r == -ETIMEDOUT) return {};
  }
  const auto pid = static_cast<uint32_t>(getpid());
  r = call(bus, deadline, kLogindName, kLogindPath, kManagerInterface, "GetSessionByPID", why, &path, "u", &pid);
  if (r >= 0) return path;
  if (r == -ETIMEDOUT) return {};
  return kAutoSessionPath;
}

bool lock_through_logind(Clock::time_point deadline, std::string& why) {
  Bus system;
  if (const int r = sd_bus_open_system(&system.bus); r < 0) {
    why = std::string("システムバスがありません (") + std::strerror(-r) + ")";
    return false;
  }
  const std::string path = own_session_path(system.bus, deadline, why);
  if (path.empty()) return false;
  return call(system.bus, deadline, kLogindName, path.c_str(), kSessionInterface, "Lock", why) >= 0;
}

bool lock_through_screen_saver(Clock::time_point deadline, std::string& why) {
  Bus session;
  if (const int r = sd_bus_open_user(&session.bus); r < 0) {
    why = std::string("セッションバスがありません (") + std::strerror(-r) + ")";
    return false;
  }
  // KDE serves the interface at /ScreenSaver as well; the others at the
  // path the interface is named after.
  if (call(session.bus, deadline, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
           "org.freedesktop.ScreenSaver", "Lock", why) >= 0) {
    return true;
  }
  std::string other;
  if (call(session.bus, deadline, "org.freedesktop.ScreenSaver", "/ScreenSaver", "org.freedesktop.ScreenSaver", "Lock",
           other) >= 0) {
    return true;
  }
  return false;
}

}  // namespace

Status request_session_lock() {
  const auto deadline = Clock::now() + kRequestTimeout;
  std::string logind_why, screen_saver_why;
  if (lock_through_logind(deadline, logind_why)) return {};
  if (lock_through_screen_saver(deadline, screen_saver_why)) return {};
  return Error{"セッションをロックできません (logind: " + logind_why +
               "; org.freedesktop.ScreenSaver: " + screen_saver_why + ")"};
}

}  // namespace mirupon
