// The sample background pictures the build paints into the distribution
// folder, and the generator that paints them.
#include <sys/wait.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "tests/support/temp_folder.h"

namespace {

using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;
using mirupon::testing::write_bytes;

// Every picture test walks these three names; the generator's numbered argument selects one of
// them, so 2 selects Haikei2.jpg.
const char* const kNames[] = {"Haikei0.jpg", "Haikei1.jpg", "Haikei2.jpg"};

// ok is true only when the whole file decoded with no warnings; pixels then holds height rows of
// width times components bytes, top row first.
struct Decoded {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, components = 0;
  std::vector<unsigned char> pixels;
};

// base has to be the first member, because on_error turns libjpeg's err pointer, which points at
// base, back into the whole ErrorManager to reach escape and message.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's error_exit, which would end the process: the formatted text is kept
// in message and control jumps back to the setjmp in decode_into, which then returns false.
void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->escape, 1);
}

// Decodes the whole file, so that a truncated picture fails too; corrupt data
// that libjpeg only warns about counts as a failure here.
bool decode_into(const std::string& bytes, Decoded* out, ErrorManager* errors) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = on_error;
  // setjmp returns nonzero only when on_error jumps back here; the struct is destroyed so that
  // libjpeg releases what it had allocated before the failure.
  if (setjmp(errors->escape)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  // Passing TRUE makes a file that holds only tables and no image fail through on_error.
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->components = info.output_components;
  out->pixels.resize(static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) *
                     static_cast<std::size_t>(out->components));
  // Each scanline is written at output_scanline times the row length; for 1920 pixels of 3
  // components a row is 5760 bytes.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<std::size_t>(info.output_scanline) *
                                            static_cast<std::size_t>(out->width * out->components);
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  // num_warnings counts over the whole decode, so it is read after jpeg_finish_decompress and
  // before the struct is destroyed.
  const bool clean = errors->base.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  return clean;
}

Decoded decode(const std::string& path) {
  Decoded result;
  const std::string bytes = read_bytes(path);
  // An empty read is reported without calling libjpeg.
  if (bytes.empty()) {
    result.error = "missing or empty";
    return result;
  }
  // Zero initialisation leaves message empty, so a failure that came only from warnings gets the
  // fallback text.
  ErrorManager errors{};
  result.ok = decode_into(bytes, &result, &errors);
  if (!result.ok) result.error = errors.message[0] ? errors.message : "warnings while decoding";
  return result;
}

int run_generator(const std::string& arguments) {
  // The generator path is quoted so that it stays one shell word; arguments go in as given, so
  // callers quote folders themselves, and stderr is discarded to keep usage text out of the test
  // log.
  const std::string command = std::string("'") + PICTURE_GENERATOR + "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // A run killed by a signal, or one that never exited normally, gives -1, which matches no
  // expected code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SamplePictures, BuildLeavesThreeFullHdColourJpegs) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const Decoded picture = decode(std::string(SAMPLE_PICTURES_FOLDER) + "/" + name);
    ASSERT_TRUE(picture.ok) << picture.error;
    EXPECT_EQ(picture.width, 1920);
    EXPECT_EQ(picture.height, 1080);
    EXPECT_EQ(picture.components, 3);
  }
}

// A painter that failed quietly would leave a flat or nearly flat picture.
TEST(SamplePictures, EachHasTheSpreadOfARealPicture) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const Decoded picture = decode(std::string(SAMPLE_PICTURES_FOLDER) + "/" + name);
    ASSERT_TRUE(picture.ok) << picture.error;
    double sum = 0, squares = 0;
    const std::size_t count = picture.pixels.size() / 3;
    for (std::size_t i = 0; i < count; ++i) {
      const double luma =
          0.299 * picture.pixels[i * 3] + 0.587 * picture.pixels[i * 3 + 1] + 0.114 * picture.pixels[i * 3 + 2];
      sum += luma;
      squares += luma * luma;
    }
    const double mean = sum / static_cast<double>(count);
    // Standard deviation as the mean of squares minus the squared mean: a picture half at 0 and
    // half at 100 has mean 50 and spread 50, and a flat picture has spread 0 and fails.
    const double spread = std::sqrt(squares / static_cast<double>(count) - mean * mean);
    EXPECT_GT(mean, 15.0);
    EXPECT_LT(mean, 200.0);
    EXPECT_GT(spread, 12.0);
  }
}

