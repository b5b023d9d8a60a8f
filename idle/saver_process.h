// The saver the watcher runs, held by a pidfd: its end is a descriptor to
// poll, and a signal never reaches another process that got its pid later.
// The saver's pid and start time are also written to a record (the
// watcher's lock files), so that a watcher started after one that was
// killed finds a saver still running and does not start a second.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace mirupon::idle {

// How a saver ended, as far as the watcher can know.
struct SaverEnd {
  enum class Kind {
    kExited,     // it ended by itself with `code`
    kSignalled,  // a signal ended it (`signal`), or it crashed
    kUnknown,    // a saver of an earlier watcher: no status can be had
  } kind = Kind::kExited;
  int code = 0;
  int signal = 0;
};

class SaverProcess {
 public:
  // `records`: open descriptors of files that keep the running saver's pid
  // and start time (rewritten whole at each start and end).
  explicit SaverProcess(std::vector<int> records) : records_(std::move(records)) {}
  // A saver still running is left to run.
  ~SaverProcess();
  SaverProcess(const SaverProcess&) = delete;
  SaverProcess& operator=(const SaverProcess&) = delete;

  bool running() const { return fd() >= 0; }
  // Readable once the saver has ended; -1 while none runs.
  int fd() const { return adopted_ ? adopted_fd_ : child_.fd(); }
  pid_t pid() const { return pid_; }
  bool adopted() const { return adopted_; }

  // Starts `program` with "/s"; an error text when it cannot start.
  std::optional<std::string> start(const std::string& program);

  // Takes on the saver a record names, if that very process still runs.
  bool adopt_recorded();

  // After fd() became readable: how the saver ended. It is reaped.
  SaverEnd collect();

  // SIGTERM, `grace` to end (it finishes a message being spoken first),
  // then SIGKILL; waits for its end.
  void stop(std::chrono::milliseconds grace);

 private:
  void write_records(const std::string& text);
  void forget();

  std::vector<int> records_;
  platform::ChildProcess child_;  // the saver this watcher started
  int adopted_fd_ = -1;           // the pidfd of an earlier watcher's saver
  pid_t pid_ = -1;
  bool adopted_ = false;
};

// The start time of a process in clock ticks since boot (/proc/PID/stat's
// 22nd field), which tells a process from a later one with the same pid.
std::optional<unsigned long long> process_start_time(pid_t pid);

}  // namespace mirupon::idle
