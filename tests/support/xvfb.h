// A headless X server of the test's own, on a free display number, with
// DISPLAY pointed at it while it lives; and the starter it shares with other
// servers that take -displayfd.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mirupon::testing {

// An X server started with "-displayfd": it takes a free display number and
// writes it down the pipe. DISPLAY points at it while this object lives.
class XServer {
 public:
  // `program` is run with "-displayfd N" followed by `arguments`; `log` names
  // where to look when the server gives no display.
  XServer(const std::string& program, const std::vector<std::string>& arguments, const std::string& log = "") {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words = {program, "-displayfd", std::to_string(pipe_fds[1])};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (spawned != 0) {
      close(pipe_fds[0]);
      throw std::runtime_error("cannot start " + program);
    }
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    if (number.empty())
      throw std::runtime_error(program + " gave no display" + (log.empty() ? "" : "; see its log " + log));
    display_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    setenv("DISPLAY", display_.c_str(), 1);
  }

  ~XServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (old_display_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", old_display_.c_str(), 1);
    }
  }

  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  // The server's process, for measuring what drawing costs it.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string old_display_;
};

class Xvfb : public XServer {
 public:
  explicit Xvfb(const std::string& screen = "1024x768x24")
      : XServer("Xvfb", {"-screen", "0", screen, "-nolisten", "tcp", "-noreset"}) {}
};

}  // namespace mirupon::testing
