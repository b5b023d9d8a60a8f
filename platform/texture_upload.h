// A texture's copy on the device: made or brought up to date from the
// texture's pixels when a frame first draws it, reduced where the device
// takes no texture that large, and converted to the device's format. On a
// band device an opaque picture is kept in three bytes a texel by our own
// code instead, and copied into the bands by it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/device_renderer.h"
#include "platform/scene.h"
#include "platform/texture.h"

namespace mirupon::render {

class SdlCopy final : public Texture::DeviceCopy {
 public:
  SdlCopy(std::weak_ptr<RendererToken> token, SDL_Texture* texture, int width, int height, int texel_size);
  // A packed copy: width x height texels of three bytes, not written yet.
  SdlCopy(std::weak_ptr<RendererToken> token, int width, int height);
  ~SdlCopy() override;
  bool belongs_to(const std::shared_ptr<RendererToken>& token) const {
    return !token_.expired() && token_.lock() == token;
  }
  // Null while the texels are packed or kept as coverage alone.
  SDL_Texture* texture() const { return texture_; }
  // The SDL texture made for a copy kept as coverage.
  void take_texture(SDL_Texture* texture, int texel_size);
  // The texels as blue, green, red bytes, rows without padding, when an
  // opaque picture is kept that way; null otherwise.
  const std::uint8_t* packed() const { return packed_.get(); }
  std::uint8_t* packed() { return packed_.get(); }
  // The packed texels go, and `texture` (holding the same) takes their place.
  void replace_packed(SDL_Texture* texture);
  // New packed texels of the same size take the place of the old.
  void replace_packed(std::unique_ptr<std::uint8_t[]> texels);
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
  std::unique_ptr<std::uint8_t[]> packed_;
  int width_, height_;
  std::int64_t bytes_;
  std::vector<std::uint8_t> coverage_;
};

// The texture's copy on `renderer`, up to date, with an SDL texture; none
// for a picture kept packed, which draw_packed() draws or unpacks.
SDL_Texture* upload(DeviceRenderer& renderer, const Texture& texture);
// The same, where a band device's letters may be kept as coverage alone,
// without an SDL texture until upload() asks for one.
const SdlCopy& device_copy(DeviceRenderer& renderer, const Texture& texture);

// Draws `request` straight into the band when its texture is kept packed and
// the request copies it texel for pixel at a whole-pixel place, white and
// opaque: what SDL would write for the same texels in 32 bits. Otherwise
// hands a packed copy to SDL as an ordinary texture and returns false.
bool draw_packed(DeviceRenderer& renderer, const DrawRequest& request);

// The copy of a texture that has been uploaded.
inline const SdlCopy& uploaded_copy(const Texture& texture) {
  return *static_cast<const SdlCopy*>(texture.device_copy().get());
}

}  // namespace mirupon::render
