// Picture files: the JPEG name rule, decoding, bitmaps, the loader and the
// debug log that ends the program when a bitmap cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/debug_log.h"
#include "platform/picture.h"
#include "tests/support/temp_folder.h"
#include "tools/mirupon-sim/picture_files.h"

namespace mirupon::render {
namespace {

using mirupon::testing::TempFolder;

Image blocks(int width, int height) {
  // Left half red, right half blue: easy to recognise after JPEG's losses.
  Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.pixels[static_cast<std::size_t>(y) * width + x] = x < width / 2 ? 0xFFE02010 : 0xFF1030D0;
  }
  return image;
}

bool close_to(std::uint32_t got, std::uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > tolerance)
      return false;
  }
  return true;
}

TEST(PictureName, OnlyExactJpegExtensionsAreJpeg) {
  struct Case {
    const char* path;
    bool jpeg;
  };
  for (const Case& c : {Case{"a.jpg", true}, Case{"a.JPG", true}, Case{"a.jpeg", true}, Case{"a.JPEG", true},
                        Case{"photo.Jpeg", false}, Case{"photo.Jpg", false}, Case{"a.jpG", false}, Case{"a.bmp", false},
                        Case{"jpg", false}, Case{".jpg", true}, Case{"/x.jpg/a.bmp", false}, Case{"a.jpg ", false}}) {
    EXPECT_EQ(is_jpeg_name(c.path), c.jpeg) << c.path;
  }
}

TEST(Jpeg, DecodesInFullOrReducedNoSmallerThanAsked) {
  TempFolder folder;
  const std::string path = folder / "p.jpg";
  ASSERT_TRUE(sim::write_jpeg(path, blocks(800, 600), 95).ok());
  auto full = decode_jpeg(path);
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(full->width, 800);
  EXPECT_EQ(full->height, 600);
  EXPECT_TRUE(close_to(full->at(100, 300), 0xFFE02010, 8));
  EXPECT_TRUE(close_to(full->at(700, 300), 0xFF1030D0, 8));
  // 3/8 gives 300 x 225, the smallest of libjpeg's scales that covers 300 x 200.
  auto reduced = decode_jpeg(path, 300, 200);
  ASSERT_TRUE(reduced.ok());
  EXPECT_EQ(reduced->width, 300);
  EXPECT_EQ(reduced->height, 225);
  // A picture smaller than asked stays at its own size.
  auto small = decode_jpeg(path, 1920, 1080);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small->width, 800);
}

TEST(Jpeg, BadFilesAreErrorsNeverCrashes) {
  TempFolder folder;
  mirupon::testing::write_bytes(folder / "text.jpg", "this is not a picture");
  auto garbage = decode_jpeg(folder / "text.jpg");
  ASSERT_FALSE(garbage.ok());
  EXPECT_NE(garbage.error().message.find("text.jpg"), std::string::npos);
  EXPECT_FALSE(decode_jpeg(folder / "missing.jpg").ok());
  mirupon::testing::write_bytes(folder / "empty.jpg", "");
  EXPECT_FALSE(decode_jpeg(folder / "empty.jpg").ok());
  // A cut-off file decodes what it has (libjpeg fills the rest) or fails.
  ASSERT_TRUE(sim::write_jpeg(folder / "whole.jpg", blocks(64, 64)).ok());
  const std::string bytes = mirupon::testing::read_bytes(folder / "whole.jpg");
  mirupon::testing::write_bytes(folder / "cut.jpg", bytes.substr(0, bytes.size() / 3));
  auto cut = decode_jpeg(folder / "cut.jpg");
  if (cut.ok()) {
    EXPECT_EQ(cut->width, 64);
  }
}

TEST(Bitmap, ReadsWhatWasWritten) {
  TempFolder folder;
  Image image{3, 2, {0xFF010203, 0xFF040506, 0xFF070809, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF102030}};
  ASSERT_TRUE(sim::write_bmp(folder / "p.bmp", image).ok());
  auto read = load_bmp(folder / "p.bmp");
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->width, 3);
  EXPECT_EQ(read->height, 2);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    EXPECT_EQ(read->pixels[i] & 0xFFFFFF, image.pixels[i] & 0xFFFFFF);
}

TEST(Scaling, KeepsColoursAndFillsTheSize) {
  const Image scaled = scale_image(blocks(200, 100), 64, 48);
  EXPECT_EQ(scaled.width, 64);
  EXPECT_EQ(scaled.height, 48);
  EXPECT_EQ(scaled.at(2, 2), 0xFFE02010u);
  EXPECT_EQ(scaled.at(61, 45), 0xFF1030D0u);
}

