// A texture's copy on the device: made or brought up to date from the
// texture's pixels when a frame first draws it, reduced where the device
// takes no texture that large, and converted to the device's format.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device_renderer.h"
#include "platform/texture.h"

namespace mirupon::render {

class SdlCopy final : public Texture::DeviceCopy {
 public:
  SdlCopy(std::weak_ptr<RendererToken> token, SDL_Texture* texture, int width, int height, int texel_size);
  ~SdlCopy() override;
  bool belongs_to(const std::shared_ptr<RendererToken>& token) const {
    return !token_.expired() && token_.lock() == token;
  }
  // None while the copy is kept as coverage alone.
  SDL_Texture* texture() const { return texture_; }
  // The SDL texture made for a copy kept as coverage.
  void take_texture(SDL_Texture* texture, int texel_size);
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint64_t revision = 0;
  bool opaque = false;  // every texel has alpha 255
  Uint32 pixel_format = 0;
  // The alpha of every texel, one byte each, when a band device draws the
  // texture and every texel that shows is white (letters as the text writer
  // makes them); empty otherwise.
  const std::vector<std::uint8_t>& coverage() const { return coverage_; }
  void set_coverage(std::vector<std::uint8_t> coverage);

 private:
  std::weak_ptr<RendererToken> token_;
  SDL_Texture* texture_;
  int width_, height_;
  std::int64_t bytes_;
  std::vector<std::uint8_t> coverage_;
};

// The texture's copy on `renderer`, up to date, with an SDL texture.
SDL_Texture* upload(DeviceRenderer& renderer, const Texture& texture);
// The same, where a band device's letters may be kept as coverage alone,
// without an SDL texture until upload() asks for one.
const SdlCopy& device_copy(DeviceRenderer& renderer, const Texture& texture);

// The copy of a texture that has been uploaded.
inline const SdlCopy& uploaded_copy(const Texture& texture) {
  return *static_cast<const SdlCopy*>(texture.device_copy().get());
}

}  // namespace mirupon::render
