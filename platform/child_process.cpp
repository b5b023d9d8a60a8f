/*
 * Starts child processes with posix_spawn, each standard stream inherited, sent to /dev/null or
 * piped, and owns each child until it is reaped. ChildProcess::start builds the file actions and
 * signal defaults, spawns, closes the child's pipe ends in this process and opens a pidfd; signal,
 * wait_for_end and reap use that pidfd when there is one and the pid otherwise. Destroying an
 * object, or moving another over it, kills and reaps its child first, while detach hands the
 * reaping to a thread. run_program drives one child to its end with poll, feeding its input,
 * capturing its output up to a limit, publishing its pid while it runs and killing it past a time
 * limit.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace mirupon::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The system calls themselves: glibc 2.36's <sys/pidfd.h> declares its
// wrappers without C linkage.
int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }
int pidfd_send_signal(int pidfd, int number) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0u));
}

// Milliseconds left until `deadline`, rounded up, for poll().
int left_ms(Clock::time_point deadline) {
  // Rounded up so that 0.3 ms left gives 1 and poll waits, rather than 0 and a busy loop; a
  // deadline already past gives a negative count, clamped to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor numbered 3 or above. With one of this program's standard
// streams closed, a new pipe takes its number, and the child's own
// standard stream would then be that pipe's other end, or closed.
int above_standard_streams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  // F_DUPFD_CLOEXEC takes the lowest free number from 3 up and keeps close-on-exec; on failure -1
  // is returned with the original already closed.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// Both ends are close-on-exec, so the child gets only the end the spawn's dup2 gives it. On
// failure both ends are closed and errno is the one from the failing call.
bool make_pipe(int (&ends)[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ends[0] = above_standard_streams(ends[0]);
  ends[1] = above_standard_streams(ends[1]);
  if (ends[0] >= 0 && ends[1] >= 0) return true;
  // Saved because the closes below may change errno.
  const int why = errno;
  close_fd(ends[0]);
  close_fd(ends[1]);
  errno = why;
  return false;
}

// With no '=' the whole text is the name, so a change "DEBUG" names DEBUG.
std::string variable_name(const std::string& variable) { return variable.substr(0, variable.find('=')); }

// This program's environment with the changes made.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> environment;
  for (const std::string& change : changes) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string name = variable_name(*variable);
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const std::string& change) { return variable_name(change) == name; });
    if (!changed) environment.emplace_back(*variable);
  }
  return environment;
}

// The pointers stay valid only while `texts` lives unchanged; the trailing null ends the list as
// argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

ChildEnd end_from(const siginfo_t& info) {
  ChildEnd end;
  // Any other code is taken as a signal, and si_status then holds the signal's number.
  if (info.si_code == CLD_EXITED) {
    end.kind = ChildEnd::Kind::kExited;
    end.code = info.si_status;
  } else {
    end.kind = ChildEnd::Kind::kSignalled;
    end.signal = info.si_status;
  }
  return end;
}

// A write that cannot raise SIGPIPE: a child that closed its standard input
// early gives EPIPE, and this program goes on.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  // SIGPIPE is blocked for this thread during the write. If the write raises one that was not
  // already pending, the zero-timeout sigtimedwait takes it out, so restoring the mask does not
  // deliver it; one pending before is left alone.
  sigset_t pipe_signal, saved, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, size);
  const int why = errno;
  if (written < 0 && why == EPIPE && !was_pending) {
    const timespec now{};
    sigtimedwait(&pipe_signal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = why;
  return written;
}

}  // namespace

ChildProcess ChildProcess::start(const ChildLaunch& launch) {
  ChildProcess child;
  if (launch.arguments.empty()) {
    child.start_error_ = EINVAL;
    return child;
  }
  child.program_ = launch.arguments[0];
  int input[2] = {-1, -1}, output[2] = {-1, -1}, errors[2] = {-1, -1};
  // Pipes are made in order and the first failure stops the rest, leaving its errno.
  const bool piped = (launch.input != Stream::kPipe || make_pipe(input)) &&
                     (launch.output != Stream::kPipe || make_pipe(output)) &&
                     (launch.errors != Stream::kPipe || make_pipe(errors));
  if (!piped) {
    child.start_error_ = errno;
    // Ends never made are still -1, which close_fd skips.
    for (int* fd : {&input[0], &input[1], &output[0], &output[1], &errors[0], &errors[1]}) close_fd(*fd);
    return child;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const struct {
    Stream stream;
    int child_end;
  } streams[] = {{launch.input, input[0]}, {launch.output, output[1]}, {launch.errors, errors[1]}};
  for (int fd = 0; fd <= 2; ++fd) {
    if (streams[fd].stream == Stream::kNull) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    } else if (streams[fd].stream == Stream::kPipe) {
      posix_spawn_file_actions_adddup2(&actions, streams[fd].child_end, fd);
    }
  }
  // Runs after the dup2s, so the child keeps only 0 to 2 of this program's descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // The child starts with nothing blocked and these four signals at their default action, whatever
  // this program blocks or ignores.
  for (int s : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Copies, since pointers needs writable strings that outlive the spawn.
  std::vector<std::string> arguments = launch.arguments;
  std::vector<std::string> environment = child_environment(launch.environment);
  const std::vector<char*> argv = pointers(arguments);
  const std::vector<char*> envp = pointers(environment);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0]; both return an error number rather than setting errno.
  const int failed = launch.search_path ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                                        : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Closed whatever the outcome: while this process holds a write end, reading that pipe never
  // reaches its end.
  close_fd(input[0]);
  close_fd(output[1]);
  close_fd(errors[1]);
  if (failed != 0) {
    child.start_error_ = failed;
    close_fd(input[1]);
    close_fd(output[0]);
    close_fd(errors[0]);
    return child;
  }
  child.pid_ = pid;
  child.input_ = input[1];
  child.output_ = output[0];
  child.errors_ = errors[0];
  // Nobody reaps the child but this object, so the pid is still its own.
  child.pidfd_ = pidfd_open(pid);
  // Without a pidfd the object goes on by pid alone.
  if (child.pidfd_ < 0) child.pidfd_error_ = errno;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  // A child this object already holds is killed and reaped first; the source is left with -1 for
  // its pid and descriptors, so its destructor does nothing.
  let_go();
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  pidfd_error_ = std::exchange(other.pidfd_error_, 0);
  start_error_ = std::exchange(other.start_error_, 0);
  program_ = std::move(other.program_);
  input_ = std::exchange(other.input_, -1);
  output_ = std::exchange(other.output_, -1);
  errors_ = std::exchange(other.errors_, -1);
  return *this;
}

ChildProcess::~ChildProcess() { let_go(); }

void ChildProcess::let_go() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught, so the blocking reap that follows returns.
    signal(SIGKILL);
    [[maybe_unused]] const auto end = reap();
  }
  close_streams();
  close_fd(pidfd_);
}

std::string ChildProcess::start_failure() const {
  return program_ + " を起動できません: " + std::strerror(start_error_);
}

void ChildProcess::close_input() { close_fd(input_); }

bool ChildProcess::signal(int number) {
  if (pid_ <= 0) return false;
  if (pidfd_ >= 0) return pidfd_send_signal(pidfd_, number) == 0;
  // Not reaped yet, so the pid cannot have gone to another process.
  return ::kill(pid_, number) == 0;
}

// True when the child has ended or there is none, false at the limit or on a poll failure; it
// never reaps, since a pidfd turns readable at the end and waitid's WNOWAIT leaves the child to be
// collected.
bool ChildProcess::wait_for_end(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return true;
  const auto deadline = Clock::now() + limit;
  if (pidfd_ >= 0) {
    for (;;) {
      pollfd watch{pidfd_, POLLIN, 0};
      const int ready = ::poll(&watch, 1, left_ms(deadline));
      if (ready > 0) return true;
      // EINTR goes round again with the time left worked out anew.
      if (ready == 0 || errno != EINTR) return false;
    }
  }
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid_) return true;
    // ECHILD: the system collected it (SIGCHLD ignored), so it has ended.
    if (r < 0 && errno == ECHILD) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::optional<ChildEnd> ChildProcess::reap() {
  if (pid_ <= 0) {
    errno = ECHILD;
    return std::nullopt;
  }
  siginfo_t info{};
  int r = 0;
  do {
    r = pidfd_ >= 0 ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED)
                    : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED);
  } while (r < 0 && errno == EINTR);
  // Saved because forget closes the pidfd; pid and pidfd are dropped even when waitid failed, so a
  // failed reap is not tried again.
  const int why = errno;
  forget();
  if (r != 0) {
    errno = why;
    return std::nullopt;
  }
  return end_from(info);
}

// The child is neither killed nor waited for here: a detached thread reaps it and closes the pidfd
// it now owns, while the streams stay with this object.
void ChildProcess::detach() {
  if (pid_ <= 0) return;
  const pid_t pid = std::exchange(pid_, -1);
  const int pidfd = std::exchange(pidfd_, -1);
  try {
    std::thread([pid, pidfd] {
      siginfo_t info{};
      if (pidfd >= 0) {
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 &&
               errno == EINTR) {
        }
        ::close(pidfd);
      } else {
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until this program ends.
    if (pidfd >= 0) ::close(pidfd);
  }
}

void ChildProcess::close_streams() {
  close_fd(input_);
  close_fd(output_);
  close_fd(errors_);
}

void ChildProcess::forget() {
  close_fd(pidfd_);
  pid_ = -1;
}

RunOutcome run_program(const std::vector<std::string>& arguments, const RunOptions& options) {
  RunOutcome outcome;
  ChildLaunch launch;
  launch.arguments = arguments;
  launch.environment = options.environment;
  launch.search_path = options.search_path;
  launch.input = options.input ? Stream::kPipe : Stream::kNull;
  launch.output = options.output;
  launch.errors = options.errors;
  ChildProcess child = ChildProcess::start(launch);
  if (!child.started()) {
    outcome.kind = RunOutcome::Kind::kNotStarted;
    outcome.error = child.start_error();
    return outcome;
  }
  // Cleared before any reaping, here or in the child's destructor.
  struct Published {
    std::atomic<pid_t>* pid;
    ~Published() { clear(); }
    void clear() {
      if (pid != nullptr) *pid = 0;
    }
  } published{options.running_pid};
  // Declared after `child`, so `published` is destroyed first on every return and clears the pid
  // before the child's destructor reaps.
  if (published.pid != nullptr) *published.pid = child.pid();

  for (const int fd : {child.input(), child.output(), child.errors()}) {
    // Non-blocking so that one read or write in the loop never stalls the others, even when poll
    // reports ready and the call then finds nothing.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  const std::string_view text = options.input ? std::string_view(*options.input) : std::string_view();
  std::size_t written = 0;
  // An empty text ends the child's input at once; with no input option the child has /dev/null and
  // close_input does nothing.
  if (text.empty()) child.close_input();

  // One read of what a captured stream holds.
  enum class Read { kData, kNothingYet, kEnd };
  auto read_from = [&](int fd, std::string& kept) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return Read::kNothingYet;
      if (n <= 0) return Read::kEnd;
      // Bytes past capture_limit are dropped but still read, so the child is never held up by a
      // full pipe: limit 100, 90 kept and 30 read appends 10.
      const std::size_t room = options.capture_limit - std::min(options.capture_limit, kept.size());
      kept.append(buffer, std::min(room, static_cast<std::size_t>(n)));
      return Read::kData;
    }
  };
  const int output_fd = child.output();
  const int errors_fd = child.errors();
  bool output_open = output_fd >= 0;
  bool errors_open = errors_fd >= 0;

  const auto deadline = Clock::now() + options.time_limit;
  for (;;) {
    pollfd fds[4];
    nfds_t count = 0;
    int at_end = -1, at_input = -1, at_output = -1, at_errors = -1;
    // The set is rebuilt each round from what is still open; -1 marks a slot left out.
    if (child.fd() >= 0) fds[at_end = static_cast<int>(count++)] = {child.fd(), POLLIN, 0};
    if (child.input() >= 0) fds[at_input = static_cast<int>(count++)] = {child.input(), POLLOUT, 0};
    if (output_open) fds[at_output = static_cast<int>(count++)] = {output_fd, POLLIN, 0};
    if (errors_open) fds[at_errors = static_cast<int>(count++)] = {errors_fd, POLLIN, 0};
    // Without a pidfd the end is looked for every few milliseconds.
    const int timeout = child.fd() >= 0 ? left_ms(deadline) : std::min(left_ms(deadline), 5);
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      outcome.kind = RunOutcome::Kind::kWaitFailed;
      outcome.error = errno;
      return outcome;  // the child's destructor kills and reaps it
    }
    if (at_input >= 0 && fds[at_input].revents != 0) {
      const ssize_t n = write_without_sigpipe(child.input(), text.data() + written,
                                              std::min<std::size_t>(text.size() - written, 65536));
      if (n > 0) written += static_cast<std::size_t>(n);
      // Input is closed on a hard error such as EPIPE, or once all of it is written.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == text.size()) child.close_input();
    }
    if (at_output >= 0 && fds[at_output].revents != 0) {
      // End of file or a read error drops the stream from the poll set.
      output_open = read_from(output_fd, outcome.output) != Read::kEnd;
    }
    if (at_errors >= 0 && fds[at_errors].revents != 0) {
      errors_open = read_from(errors_fd, outcome.errors) != Read::kEnd;
    }
    // Without a pidfd, a zero-length WNOWAIT check sees whether the child has ended.
    const bool ended = at_end >= 0 ? fds[at_end].revents != 0 : child.wait_for_end(std::chrono::milliseconds(0));
    if (ended) break;
    // Past the deadline the child is killed, given up to 5 s to end, and reaped; what was captured
    // so far stays in the outcome.
    if (Clock::now() >= deadline) {
      child.signal(SIGKILL);
      child.wait_for_end(std::chrono::milliseconds(5'000));
      published.clear();
      [[maybe_unused]] const auto end = child.reap();
      outcome.kind = RunOutcome::Kind::kTimedOut;
      return outcome;
    }
  }
  // What the child wrote before it ended is in the pipes; a process it left
  // behind that holds them open is not waited for.
  for (int reads = 0; output_open && reads < 1024; ++reads) {
    output_open = read_from(output_fd, outcome.output) == Read::kData;
  }
  for (int reads = 0; errors_open && reads < 1024; ++reads) {
    errors_open = read_from(errors_fd, outcome.errors) == Read::kData;
  }
  published.clear();
  // The child has already ended, so this reap does not wait long.
  if (auto end = child.reap()) {
    outcome.end = *end;
  } else {
    outcome.kind = RunOutcome::Kind::kWaitFailed;
    outcome.error = errno;
  }
  return outcome;
}

}  // namespace mirupon::platform
