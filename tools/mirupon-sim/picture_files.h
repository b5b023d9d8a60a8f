// Writing test pictures: JPEG through libjpeg-turbo, BMP through SDL. For
// the tests and the benchmark, which need pictures of known content.
#pragma once

#include <string>

#include "platform/image.h"
#include "platform/result.h"

namespace mirupon::sim {

// Progressive: in several scans, as pictures for the web often are.
Status write_jpeg(const std::string& path, const render::Image& image, int quality = 90, bool progressive = false);
Status write_bmp(const std::string& path, const render::Image& image);
// A smooth, photo-like picture: colour gradients with some texture.
render::Image synthetic_photo(int width, int height);

}  // namespace mirupon::sim
