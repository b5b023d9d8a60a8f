#include "platform/picture_decoding.h"

#include <fcntl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/bitmap_reader.h"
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
  // The size the picture is wanted at; 0 x 0 for its decoded size.
  int target_width = 0, target_height = 0;
  bool header_only = false;  // the decoded size alone, no pixels
  bool cmyk = false;
  Image image;
  std::vector<unsigned char> row;
  std::vector<std::uint32_t> converted;  // a scan line on its way to the scaler
  std::optional<RowScaler> scaler;

  bool refuse(const std::string& why) {
    std::snprintf(errors.message, sizeof errors.message, "%s", why.c_str());
    return false;
  }
  // libjpeg's errors come back to us as a message, and its warnings say nothing.
  void take_errors() {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_error_exit;
    errors.manager.emit_message = jpeg_quiet;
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

// Reads the header and starts the decompression at the smallest reduction
// that keeps the picture at least min_width x min_height.
bool start_jpeg(JpegJob& job, int min_width, int min_height) {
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
  job.cmyk = job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK;
  job.info.out_color_space = job.cmyk ? JCS_CMYK : JCS_EXT_BGRA;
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
  if (job.header_only) {
    job.image.width = static_cast<int>(job.info.output_width);
    job.image.height = static_cast<int>(job.info.output_height);
    return true;
  }
  jpeg_start_decompress(&job.info);
  job.row.resize(static_cast<std::size_t>(job.info.output_width) * 4);
  return true;
}

// The next `count` scan lines, output_width pixels each, into `out`; a
// failure jumps back to the caller's setjmp.
bool convert_jpeg_rows(JpegJob& job, int count, std::uint32_t* out) {
  const auto width = static_cast<std::size_t>(job.info.output_width);
  for (int i = 0; i < count && job.info.output_scanline < job.info.output_height; ++i, out += width) {
    if (job.cancel && job.cancel->load(std::memory_order_relaxed)) return job.refuse("中止しました");
    JSAMPROW rows[1] = {job.row.data()};
    jpeg_read_scanlines(&job.info, rows, 1);
    const unsigned char* in = job.row.data();
    for (std::size_t x = 0; x < width; ++x, in += 4) {
      if (job.cmyk) {
        // Adobe writes CMYK inverted: each byte is already 255 - ink.
        const unsigned k = in[3];
        out[x] = 0xFF000000u | ((in[0] * k / 255u) << 16) | ((in[1] * k / 255u) << 8) | (in[2] * k / 255u);
      } else {
        out[x] =
            0xFF000000u | (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[1]) << 8) | in[0];
      }
    }
  }
  return true;
}

bool read_jpeg_rows(JpegJob& job, int count, std::uint32_t* out) {
  if (setjmp(job.errors.jump)) return false;
  return convert_jpeg_rows(job, count, out);
}

bool finish_jpeg(JpegJob& job) {
  if (setjmp(job.errors.jump)) return false;
  jpeg_finish_decompress(&job.info);
  return true;
}

bool run_jpeg(JpegJob& job, int min_width, int min_height) {
  if (!start_jpeg(job, min_width, min_height)) return false;
  if (job.header_only) return true;
  const int out_width = static_cast<int>(job.info.output_width);
  const int out_height = static_cast<int>(job.info.output_height);
  // Scan lines go straight into the picture when it is wanted at the
  // decoded size, and through the scaler otherwise.
  std::optional<RowScaler>& scaler = job.scaler;
  if (job.target_width > 0 && job.target_height > 0 &&
      (job.target_width != out_width || job.target_height != out_height)) {
    scaler.emplace(out_width, out_height, job.target_width, job.target_height);
    job.converted.resize(static_cast<std::size_t>(out_width));
    job.image.width = job.target_width;
    job.image.height = job.target_height;
  } else {
    job.image.width = out_width;
    job.image.height = out_height;
  }
  job.image.pixels.resize(static_cast<std::size_t>(job.image.width) * job.image.height);
  for (int y = 0; y < out_height; ++y) {
    std::uint32_t* out = scaler ? job.converted.data()
                                : &job.image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_width)];
    if (!read_jpeg_rows(job, 1, out)) return false;
    if (scaler) {
      scaler->add_row(out);
      while (scaler->rows_done() < scaler->height() && !scaler->needs_row()) {
        scaler->next_row(&job.image.pixels[static_cast<std::size_t>(scaler->rows_done()) * job.image.width]);
      }
    }
  }
  return finish_jpeg(job);
}

}  // namespace

bool is_jpeg_name(std::string_view path) {
  return ends_with(path, ".jpg") || ends_with(path, ".JPG") || ends_with(path, ".jpeg") || ends_with(path, ".JPEG");
}

namespace {

Result<Image> decode_jpeg_file(const std::string& path, int min_width, int min_height, const std::atomic<bool>* cancel,
                               bool to_size, bool header_only = false) {
  JpegJob job;
  job.cancel = cancel;
  job.header_only = header_only;
  if (to_size) {
    job.target_width = min_width;
    job.target_height = min_height;
  }
  job.file = open_picture(path);
  if (!job.file) return jpeg_error(path, "ファイルを開けません");
  job.take_errors();
  const bool done = run_jpeg(job, min_width, min_height);
  jpeg_destroy_decompress(&job.info);
  std::fclose(job.file);
  if (!done) return jpeg_error(path, job.errors.message);
  return std::move(job.image);
}

}  // namespace

