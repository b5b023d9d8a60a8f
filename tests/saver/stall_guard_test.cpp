// The guard over the saver's loop: a signal that ends programs still ends a
// held-up loop, and otherwise leaves the close to the loop and the handlers
// that were there.
#include "saver/stall_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mirupon::saver {
namespace {

using namespace std::chrono_literals;

std::atomic<int> asked_to_close{0};
extern "C" void ask_to_close(int) { asked_to_close = 1; }  // as SDL's handler queues a quit

void install_close_handler(int number) {
  struct sigaction action {};
  action.sa_handler = ask_to_close;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

class StallGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StallGuardTest, AHeldUpLoopEndsOnTheSignalAfterTheGrace) {
  EXPECT_EXIT(
      {
        install_close_handler(SIGTERM);
        StallGuard guard;
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(StallGuard::kGrace * 4);  // a frame that never ends
        _exit(asked_to_close ? 3 : 4);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(StallGuardTest, ALoopThatComesBackClosesByItself) {
  EXPECT_EXIT(
      {
        install_close_handler(SIGTERM);
        StallGuard guard;
        kill(getpid(), SIGTERM);
        // The close waits for a message to end, the loop ticking meanwhile.
        for (int tick = 0; tick < 80; ++tick) {
          guard.alive();
          std::this_thread::sleep_for(25ms);
        }
        _exit(asked_to_close ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// The guard sleeps while the loop ticks; a signal that comes just before
// the loop is held up is still acted on a grace after it came, not a grace
// after the guard next looks.
TEST_F(StallGuardTest, TheGraceCountsFromTheSignalEvenWhenTheGuardSlept) {
  EXPECT_EXIT(
      {
        install_close_handler(SIGTERM);
        StallGuard guard;
        // Past the guard's first long sleep, so that it has just looked.
        for (int tick = 0; tick < 44; ++tick) {
          guard.alive();
          std::this_thread::sleep_for(25ms);
        }
        guard.alive();
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(StallGuard::kGrace * 17 / 10);  // held up from here
        _exit(8);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

TEST_F(StallGuardTest, ASignalTheProgramIgnoresStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        StallGuard guard;
        kill(getpid(), SIGHUP);
        std::this_thread::sleep_for(StallGuard::kGrace * 2);
        _exit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST_F(StallGuardTest, ASignalNobodyHandlesEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_DFL);
        StallGuard guard;
        kill(getpid(), SIGHUP);
        for (int tick = 0; tick < 40; ++tick) {
          guard.alive();
          std::this_thread::sleep_for(25ms);
        }
        _exit(6);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

// A probe that reports input on its third look of a spell.
StallGuard::HeldInput input_on_third_look(std::atomic<int>& looks) {
  return [&looks](bool first) {
    if (first) looks = 0;
    return ++looks == 3;
  };
}

TEST_F(StallGuardTest, InputWhileTheLoopIsHeldUpEndsTheSaver) {
  EXPECT_EXIT(
      {
        std::atomic<int> looks{0};
        StallGuard guard(input_on_third_look(looks));
        guard.input_ends_saver(true);
        guard.alive();
        std::this_thread::sleep_for(StallGuard::kGrace * 4);
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(StallGuardTest, InputIsLeftToTheLoopWhileItRunsOrAPasswordIsInForce) {
  EXPECT_EXIT(
      {
        std::atomic<int> looks{0};
        StallGuard guard(input_on_third_look(looks));
        guard.input_ends_saver(true);
        for (int tick = 0; tick < 80; ++tick) {  // the loop ticking
          guard.alive();
          std::this_thread::sleep_for(25ms);
        }
        const bool looked_while_running = looks != 0;
        guard.input_ends_saver(false);  // only the typed password ends it
        std::this_thread::sleep_for(StallGuard::kGrace * 2);
        _exit(looked_while_running ? 4 : 7);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST_F(StallGuardTest, TheFormerHandlersComeBack) {
  install_close_handler(SIGINT);
  { StallGuard guard; }
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &ask_to_close);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace mirupon::saver