// Bilinear resampling written out pixel by pixel, as the scaler computed it
// before it took rows one at a time: every result must match it exactly.
Image scaled_pixel_by_pixel(const Image& source, int width, int height) {
  struct Tap {
    int first, second;
    std::uint32_t weight;
  };
  const auto taps = [](int from, int to) {
    std::vector<Tap> result;
    const double ratio = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      const double at = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(from - 1));
      const int first = static_cast<int>(at);
      result.push_back(
          Tap{first, std::min(first + 1, from - 1), static_cast<std::uint32_t>((at - first) * 256.0 + 0.5)});
    }
    return result;
  };
  const auto mix = [](std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
  };
  const std::vector<Tap> columns = taps(source.width, width), rows = taps(source.height, height);
  Image result{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const Tap& row = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Tap& column = columns[static_cast<std::size_t>(x)];
      const std::uint32_t top =
          mix(source.at(column.first, row.first), source.at(column.second, row.first), column.weight);
      const std::uint32_t bottom =
          mix(source.at(column.first, row.second), source.at(column.second, row.second), column.weight);
      result.pixels[static_cast<std::size_t>(y) * width + x] = mix(top, bottom, row.weight);
    }
  }
  return result;
}

// Every channel different everywhere, alpha too, so that a wrong tap or
// weight shows.
Image noise(int width, int height) {
  Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  std::uint32_t state = 12345;
  for (std::uint32_t& pixel : image.pixels) {
    state = state * 1103515245u + 12345u;
    pixel = state ^ (state >> 13);
  }
  return image;
}

TEST(Scaling, RowByRowEqualsPixelByPixelUpDownAndUneven) {
  struct Case {
    int from_width, from_height, to_width, to_height;
  };
  for (const Case& c :
       {Case{1920, 1080, 3840, 2160}, Case{2000, 1500, 1920, 1080}, Case{37, 23, 101, 7}, Case{5, 1, 9, 4},
        Case{1, 6, 3, 2}, Case{64, 48, 64, 20}, Case{7, 300, 7, 299}, Case{300, 3, 2, 1}}) {
    const Image source = noise(c.from_width, c.from_height);
    const Image want = scaled_pixel_by_pixel(source, c.to_width, c.to_height);
    const Image got = scale_image(source, c.to_width, c.to_height);
    ASSERT_EQ(got.width, c.to_width);
    ASSERT_EQ(got.height, c.to_height);
    EXPECT_TRUE(got.pixels == want.pixels)
        << c.from_width << "x" << c.from_height << " to " << c.to_width << "x" << c.to_height;
  }
}

TEST(Jpeg, DecodedToSizeEqualsDecodedThenScaled) {
  TempFolder folder;
  const std::string path = folder / "p.jpg";
  ASSERT_TRUE(sim::write_jpeg(path, sim::synthetic_photo(800, 600), 90).ok());
  struct Case {
    int width, height;
  };
  // Larger than the picture, reduced by libjpeg and then scaled, its own
  // size, and one side up while the other goes down.
  for (const Case& c : {Case{1920, 1080}, Case{300, 200}, Case{800, 600}, Case{1000, 300}, Case{97, 61}}) {
    auto reference = decode_jpeg(path, c.width, c.height);
    ASSERT_TRUE(reference.ok());
    const Image want = scale_image(*reference, c.width, c.height);
    auto got = decode_jpeg_to_size(path, c.width, c.height, nullptr);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_TRUE(got->pixels == want.pixels) << c.width << "x" << c.height;
  }
  auto broken = decode_jpeg_to_size(folder / "missing.jpg", 100, 100, nullptr);
  EXPECT_FALSE(broken.ok());
}

TEST(Jpeg, RowsDecodedWhenWantedAreTheDecodedPictureAndABadFileIsRefusedAtOnce) {
  TempFolder folder;
  const std::string path = folder / "p.jpg";
  ASSERT_TRUE(sim::write_jpeg(path, sim::synthetic_photo(640, 480), 90).ok());
  for (const auto& [min_width, min_height] : {std::pair{0, 0}, std::pair{320, 240}}) {
    auto want = decode_jpeg(path, min_width, min_height);
    ASSERT_TRUE(want.ok());
    auto rows = open_jpeg_rows(path, min_width, min_height, nullptr);
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    ASSERT_EQ((*rows)->width(), want->width);
    ASSERT_EQ((*rows)->height(), want->height);
    std::vector<std::uint32_t> got(want->pixels.size());
    // Strips of uneven heights, as a device might ask for them.
    for (int y = 0, count = 1; y < want->height; y += count, count = count % 7 + 5) {
      count = std::min(count, want->height - y);
      (*rows)->next_rows(count, &got[static_cast<std::size_t>(y) * want->width]);
    }
    EXPECT_TRUE(got == want->pixels) << min_width;
  }
  // A file that is no JPEG, none at all, or a loader gone: refused at once.
  mirupon::testing::write_bytes(folder / "text.jpg", "no picture");
  EXPECT_FALSE(open_jpeg_rows(folder / "text.jpg", 0, 0, nullptr).ok());
  EXPECT_FALSE(open_jpeg_rows(folder / "missing.jpg", 0, 0, nullptr).ok());
  std::atomic<bool> cancelled{true};
  EXPECT_FALSE(open_jpeg_rows(path, 0, 0, &cancelled).ok());
}

