// Saving a frame as a PNG file.
#pragma once

#include <string>

#include "platform/image.h"
#include "platform/result.h"

namespace mirupon::sim {

Status write_png(const std::string& path, const render::Image& image);

}  // namespace mirupon::sim
