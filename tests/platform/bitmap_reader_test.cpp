// The Windows bitmap reader against SDL's SDL_LoadBMP, which read the
// saver's bitmaps before it: every kind of bitmap, well made or broken,
// is read or refused alike, and read into the same pixels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/picture_decoding.h"
#include "tests/support/temp_folder.h"

namespace mirupon::render {
namespace {

using mirupon::testing::TempFolder;

// A bitmap put together field by field, so that any field can be wrong.
struct Bitmap {
  // The header size as written; 12 selects the OS/2 layout below, with 2-byte width and height and
  // no compression, colour or mask fields.
  std::uint32_t header_size = 40;
  std::int32_t width = 5, height = 3;
  std::uint16_t depth = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> masks = {};   // after the first 40 bytes of the header
  std::vector<std::uint8_t> palette = {};  // the bytes as written
  std::vector<std::uint8_t> pixels = {};   // the bytes as written; random rows when empty
  std::size_t cut = 0;                     // bytes cut off the end

  // Lays out the file in order: "BM", the 12 remaining file-header bytes, the info header and any
  // masks, zero padding up to `header_end`, then the palette and the rows, and finally drops `cut`
  // bytes from the end.
  std::string bytes() const {
    std::string out = "BM";
    // Writes `value` little-endian, low byte first; for example, 2835 with size 4 gives 0x13,
    // 0x0B, 0, 0.
    const auto put = [&out](std::uint32_t value, int size) {
      for (int i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    std::vector<std::uint8_t> rows = pixels;
    if (rows.empty()) {
      // Rows are padded to whole 4-byte words: the default 5 pixels at 24 bits is 120 bits, so
      // (120 + 31) / 32 * 4 = 16 bytes a row, of which 15 are pixels and 1 is padding.
      const std::size_t stride = (static_cast<std::size_t>(std::abs(width)) * depth + 31) / 32 * 4;
      // The seed depends only on width and depth, so each case writes the same bytes on every run.
      std::mt19937 random(width * 131 + depth);
      // A negative height means rows top down, so the row count is its absolute value.
      rows.resize(stride * static_cast<std::size_t>(height < 0 ? -height : height));
      for (std::uint8_t& byte : rows) byte = static_cast<std::uint8_t>(random());
    }
    // The pixel offset must clear both the declared header and any masks written after it: three
    // masks after a 40-byte header give 14 + 52 = 66, and a 12-byte OS/2 header still gets 14 + 40
    // = 54.
    const std::size_t header_end = 14 + std::max<std::size_t>(header_size, 40 + 4 * masks.size());
    // The file size and the reserved field are written as zero.
    put(0, 4);
    put(0, 4);
    // The offset of the rows from the start of the file, past the header, any padding and the
    // palette.
    put(static_cast<std::uint32_t>(header_end + palette.size()), 4);
    put(header_size, 4);
    if (header_size == 12) {
      put(static_cast<std::uint32_t>(width), 2);
      put(static_cast<std::uint32_t>(height), 2);
      put(1, 2);
      put(depth, 2);
    } else {
      put(static_cast<std::uint32_t>(width), 4);
      put(static_cast<std::uint32_t>(height), 4);
      put(1, 2);
      put(depth, 2);
      put(compression, 4);
      // Image size 0, then horizontal and vertical resolution in pixels per metre.
      put(0, 4);
      put(2835, 4);
      put(2835, 4);
      put(colours_used, 4);
      put(0, 4);
      for (std::uint32_t mask : masks) put(mask, 4);
    }
    // Fills the gap between the bytes written and `header_end` with zeros, such as the rest of a
    // 108-byte V4 header after 40 bytes and four masks (70 bytes written, 122 wanted).
    out.resize(header_end, '\0');
    out.append(palette.begin(), palette.end());
    out.append(rows.begin(), rows.end());
    // With the default bitmap (54 header bytes and 48 row bytes), cut = 2 keeps the whole header
    // and loses the last 2 bytes of the bottom-most row written.
    return out.substr(0, out.size() - cut);
  }
};

// Palette entries in file byte order; each byte is i * 37 + part * 80 taken modulo 256, so entry 2
// is 74, 154, 234. Three-byte entries are the OS/2 form, with no reserved byte.
std::vector<std::uint8_t> grey_palette(int colours, int entry_bytes = 4) {
  std::vector<std::uint8_t> palette;
  for (int i = 0; i < colours; ++i) {
    for (int part = 0; part < 3; ++part) palette.push_back(static_cast<std::uint8_t>(i * 37 + part * 80));
    if (entry_bytes == 4) palette.push_back(0x55);  // reserved, never alpha
  }
  return palette;
}

// What SDL made of the file, converted to ARGB as the saver did.
std::optional<std::vector<std::uint32_t>> read_by_sdl(const std::string& path, int& width, int& height) {
  // SDL_LoadBMP returns null for a file it refuses, and that becomes nullopt.
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (!loaded) return std::nullopt;
  // Converting to ARGB8888 lets SDL's pixels be compared word for word with `load_bmp`'s.
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  // The loaded surface is freed whether or not the conversion succeeded.
  SDL_FreeSurface(loaded);
  if (!converted) return std::nullopt;
  width = converted->w;
  height = converted->h;
  std::vector<std::uint32_t> pixels;
  // Copies row by row because the pitch may be larger than w * 4; the result has no row padding.
  for (int y = 0; y < converted->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(converted->pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * converted->pitch);
    pixels.insert(pixels.end(), row, row + converted->w);
  }
  SDL_FreeSurface(converted);
  return pixels;
}

// `readable` records whether SDL is expected to read the file, not whether the file is well
// formed.
struct Case {
  const char* name;
  Bitmap bitmap;
  bool readable;
};

// Run-length data: runs, a literal stretch, a move, row ends and the end.
std::vector<std::uint8_t> rle8_rows() { return {3, 1, 2, 4, 0, 0, 0, 3, 5, 6, 7, 0, 0, 0, 2, 1, 0, 2, 9, 0, 0, 1}; }
// 5, 0x12 is a run of five pixels alternating indexes 1 and 2; 0, 3, 0x34, 0x50 is a literal run
// of 3, 4 and 5; 0, 2, 1, 1 moves one right and one down; 0, 1 ends the bitmap.
std::vector<std::uint8_t> rle4_rows() { return {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 1, 1, 4, 0x67, 0, 1}; }

// Every case is written to the same file, read by SDL and by `load_bmp`, and both results must
// agree on refusal, size and every pixel.
TEST(BitmapReader, ReadsAndRefusesAsSdlDid) {
  // Red, green, blue and alpha masks, in that order, as the header lists them.
  const std::vector<std::uint32_t> v4_argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  // Some malformed files are marked readable because SDL accepted them, such as a short palette,
  // an RLE8 index past the palette and an unknown compression; `load_bmp` must accept them too.
  std::vector<Case> cases = {
      {"24 bits, rows bottom up, padded", {}, true},
      {"24 bits, top down", {.height = -3}, true},
      {"32 bits, alpha all 0 (none)", {.width = 4, .depth = 32, .pixels = std::vector<std::uint8_t>(48, 0x40)}, true},
      {"32 bits with alpha", {.width = 4, .depth = 32}, true},
      {"32 bits, V4 header, ARGB masks", {.header_size = 108, .depth = 32, .compression = 3, .masks = v4_argb}, true},
      {"32 bits, V5 header, ABGR masks",
       {.header_size = 124, .depth = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
       true},
      {"32 bits, RGBA masks",
       {.header_size = 56, .depth = 32, .compression = 3, .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}},
       true},
      {"32 bits, masks after a 40-byte header (XRGB)",
       {.depth = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}},
       true},
      {"32 bits, 10 bits a channel",
       {.header_size = 108, .depth = 32, .compression = 3, .masks = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
       true},
      {"32 bits, masks of no known layout",
       {.header_size = 108, .depth = 32, .compression = 3, .masks = {0xFF, 0xFF, 0xFF00, 0}},
       false},
      {"16 bits, 5-5-5", {.width = 7, .depth = 16}, true},
      {"16 bits, 5-6-5", {.width = 7, .depth = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}}, true},
      {"16 bits, 1-5-5-5",
       {.header_size = 56, .width = 7, .depth = 16, .compression = 3, .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}},
       true},
      {"16 bits, 4-4-4-4",
       {.header_size = 56, .width = 7, .depth = 16, .compression = 3, .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}},
       true},
      {"24 bits, bit fields naming R, G, B in that order",
       {.depth = 24, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}},
       true},
      {"8 bits, 256 colours",
       {.width = 6, .depth = 8, .palette = grey_palette(256), .pixels = std::vector<std::uint8_t>(24, 200)},
       true},
      {"8 bits, 5 colours",
       {.width = 3,
        .depth = 8,
        .colours_used = 5,
        .palette = grey_palette(5),
        .pixels = {0, 1, 2, 0, 3, 4, 4, 0, 0, 1, 2, 0}},
       true},
      {"8 bits, an index past the palette",
       {.width = 3,
        .depth = 8,
        .colours_used = 5,
        .palette = grey_palette(5),
        .pixels = {0, 1, 2, 0, 3, 5, 4, 0, 0, 1, 2, 0}},
       false},
      {"8 bits, the palette cut short", {.width = 3, .height = 1, .depth = 8, .palette = grey_palette(2)}, true},
      {"4 bits", {.width = 9, .depth = 4, .palette = grey_palette(16)}, true},
      {"2 bits", {.width = 9, .depth = 2, .palette = grey_palette(4)}, true},
      {"1 bit, odd width", {.width = 13, .depth = 1, .colours_used = 2, .palette = grey_palette(2)}, true},
      {"OS/2 header, 24 bits", {.header_size = 12}, true},
      {"OS/2 header, 8 bits", {.header_size = 12, .width = 4, .depth = 8, .palette = grey_palette(256, 3)}, true},
      {"RLE8",
       {.width = 8,
        .height = 4,
        .depth = 8,
        .compression = 1,
        .colours_used = 10,
        .palette = grey_palette(10),
        .pixels = rle8_rows()},
       true},
      {"RLE8, an index past the palette",
       {.width = 8,
        .height = 4,
        .depth = 8,
        .compression = 1,
        .colours_used = 3,
        .palette = grey_palette(3),
        .pixels = rle8_rows()},
       true},
      {"RLE8 without its end",
       {.width = 8, .height = 4, .depth = 8, .compression = 1, .palette = grey_palette(256), .pixels = {3, 1, 0, 0}},
       false},
      {"RLE4",
       {.width = 7, .height = 3, .depth = 4, .compression = 2, .palette = grey_palette(16), .pixels = rle4_rows()},
       true},
      {"rows cut short", {.cut = 2}, false},
      {"no pixels at all", {.cut = 45}, false},
      {"0 bits a pixel", {.depth = 0}, false},
      {"3 bits a pixel", {.depth = 3}, false},
      {"48 bits a pixel", {.depth = 48}, false},
      {"no width", {.width = 0}, false},
      {"negative width", {.width = -4}, false},
      {"no height", {.height = 0}, false},
      {"a 20-byte header", {.header_size = 20}, false},
      {"unknown compression, read as plain rows", {.depth = 24, .compression = 4}, true},
  };
  TempFolder folder;
  // No SDL subsystem is started; loading and converting surfaces need none.
  SDL_Init(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the previous case's file.
    const std::string path = folder / "p.bmp";
    mirupon::testing::write_bytes(path, c.bitmap.bytes());
    int width = 0, height = 0;
    const auto expected = read_by_sdl(path, width, height);
    const auto read = load_bmp(path);
    // The table says what SDL does, so a change in SDL shows here first.
    EXPECT_EQ(expected.has_value(), c.readable);
    // A disagreement on refusal ends the test, showing `load_bmp`'s own message when it was the
    // one that refused.
    ASSERT_EQ(read.ok(), expected.has_value()) << (read.ok() ? "" : read.error().message);
    // Both refused, so there are no pixels to compare.
    if (!read.ok()) continue;
    EXPECT_EQ(read->width, width);
    EXPECT_EQ(read->height, height);
    // Whole ARGB words are compared, so alpha must match as well.
    EXPECT_EQ(read->pixels, *expected);
  }
}

// A file that does not start as a bitmap and a bitmap with missing bytes must be refused with
// different messages.
TEST(BitmapReader, NotABitmapIsToldApartFromABrokenOne) {
  TempFolder folder;
  mirupon::testing::write_bytes(folder / "gif.bmp", "GIF89a, as it happens");
  const auto gif = load_bmp(folder / "gif.bmp");
  ASSERT_FALSE(gif.ok());
  EXPECT_NE(gif.error().message.find("Windows のビットマップ (BMP) ではありません"), std::string::npos);
  // cut = 30 leaves 72 of the 102 bytes: the file starts as a bitmap with a complete header, but
  // its rows are short.
  mirupon::testing::write_bytes(folder / "cut.bmp", Bitmap{.cut = 30}.bytes());
  const auto cut = load_bmp(folder / "cut.bmp");
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().message.find("壊れているか、対応していない種類のビットマップです"), std::string::npos);
  // Only the broken bitmap's message is required to name the file.
  EXPECT_NE(cut.error().message.find("cut.bmp"), std::string::npos);
}

}  // namespace
}  // namespace mirupon::render
