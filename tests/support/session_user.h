// The unprivileged user that desktop servers of the tests run as: sway,
// mutter and XScreenSaver's daemon refuse root, so when a test is root the
// server and every program meant to live in its session run as nobody, in
// folders that belong to that user.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"

namespace mirupon::testing {

inline constexpr uid_t kNobody = 65534;

// The command run as nobody when the test runs as root, else as it is.
inline std::vector<std::string> as_user(std::vector<std::string> argv) {
  if (getuid() != 0) return argv;
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

// Makes a path the session's user may write (a no-op unless root).
inline void give_to_user(const std::string& path) {
  if (getuid() == 0 && chown(path.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown " + path);
}

// Runs a short command as the user and gives its exit status, -1 when it
// ran longer than ten seconds.
inline int run_as_user(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& output = "/dev/null") {
  ChildProcess child(as_user(argv), env, output);
  auto status = child.wait_for_exit(std::chrono::seconds(10));
  return status ? *status : -1;
}

inline bool program_installed(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

inline bool wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
  return eventually([&] { return std::filesystem::exists(path); }, limit);
}

// A private folder (0700) the user owns, removed afterwards.
class UserRuntimeFolder {
 public:
  explicit UserRuntimeFolder(const std::string& prefix = "mirupon-session") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    chmod(pattern.c_str(), 0700);
    give_to_user(pattern);
  }
  ~UserRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  UserRuntimeFolder(const UserRuntimeFolder&) = delete;
  UserRuntimeFolder& operator=(const UserRuntimeFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes a file the user owns (a script when `executable`).
  void write(const std::string& name, const std::string& text, bool executable = false) const {
    const std::string file = *this / name;
    std::ofstream(file, std::ios::trunc) << text;
    give_to_user(file);
    if (chmod(file.c_str(), executable ? 0755 : 0644) != 0) throw std::runtime_error("chmod " + file);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace mirupon::testing
