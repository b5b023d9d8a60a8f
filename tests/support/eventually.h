// Waiting in a test for something another process or thread brings about.
#pragma once

#include <chrono>
#include <thread>
#include <utility>

namespace mirupon::testing {

// Asks `condition` every `every` until it holds, the last time once
// `timeout` has passed; whether it held. `pause(every)` does the waiting: a
// Qt test passes one that keeps the event loop running.
template <class Condition, class Pause>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout, std::chrono::milliseconds every,
                Pause&& pause) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    pause(every);
  }
}

template <class Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  return eventually(std::forward<Condition>(condition), timeout, every,
                    [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace mirupon::testing
