// libFuzzer target: any bytes as a background picture, read as the saver
// reads its pictures: a JPEG reduced towards a small screen, or a Windows
// bitmap whose header size is checked before it is read; and the JPEG
// reader of pictures held in memory on small inputs. Built with ASan and
// UBSan; see CMakeLists.txt.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture_decoding.h"

namespace {

void check(const mirupon::Result<mirupon::render::Image>& picture) {
  if (!picture.ok()) return;
  const mirupon::render::Image& image = picture.value();
  if (image.empty()) __builtin_trap();
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    __builtin_trap();
  }
  if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) >
      mirupon::render::kMaxPicturePixels) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirupon::render;
  static const int fd = ::memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    const auto reduced = decode_jpeg(path, 64, 48);
    check(reduced);
    // At full size a header may promise up to the pixel limit, and decoding
    // that much grey from a few bytes is allowed but slow: the reader of
    // pictures in memory (the built-in preview) gets the small ones only.
    if (reduced.ok() && reduced.value().width <= 128 && reduced.value().height <= 96) {
      check(decode_jpeg_bytes(bytes, "fuzz"));
    }
  } else {
    check(load_bmp(path));
  }
  return 0;
}