TEST(Jpeg, DecodedPackedIsTheDecodedPictureInThreeBytesATexel) {
  TempFolder folder;
  const std::string path = folder / "p.jpg";
  ASSERT_TRUE(sim::write_jpeg(path, sim::synthetic_photo(643, 481), 90).ok());
  // Its own size, and one libjpeg reduces to (643 x 481 by 4/8).
  for (const auto& [width, height] : {std::pair{643, 481}, std::pair{322, 241}}) {
    auto want = decode_jpeg(path, width, height);
    ASSERT_TRUE(want.ok());
    ASSERT_EQ(want->width, width);
    auto got = decode_jpeg_packed(path, width, height, nullptr);
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
      unpack_bgr_row(got->get() + static_cast<std::size_t>(y) * width * 3, width, row.data());
      ASSERT_TRUE(std::equal(row.begin(), row.end(), want->pixels.begin() + static_cast<std::ptrdiff_t>(y) * width))
          << width << ", row " << y;
    }
  }
  // A size it does not decode to, no JPEG, none at all, a loader gone.
  EXPECT_FALSE(decode_jpeg_packed(path, 640, 480, nullptr).ok());
  mirupon::testing::write_bytes(folder / "text.jpg", "no picture");
  EXPECT_FALSE(decode_jpeg_packed(folder / "text.jpg", 10, 10, nullptr).ok());
  EXPECT_FALSE(decode_jpeg_packed(folder / "missing.jpg", 10, 10, nullptr).ok());
  std::atomic<bool> cancelled{true};
  EXPECT_FALSE(decode_jpeg_packed(path, 643, 481, &cancelled).ok());
}

// With rows on demand every picture waits in its smallest form; whatever
// asks for the pixels has them made, and they are the picture's.
TEST(PictureLoader, RowsOnDemandAreThePicturesPixelsAndABadFirstPictureIsRefused) {
  TempFolder folder;
  ASSERT_TRUE(sim::write_jpeg(folder / "exact.jpg", sim::synthetic_photo(160, 120), 90).ok());
  ASSERT_TRUE(sim::write_jpeg(folder / "small.jpg", sim::synthetic_photo(100, 70), 90).ok());
  mirupon::testing::write_bytes(folder / "bad.jpg", "broken");
  for (const char* name : {"exact.jpg", "small.jpg"}) {
    FilePictureLoader loader(160, 120, false);
    loader.set_rows_on_demand(true);
    Texture texture;
    loader.begin(folder / name);  // the first
    ASSERT_TRUE(loader.finish(texture).ok()) << name;
    EXPECT_TRUE(texture.has_row_source()) << name;
    auto decoded = decode_jpeg_to_size(folder / name, 160, 120, nullptr);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(texture.image().pixels == decoded->pixels) << name;
  }
  FilePictureLoader loader(160, 120, false);
  loader.set_rows_on_demand(true);
  Texture texture;
  loader.begin(folder / "bad.jpg");
  EXPECT_FALSE(loader.finish(texture).ok());
  EXPECT_TRUE(texture.empty());
}

TEST(PictureLoader, ScalesToTheScreenAndKeepsTheOldPictureOnAJpegError) {
  TempFolder folder;
  ASSERT_TRUE(sim::write_jpeg(folder / "a.jpg", blocks(400, 300)).ok());
  mirupon::testing::write_bytes(folder / "b.jpg", "broken");
  for (const bool background : {false, true}) {
    FilePictureLoader loader(160, 120, background);
    Texture texture;
    loader.begin(folder / "a.jpg");
    ASSERT_TRUE(loader.finish(texture).ok());  // the first at once
    EXPECT_FALSE(texture.empty());
    EXPECT_EQ(texture.width(), 160);
    EXPECT_EQ(texture.height(), 120);
    // Found out by the loader, so that the frame that first shows the
    // picture need not look at every pixel.
    EXPECT_EQ(texture.opaque(), std::optional<bool>(true));
    const std::uint64_t revision = texture.revision();
    loader.begin(folder / "b.jpg");
    loader.wait();
    const Status failed = loader.finish(texture);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(texture.revision(), revision);
    EXPECT_TRUE(loader.finish(texture).ok());  // reported once
  }
}

