#include "platform/texture.h"

#include <algorithm>
#include <utility>

namespace mirupon::render {

void Texture::set_size(int width, int height) {
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  image_.pixels.assign(static_cast<std::size_t>(image_.width) * image_.height, 0u);
  opaque_ = image_.pixels.empty();
  solid_.reset();
  ++revision_;
}

void Texture::set_solid(int width, int height, std::uint32_t argb) {
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  image_.pixels.clear();
  image_.pixels.shrink_to_fit();
  solid_ = argb;
  opaque_ = (argb >> 24) == 0xFF;
  ++revision_;
}

void Texture::fill(std::uint32_t argb) {
  if (solid_) solid_ = argb;
  std::fill(image_.pixels.begin(), image_.pixels.end(), argb);
  opaque_ = (image_.pixels.empty() && !solid_) || (argb >> 24) == 0xFF;
  ++revision_;
}

void Texture::assign(Image image, std::optional<bool> opaque) {
  image_ = std::move(image);
  opaque_ = opaque;
  solid_.reset();
  ++revision_;
}

std::uint32_t* Texture::mutable_pixels() {
  opaque_.reset();
  ++revision_;
  return image_.pixels.data();
}

}  // namespace mirupon::render
