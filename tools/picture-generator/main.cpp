// picture-generator: paints the sample background pictures Haikei0.jpg to
// Haikei2.jpg into a folder. Run by the build; the pictures are never kept in
// the repository.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "jpeg_file.h"
#include "scenes.h"

namespace {

using mirupon::pictures::Canvas;

// Size of the three scene pictures; the banner has its own 672x62 size.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 90;

// Pairs an output file name with the scene function that paints a canvas of the given width and
// height.
struct Picture {
  const char* file;
  Canvas (*paint)(int, int);
};

// The order here sets the numbers accepted on the command line: index 0 is Haikei0.jpg, and so on.
const Picture kPictures[] = {
    {"Haikei0.jpg", mirupon::pictures::paint_weeping_cherry},
    {"Haikei1.jpg", mirupon::pictures::paint_mountain_dawn},
    {"Haikei2.jpg", mirupon::pictures::paint_moonlit_sea},
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: picture-generator FOLDER [INDEX...]\n"
      "Paints the sample background pictures Haikei0.jpg, Haikei1.jpg and\n"
      "Haikei2.jpg (1920x1080) into FOLDER, creating it if needed. Given\n"
      "indexes (0 to 2), paints only those pictures.\n"
      "usage: picture-generator --banner FILE\n"
      "Paints the settings dialog's banner (672x62) into FILE.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument the help text goes to stderr with exit 2; "--help" prints it to stdout and
  // exits 0.
  if (argc < 2 || std::string(argv[1]) == "--help") {
    usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::string(argv[1]) == "--banner") {
    // The banner form takes exactly one file path; anything else is a usage error.
    if (argc != 3) {
      usage(stderr);
      return 2;
    }
    const mirupon::Status written =
        mirupon::pictures::write_jpeg(argv[2], mirupon::pictures::paint_banner(672, 62), kQuality);
    if (!written) {
      std::fprintf(stderr, "picture-generator: %s\n", written.error().message.c_str());
      return 1;
    }
    return 0;
  }
  const std::filesystem::path folder = argv[1];
  // One flag per entry in kPictures, all false until an index or the no-index case sets them.
  bool wanted[std::size(kPictures)] = {};
  for (int i = 2; i < argc; ++i) {
    const std::string index = argv[i];
    // Only a single digit from '0' up to one less than the picture count is accepted, so with
    // three pictures "3", "01" and "-1" are rejected with exit 2. A repeated index just sets the
    // same flag again.
    if (index.size() != 1 || index[0] < '0' || index[0] >= static_cast<char>('0' + std::size(kPictures))) {
      std::fprintf(stderr, "picture-generator: no picture number %s\n", index.c_str());
      return 2;
    }
    wanted[index[0] - '0'] = true;
  }
  // No indexes means every picture is painted.
  if (argc == 2) {
    for (bool& w : wanted) w = true;
  }

  std::error_code error;
  // Succeeds without error when the folder already exists.
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "picture-generator: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  // Stops at the first failed write with exit 1; pictures already written stay in place.
  for (std::size_t i = 0; i < std::size(kPictures); ++i) {
    if (!wanted[i]) continue;
    const Canvas canvas = kPictures[i].paint(kWidth, kHeight);
    const mirupon::Status written = mirupon::pictures::write_jpeg(folder / kPictures[i].file, canvas, kQuality);
    if (!written) {
      std::fprintf(stderr, "picture-generator: %s\n", written.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
