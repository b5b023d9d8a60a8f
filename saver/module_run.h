// The saver as XScreenSaver's display module: the whole display and the
// speech schedule in a window the daemon owns, no input read, and a quick,
// silent end on SIGTERM or SIGINT.
#pragma once

#include "saver/module_arguments.h"
#include "saver/saver_run.h"

namespace mirupon::saver {

// Returns the program's exit status: 0 when ended by a signal or when the
// window went away.
int run_module(const ModuleTarget& target, const SaverRunHooks& hooks = {});

}  // namespace mirupon::saver
