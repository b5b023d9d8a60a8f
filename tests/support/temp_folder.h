// A folder of its own for one test, removed afterwards, and a data home
// (XDG_DATA_HOME) pointed into it for the test's lifetime.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mirupon::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirupon-test-XXXXXX").string();
    // mkdtemp fills in the six X characters in place and creates the folder; if that fails, the
    // whole test process aborts.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    // Owner rights are added back to the folder itself so remove_all can empty it even if they
    // were taken away; failures go into `ignored` and are not reported.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  // Missing parent folders are made first, so a name with subfolders can be written in one call.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Binary mode and write() keep every byte as given, so CR LF line ends and CP932 text arrive
  // unchanged.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Points XDG_DATA_HOME somewhere else while it lives.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(const std::string& path) {
    // The flag records whether the variable existed at all, so an empty old value is restored as
    // empty rather than removed.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
      had_old_ = true;
      old_ = old;
    }
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~ScopedDataHome() {
    if (had_old_) {
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  ScopedDataHome(const ScopedDataHome&) = delete;
  ScopedDataHome& operator=(const ScopedDataHome&) = delete;

 private:
  bool had_old_ = false;
  std::string old_;
};

}  // namespace mirupon::testing
