#include "platform/picture.h"

#include <SDL.h>
#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "platform/debug_log.h"
#include "platform/files.h"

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

// libjpeg's own texts are English; a person reading the message is told the
// reason in Japanese.
const char* jpeg_reason(int code) {
  switch (code) {
    case JERR_NO_SOI: return "JPEG のファイルではありません";
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF: return "ファイルが空か、途中で切れています";
    case JERR_FILE_READ: return "ファイルを読めません";
    case JERR_OUT_OF_MEMORY: return "メモリが足りません";
    case JERR_NOT_COMPILED:
    case JERR_NOTIMPL:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_BAD_J_COLORSPACE:
    case JERR_BAD_IN_COLORSPACE:
    case JERR_COMPONENT_COUNT: return "対応していない種類の JPEG です";
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW: return "画像が大きすぎます";
    default: return "JPEG のデータが壊れています";
  }
}

void jpeg_error_exit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "%s", jpeg_reason(info->err->msg_code));
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

Error jpeg_error(const std::string& path, const char* why) {
  return Error{"JPEG画像を読み込めません: " + path + " (" + why + ")"};
}

// Only a regular file is read: a named pipe in a picture's place would keep
// the decoding thread, and the program's end, waiting for ever.
std::FILE* open_picture(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) ::close(fd);
  return file;
}

std::string too_large(std::uint64_t width, std::uint64_t height) {
  return "画像が大きすぎます: " + std::to_string(width) + "x" + std::to_string(height);
}

// Everything the decoder touches between setjmp and a longjmp lives here,
// outside the function that calls setjmp.
struct JpegJob {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  std::FILE* file = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  boolean (*read_more)(j_decompress_ptr) = nullptr;  // the stdio source's own
  Image image;
  std::vector<unsigned char> row;

  bool refuse(const std::string& why) {
    std::snprintf(errors.message, sizeof errors.message, "%s", why.c_str());
    return false;
  }
};

// What libjpeg keeps of a picture with several scans (progressive ones):
// every DCT coefficient of the whole picture, two bytes each, whatever the
// output scale.
std::uint64_t coefficient_bytes(jpeg_decompress_struct& info) {
  if (!jpeg_has_multiple_scans(&info)) return 0;
  std::uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const auto round_up = [](std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; };
    bytes += round_up(component.width_in_blocks, static_cast<std::uint64_t>(component.h_samp_factor)) *
             round_up(component.height_in_blocks, static_cast<std::uint64_t>(component.v_samp_factor)) * sizeof(JBLOCK);
  }
  return bytes;
}

// A progressive picture is read whole inside jpeg_start_decompress; the
// source checks between its reads whether the loader has gone, so that the
// program can end without waiting for a large picture.
boolean read_unless_cancelled(j_decompress_ptr info) {
  auto* job = static_cast<JpegJob*>(info->client_data);
  if (job->cancel && job->cancel->load(std::memory_order_relaxed)) {
    std::snprintf(job->errors.message, sizeof job->errors.message, "%s", "中止しました");
    std::longjmp(job->errors.jump, 1);
  }
  return job->read_more(info);
}

