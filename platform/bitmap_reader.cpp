#include "platform/bitmap_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mirupon::render {
namespace {

// Compression kinds of the info header.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

class Input {
 public:
  explicit Input(std::FILE* file) : file_(file) {}

  // A little-endian field of a header; 0 when the file ends first (the
  // pixels that follow are then missing, and the reading fails there).
  std::uint32_t field(int size) {
    unsigned char bytes[4] = {};
    if (std::fread(bytes, 1, static_cast<std::size_t>(size), file_) != static_cast<std::size_t>(size)) return 0;
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
  }
  bool read(unsigned char* out, std::size_t count) { return std::fread(out, 1, count, file_) == count; }
  bool byte(unsigned char& out) { return read(&out, 1); }
  bool seek(std::uint64_t offset) { return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0; }

 private:
  std::FILE* file_;
};

// How the rows hold their pixels: a palette index in a byte, or channels
// under masks in 1, 2, 3 or 4 bytes.
struct Layout {
  bool indexed = false;
  int bytes = 1;
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
  bool rgb24 = false;  // three bytes R, G, B in that order (else B, G, R)
};

struct Masks {
  std::uint32_t red, green, blue, alpha;
  bool operator==(const Masks&) const = default;
};

// The layouts a bitmap's depth and masks may name; anything else is refused.
std::optional<Layout> layout_of(int depth, Masks m) {
  const auto packed = [](int bytes, Masks masks) {
    return Layout{false, bytes, masks.red, masks.green, masks.blue, masks.alpha, false};
  };
  switch (depth) {
    case 8:
      if (m.red == 0) return Layout{true, 1};
      if (m == Masks{0xE0, 0x1C, 0x03, 0}) return packed(1, m);
      return std::nullopt;
    case 12:
      if (m.red == 0 || m == Masks{0x0F00, 0x00F0, 0x000F, 0}) return packed(2, {0x0F00, 0x00F0, 0x000F, 0});
      if (m == Masks{0x000F, 0x00F0, 0x0F00, 0}) return packed(2, m);
      return std::nullopt;
    case 15:
      if (m.red == 0) return packed(2, {0x7C00, 0x03E0, 0x001F, 0});
      [[fallthrough]];
    case 16: {
      if (m.red == 0) return packed(2, {0xF800, 0x07E0, 0x001F, 0});
      static constexpr Masks kKnown[] = {
          {0x7C00, 0x03E0, 0x001F, 0},      {0x001F, 0x03E0, 0x7C00, 0},      {0x0F00, 0x00F0, 0x000F, 0xF000},
          {0xF000, 0x0F00, 0x00F0, 0x000F}, {0x000F, 0x00F0, 0x0F00, 0xF000}, {0x00F0, 0x0F00, 0xF000, 0x000F},
          {0x7C00, 0x03E0, 0x001F, 0x8000}, {0xF800, 0x07C0, 0x003E, 0x0001}, {0x001F, 0x03E0, 0x7C00, 0x8000},
          {0x003E, 0x07C0, 0xF800, 0x0001}, {0xF800, 0x07E0, 0x001F, 0},      {0x001F, 0x07E0, 0xF800, 0}};
      if (std::find(std::begin(kKnown), std::end(kKnown), m) != std::end(kKnown)) return packed(2, m);
      return std::nullopt;
    }
    case 24:
      // Only the red mask tells the two byte orders apart.
      if (m.red == 0 || m.red == 0x00FF0000) return Layout{false, 3, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, false};
      if (m.red == 0x000000FF) return Layout{false, 3, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, true};
      return std::nullopt;
    case 32: {
      if (m.red == 0) return packed(4, {0x00FF0000, 0x0000FF00, 0x000000FF, 0});
      static constexpr Masks kKnown[] = {
          {0x00FF0000, 0x0000FF00, 0x000000FF, 0},          {0xFF000000, 0x00FF0000, 0x0000FF00, 0},
          {0x000000FF, 0x0000FF00, 0x00FF0000, 0},          {0x0000FF00, 0x00FF0000, 0xFF000000, 0},
          {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
          {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
          {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}};
      if (std::find(std::begin(kKnown), std::end(kKnown), m) != std::end(kKnown)) return packed(4, m);
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

// A channel scaled to 8 bits: a narrower one as value * 255 / its largest
// value, rounded down (5 bits: 21 gives 172); a wider one keeps its top 8.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
  const int bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  if (bits >= 8) return value >> (bits - 8);
  return value * 255 / ((1u << bits) - 1);
}

// Run-length rows (RLE8, RLE4), bottom row first. Runs may move on past a
// row's end into the next and jump about with deltas; whatever falls outside
// the picture is dropped. False when the data ends before its end mark.
bool read_runs(Input& in, std::vector<unsigned char>& rows, std::int64_t pitch, std::int64_t height, bool rle8) {
  const std::int64_t size = pitch * height;
  std::int64_t row = (height - 1) * pitch, at = 0;
  const auto put = [&](unsigned char index) {
    const std::int64_t spot = row + at++;
    if (spot >= 0 && spot < size) rows[static_cast<std::size_t>(spot)] = index;
  };
  for (;;) {
    unsigned char count = 0, value = 0;
    if (!in.byte(count)) return false;
    if (count) {
      if (!in.byte(value)) return false;
      // A run: one index, or two alternating (RLE4).
      for (int n = 0; n < count; ++n) put(rle8 ? value : n % 2 == 0 ? value >> 4 : value & 0x0F);
      continue;
    }
    if (!in.byte(count)) return false;
    switch (count) {
      case 0:  // end of the row
        at = 0;
        row -= pitch;
        break;
      case 1: return true;  // end of the picture
      case 2: {             // move right and up
        unsigned char right = 0, up = 0;
        if (!in.byte(right) || !in.byte(up)) return false;
        at += right;
        row -= up * pitch;
        break;
      }
      default: {  // `count` indices as they are, padded to an even number of bytes
        const int bytes = rle8 ? count : (count + 1) / 2;
        for (int n = 0; n < bytes; ++n) {
          if (!in.byte(value)) return false;
          if (rle8) {
            put(value);
          } else {
            put(value >> 4);
            if (2 * n + 1 < count) put(value & 0x0F);
          }
        }
        if (bytes % 2 && !in.byte(value)) return false;
      }
    }
  }
}

}  // namespace

std::optional<Image> read_windows_bitmap(std::FILE* file) {
  Input in(file);
  unsigned char magic[2] = {};
  if (!in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return std::nullopt;
  in.field(4);  // file size
  in.field(4);  // reserved
  const std::uint32_t pixels_at = in.field(4);
  const std::uint32_t header_size = in.field(4);
  std::int64_t width = 0, height = 0;
  int depth = 0;
  std::uint32_t compression = kRgb, colours_used = 0;
  Masks masks{0, 0, 0, 0};
  if (header_size == 12) {  // OS/2 1.x
    width = in.field(2);
    height = in.field(2);
    in.field(2);  // planes
    depth = static_cast<int>(in.field(2));
  } else if (header_size >= 40) {
    width = static_cast<std::int32_t>(in.field(4));
    height = static_cast<std::int32_t>(in.field(4));
    in.field(2);  // planes
    depth = static_cast<int>(in.field(2));
    compression = in.field(4);
    for (int skipped = 0; skipped < 3; ++skipped) in.field(4);  // image size, resolution
    colours_used = in.field(4);
    in.field(4);  // important colours
    // Bit fields follow the 40 bytes, inside a later header or after it;
    // OS/2 2.x's 64-byte header has none.
    if (header_size != 64 && compression == kBitFields) {
      masks.red = in.field(4);
      masks.green = in.field(4);
      masks.blue = in.field(4);
      if (header_size >= 56) masks.alpha = in.field(4);
    }
  }
  if (width <= 0 || height == 0) return std::nullopt;
  const bool top_down = height < 0;
  height = std::abs(height);

  // 1, 2 and 4 bits a pixel are widened to a byte each.
  int packed_bits = 0;
  if (depth == 1 || depth == 2 || depth == 4) {
    packed_bits = depth;
    depth = 8;
  } else if (depth == 0 || depth == 3 || (depth >= 5 && depth <= 7)) {
    return std::nullopt;
  }
  bool correct_alpha = false;
  if (compression == kRgb) {
    if (depth == 15 || depth == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
    if (depth == 24) masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (depth == 32) {
      // Alpha, unless every pixel has alpha 0: then the bitmap has none.
      masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
      correct_alpha = true;
    }
  }
  const std::optional<Layout> layout = layout_of(depth, masks);
  if (!layout) return std::nullopt;
  const bool runs = compression == kRle8 || compression == kRle4;
  if (runs && !layout->indexed) return std::nullopt;

  // The palette follows the header; entries it names but the file lacks
  // stay white, indices past its end come out transparent black.
  std::vector<std::uint32_t> palette;
  std::uint32_t colours = colours_used;
  if (layout->indexed) {
    if (!in.seek(14 + std::uint64_t{header_size})) return std::nullopt;
    if (colours == 0 || colours > 256) colours = 256;
    palette.resize(colours);
    for (std::uint32_t& entry : palette) {
      unsigned char bgr[3] = {255, 255, 255}, reserved = 0;
      for (unsigned char& part : bgr) in.byte(part);
      if (header_size != 12) in.byte(reserved);
      entry = 0xFF000000u | (std::uint32_t{bgr[2]} << 16) | (std::uint32_t{bgr[1]} << 8) | bgr[0];
    }
  }

  if (!in.seek(pixels_at)) return std::nullopt;
  const std::int64_t row_bytes = (width * layout->bytes + 3) / 4 * 4;
  std::vector<unsigned char> rows(static_cast<std::size_t>(row_bytes * height));
  if (runs) {
    if (!read_runs(in, rows, row_bytes, height, compression == kRle8)) return std::nullopt;
  } else {
    for (std::int64_t n = 0; n < height; ++n) {
      unsigned char* row = rows.data() + (top_down ? n : height - 1 - n) * row_bytes;
      if (packed_bits) {
        unsigned char byte = 0;
        for (std::int64_t x = 0; x < width; ++x) {
          if (x % (8 / packed_bits) == 0 && !in.byte(byte)) return std::nullopt;
          row[x] = static_cast<unsigned char>(byte >> (8 - packed_bits));
          if (row[x] >= colours) return std::nullopt;
          byte = static_cast<unsigned char>(byte << packed_bits);
        }
        // The padding to four bytes is skipped, and may be missing at the end.
        const std::int64_t used = (width * packed_bits + 7) / 8;
        unsigned char padding = 0;
        for (std::int64_t pad = (4 - used % 4) % 4; pad > 0; --pad) in.byte(padding);
      } else {
        if (!in.read(row, static_cast<std::size_t>(row_bytes))) return std::nullopt;
        if (layout->indexed && colours < 256 &&
            std::any_of(row, row + width, [colours](unsigned char index) { return index >= colours; })) {
          return std::nullopt;
        }
      }
    }
  }

  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width * height));
  // The usual layouts, 32-bit ARGB or XRGB and 24-bit BGR, byte by byte.
  const bool fast_argb = layout->bytes == 4 && layout->red == 0x00FF0000 && layout->green == 0x0000FF00 &&
                         layout->blue == 0x000000FF && (layout->alpha == 0 || layout->alpha == 0xFF000000);
  const std::uint32_t opaque = layout->alpha ? 0 : 0xFF000000u;
  const bool fast_bgr = layout->bytes == 3 && !layout->rgb24;
  // 5-6-5's green comes out as it always has: its top three bits scaled,
  // its low three added four at a time (so 21 gives 84, not 85).
  const bool green_565 =
      layout->bytes == 2 && layout->red == 0xF800 && layout->green == 0x07E0 && layout->blue == 0x001F;
  for (std::int64_t y = 0; y < height; ++y) {
    const unsigned char* row = rows.data() + y * row_bytes;
    std::uint32_t* out = image.pixels.data() + y * width;
    for (std::int64_t x = 0; x < width; ++x) {
      if (layout->indexed) {
        out[x] = row[x] < palette.size() ? palette[row[x]] : 0;
        continue;
      }
      const unsigned char* at = row + x * layout->bytes;
      if (fast_argb) {
        out[x] = (std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0]) | opaque;
        continue;
      }
      if (fast_bgr) {
        out[x] = 0xFF000000u | std::uint32_t{at[2]} << 16 | std::uint32_t{at[1]} << 8 | at[0];
        continue;
      }
      std::uint32_t pixel = 0;
      for (int i = layout->bytes; i-- > 0;) pixel = (pixel << 8) | at[i];
      if (layout->bytes == 3 && layout->rgb24)
        pixel = (std::uint32_t{at[0]} << 16) | (std::uint32_t{at[1]} << 8) | at[2];
      const std::uint32_t rgb = layout->bytes == 3
                                    ? pixel
                                    : (channel(pixel, layout->red) << 16) | (channel(pixel, layout->green) << 8) |
                                          channel(pixel, layout->blue);
      out[x] = (layout->alpha ? channel(pixel, layout->alpha) << 24 : 0xFF000000u) | rgb;
      if (green_565) out[x] = (out[x] & 0xFFFF00FFu) | ((pixel >> 8 & 7) * 8 * 255 / 63 + (pixel >> 5 & 7) * 4) << 8;
    }
  }
  if (correct_alpha &&
      std::none_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t pixel) { return pixel >> 24; })) {
    for (std::uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
  }
  return image;
}

}  // namespace mirupon::render
