// A program started by a test, with variables of its own in the environment
// and its output in a file; killed if it is still running when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"

extern char** environ;

namespace mirupon::testing {

class ChildProcess {
 public:
  // `extra_env` ("NAME=value") replaces variables of the same name, and a
  // bare "NAME" removes one; standard output and standard error are
  // appended to `output`.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
               const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    spawn(argv, extra_env, actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The same with standard input, output and error closed, as some
  // launchers start a program.
  struct ClosedStreams {};
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, ClosedStreams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
    spawn(argv, extra_env, actions);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  bool running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }

  // The exit status (128 + the signal for a killed one), once it ended
  // within the time given.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    eventually([&] { return !running(); }, timeout, std::chrono::milliseconds(2));
    return status_;
  }

 private:
  void spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> env;
    for (const auto& added : extra_env) {
      if (added.find('=') != std::string::npos) env.push_back(added);
    }
    for (char** e = environ; *e; ++e) {
      const std::string variable(*e);
      const std::string name = variable.substr(0, variable.find('=') + 1);
      bool replaced = false;
      for (const auto& added : extra_env) {
        replaced = replaced || added.rfind(name, 0) == 0 || added + "=" == name;
      }
      if (!replaced) env.push_back(variable);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace mirupon::testing