bool run_jpeg(JpegJob& job, int min_width, int min_height) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_create_decompress(&job.info);
  // libjpeg's own allocations stop at the budget as well (it has no backing
  // store: past it, the decoding fails instead of growing).
  job.info.mem->max_memory_to_use = static_cast<long>(kPictureBudgetBytes);
  jpeg_stdio_src(&job.info, job.file);
  job.info.client_data = &job;
  job.read_more = job.info.src->fill_input_buffer;
  job.info.src->fill_input_buffer = read_unless_cancelled;
  jpeg_read_header(&job.info, TRUE);
  // A header promises any size up to 65500 x 65500 in a few hundred bytes;
  // what it promises is refused before anything that large is allocated.
  const std::uint64_t width = job.info.image_width, height = job.info.image_height;
  if (width * height > kMaxPicturePixels) return job.refuse(too_large(width, height));
  const std::uint64_t coefficients = coefficient_bytes(job.info);
  const bool cmyk = job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
  job.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  // The smallest of libjpeg's reductions (n/8) that still covers the
  // minimum; without one, the picture's own size.
  job.info.scale_denom = 8;
  for (unsigned num = min_width > 0 || min_height > 0 ? 1 : 8; num <= 8; ++num) {
    job.info.scale_num = num;
    jpeg_calc_output_dimensions(&job.info);
    if (static_cast<int>(job.info.output_width) >= min_width && static_cast<int>(job.info.output_height) >= min_height)
      break;
  }
  const std::uint64_t output = std::uint64_t{job.info.output_width} * job.info.output_height * 4;
  if (coefficients + output > kPictureBudgetBytes) return job.refuse(too_large(width, height));
  jpeg_start_decompress(&job.info);
  job.image.width = static_cast<int>(job.info.output_width);
  job.image.height = static_cast<int>(job.info.output_height);
  job.image.pixels.resize(static_cast<std::size_t>(job.image.width) * job.image.height);
  job.row.resize(static_cast<std::size_t>(job.image.width) * 4);
  while (job.info.output_scanline < job.info.output_height) {
    if (job.cancel && job.cancel->load(std::memory_order_relaxed)) return job.refuse("中止しました");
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
        out[x] =
            0xFF000000u | (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) | in[0];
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

namespace {

Result<Image> decode_jpeg_file(const std::string& path, int min_width, int min_height,
                               const std::atomic<bool>* cancel) {
  JpegJob job;
  job.cancel = cancel;
  job.file = open_picture(path);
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

}  // namespace

Result<Image> decode_jpeg(const std::string& path, int min_width, int min_height) {
  return decode_jpeg_file(path, min_width, min_height, nullptr);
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

namespace {

std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The size a bitmap's header promises, checked before SDL allocates it: the
// file as SDL holds it (at most four bytes a pixel) and its conversion.
Status check_bmp_size(const std::string& path) {
  auto header = files::read_file(path, 26);
  // Anything unusual is left for SDL to report in its own words.
  if (!header || !*header || (*header)->size() < 26 || (*header)->compare(0, 2, "BM") != 0) return {};
  const std::string& bytes = **header;
  std::uint64_t width = 0, height = 0;
  if (little_endian(bytes, 14, 4) == 12) {  // OS/2 1.x: 16-bit sizes
    width = little_endian(bytes, 18, 2);
    height = little_endian(bytes, 20, 2);
  } else {
    const auto signed_width = static_cast<std::int32_t>(little_endian(bytes, 18, 4));
    const auto signed_height = static_cast<std::int32_t>(little_endian(bytes, 22, 4));
    width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_width)));
    height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(signed_height)));  // negative: top down
  }
  if (width * height > kMaxPicturePixels || width * height * 8 > kPictureBudgetBytes) {
    return Error{"ビットマップを読み込めません: " + path + " (" + too_large(width, height) + ")"};
  }
  return {};
}

}  // namespace

Result<Image> load_bmp(const std::string& path) {
  if (Status size = check_bmp_size(path); !size) return size.error();
  std::FILE* file = open_picture(path);
  // SDL's texts are English: the reason is told in Japanese, with the file.
  const auto refused = [&path](const std::string& why) {
    return Error{"ビットマップを読み込めません: " + path + " (" + why + ")"};
  };
  if (!file) return refused("ファイルを開けません");
  SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
  if (!stream) {
    std::fclose(file);
    return refused("メモリが足りません");
  }
  SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
  if (!loaded) {
    auto head = files::read_file(path, 2);
    const bool bitmap = head && *head && **head == "BM";
    return refused(bitmap ? "壊れているか、対応していない種類のビットマップです"
                          : "Windows のビットマップ (BMP) ではありません");
  }
  SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  if (!converted) return refused("メモリが足りません");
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

Loaded load_picture(const std::string& path, int screen_width, int screen_height, const std::atomic<bool>* cancel) {
  Loaded loaded{path, is_jpeg_name(path), Image{}, false};
  try {
    loaded.picture = loaded.jpeg ? decode_jpeg_file(path, screen_width, screen_height, cancel) : load_bmp(path);
    // A picture already the screen's size (the sample pictures are) is
    // kept as decoded: copying it would hold it twice for a moment.
    if (loaded.picture.ok() && screen_width > 0 && screen_height > 0 &&
        (loaded.picture.value().width != screen_width || loaded.picture.value().height != screen_height)) {
      loaded.picture = scale_image(loaded.picture.value(), screen_width, screen_height);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for this picture is the picture's failure, not the
    // program's.
    loaded.picture = Error{(loaded.jpeg ? "JPEG画像を読み込めません: " : "ビットマップを読み込めません: ") + path +
                           " (メモリが足りません)"};
  }
  // Looked at here, beside the frames, so that the frame that shows the
  // picture need not.
  if (loaded.picture.ok()) {
    const auto& pixels = loaded.picture.value().pixels;
    loaded.opaque =
        std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return (pixel >> 24) == 0xFF; });
  }
  return loaded;
}

}  // namespace

