// A signal that ends programs is acted on even while the saver's loop is
// held up. The saver ends on SIGTERM, SIGINT or SIGHUP by closing, as a key
// would, at its next look at its events; the handlers that were there (the
// ones that turn it into that close) keep running. Should the loop not come back to
// its events within a second of such a signal (a frame, a picture or the
// start-up taking long), the guard ends the process by that same signal.
// Input likewise: once the loop runs, and while no password is in force, a
// key or a pointer move that comes while it is held up that long ends the
// process as the close would have.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace mirupon::saver {

class StallGuard {
 public:
  static constexpr std::chrono::milliseconds kGrace{1000};
  // How often the guard looks while the loop is held up.
  static constexpr std::chrono::milliseconds kLookPeriod{50};

  // Looks for input from outside the loop while the loop is held up: called
  // on the guard's thread every 50 ms with `first` true on the
  // first call of each spell; true once input that ends the saver came
  // since that first call.
  using HeldInput = std::function<bool(bool first)>;

  // Puts the guard's handlers before the ones there now, and starts
  // watching. One guard at a time.
  explicit StallGuard(HeldInput held_input = {});
  // Stops watching and puts the former handlers back.
  ~StallGuard();
  StallGuard(const StallGuard&) = delete;
  StallGuard& operator=(const StallGuard&) = delete;

  // The loop has looked at its events (and so at any quit request).
  void alive();
  // Whether input may end the saver at all (no password in force); off
  // until told.
  void input_ends_saver(bool ends) { input_ends_ = ends; }

 private:
  void watch();

  HeldInput held_input_;
  std::atomic<bool> input_ends_{false};
  std::atomic<bool> looped_{false};          // alive() was called
  std::atomic<std::int64_t> last_alive_{0};  // steady clock, nanoseconds
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace mirupon::saver
