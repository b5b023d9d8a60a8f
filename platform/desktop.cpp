#include "platform/desktop.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <utility>

namespace mirupon::render {

namespace {

std::mutex fallback_mutex;
MessageBoxFallback message_box_fallback;

// The parent of process `name` (a folder of /proc), or -1. Only system calls,
// as it runs in a signal handler.
pid_t parent_of(int proc, const char* name) {
  char path[64];
  std::size_t length = 0;
  while (name[length] != '\0' && length < 40) {
    path[length] = name[length];
    ++length;
  }
  for (const char c : {'/', 's', 't', 'a', 't', '\0'}) path[length++] = c;
  const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char fields[512];
  const ssize_t got = ::read(fd, fields, sizeof fields - 1);
  ::close(fd);
  if (got <= 0) return -1;
  // "pid (name) state ppid ...": the name may hold anything, so the fields
  // are counted from its last ')'.
  ssize_t at = got - 1;
  while (at >= 0 && fields[at] != ')') --at;
  at += 4;  // ") S "
  if (at <= 3 || at >= got) return -1;
  pid_t parent = 0;
  for (; at < got && fields[at] >= '0' && fields[at] <= '9'; ++at) parent = parent * 10 + (fields[at] - '0');
  return parent;
}

// Sends SIGTERM to every child of this process.
void end_children() {
  const pid_t self = ::getpid();
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t got = ::getdents64(proc, entries, sizeof entries);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || pid == self) continue;
      if (parent_of(proc, entry->d_name) == self) ::kill(pid, SIGTERM);
    }
  }
  ::close(proc);
}

extern "C" void end_with_the_box(int signal_number) {
  end_children();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// While a box is up, a signal that ends the program ends the box with it.
// SDL shows its box from a child process (a copy of this program, or
// zenity), which would otherwise stay on the screen, holding the program's
// standard error open, after the program is gone. The handlers of the
// program (SDL's, which only queues a quit event) come back afterwards.
class EndBoxWithProgram {
 public:
  EndBoxWithProgram() {
    struct sigaction action {};
    action.sa_handler = end_with_the_box;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &saved_[i]);
  }
  ~EndBoxWithProgram() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
  }
  EndBoxWithProgram(const EndBoxWithProgram&) = delete;
  EndBoxWithProgram& operator=(const EndBoxWithProgram&) = delete;

 private:
  static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
  std::array<struct sigaction, 3> saved_{};
};

// SDL's box; true only when the person pressed its button. SDL counts a
// helper program that ran as a box shown, even when it could not show one
// (zenity without a display ends at once); only the answer says the person
// saw the box.
bool show_sdl_box(const std::string& title, const std::string& text, SDL_Window* window) {
  constexpr int kOk = 1;
  const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                    kOk, "OK"};
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, window, title.c_str(), text.c_str(), 1, &ok, nullptr};
  int pressed = -1;
  return SDL_ShowMessageBox(&box, &pressed) == 0 && pressed == kOk;
}

}  // namespace

void set_message_box_fallback(MessageBoxFallback fallback) {
  std::lock_guard lock(fallback_mutex);
  message_box_fallback = std::move(fallback);
}

void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent) {
  // Written before any box, so that the message survives a box that never
  // reached the screen and a program ended while its box is up.
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
  EndBoxWithProgram end_box_with_program;
  SDL_Window* window = parent != 0 ? SDL_GetWindowFromID(parent) : nullptr;
  if (show_sdl_box(title, text, window)) return;
  MessageBoxFallback fallback;
  {
    std::lock_guard lock(fallback_mutex);
    fallback = message_box_fallback;
  }
  if (fallback) fallback(title, text);
}

void set_cursor_visible(bool visible) {
  if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0) {
    std::fprintf(stderr, "SDL_ShowCursor: %s\n", SDL_GetError());
  }
}

}  // namespace mirupon::render
