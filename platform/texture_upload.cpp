#include "platform/texture_upload.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "platform/band_blend.h"
#include "platform/debug_log.h"
#include "platform/image.h"
#include "platform/sdl_failure.h"

namespace mirupon::render {
namespace {

Uint32 sdl_format(PixelFormat format) {
  switch (format) {
    case PixelFormat::kArgb4444: return SDL_PIXELFORMAT_ARGB4444;
    case PixelFormat::kArgb1555: return SDL_PIXELFORMAT_ARGB1555;
    case PixelFormat::kArgb8888: break;
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

// The texels the device is given: the picture itself, or one reduced to the
// largest size the device accepts (drawn over the same content rectangle).
// A picture larger than the device takes, reduced to fit; std::nullopt when
// it fits as it is (and is used without a copy).
std::optional<Image> reduced_for_device(const Image& image, int max_size) {
  if (max_size <= 0 || (image.width <= max_size && image.height <= max_size)) return std::nullopt;
  return scale_image(image, std::min(image.width, max_size), std::min(image.height, max_size));
}

constexpr int kStripRows = 64;

// An opaque picture is kept packed, three bytes a texel, where the device
// keeps the only copy of it and draws it into bands our own code can copy
// into: a quarter less memory for the largest thing the saver holds (the
// background, 25 MB instead of 33 at 3840x2160).
bool packs(const DeviceRenderer& renderer) {
  return renderer.presentation == Presentation::kBands && renderer.bands && renderer.software &&
         renderer.release_drawn_pixels && renderer.format == PixelFormat::kArgb8888 &&
         (renderer.window_format == SDL_PIXELFORMAT_RGB888 || renderer.window_format == SDL_PIXELFORMAT_ARGB8888);
}

// Gives the whole pages of a strip already in the device's copy back to the
// system: a new picture is never held twice over.
void give_back(const std::uint32_t* first, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t whole_begin = (begin + page - 1) / page * page;
  const std::uintptr_t whole_end = (begin + bytes) / page * page;
  if (whole_end > whole_begin) madvise(reinterpret_cast<void*>(whole_begin), whole_end - whole_begin, MADV_DONTNEED);
}

// The packed copy of a texture of this size: the one it has, or a new one.
// Its pages are written only as the rows come in.
SdlCopy* packed_copy_for(DeviceRenderer& renderer, const Texture& texture, SdlCopy* copy, int width, int height) {
  if (copy && copy->belongs_to(renderer.token) && copy->packed() && copy->width() == width &&
      copy->height() == height) {
    return copy;
  }
  texture.device_copy().reset();
  texture.device_copy() = std::make_unique<SdlCopy>(renderer.token, width, height);
  return static_cast<SdlCopy*>(texture.device_copy().get());
}

// The SDL format an opaque texture is held in when it is not packed.
Uint32 opaque_format(const DeviceRenderer& renderer);

bool every_pixel_opaque(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(),
                     [](std::uint32_t pixel) { return (pixel >> 24) == 0xFF; });
}

// The texels' alpha when every texel that shows is white; empty otherwise.
std::vector<std::uint8_t> white_coverage(const Image& image) {
  std::vector<std::uint8_t> coverage(image.pixels.size());
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const std::uint32_t pixel = image.pixels[i];
    if ((pixel >> 24) != 0 && (pixel & 0x00FFFFFFu) != 0x00FFFFFFu) return {};
    coverage[i] = static_cast<std::uint8_t>(pixel >> 24);
  }
  return coverage;
}

SDL_Texture* new_sdl_texture(DeviceRenderer& renderer, Uint32 format, int width, int height) {
  SDL_Texture* created = SDL_CreateTexture(renderer.renderer, format, SDL_TEXTUREACCESS_STATIC, width, height);
  if (!created) halt_sdl("Cannot create a texture", "SDL_CreateTexture");
  if (SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND) != 0)
    halt_sdl("Cannot set a texture's blending", "SDL_SetTextureBlendMode");
  if (SDL_SetTextureScaleMode(created, SDL_ScaleModeNearest) != 0)
    halt_sdl("Cannot set a texture's sampling", "SDL_SetTextureScaleMode");
  return created;
}

// The device's copy of a texture of this size and format: the one it has,
// or a new one in its place.
SdlCopy* device_copy_for(DeviceRenderer& renderer, const Texture& texture, SdlCopy* copy, int width, int height,
                         Uint32 wanted) {
  if (copy && copy->belongs_to(renderer.token) && copy->texture() && copy->width() == width &&
      copy->height() == height && copy->pixel_format == wanted) {
    return copy;
  }
  texture.device_copy().reset();
  SDL_Texture* created = new_sdl_texture(renderer, wanted, width, height);
  texture.device_copy() = std::make_unique<SdlCopy>(renderer.token, created, width, height, SDL_BYTESPERPIXEL(wanted));
  copy = static_cast<SdlCopy*>(texture.device_copy().get());
  copy->pixel_format = wanted;
  return copy;
}

// A texture whose rows are made on demand, taken in a strip at a time:
// the rows are never held whole outside the device's copy.
SDL_Texture* upload_rows(DeviceRenderer& renderer, const Texture& texture, SdlCopy* copy) {
  const bool opaque = *texture.opaque();
  const bool packed = opaque && packs(renderer);
  if (packed) {
    copy = packed_copy_for(renderer, texture, copy, texture.width(), texture.height());
  } else {
    const Uint32 wanted = opaque ? opaque_format(renderer) : sdl_format(renderer.format);
    copy = device_copy_for(renderer, texture, copy, texture.width(), texture.height(), wanted);
  }
  const std::unique_ptr<Texture::RowSource> rows = texture.hand_rows_to_device();
  if (packed) {
    if (std::unique_ptr<std::uint8_t[]> texels = rows->take_packed()) {
      // Already in the copy's own form: taken as it is.
      copy->replace_packed(std::move(texels));
      copy->revision = texture.revision();
      copy->opaque = true;
      return nullptr;
    }
  }
  const int width = copy->width(), height = copy->height();
  std::vector<std::uint32_t> strip(static_cast<std::size_t>(width) * std::min(kStripRows, height));
  for (int y = 0; y < height; y += kStripRows) {
    const int count = std::min(kStripRows, height - y);
    rows->next_rows(count, strip.data());
    if (packed) {
      for (int row = 0; row < count; ++row) {
        pack_bgr_row(strip.data() + static_cast<std::size_t>(row) * width, width,
                     copy->packed() + (static_cast<std::size_t>(y) + row) * width * 3);
      }
      continue;
    }
    const SDL_Rect place{0, y, width, count};
    if (SDL_UpdateTexture(copy->texture(), &place, strip.data(), width * 4) != 0)
      halt_sdl("Cannot fill a texture", "SDL_UpdateTexture");
  }
  copy->revision = texture.revision();
  copy->opaque = opaque;
  copy->set_coverage({});
  return copy->texture();
}

// On a band device, letters as the text writer makes them (white, the
// coverage in the alpha) are kept as that coverage alone, one byte a texel,
// and blended by our own code (platform/band_blend.h). nullptr for any
// other texture.
SdlCopy* coverage_copy(DeviceRenderer& renderer, const Texture& texture) {
  if (!renderer.bands || !sdl_blends_alike() || renderer.format != PixelFormat::kArgb8888 || texture.has_row_source() ||
      texture.solid_color() || texture.opaque().value_or(false)) {
    return nullptr;
  }
  const int max = renderer.max_texture;
  if (max > 0 && (texture.width() > max || texture.height() > max)) return nullptr;
  std::vector<std::uint8_t> coverage = white_coverage(texture.image());
  // Wholly opaque texels are drawn as a plain copy.
  if (std::all_of(coverage.begin(), coverage.end(), [](std::uint8_t c) { return c == 255; })) return nullptr;
  texture.device_copy().reset();
  texture.device_copy() = std::make_unique<SdlCopy>(renderer.token, nullptr, texture.width(), texture.height(), 0);
  auto* copy = static_cast<SdlCopy*>(texture.device_copy().get());
  copy->pixel_format = SDL_PIXELFORMAT_ARGB8888;
  copy->revision = texture.revision();
  copy->set_coverage(std::move(coverage));
  if (renderer.software && renderer.release_drawn_pixels) texture.hand_pixels_to_device();
  return copy;
}

// Fills a 32-bit `texture` a strip of rows at a time, each row made by
// `make_row(y, out)`: the texels are never held whole beside it.
template <typename MakeRow>
void fill_in_strips(SDL_Texture* texture, int width, int height, MakeRow make_row) {
  std::vector<std::uint32_t> strip(static_cast<std::size_t>(width) * std::min(kStripRows, height));
  for (int y = 0; y < height; y += kStripRows) {
    const int rows = std::min(kStripRows, height - y);
    for (int row = 0; row < rows; ++row) make_row(y + row, strip.data() + static_cast<std::size_t>(row) * width);
    const SDL_Rect place{0, y, width, rows};
    if (SDL_UpdateTexture(texture, &place, strip.data(), width * 4) != 0)
      halt_sdl("Cannot fill a texture", "SDL_UpdateTexture");
  }
}

// The texels SDL is given for a copy kept as coverage, for a request that
// SDL draws (scaled, rotated, at a fraction of a pixel): white, each with
// its coverage as alpha, which is what the text writer made.
SDL_Texture* texture_from_coverage(DeviceRenderer& renderer, SdlCopy& copy) {
  const int width = copy.width(), height = copy.height();
  SDL_Texture* created = new_sdl_texture(renderer, SDL_PIXELFORMAT_ARGB8888, width, height);
  copy.take_texture(created, 4);
  fill_in_strips(created, width, height, [&](int y, std::uint32_t* out) {
    const std::uint8_t* coverage = copy.coverage().data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint32_t>(coverage[x]) << 24 | 0x00FFFFFFu;
  });
  return created;
}

Uint32 opaque_format(const DeviceRenderer& renderer) {
  // Kept in the window's own 32-bit format, an opaque picture is drawn as a
  // plain copy, not converted pixel by pixel on every frame; its alpha byte
  // is 255 anyway, so the texels are the same bytes.
  if (renderer.format == PixelFormat::kArgb8888 && renderer.window_format == SDL_PIXELFORMAT_RGB888)
    return renderer.window_format;
  return sdl_format(renderer.format);
}

// A packed copy handed to SDL as a texture of the same texels, for a request
// our own copy does not draw.
void unpack_to_texture(DeviceRenderer& renderer, SdlCopy& copy) {
  const Uint32 wanted = opaque_format(renderer);
  const int width = copy.width(), height = copy.height();
  SDL_Texture* created = new_sdl_texture(renderer, wanted, width, height);
  fill_in_strips(created, width, height, [&](int y, std::uint32_t* out) {
    unpack_bgr_row(copy.packed() + static_cast<std::size_t>(y) * width * 3, width, out);
  });
  copy.pixel_format = wanted;
  copy.replace_packed(created);
}

}  // namespace

