#pragma once

#include <string>

namespace mirupon::speech {

// The voice file: beside the binary that holds this code (the library, or a
// tool) when one is there, so that an installed copy carries its own voice;
// else the one the Debian package installs.
std::string find_voice_file();

}  // namespace mirupon::speech