// The cherry picture is the one the saver's preview is made from: it has to
// be mostly blossom pink where the tree stands.
TEST(SamplePictures, FirstIsFullOfBlossom) {
  const Decoded picture = decode(std::string(SAMPLE_PICTURES_FOLDER) + "/Haikei0.jpg");
  ASSERT_TRUE(picture.ok) << picture.error;
  int pink = 0, total = 0;
  // Only the middle 40% is checked: for 1920x1080, rows 324 to 755 and columns 576 to 1343.
  for (int y = picture.height * 3 / 10; y < picture.height * 7 / 10; ++y) {
    for (int x = picture.width * 3 / 10; x < picture.width * 7 / 10; ++x) {
      const unsigned char* p = &picture.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                                static_cast<std::size_t>(x)) *
                                               3];
      ++total;
      // Bright red well above green, with blue above green: (240, 180, 200) counts as pink, (240,
      // 230, 200) does not.
      if (p[0] > 170 && p[0] > p[1] + 20 && p[2] > p[1]) ++pink;
    }
  }
  EXPECT_GT(pink, total / 2);
}

TEST(PictureGenerator, PaintsTheSameBytesEveryTime) {
  TempFolder folder;
  // With only a folder and no number, all three pictures are painted.
  ASSERT_EQ(run_generator("'" + folder.path().string() + "'"), 0);
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    const std::string fresh = read_bytes(folder / name);
    ASSERT_FALSE(fresh.empty());
    // Equal bytes with the build's copy show that painting gives the same result on each run.
    EXPECT_TRUE(fresh == read_bytes(std::string(SAMPLE_PICTURES_FOLDER) + "/" + name));
  }
  // Exactly three entries, so nothing besides the pictures is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()),
            3);
}

TEST(PictureGenerator, PaintsOnlyTheNumberedPicturesIntoANewFolder) {
  TempFolder folder;
  const std::string target = folder / "nested/MiruponData";
  // The nested folders do not exist yet, so this run also shows that the generator creates them.
  ASSERT_EQ(run_generator("'" + target + "' 2"), 0);
  EXPECT_FALSE(std::filesystem::exists(target + "/Haikei0.jpg"));
  EXPECT_FALSE(std::filesystem::exists(target + "/Haikei1.jpg"));
  EXPECT_TRUE(decode(target + "/Haikei2.jpg").ok);
}

TEST(PictureGenerator, RefusesBadArgumentsAndUnwritableFolders) {
  TempFolder folder;
  // Exit code 2 marks a bad command line: a missing folder, a number out of range, or no number at
  // all; none of them may write anything.
  EXPECT_EQ(run_generator(""), 2);
  EXPECT_EQ(run_generator("'" + folder.path().string() + "' 3"), 2);
  EXPECT_EQ(run_generator("'" + folder.path().string() + "' x"), 2);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // A folder that cannot exist, because a file stands in its way.
  write_bytes(folder / "file", "x");
  // Exit code 1 marks a failure while creating the folder or writing the picture.
  EXPECT_EQ(run_generator("'" + (folder / "file") + "/pictures' 2"), 1);

  // A picture that cannot be written: a folder already has its name.
  std::filesystem::create_directories(folder / "out/Haikei2.jpg/inside");
  EXPECT_EQ(run_generator("'" + (folder / "out") + "' 2"), 1);
  // A picture that cannot be put in place must leave no .partial file behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "out/Haikei2.jpg.partial"));
}

}  // namespace
