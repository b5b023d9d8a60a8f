// A texture: a content size and its ARGB pixels, kept in main memory. The
// device makes its own copy when the texture is first drawn and again after
// every change or device reset, so a reset never loses what a texture holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image.h"

namespace mirupon::render {

// How the device holds a texture: 8 bits a channel when it can, otherwise
// one of the 16-bit fall-backs.
enum class PixelFormat { kArgb8888, kArgb4444, kArgb1555 };

// Bytes of texels held now by every texture: in main memory, and in the
// device's copies (the benchmark's account of where memory goes).
struct TexelBytes {
  std::int64_t main = 0;
  std::int64_t device = 0;
};
TexelBytes texel_bytes();
// The device tells of the copies it makes and frees.
void count_device_texels(std::int64_t bytes);

// A number no texture has had before: two textures at one address, one
// after the other, never look like one unchanged texture.
std::uint64_t next_texture_revision();

class Texture {
 public:
  // What the device keeps for the texture; freed with the texture.
  class DeviceCopy {
   public:
    virtual ~DeviceCopy() = default;
  };
  // A texture's rows made when they are wanted, top to bottom, a few at a
  // time (a small picture scaled to the screen as the device takes it in).
  class RowSource {
   public:
    virtual ~RowSource() = default;
    // Writes the next `count` rows, the texture's width each, to `out`.
    virtual void next_rows(int count, std::uint32_t* out) = 0;
    // Every row at once as blue, green, red bytes (pack_bgr_row), when the
    // source holds them so and none has been taken yet; the source is then
    // spent. Null otherwise.
    virtual std::unique_ptr<std::uint8_t[]> take_packed() { return nullptr; }
  };

  Texture() = default;
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  bool empty() const { return image_.empty(); }

  // New content size; every pixel becomes 0 (transparent black).
  void set_size(int width, int height);
  void fill(std::uint32_t argb);
  // The picture becomes the content, its size the content size. `opaque`
  // tells, when known, whether every pixel has alpha 255, so the device need
  // not look (a picture loader finds it out beside the frames).
  void assign(Image image, std::optional<bool> opaque = std::nullopt);
  // The content becomes width x height rows that `source` makes when they
  // are wanted: a device may take them a strip at a time straight into its
  // copy (hand_rows_to_device), so that they are never held whole in main
  // memory; whatever else asks for the pixels has them made there and then.
  void assign_rows(int width, int height, std::unique_ptr<RowSource> source, std::optional<bool> opaque);
  bool has_row_source() const { return rows_ != nullptr; }
  // The device takes the rows: from here on the texture's pixels count as
  // handed over (hand_pixels_to_device), its device copy the only one.
  // Const, as the device is given textures to draw by const reference: what
  // the texture shows stays the same, only where its pixels are kept moves.
  std::unique_ptr<RowSource> hand_rows_to_device() const;
  // Whether every pixel has alpha 255, when that is known without looking.
  std::optional<bool> opaque() const { return opaque_; }
  // One colour all over a content of this size, kept without pixels: the
  // device draws it as a filled rectangle. fill() changes the colour;
  // set_size() and assign() make it an ordinary texture again.
  void set_solid(int width, int height, std::uint32_t argb);
  std::optional<std::uint32_t> solid_color() const { return solid_; }

  // Empty of pixels for a solid texture, and once the pixels are released.
  const Image& image() const {
    if (rows_) make_rows();
    return image_;
  }
  // Lets the pixels go and keeps the content size: the device's copy is the
  // only one from here on. Any change brings pixels of its own again. Const
  // for the reason hand_rows_to_device is: the device calls it once its copy
  // is made, and the texture still shows the same content (same revision).
  void hand_pixels_to_device() const;
  bool pixels_released() const { return released_; }
  // Write access for the text writer; counts as a change.
  std::uint32_t* mutable_pixels();

  // New with every change, so the device knows when its copy is stale.
  std::uint64_t revision() const { return revision_; }
  std::unique_ptr<DeviceCopy>& device_copy() const { return device_copy_; }

 private:
  // Brings the count of main-memory texels up to date.
  void account() const;
  // Has the row source make every row into the pixels, and lets it go.
  void make_rows() const;

  std::optional<std::uint32_t> solid_;
  std::uint64_t revision_ = next_texture_revision();
  std::optional<bool> opaque_;

  // Where the content is kept, not what it is: the pixels in main memory,
  // the rows not made yet, and the device's copy. The device fills its copy
  // and hands the pixels over (and image() makes pending rows) through a
  // const texture, as drawing is given textures by const reference; none of
  // these change what the texture shows or its revision.
  mutable Image image_;
  mutable bool released_ = false;
  mutable std::int64_t accounted_ = 0;
  mutable std::unique_ptr<DeviceCopy> device_copy_;
  mutable std::unique_ptr<RowSource> rows_;
};

}  // namespace mirupon::render
