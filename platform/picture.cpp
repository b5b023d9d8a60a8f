#include "platform/picture.h"

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/debug_log.h"

namespace mirupon::render {
namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

Error jpeg_error(const std::string& path, const char* why) {
  return Error{"JPEG画像を読み込めません: " + path + " (" + why + ")"};
}

// Everything the decoder touches between setjmp and a longjmp lives here,
// outside the function that calls setjmp.
struct JpegJob {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  std::FILE* file = nullptr;
  Image image;
  std::vector<unsigned char> row;
};

bool run_jpeg(JpegJob& job, int min_width, int min_height) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_create_decompress(&job.info);
  jpeg_stdio_src(&job.info, job.file);
  jpeg_read_header(&job.info, TRUE);
  const bool cmyk = job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
  job.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // The smallest of libjpeg's reductions (n/8) that still covers the
  // minimum; without one, the picture's own size.
  job.info.scale_denom = 8;
  for (unsigned num = min_width > 0 || min_height > 0 ? 1 : 8; num <= 8; ++num) {
    job.info.scale_num = num;
    jpeg_calc_output_dimensions(&job.info);
    if (static_cast<int>(job.info.output_width) >= min_width && static_cast<int>(job.info.output_height) >= min_height) break;
  }
  jpeg_start_decompress(&job.info);
  job.image.width = static_cast<int>(job.info.output_width);
  job.image.height = static_cast<int>(job.info.output_height);
  job.image.pixels.resize(static_cast<std::size_t>(job.image.width) * job.image.height);
  job.row.resize(static_cast<std::size_t>(job.image.width) * 4);
  while (job.info.output_scanline < job.info.output_height) {
    const std::size_t y = job.info.output_scanline;
    JSAMPROW rows[1] = {job.row.data()};
    jpeg_read_scanlines(&job.info, rows, 1);
    std::uint32_t* out = &job.image.pixels[y * job.image.width];
    const unsigned char* in = job.row.data();
    for (int x = 0; x < job.image.width; ++x, in += 4) {
      if (cmyk) {
        // Adobe writes CMYK inverted: each byte is already 255 - ink.
        const unsigned k = in[3];
        out[x] = 0xFF000000u | ((in[0] * k / 255u) << 16) | ((in[1] * k / 255u) << 8) | (in[2] * k / 255u);
      } else {
        out[x] = 0xFF000000u | (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) | in[0];
      }
    }
  }
  jpeg_finish_decompress(&job.info);
  return true;
}

}  // namespace

bool is_jpeg_name(std::string_view path) {
  return ends_with(path, ".jpg") || ends_with(path, ".JPG") || ends_with(path, ".jpeg") || ends_with(path, ".JPEG");
}

Result<Image> decode_jpeg(const std::string& path, int min_width, int min_height) {
  JpegJob job;
  job.file = std::fopen(path.c_str(), "rb");
  if (!job.file) return jpeg_error(path, "ファイルを開けません");
  job.info.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = jpeg_error_exit;
  job.errors.manager.emit_message = jpeg_quiet;
  const bool done = run_jpeg(job, min_width, min_height);
  jpeg_destroy_decompress(&job.info);
  std::fclose(job.file);
  if (!done) return jpeg_error(path, job.errors.message);
  return std::move(job.image);
}

Result<Image> decode_jpeg_bytes(std::string_view bytes, const std::string& name) {
  JpegJob job;
  // libjpeg reads through a stdio stream; one over the bytes in memory.
  job.file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!job.file) return jpeg_error(name, "読めません");
  job.info.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = jpeg_error_exit;
  job.errors.manager.emit_message = jpeg_quiet;
  const bool done = run_jpeg(job, 0, 0);
  jpeg_destroy_decompress(&job.info);
  std::fclose(job.file);
  if (!done) return jpeg_error(name, job.errors.message);
  return std::move(job.image);
}

Result<Image> load_bmp(const std::string& path) {
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (!loaded) return Error{std::string("SDL_LoadBMP: ") + SDL_GetError()};
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) return Error{std::string("SDL_ConvertSurfaceFormat: ") + SDL_GetError()};
  Image image;
  image.width = converted->w;
  image.height = converted->h;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(converted->pixels) +
                                                              static_cast<std::ptrdiff_t>(y) * converted->pitch);
    std::copy(row, row + image.width, &image.pixels[static_cast<std::size_t>(y) * image.width]);
  }
  SDL_FreeSurface(converted);
  return image;
}

namespace {

struct Loaded {
  std::string path;
  bool jpeg = false;
  Result<Image> picture = Image{};
  bool opaque = false;
};

Loaded load_picture(const std::string& path, int screen_width, int screen_height) {
  Loaded loaded{path, is_jpeg_name(path), Image{}, false};
  loaded.picture = loaded.jpeg ? decode_jpeg(path, screen_width, screen_height) : load_bmp(path);
  if (loaded.picture.ok() && screen_width > 0 && screen_height > 0) {
    loaded.picture = scale_image(loaded.picture.value(), screen_width, screen_height);
  }
  // Looked at here, beside the frames, so that the frame that shows the
  // picture need not.
  if (loaded.picture.ok()) {
    const auto& pixels = loaded.picture.value().pixels;
    loaded.opaque = std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return (pixel >> 24) == 0xFF; });
  }
  return loaded;
}

}  // namespace

struct FilePictureLoader::Impl {
  int screen_width, screen_height;
  bool background;
  bool first_begun = false;
  std::future<Loaded> running;
  std::optional<Loaded> finished;
};

FilePictureLoader::FilePictureLoader(int screen_width, int screen_height, bool background)
    : impl_(new Impl{screen_width, screen_height, background, false, {}, {}}) {}

FilePictureLoader::~FilePictureLoader() { wait(); }

void FilePictureLoader::wait() {
  if (impl_->running.valid()) impl_->finished = impl_->running.get();
}

void FilePictureLoader::begin(const std::string& path) {
  wait();
  // The first picture is read at once, so the first frame shows it; later
  // ones on their own thread while the old picture stays on screen.
  const bool first = !impl_->first_begun;
  impl_->first_begun = true;
  if (impl_->background && !first) {
    impl_->running = std::async(std::launch::async, [path, width = impl_->screen_width, height = impl_->screen_height] {
      // The frames come first: the decoding yields the processor to them.
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
      return load_picture(path, width, height);
    });
  } else {
    impl_->finished = load_picture(path, impl_->screen_width, impl_->screen_height);
  }
}

Status FilePictureLoader::finish(Texture& texture) {
  if (impl_->running.valid() && impl_->running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    impl_->finished = impl_->running.get();
  }
  if (!impl_->finished) return {};
  Loaded loaded = std::move(*impl_->finished);
  impl_->finished.reset();
  if (loaded.picture.ok()) {
    texture.assign(std::move(loaded.picture).value(), loaded.opaque);
    return {};
  }
  if (loaded.jpeg) return loaded.picture.error();
  halt_on_error("Cannot read the bitmap file " + loaded.path, loaded.picture.error().message);
}

}  // namespace mirupon::render
