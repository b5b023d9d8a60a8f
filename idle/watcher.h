// The watcher's one event loop: signals, the saver it started and the idle
// source, all as descriptors of a single poll.
#pragma once

#include <string>

#include "idle/idle_source.h"

namespace mirupon::idle {

// Starts `saver` with "/s" each time the source reports idle and no saver of
// ours runs; passes SIGTERM, SIGINT and SIGHUP on to it and returns 0 once it
// has ended; returns 0 too when the session ends. The signals must already
// be blocked (block_watcher_signals), so that none is lost before the loop.
int watch(IdleSource& source, const std::string& saver);

// Blocks the signals the loop takes through its descriptor.
void block_watcher_signals();

}  // namespace mirupon::idle
