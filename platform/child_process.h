// Starting other programs. The argument list goes to the program itself,
// never through a shell; the environment is this program's with some
// variables changed; the standard streams come from this program, from
// /dev/null or through pipes. A started child is held by a pidfd where the
// kernel has them: its end is a descriptor to poll, and a signal sent
// through it never reaches a later process that got the same pid.
//
// The child starts with no signal blocked and with SIGTERM, SIGINT, SIGCHLD
// and SIGPIPE at their defaults (a signal this program ignored when it was
// started, SIGHUP under nohup, stays ignored), and with no descriptor of
// this program open beyond its three standard streams.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirupon::platform {

// What a standard stream of the child is joined to.
enum class Stream {
  kInherit,  // this program's own
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end this program holds
};

struct ChildLaunch {
  // The program first: a path, or a name looked up on PATH.
  std::vector<std::string> arguments;
  // false: the program is always a path, a bare name one in the working
  // folder.
  bool search_path = true;
  // "NAME=value" sets a variable, a bare "NAME" removes one; the others are
  // this program's.
  std::vector<std::string> environment;
  Stream input = Stream::kInherit;
  Stream output = Stream::kInherit;
  Stream errors = Stream::kInherit;
};

// How a child ended.
struct ChildEnd {
  enum class Kind {
    kExited,     // it ended by itself with `code`
    kSignalled,  // a signal ended it (`signal`), or it crashed
  } kind = Kind::kExited;
  int code = 0;
  int signal = 0;

  bool succeeded() const { return kind == Kind::kExited && code == 0; }
};

class ChildProcess {
 public:
  // Starts the program; started() says whether it did, start_error() why not.
  static ChildProcess start(const ChildLaunch& launch);

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still held is killed (SIGKILL) and reaped.
  ~ChildProcess();

  bool started() const { return pid_ > 0; }
  // The errno value that kept the program from starting (ENOENT for a
  // missing program), and the same as a sentence naming the program.
  int start_error() const { return start_error_; }
  std::string start_failure() const;

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 where the kernel has no pidfd
  // (pidfd_error() says why) and once the end is collected.
  int fd() const { return pidfd_; }
  int pidfd_error() const { return pidfd_error_; }

  // This program's ends of the streams given as kPipe, else -1; they are
  // closed with this object, or earlier by the calls below.
  int input() const { return input_; }
  int output() const { return output_; }
  int errors() const { return errors_; }
  void close_input();

  // Sends a signal to the child, never to another process; false once it
  // has been reaped.
  bool signal(int number);

  // Waits at most `limit` for the child to end, without collecting its end;
  // true once it has ended.
  bool wait_for_end(std::chrono::milliseconds limit);

  // Waits for the child's end and collects it. Nothing when the system
  // collected it already (SIGCHLD ignored) or there is no child; errno says
  // why. The child is no longer held afterwards.
  std::optional<ChildEnd> reap();

  // Leaves the child running; its end is collected in the background, so
  // that it does not stay behind as a zombie.
  void detach();

 private:
  // Kills and reaps a child still held, and closes every descriptor.
  void let_go();
  void close_streams();
  void forget();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int pidfd_error_ = 0;
  int start_error_ = 0;
  std::string program_;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
};

// A program run to its end: what it is given, what is kept of what it says,
// and how long it may take.
struct RunOptions {
  std::vector<std::string> environment;  // as in ChildLaunch
  bool search_path = true;               // as in ChildLaunch
  // Written to its standard input, which is then closed; without it the
  // standard input is /dev/null.
  std::optional<std::string> input;
  // kPipe: captured into RunOutcome; kNull or kInherit as in ChildLaunch.
  Stream output = Stream::kNull;
  Stream errors = Stream::kNull;
  // Bytes kept of each captured stream; the rest is read and dropped, so
  // that a talkative child is never stopped by a full pipe.
  std::size_t capture_limit = std::size_t{1} << 20;
  // After this the child is killed and reaped.
  std::chrono::milliseconds time_limit{10'000};
  // Holds the child's pid while it runs (0 before and after), for a signal
  // handler that has to end it. It is cleared before the child is reaped,
  // so the pid it holds is always the child's.
  std::atomic<pid_t>* running_pid = nullptr;
};

struct RunOutcome {
  enum class Kind {
    kEnded,       // `end` says how
    kNotStarted,  // `error` says why
    kTimedOut,    // killed at the time limit, and reaped
    kWaitFailed,  // its end could not be had (`error`)
  } kind = Kind::kEnded;
  int error = 0;
  ChildEnd end;
  std::string output;
  std::string errors;
};

RunOutcome run_program(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace mirupon::platform