Result<Image> decode_jpeg(const std::string& path, int min_width, int min_height) {
  return decode_jpeg_file(path, min_width, min_height, nullptr, false);
}

Result<Image> decode_jpeg_unless_cancelled(const std::string& path, int min_width, int min_height,
                                           const std::atomic<bool>* cancel) {
  return decode_jpeg_file(path, min_width, min_height, cancel, false);
}

Result<std::unique_ptr<std::uint8_t[]>> decode_jpeg_packed(const std::string& path, int width, int height,
                                                           const std::atomic<bool>* cancel) {
  JpegJob job;
  job.cancel = cancel;
  job.file = open_picture(path);
  if (!job.file) return jpeg_error(path, "ファイルを開けません");
  job.take_errors();
  bool done = start_jpeg(job, width, height);
  if (done && (static_cast<int>(job.info.output_width) != width || static_cast<int>(job.info.output_height) != height))
    done = job.refuse("画像の大きさが画面と違います");
  std::unique_ptr<std::uint8_t[]> packed;
  if (done) {
    // Not cleared: each page is written once, as its rows come.
    packed.reset(new std::uint8_t[static_cast<std::size_t>(width) * height * 3]);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height && done; ++y) {
      done = read_jpeg_rows(job, 1, row.data());
      if (done) pack_bgr_row(row.data(), width, packed.get() + static_cast<std::size_t>(y) * width * 3);
    }
  }
  if (done) done = finish_jpeg(job);
  jpeg_destroy_decompress(&job.info);
  std::fclose(job.file);
  if (!done) return jpeg_error(path, job.errors.message);
  return packed;
}

struct JpegRows::Decoder {
  JpegJob job;
  bool failed = false;
  ~Decoder() {
    jpeg_destroy_decompress(&job.info);
    if (job.file) std::fclose(job.file);
  }
};

JpegRows::JpegRows(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
JpegRows::~JpegRows() = default;

int JpegRows::width() const { return static_cast<int>(decoder_->job.info.output_width); }
int JpegRows::height() const { return static_cast<int>(decoder_->job.info.output_height); }

void JpegRows::next_rows(int count, std::uint32_t* out) {
  if (!decoder_->failed && !read_jpeg_rows(decoder_->job, count, out)) decoder_->failed = true;
  // Read once already, the file can only fail here if it changed since:
  // what could not be decoded stays black.
  if (decoder_->failed) std::fill(out, out + static_cast<std::size_t>(count) * width(), 0xFF000000u);
}

Result<std::unique_ptr<JpegRows>> open_jpeg_rows(const std::string& path, int min_width, int min_height,
                                                 const std::atomic<bool>* cancel) {
  // Decoded through once, every row thrown away at once: a picture that
  // cannot be decoded is refused here, not half way into its device copy.
  {
    JpegJob check;
    check.cancel = cancel;
    check.file = open_picture(path);
    if (!check.file) return jpeg_error(path, "ファイルを開けません");
    check.take_errors();
    bool done = start_jpeg(check, min_width, min_height);
    std::vector<std::uint32_t> row(done ? check.info.output_width : 0);
    while (done && check.info.output_scanline < check.info.output_height) done = read_jpeg_rows(check, 1, row.data());
    if (done) done = finish_jpeg(check);
    jpeg_destroy_decompress(&check.info);
    std::fclose(check.file);
    if (!done) return jpeg_error(path, check.errors.message);
  }
  auto decoder = std::make_unique<JpegRows::Decoder>();
  JpegJob& job = decoder->job;
  job.file = open_picture(path);
  if (!job.file) return jpeg_error(path, "ファイルを開けません");
  job.take_errors();
  if (!start_jpeg(job, min_width, min_height)) return jpeg_error(path, job.errors.message);
  return std::unique_ptr<JpegRows>(new JpegRows(std::move(decoder)));
}

std::optional<std::pair<int, int>> jpeg_decoded_size(const std::string& path, int min_width, int min_height) {
  auto header = decode_jpeg_file(path, min_width, min_height, nullptr, false, true);
  if (!header.ok()) return std::nullopt;
  return std::pair{header->width, header->height};
}

Result<Image> decode_jpeg_to_size(const std::string& path, int width, int height, const std::atomic<bool>* cancel) {
  return decode_jpeg_file(path, width, height, cancel, true);
}

Result<Image> decode_jpeg_bytes(std::string_view bytes, const std::string& name) {
  JpegJob job;
  // libjpeg reads through a stdio stream; one over the bytes in memory.
  job.file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  if (!job.file) return jpeg_error(name, "読めません");
  job.take_errors();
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

// The size a bitmap's header promises, checked before anything is allocated:
// the rows as read (at most four bytes a pixel) and as converted.
Status check_bmp_size(const std::string& path) {
  auto header = files::read_file(path, 26);
  // Anything unusual is left for the reader to refuse.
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
  // The reason is told in Japanese, with the file.
  const auto refused = [&path](const std::string& why) {
    return Error{"ビットマップを読み込めません: " + path + " (" + why + ")"};
  };
  if (!file) return refused("ファイルを開けません");
  std::optional<Image> image = read_windows_bitmap(file);
  std::fclose(file);
  if (!image) {
    auto head = files::read_file(path, 2);
    const bool bitmap = head && *head && **head == "BM";
    return refused(bitmap ? "壊れているか、対応していない種類のビットマップです"
                          : "Windows のビットマップ (BMP) ではありません");
  }
  return std::move(*image);
}

}  // namespace mirupon::render