SdlCopy::SdlCopy(std::weak_ptr<RendererToken> token, int width, int height)
    : token_(std::move(token)),
      texture_(nullptr),
      packed_(new std::uint8_t[static_cast<std::size_t>(width) * height * 3]),
      width_(width),
      height_(height),
      bytes_(static_cast<std::int64_t>(width) * height * 3) {
  count_device_texels(bytes_);
}

void SdlCopy::replace_packed(std::unique_ptr<std::uint8_t[]> texels) { packed_ = std::move(texels); }

void SdlCopy::replace_packed(SDL_Texture* texture) {
  packed_.reset();
  texture_ = texture;
  const std::int64_t bytes = static_cast<std::int64_t>(width_) * height_ * SDL_BYTESPERPIXEL(pixel_format);
  count_device_texels(bytes - bytes_);
  bytes_ = bytes;
}

SdlCopy::SdlCopy(std::weak_ptr<RendererToken> token, SDL_Texture* texture, int width, int height, int texel_size)
    : token_(std::move(token)),
      texture_(texture),
      width_(width),
      height_(height),
      bytes_(static_cast<std::int64_t>(width) * height * texel_size) {
  count_device_texels(bytes_);
}

SdlCopy::~SdlCopy() {
  count_device_texels(-bytes_ - static_cast<std::int64_t>(coverage_.size()));
  // A renderer destroys its textures itself; only a live one needs telling.
  if (!token_.expired() && texture_) SDL_DestroyTexture(texture_);
}

