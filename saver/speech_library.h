// The speech instance of the synthesizer library, as the saver uses it.
#pragma once

#include <memory>

#include "saver/saver_services.h"

namespace mirupon::saver {

// Creates an instance; null when the synthesizer cannot start (the library
// has said why on standard error).
std::unique_ptr<SpeechPort> create_library_speech();

}  // namespace mirupon::saver
