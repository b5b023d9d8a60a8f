#include "saver/stall_guard.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace mirupon::saver {
namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kSignals.size()> former{};
// The first signal that came, 0 for none, and when (steady clock,
// nanoseconds; 0 until known); written by the handler alone.
std::atomic<int> pending{0};
std::atomic<std::int64_t> pending_since{0};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::array<bool, kSignals.size()> guarded{};

extern "C" void note_signal(int number, siginfo_t* info, void* context) {
  int none = 0;
  if (pending.compare_exchange_strong(none, number)) {
    // When it came, so that the grace counts from then even though the
    // watcher may be asleep (clock_gettime is safe in a handler).
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    pending_since = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] != number) continue;
    const struct sigaction& before = former[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(number, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      // Nobody else would end the program on it: it ends as it would have.
      sigaction(number, &before, nullptr);
      raise(number);
    } else if (before.sa_handler != SIG_IGN) {
      before.sa_handler(number);
    }
  }
}

}  // namespace

StallGuard::StallGuard(HeldInput held_input) : held_input_(std::move(held_input)) {
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);
  pending_since = 0;
  pending = 0;
  last_alive_ = now_ns();
  struct sigaction action {};
  action.sa_sigaction = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    // A signal the program was started to ignore (nohup) stays ignored.
    guarded[i] = false;
    if (sigaction(kSignals[i], nullptr, &former[i]) != 0) continue;
    if ((former[i].sa_flags & SA_SIGINFO) == 0 && former[i].sa_handler == SIG_IGN) continue;
    guarded[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
  watcher_ = std::thread([this] { watch(); });
}

StallGuard::~StallGuard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (guarded[i]) sigaction(kSignals[i], &former[i], nullptr);
  }
}

void StallGuard::alive() {
  last_alive_ = now_ns();
  looped_ = true;
}

void StallGuard::watch() {
  const std::int64_t grace = std::chrono::duration_cast<std::chrono::nanoseconds>(kGrace).count();
  const std::int64_t look = std::chrono::duration_cast<std::chrono::nanoseconds>(kLookPeriod).count();
  std::int64_t noticed = 0;  // when the signal came
  bool holding = false;      // input is being looked for
  std::int64_t wait = look;
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::nanoseconds(wait), [this] { return stopping_; })) {
    const std::int64_t now = now_ns();
    const std::int64_t alive_at = last_alive_.load();
    const bool held = now - alive_at >= grace;
    // While the loop runs, nothing can be due before it has been still for
    // the grace: the watcher sleeps until then instead of looking 20 times a
    // second. A signal meanwhile is timed from when it came.
    wait = held ? look : std::max(alive_at + grace - now, look);
    if (held && looped_ && input_ends_ && held_input_) {
      const bool first = !holding;
      holding = true;
      if (held_input_(first)) _exit(0);  // as the saver ends once closed
    } else {
      holding = false;
    }
    const int number = pending.load();
    if (number == 0) continue;
    if (noticed == 0) noticed = pending_since.load() != 0 ? pending_since.load() : now;
    if (last_alive_.load() >= noticed) continue;  // the loop saw it; its close may wait for speech
    if (now - noticed < grace) {
      wait = std::min(wait, std::max(noticed + grace - now, look));
      continue;
    }
    // Held up: the signal ends the process as it ends any program.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    kill(getpid(), number);
  }
}

}  // namespace mirupon::saver
