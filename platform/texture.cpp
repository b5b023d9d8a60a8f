/*
 * Keeps a texture's content in main memory and tracks where it lives: pixels, a pending row
 * source, a solid colour, or nothing once the device holds the only copy. Every change of content
 * takes a fresh revision from one shared counter and calls account(), which keeps a process-wide
 * byte total in step with the pixel vector's capacity. Reads through image() or mutable_pixels()
 * first make any pending rows, and mutable_pixels() restarts released pixels as zeros.
 */
#include "platform/texture.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace mirupon::render {
namespace {

// Sum of every live texture's accounted_, moved by deltas in account() and the destructor.
std::atomic<std::int64_t> main_texels{0};
std::atomic<std::int64_t> device_texels{0};

}  // namespace

// Pre-increment from 0, so the first revision is 1; atomic, so concurrent callers get distinct
// numbers.
std::uint64_t next_texture_revision() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

TexelBytes texel_bytes() { return TexelBytes{main_texels.load(), device_texels.load()}; }
void count_device_texels(std::int64_t bytes) { device_texels += bytes; }

Texture::~Texture() { main_texels -= accounted_; }

// Capacity, not size, so shrink_to_fit shows as a drop; e.g. 100 pixels gives 400 bytes, and a
// later release adds 0 - 400.
void Texture::account() const {
  const auto bytes = static_cast<std::int64_t>(image_.pixels.capacity() * sizeof(std::uint32_t));
  main_texels += bytes - accounted_;
  accounted_ = bytes;
}

void Texture::hand_pixels_to_device() const {
  // A solid texture has no pixels to hand over and is never marked released.
  if (solid_) return;
  rows_.reset();
  image_.pixels.clear();
  image_.pixels.shrink_to_fit();
  released_ = true;
  account();
}

void Texture::set_size(int width, int height) {
  released_ = false;
  rows_.reset();
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  image_.pixels.assign(static_cast<std::size_t>(image_.width) * image_.height, 0u);
  // A zero-area texture shows nothing, so it counts as opaque.
  opaque_ = image_.pixels.empty();
  solid_.reset();
  revision_ = next_texture_revision();
  account();
}

void Texture::set_solid(int width, int height, std::uint32_t argb) {
  released_ = false;
  rows_.reset();
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  image_.pixels.clear();
  image_.pixels.shrink_to_fit();
  solid_ = argb;
  opaque_ = (argb >> 24) == 0xFF;
  revision_ = next_texture_revision();
  account();
}

void Texture::fill(std::uint32_t argb) {
  if (solid_) solid_ = argb;
  if (rows_) {
    // Every pixel is overwritten: the rows need not be made.
    rows_.reset();
    released_ = true;
  }
  if (released_) {
    image_.pixels.resize(static_cast<std::size_t>(image_.width) * image_.height);
    released_ = false;
    account();
  }
  std::fill(image_.pixels.begin(), image_.pixels.end(), argb);
  // With no pixels, only a solid colour's alpha decides; e.g. 0x80FF0000 is not opaque.
  opaque_ = (image_.pixels.empty() && !solid_) || (argb >> 24) == 0xFF;
  revision_ = next_texture_revision();
}

void Texture::assign(Image image, std::optional<bool> opaque) {
  released_ = false;
  rows_.reset();
  image_ = std::move(image);
  opaque_ = opaque;
  solid_.reset();
  revision_ = next_texture_revision();
  account();
}

std::uint32_t* Texture::mutable_pixels() {
  if (rows_) make_rows();
  if (released_) {
    // What the device held cannot be read back: the writer starts afresh.
    image_.pixels.assign(static_cast<std::size_t>(image_.width) * image_.height, 0u);
    released_ = false;
    account();
  }
  // The writer may store any alpha, so opacity becomes unknown.
  opaque_.reset();
  revision_ = next_texture_revision();
  return image_.pixels.data();
}

void Texture::assign_rows(int width, int height, std::unique_ptr<RowSource> source, std::optional<bool> opaque) {
  image_.width = std::max(width, 0);
  image_.height = std::max(height, 0);
  image_.pixels.clear();
  image_.pixels.shrink_to_fit();
  released_ = false;
  rows_ = std::move(source);
  opaque_ = opaque;
  solid_.reset();
  revision_ = next_texture_revision();
  account();
}

std::unique_ptr<Texture::RowSource> Texture::hand_rows_to_device() const {
  // Leaves rows_ null, so image() will not call make_rows on a moved-out source.
  released_ = true;
  return std::move(rows_);
}

void Texture::make_rows() const {
  // Moved out first, so rows_ is already null; the source is freed on return.
  std::unique_ptr<RowSource> source = std::move(rows_);
  image_.pixels.resize(static_cast<std::size_t>(image_.width) * image_.height);
  if (!image_.pixels.empty()) source->next_rows(image_.height, image_.pixels.data());
  account();
}

}  // namespace mirupon::render