void SdlCopy::take_texture(SDL_Texture* texture, int texel_size) {
  const std::int64_t bytes = static_cast<std::int64_t>(width_) * height_ * texel_size;
  count_device_texels(bytes - bytes_);
  texture_ = texture;
  bytes_ = bytes;
}

void SdlCopy::set_coverage(std::vector<std::uint8_t> coverage) {
  count_device_texels(static_cast<std::int64_t>(coverage.size()) - static_cast<std::int64_t>(coverage_.size()));
  coverage_ = std::move(coverage);
}

const SdlCopy& device_copy(DeviceRenderer& renderer, const Texture& texture) {
  auto* copy = dynamic_cast<SdlCopy*>(texture.device_copy().get());
  if (copy && copy->belongs_to(renderer.token) && copy->revision == texture.revision()) return *copy;
  if (!texture.pixels_released()) {
    if (SdlCopy* kept = coverage_copy(renderer, texture)) return *kept;
  }
  upload(renderer, texture);
  return uploaded_copy(texture);
}

SDL_Texture* upload(DeviceRenderer& renderer, const Texture& texture) {
  auto* copy = dynamic_cast<SdlCopy*>(texture.device_copy().get());
  if (copy && copy->belongs_to(renderer.token) && copy->revision == texture.revision()) {
    if (copy->texture() || copy->packed()) return copy->texture();
    return texture_from_coverage(renderer, *copy);
  }
  if (texture.pixels_released()) {
    halt_on_error("A texture's pixels were let go and its device copy is lost", "E_FAIL");
  }
  if (SdlCopy* kept = coverage_copy(renderer, texture)) return texture_from_coverage(renderer, *kept);
  if (texture.has_row_source()) {
    // Rows made on demand go straight into a software device's copy when
    // the texture may let its pixels go anyway; otherwise they are made
    // whole first, and the texture is taken in the ordinary way.
    const int max = renderer.max_texture;
    const bool fits = max <= 0 || (texture.width() <= max && texture.height() <= max);
    if (renderer.software && renderer.release_drawn_pixels && renderer.format == PixelFormat::kArgb8888 && fits &&
        texture.opaque())
      return upload_rows(renderer, texture, copy);
    texture.image();
  }
  // A new picture costs the frame it first shows on no more than its copy
  // into the device: no copy of its own, and no look at every pixel when
  // its opacity is known (reducing keeps an opaque picture opaque).
  const std::optional<Image> reduced = reduced_for_device(texture.image(), renderer.max_texture);
  const Image& image = reduced ? *reduced : texture.image();
  const std::optional<bool> known = texture.opaque();
  const bool opaque = known && (*known || !reduced) ? *known : every_pixel_opaque(image);
  const bool let_go = renderer.software && renderer.release_drawn_pixels && !reduced;
  if (opaque && let_go && packs(renderer)) {
    // Packed a strip at a time, each strip's memory given back once it is
    // in: the copy's pages are written only as the strips come in, so a new
    // picture is never held twice over, the first one included.
    copy = packed_copy_for(renderer, texture, copy, image.width, image.height);
    for (int y = 0; y < image.height; y += kStripRows) {
      const int rows = std::min(kStripRows, image.height - y);
      const std::uint32_t* first = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      for (int row = 0; row < rows; ++row) {
        pack_bgr_row(first + static_cast<std::size_t>(row) * image.width, image.width,
                     copy->packed() + (static_cast<std::size_t>(y) + row) * image.width * 3);
      }
      give_back(first, static_cast<std::size_t>(rows) * image.width * 4);
    }
    copy->revision = texture.revision();
    copy->opaque = true;
    texture.hand_pixels_to_device();
    return nullptr;
  }
  const Uint32 wanted = opaque ? opaque_format(renderer) : sdl_format(renderer.format);
  copy = device_copy_for(renderer, texture, copy, image.width, image.height, wanted);
  int rc = 0;
  if (renderer.format == PixelFormat::kArgb8888 && let_go) {
    // Sent in strips, each strip's memory given back as soon as it is in
    // the device's copy: a new picture is never held twice over.
    for (int y = 0; y < image.height && rc == 0; y += kStripRows) {
      const int rows = std::min(kStripRows, image.height - y);
      const SDL_Rect strip{0, y, image.width, rows};
      const std::uint32_t* first = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
      rc = SDL_UpdateTexture(copy->texture(), &strip, first, image.width * 4);
      if (rc == 0) give_back(first, static_cast<std::size_t>(rows) * image.width * 4);
    }
  } else if (renderer.format == PixelFormat::kArgb8888) {
    rc = SDL_UpdateTexture(copy->texture(), nullptr, image.pixels.data(), image.width * 4);
  } else {
    std::vector<Uint16> packed(image.pixels.size());
    for (std::size_t i = 0; i < packed.size(); ++i) {
      const std::uint32_t p = image.pixels[i];
      if (renderer.format == PixelFormat::kArgb4444) {
        packed[i] = static_cast<Uint16>(((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) |
                                        ((p >> 4) & 0x000F));
      } else {
        packed[i] =
            static_cast<Uint16>(((p >> 31) << 15) | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F));
      }
    }
    rc = SDL_UpdateTexture(copy->texture(), nullptr, packed.data(), image.width * 2);
  }
  if (rc != 0) halt_sdl("Cannot fill a texture", "SDL_UpdateTexture");
  copy->revision = texture.revision();
  copy->opaque = opaque;
  copy->set_coverage({});
  if (let_go) texture.hand_pixels_to_device();
  return copy->texture();
}

