// The saver mode of the program: the full-screen window on the primary
// display, black windows over every other monitor, its frame loop until it
// closes, and the pointer given back.
#pragma once

#include <functional>
#include <string>

namespace mirupon::saver {

// Ways to watch or bound a run, for benchmarks; the program uses none.
struct SaverRunHooks {
  std::function<void()> frame_presented;  // after every presented frame
  std::function<bool()> keep_running;     // false ends the run as a close would
  std::string program_folder;             // empty: the program's own folder
  bool whole_frames = false;              // every frame drawn and sent whole
};

// Returns the program's exit status.
int run_saver(const SaverRunHooks& hooks);

}  // namespace mirupon::saver
