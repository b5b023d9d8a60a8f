// A signal that ends programs is acted on even while the saver's loop is
// held up. The saver ends on SIGTERM, SIGINT or SIGHUP by closing, as a key
// would, at its next look at its events; the handlers that were there (SDL's,
// which ask for that close) keep running. Should the loop not come back to
// its events within a second of such a signal (a frame, a picture or the
// start-up taking long), the guard ends the process by that same signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace mirupon::saver {

class StallGuard {
 public:
  static constexpr std::chrono::milliseconds kGrace{1000};

  // Puts the guard's handlers before the ones there now, and starts
  // watching. One guard at a time.
  StallGuard();
  // Stops watching and puts the former handlers back.
  ~StallGuard();
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;

  // The loop has looked at its events (and so at any quit request).
  void alive();

 private:
  void watch();

  std::atomic<std::int64_t> last_alive_{0};  // steady clock, nanoseconds
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace mirupon::saver
