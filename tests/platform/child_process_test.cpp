/*
 * Exercises the child-process layer in two ways. run_program starts a program, feeds its input,
 * captures or discards its streams and reports how it ended. ChildProcess holds one started child
 * through its pidfd, so it can be signalled, waited on without being collected, reaped, moved,
 * detached or dropped. Each test builds RunOptions or a ChildLaunch, runs the child, then checks
 * the RunOutcome or ChildEnd against process-table facts from waitid and kill(pid, 0). Tests that
 * change process-wide state (environment, signal mask, SIGPIPE and SIGCHLD dispositions,
 * descriptor 57, closed standard streams) put it back after the runs, or do the work in a forked
 * copy.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/eventually.h"

namespace mirupon {
namespace {

using namespace std::chrono_literals;
using platform::ChildEnd;
using platform::ChildProcess;
using platform::run_program;
using platform::RunOptions;
using platform::RunOutcome;
using platform::Stream;
using testing::eventually;

// Whether `pid` is a child of this process that nobody has reaped yet.
bool unreaped(pid_t pid) {
  siginfo_t info{};
  // This is true for a child that is still running as well as one that has ended, since with
  // WNOHANG waitid returns 0 in both cases. It fails with ECHILD only once the pid is no longer a
  // waitable child of ours. WNOWAIT keeps the check itself from collecting the child.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Only the argument vector is set; every other field, such as search_path, keeps ChildLaunch's
// default.
platform::ChildLaunch program(std::vector<std::string> arguments) {
  platform::ChildLaunch launch;
  launch.arguments = std::move(arguments);
  return launch;
}

// Both streams are kept in the outcome, and ten seconds caps the run so a hung child fails the
// test instead of stalling it. Tests copy this and change fields from there.
RunOptions capturing() {
  RunOptions options;
  options.output = Stream::kPipe;
  options.errors = Stream::kPipe;
  options.time_limit = 10s;
  return options;
}

TEST(RunProgram, CapturesBothStreamsAndFeedsTheInput) {
  // The shell writes to both streams and exits with 3, so a nonzero exit still comes back as
  // kEnded, with the number in end.code.
  auto run = run_program({"sh", "-c", "printf out; printf err >&2; exit 3"}, capturing());
  ASSERT_EQ(run.kind, RunOutcome::Kind::kEnded);
  EXPECT_EQ(run.output, "out");
  EXPECT_EQ(run.errors, "err");
  EXPECT_EQ(run.end.kind, ChildEnd::Kind::kExited);
  EXPECT_EQ(run.end.code, 3);

  // Far more than a pipe holds, in and out at once; the kept part is cut
  // at the limit while the child still runs to its end.
  RunOptions options = capturing();
  // 3 << 20 is 3 MiB written to cat, while the expectation below keeps only 1 << 20 (1 MiB) of
  // what cat echoes back.
  options.input = std::string(3 << 20, 'x');
  auto echoed = run_program({"cat"}, options);
  ASSERT_EQ(echoed.kind, RunOutcome::Kind::kEnded);
  // The child still counts as succeeded although its output was cut, so cutting the kept part does
  // not change how the end is reported.
  EXPECT_TRUE(echoed.end.succeeded());
  EXPECT_EQ(echoed.output, std::string(1 << 20, 'x'));

  // A child that never reads its input ends this program's writing, not
  // this program (SIGPIPE).
  options.input = std::string(1 << 20, 'y');
  // true exits without reading, so writing the 1 MiB input meets a closed pipe; the outcome is
  // still a clean kEnded, and the test process lives on to check it.
  auto deaf = run_program({"true"}, options);
  ASSERT_EQ(deaf.kind, RunOutcome::Kind::kEnded);
  EXPECT_TRUE(deaf.end.succeeded());

  // Streams not captured go to /dev/null; no input is an empty one.
  auto quiet = run_program({"sh", "-c", "cat; echo said"});
  ASSERT_EQ(quiet.kind, RunOutcome::Kind::kEnded);
  EXPECT_TRUE(quiet.end.succeeded());
  // Empty although the child printed "said", because output was not captured.
  EXPECT_EQ(quiet.output, "");
}

TEST(RunProgram, ASignalledChildSaysWhichSignal) {
  // In sh -c, $$ is the shell itself, so the shell kills itself with SIGSEGV and the end is
  // kSignalled rather than an exit code.
  auto run = run_program({"sh", "-c", "kill -SEGV $$"});
  ASSERT_EQ(run.kind, RunOutcome::Kind::kEnded);
  EXPECT_EQ(run.end.kind, ChildEnd::Kind::kSignalled);
  EXPECT_EQ(run.end.signal, SIGSEGV);
  EXPECT_FALSE(run.end.succeeded());
}

TEST(RunProgram, TheTimeLimitKillsAndReapsTheChild) {
  std::atomic<pid_t> running{0};
  pid_t seen = 0;
  // The watcher polls every millisecond for up to five seconds and copies the first nonzero pid
  // into seen. It has to catch the pid while the child runs, because run_program clears it
  // afterwards.
  std::thread watcher([&] { eventually([&] { return (seen = running.load()) != 0; }, 5s, 1ms); });
  RunOptions options = capturing();
  options.time_limit = 300ms;
  // run_program publishes the child's pid here while the child runs and writes 0 back once it is
  // gone.
  options.running_pid = &running;
  const auto start = std::chrono::steady_clock::now();
  // exec makes sleep take over the shell's pid, so the published pid is the process that must be
  // killed at the limit.
  auto run = run_program({"sh", "-c", "echo started; exec sleep 30"}, options);
  const auto took = std::chrono::steady_clock::now() - start;
  watcher.join();
  EXPECT_EQ(run.kind, RunOutcome::Kind::kTimedOut);
  // At least the 300 ms limit and far under the 30 s sleep, so the child was killed rather than
  // waited out.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_EQ(running.load(), 0) << "cleared once the child is gone";
  ASSERT_GT(seen, 0) << "published while it ran";
  // Neither waitable nor alive: the time-out path both killed the child and collected it.
  EXPECT_FALSE(unreaped(seen));
  EXPECT_EQ(kill(seen, 0), -1) << "no zombie left behind";
}

TEST(RunProgram, ADescendantHoldingTheStreamsIsNotWaitedFor) {
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe and holds it open for 3 s after sh exits.
  // Finishing under 2 s shows the run ends with the child, not at end of file on its streams.
  auto run = run_program({"sh", "-c", "sleep 3 & echo done"}, capturing());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_EQ(run.kind, RunOutcome::Kind::kEnded);
  EXPECT_EQ(run.output, "done\n");
}

TEST(RunProgram, AMissingProgramIsAClearError) {
  // An absolute path that does not exist gives kNotStarted, with the errno from the failed start
  // in run.error.
  auto run = run_program({"/nonexistent/program"}, capturing());
  EXPECT_EQ(run.kind, RunOutcome::Kind::kNotStarted);
  EXPECT_EQ(run.error, ENOENT);

  // ChildProcess reports the same failure as state rather than an exception: started() is false,
  // and start_failure() names the program together with the system's text for the errno.
  ChildProcess child = ChildProcess::start(program({"mirupon-no-such-program"}));
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.start_failure(), "mirupon-no-such-program を起動できません: No such file or directory");
  // A launch with no arguments at all fails with EINVAL.
  EXPECT_EQ(ChildProcess::start({}).start_error(), EINVAL);

  // Not looked up on PATH: a bare name is a file in the working folder.
  platform::ChildLaunch path_only = program({"true"});
  // With PATH lookup off, "true" must name a file in the working folder, and there is none, hence
  // ENOENT.
  path_only.search_path = false;
  EXPECT_EQ(ChildProcess::start(path_only).start_error(), ENOENT);
}

TEST(RunProgram, TheEnvironmentIsThisProgramsWithTheChanges) {
  // Set in this process first, so the child can show inheritance, removal and replacement against
  // them.
  setenv("MIRUPON_KEPT", "kept", 1);
  setenv("MIRUPON_GONE", "here", 1);
  RunOptions options = capturing();
  // The entry forms are: NAME=value sets the variable, splitting only at the first '=' so the
  // value keeps its own '=' and space; a bare NAME removes it; and NAME=value over an inherited
  // variable replaces it.
  options.environment = {"MIRUPON_SET=a=b c", "MIRUPON_GONE", "MIRUPON_KEPT=changed"};
  // ${MIRUPON_GONE-unset} prints "unset" only when the variable is absent, which tells removal
  // apart from being empty. PATH is untouched and must arrive as inherited.
  auto run = run_program(
      {"sh", "-c", "printf '%s|%s|%s|%s' \"$MIRUPON_SET\" \"${MIRUPON_GONE-unset}\" \"$MIRUPON_KEPT\" \"$PATH\""},
      options);
  // Cleared before the assertions, so that a failing ASSERT does not leave the variables set for
  // later tests.
  unsetenv("MIRUPON_KEPT");
  unsetenv("MIRUPON_GONE");
  ASSERT_EQ(run.kind, RunOutcome::Kind::kEnded);
  EXPECT_EQ(run.output, std::string("a=b c|unset|changed|") + std::getenv("PATH"));
  // Arguments reach the program as they are: no shell reads them.
  auto echoed = run_program({"printf", "%s|", "$HOME", "a b", "'; rm -rf x"}, capturing());
  // Each argument comes back whole: $HOME is not expanded, and the space and quotes are kept.
  EXPECT_EQ(echoed.output, "$HOME|a b|'; rm -rf x|");
}

TEST(RunProgram, TheChildGetsSignalsAndDescriptorsAsNew) {
  // This thread blocks SIGTERM and the program ignores SIGPIPE; a stray
  // descriptor without close-on-exec is open.
  sigset_t term, saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // The old mask and the old SIGPIPE disposition are saved so both can be put back once the two
  // runs are done.
  pthread_sigmask(SIG_BLOCK, &term, &saved);
  const auto old_pipe = signal(SIGPIPE, SIG_IGN);
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // dup2 leaves the copy without close-on-exec, so descriptor 57 would reach the child unless the
  // start closes it.
  ASSERT_EQ(dup2(stray, 57), 57);
  // Both children read their own /proc entries, so what they report is the child's state, not the
  // test's.
  auto status = run_program({"cat", "/proc/self/status"}, capturing());
  auto fds = run_program({"ls", "/proc/self/fd/57"}, capturing());
  close(57);
  close(stray);
  signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);

  ASSERT_EQ(status.kind, RunOutcome::Kind::kEnded);
  // The SigBlk and SigIgn lines each hold 16 hex digits, with bit n-1 standing for signal n; the
  // offset of 8 skips the label and its tab.
  const std::size_t blocked = status.output.find("SigBlk:\t");
  const std::size_t ignored = status.output.find("SigIgn:\t");
  ASSERT_NE(blocked, std::string::npos);
  ASSERT_NE(ignored, std::string::npos);
  // No signal at all may be blocked in the child, although this thread blocks SIGTERM.
  EXPECT_EQ(std::stoull(status.output.substr(blocked + 8, 16), nullptr, 16), 0u);
  // Only SIGPIPE's bit is tested; the rest of the ignored set is not checked.
  EXPECT_EQ(std::stoull(status.output.substr(ignored + 8, 16), nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
  // ls fails when /proc/self/fd/57 is missing, so a successful ls means descriptor 57 reached the
  // child.
  EXPECT_FALSE(fds.end.succeeded()) << "descriptor 57 was handed on: " << fds.output;
}

// With this program's standard streams closed, new pipes take their
// numbers; the child's streams must still be the right pipes.
TEST(RunProgram, WorksWithThisProgramsStandardStreamsClosed) {
  // Done in a forked copy so that closing 0–2 leaves the test runner's own streams alone; the copy
  // answers only through its exit status.
  const pid_t tester = fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    // With 0, 1 and 2 closed, the next descriptors opened take these low numbers. The child's
    // streams must still end up on the right pipes rather than on each other.
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    RunOptions options = capturing();
    options.input = "in";
    // cat copies the input before the printf runs, so the output reads "inout".
    auto run = run_program({"sh", "-c", "cat; printf out; printf err >&2"}, options);
    const bool right =
        run.kind == RunOutcome::Kind::kEnded && run.end.succeeded() && run.output == "inout" && run.errors == "err";
    // Only errors are captured, and errors must still hold exactly "err" while output goes
    // elsewhere.
    RunOptions errors_only;
    errors_only.errors = Stream::kPipe;
    auto told = run_program({"sh", "-c", "printf out; printf err >&2"}, errors_only);
    const bool told_right = told.kind == RunOutcome::Kind::kEnded && told.errors == "err";
    // Nothing is captured: the run must still end successfully with every stream sent elsewhere.
    auto quiet = run_program({"sh", "-c", "printf out; printf err >&2"});
    // _exit skips the copy's exit handlers and test teardown, so only this code reaches the
    // parent.
    _exit(right && told_right && quiet.kind == RunOutcome::Kind::kEnded && quiet.end.succeeded() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(tester, &status, 0), tester);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ChildProcessHolding, SignalWaitAndReapGoThroughThePidfd) {
  ChildProcess child = ChildProcess::start(program({"sleep", "30"}));
  ASSERT_TRUE(child.started());
  // fd() is the pidfd; a negative value would mean the kernel gave none.
  EXPECT_GE(child.fd(), 0) << "this kernel has pidfds";
  // wait_for_end returns false when the time runs out with the child still running.
  EXPECT_FALSE(child.wait_for_end(50ms));
  EXPECT_TRUE(child.signal(SIGTERM));
  EXPECT_TRUE(child.wait_for_end(5s));
  // wait_for_end sees the end but does not collect it, so the status is still there for reap().
  EXPECT_TRUE(unreaped(child.pid())) << "waiting does not collect";
  const pid_t pid = child.pid();
  // reap() collects the status as a ChildEnd. After it, signal() refuses and fd() is -1, as
  // checked below.
  const auto end = child.reap();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, ChildEnd::Kind::kSignalled);
  EXPECT_EQ(end->signal, SIGTERM);
  EXPECT_FALSE(unreaped(pid));
  // After reaping, signal returns false without sending anything.
  EXPECT_FALSE(child.signal(SIGTERM)) << "a reaped child's pid may be another's by now";
  EXPECT_EQ(child.fd(), -1);

  // Dropped while running: killed and reaped.
  pid_t dropped = 0;
  {
    ChildProcess running = ChildProcess::start(program({"sleep", "30"}));
    dropped = running.pid();
    // The move leaves the source not started, so only moved holds the child, and its destructor at
    // the closing brace must kill and collect it.
    ChildProcess moved = std::move(running);
    EXPECT_FALSE(running.started());
    EXPECT_EQ(moved.pid(), dropped);
  }
  EXPECT_FALSE(unreaped(dropped));
  EXPECT_EQ(kill(dropped, 0), -1);
}

TEST(ChildProcessHolding, WithSigchldIgnoredTheEndIsStillSeen) {
  // With SIGCHLD ignored the kernel discards children's end statuses. The pidfd still reports the
  // end, but reap finds nothing to collect.
  const auto old = signal(SIGCHLD, SIG_IGN);
  ChildProcess child = ChildProcess::start(program({"true"}));
  ASSERT_TRUE(child.started());
  EXPECT_TRUE(child.wait_for_end(5s));
  const auto end = child.reap();
  // errno is saved straight after reap, before run_program can overwrite it.
  const int why = errno;
  // Under the same disposition run_program gives kWaitFailed with ECHILD, rather than a made-up
  // end.
  auto run = run_program({"true"});
  signal(SIGCHLD, old);
  EXPECT_FALSE(end.has_value()) << "the system collected it";
  EXPECT_EQ(why, ECHILD);
  EXPECT_EQ(run.kind, RunOutcome::Kind::kWaitFailed);
  EXPECT_EQ(run.error, ECHILD);
}

TEST(ChildProcessHolding, ADetachedChildIsCollectedWhenItEnds) {
  // 0.2 s leaves time to see the child still running after detach.
  ChildProcess child = ChildProcess::start(program({"sleep", "0.2"}));
  ASSERT_TRUE(child.started());
  const pid_t pid = child.pid();
  // After detach the object no longer holds the child, so its end is not waited for here.
  child.detach();
  EXPECT_FALSE(child.started());
  EXPECT_EQ(kill(pid, 0), 0) << "still running";
  // ESRCH from kill(pid, 0) means no process at all, not even an uncollected one.
  EXPECT_TRUE(eventually([&] { return kill(pid, 0) == -1 && errno == ESRCH; }, 5s)) << "reaped in the background";
}

}  // namespace
}  // namespace mirupon