bool draw_packed(DeviceRenderer& renderer, const DrawRequest& request) {
  if (!request.texture || request.texture->empty() || request.texture->solid_color()) return false;
  // Letters kept as coverage get no SDL texture here: only a packed copy is
  // looked at.
  device_copy(renderer, *request.texture);
  auto& copy = *static_cast<SdlCopy*>(request.texture->device_copy().get());
  if (!copy.packed()) return false;
  const auto& c = request.corners;
  const float left = request.x + c[0].x, top = request.y + c[0].y;
  const bool texel_for_pixel = request.color == 0xFFFFFFFFu && c[0].u == 0 && c[0].v == 0 && c[1].u == 1 &&
                               c[1].v == 0 && c[2].u == 0 && c[2].v == 1 && c[3].u == 1 && c[3].v == 1 &&
                               c[1].y == c[0].y && c[2].x == c[0].x && c[3].x == c[1].x && c[3].y == c[2].y &&
                               c[1].x - c[0].x == static_cast<float>(copy.width()) &&
                               c[2].y - c[0].y == static_cast<float>(copy.height()) && std::floor(left) == left &&
                               std::floor(top) == top && std::abs(left) < 1e7f && std::abs(top) < 1e7f;
  if (!texel_for_pixel) {
    unpack_to_texture(renderer, copy);
    return false;
  }
  // What SDL has queued lies under the picture: drawn first.
  if (SDL_RenderFlush(renderer.renderer) != 0) halt_sdl("Cannot finish a piece of the frame", "SDL_RenderFlush");
  SDL_Surface* band = renderer.bands->surface();
  SDL_Rect area{0, 0, band->w, band->h};
  if (SDL_RenderIsClipEnabled(renderer.renderer)) {
    SDL_Rect clip{};
    SDL_RenderGetClipRect(renderer.renderer, &clip);
    if (!SDL_IntersectRect(&area, &clip, &area)) return true;
  }
  const SDL_Rect place{static_cast<int>(left), static_cast<int>(top), copy.width(), copy.height()};
  if (!SDL_IntersectRect(&area, &place, &area)) return true;
  const std::size_t stride = static_cast<std::size_t>(copy.width()) * 3;
  const std::uint8_t* from = copy.packed() + static_cast<std::size_t>(area.y - place.y) * stride +
                             static_cast<std::size_t>(area.x - place.x) * 3;
  auto* to = static_cast<std::uint8_t*>(band->pixels) + static_cast<std::size_t>(area.y) * band->pitch +
             static_cast<std::size_t>(area.x) * 4;
  for (int row = 0; row < area.h; ++row, from += stride, to += band->pitch) {
    unpack_bgr_row(from, area.w, reinterpret_cast<std::uint32_t*>(to));
  }
  return true;
}

}  // namespace mirupon::render
