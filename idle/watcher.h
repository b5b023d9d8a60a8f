// The watcher's one event loop: signals, the saver it started and the idle
// source, all as descriptors of a single poll.
#pragma once

#include <string>
#include <vector>

namespace mirupon::idle {

struct WatchSetup {
  std::string saver;         // started with "/s"
  int seconds = 600;         // idle time before it starts
  std::vector<int> records;  // the lock files that keep the running saver's pid
  bool take_hangup = true;   // SIGHUP ends the watcher; false keeps it ignored (nohup)
};

// Blocks the signals the loop takes through its descriptor, so that none is
// lost before the loop; call it first.
void block_watcher_signals(bool take_hangup);

// Opens the desktop's idle interface and starts the saver each time it
// reports idle and no saver runs (a saver an earlier watcher left running
// counts). A saver that ends by a signal, a crash or a failure while its
// exit password was in force is followed by a request to lock the session.
// A lost connection to the desktop is waited out, and the interface opened
// again, for as long as the session lasts. SIGTERM, SIGINT and SIGHUP (or
// the session's end) stop the saver, and 0 is returned; 2 when no interface
// could be opened at the start.
int watch(const WatchSetup& setup);

}  // namespace mirupon::idle