TEST(PictureLoader, APrefetchedPictureIsShownOnlyWhenItIsTheOneBegun) {
  TempFolder folder;
  const Image a = blocks(160, 120);
  Image b = a;
  for (auto& pixel : b.pixels) pixel ^= 0x00FFFFFFu;
  ASSERT_TRUE(sim::write_jpeg(folder / "a.jpg", a).ok());
  ASSERT_TRUE(sim::write_jpeg(folder / "b.jpg", b).ok());
  const auto shown = [&](const char* prefetched, const char* begun) {
    FilePictureLoader loader(160, 120, true);
    if (prefetched) loader.prefetch(folder / prefetched);
    loader.begin(folder / begun);
    Texture texture;
    EXPECT_TRUE(loader.finish(texture).ok());
    return texture.image().pixels;
  };
  const auto plain_a = shown(nullptr, "a.jpg");
  const auto plain_b = shown(nullptr, "b.jpg");
  ASSERT_NE(plain_a, plain_b);
  EXPECT_EQ(shown("a.jpg", "a.jpg"), plain_a);
  EXPECT_EQ(shown("a.jpg", "b.jpg"), plain_b);  // a wrong guess is dropped
  EXPECT_EQ(shown("missing.jpg", "b.jpg"), plain_b);
  {
    // A loader that goes while its guess still decodes stops it.
    FilePictureLoader loader(160, 120, true);
    loader.prefetch(folder / "a.jpg");
  }
}

TEST(Texture, KnowsItsOpacityOnlyWhileItIsSure) {
  Texture texture;
  texture.set_size(4, 4);
  EXPECT_EQ(texture.opaque(), std::optional<bool>(false));  // transparent black
  texture.fill(0xFF102030);
  EXPECT_EQ(texture.opaque(), std::optional<bool>(true));
  texture.fill(0x80102030);
  EXPECT_EQ(texture.opaque(), std::optional<bool>(false));
  texture.mutable_pixels()[0] = 0xFFFFFFFF;  // drawn into: no longer known
  EXPECT_EQ(texture.opaque(), std::nullopt);
  texture.assign(blocks(4, 4));
  EXPECT_EQ(texture.opaque(), std::nullopt);
  texture.assign(blocks(4, 4), true);
  EXPECT_EQ(texture.opaque(), std::optional<bool>(true));
}

TEST(PictureLoader, InputIsHandledWhileTheFirstPictureDecodes) {
  TempFolder folder;
  // Progressive and decoded at its full 12 megapixels: far longer than the
  // pump's few milliseconds, and well within the decoding budget.
  ASSERT_TRUE(sim::write_jpeg(folder / "big.jpg", sim::synthetic_photo(4000, 3000), 90, true).ok());
  FilePictureLoader loader(4000, 3000, true);
  int pumped = 0;
  loader.set_input_pump([&] { return ++pumped < 3; });  // the window closes on the third
  loader.begin(folder / "big.jpg");
  Texture texture;
  EXPECT_TRUE(loader.finish(texture).ok());
  EXPECT_EQ(pumped, 3);
  EXPECT_TRUE(texture.empty());  // the frame went on without it
  loader.set_input_pump([&] { return true; });
  EXPECT_TRUE(loader.finish(texture).ok());
  EXPECT_EQ(texture.width(), 4000);
}

TEST(PictureFiles, OnlyRegularFilesAreRead) {
  TempFolder folder;
  // A named pipe would wait for a writer for ever.
  ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder / "pipe.bmp").c_str(), 0600), 0);
  EXPECT_FALSE(decode_jpeg(folder / "pipe.jpg").ok());
  EXPECT_FALSE(load_bmp(folder / "pipe.bmp").ok());
}

TEST(PictureLoaderDeathTest, AnUnreadableBitmapIsLoggedAndEndsTheProgram) {
  TempFolder folder;
  const std::string program_folder = folder.path().string() + "/";
  mirupon::testing::write_bytes(folder / "photo.Jpeg", "not a bitmap either");
  EXPECT_EXIT(
      {
        set_debug_log_folder(program_folder);
        FilePictureLoader loader(0, 0, false);
        Texture texture;
        loader.begin(folder / "photo.Jpeg");
        (void)loader.finish(texture);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "photo.Jpeg");
  const std::string log = mirupon::testing::read_bytes(folder / kDebugLogName);
  EXPECT_NE(log.find("Cannot read the bitmap file"), std::string::npos) << log;
  EXPECT_NE(log.find("photo.Jpeg"), std::string::npos);
  EXPECT_NE(log.find("Windows のビットマップ (BMP) ではありません"), std::string::npos) << log;
}

}  // namespace
}  // namespace mirupon::render