struct FilePictureLoader::Impl {
  Impl(int width, int height, bool in_background)
      : screen_width(width), screen_height(height), background(in_background) {}
  int screen_width, screen_height;
  bool background;
  bool first_begun = false;
  bool first_pending = false;  // the first picture is still being decoded
  std::function<bool()> input_pump;
  // Set when the loader goes, so that a decoding still running stops early.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::future<Loaded> running;
  std::optional<Loaded> finished;
  // The first picture, started before the first frame asked for it, with a
  // stop of its own for when the frame asks for another.
  std::string prefetched_path;
  std::future<Loaded> prefetched;
  std::shared_ptr<std::atomic<bool>> prefetch_cancel = std::make_shared<std::atomic<bool>>(false);

  std::future<Loaded> start(const std::string& path, bool first, std::shared_ptr<std::atomic<bool>> stop) {
    return std::async(std::launch::async,
                      [path, width = screen_width, height = screen_height, stop = std::move(stop), first] {
                        // The frames come first: later pictures yield the processor to them.
                        if (!first) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
                        return load_picture(path, width, height, stop.get());
                      });
  }
};

FilePictureLoader::FilePictureLoader(int screen_width, int screen_height, bool background)
    : impl_(std::make_unique<Impl>(screen_width, screen_height, background)) {}

FilePictureLoader::~FilePictureLoader() {
  impl_->cancel->store(true);
  impl_->prefetch_cancel->store(true);
  if (impl_->prefetched.valid()) impl_->prefetched.wait();
  wait();
}

void FilePictureLoader::set_input_pump(std::function<bool()> pump) { impl_->input_pump = std::move(pump); }

void FilePictureLoader::wait() {
  if (impl_->running.valid()) impl_->finished = impl_->running.get();
}

void FilePictureLoader::prefetch(const std::string& path) {
  if (!impl_->background || impl_->first_begun || impl_->prefetched.valid()) return;
  impl_->prefetched_path = path;
  impl_->prefetched = impl_->start(path, true, impl_->prefetch_cancel);
}

void FilePictureLoader::begin(const std::string& path) {
  wait();
  const bool first = !impl_->first_begun;
  impl_->first_begun = true;
  if (impl_->prefetched.valid()) {
    if (impl_->prefetched_path == path) {
      // The guess was right: the first frame waits only for what is left.
      impl_->first_pending = true;
      impl_->running = std::move(impl_->prefetched);
      return;
    }
    impl_->prefetch_cancel->store(true);
    impl_->prefetched.wait();
    impl_->prefetched = {};
  }
  if (impl_->background) {
    // Every picture is decoded on a thread of its own, so that input is
    // handled however long a picture takes. Later ones decode while the old
    // picture stays on screen; the first frame waits for the first one.
    impl_->first_pending = first;
    impl_->running = impl_->start(path, first, impl_->cancel);
  } else {
    impl_->finished = load_picture(path, impl_->screen_width, impl_->screen_height, nullptr);
  }
}

Status FilePictureLoader::finish(Texture& texture) {
  if (impl_->first_pending && impl_->running.valid()) {
    // Input goes on while the first picture decodes; the pump says when the
    // window is closing and the wait is pointless.
    while (impl_->running.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (impl_->input_pump && !impl_->input_pump()) return {};
    }
  }
  if (impl_->running.valid() && impl_->running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    impl_->first_pending = false;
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
