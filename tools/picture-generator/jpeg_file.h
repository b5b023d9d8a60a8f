// Writing a canvas as a baseline JPEG file with libjpeg.
#pragma once

#include <filesystem>

#include "canvas.h"
#include "platform/result.h"

namespace mirupon::pictures {

// Writes next to `path` first and renames into place, so that an interrupted
// build never leaves a half-written picture that looks up to date.
Status write_jpeg(const std::filesystem::path& path, const Canvas& canvas, int quality);

}  // namespace mirupon::pictures
