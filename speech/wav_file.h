#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.h"

namespace mirupon::speech {

// 16-bit mono PCM in a RIFF WAVE file, replaced atomically.
Status write_wav(const std::string& path, std::span<const std::int16_t> samples, int sample_rate);

}  // namespace mirupon::speech
