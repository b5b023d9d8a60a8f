#include "platform/picture.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/debug_log.h"

namespace mirupon::render {
namespace {

struct Loaded {
  std::string path;
  bool jpeg = false;
  Result<Image> picture = Image{};
  bool opaque = false;
  // In the picture's place: its rows, made as the device takes them in.
  std::unique_ptr<Texture::RowSource> rows;
};

// The first picture at the screen's size, decoded beside the window's
// appearing into three bytes a texel: a device that keeps its copy so takes
// the rows as they are, without a copy; any other has them unpacked.
class PackedRows final : public Texture::RowSource {
 public:
  PackedRows(std::unique_ptr<std::uint8_t[]> texels, int width) : texels_(std::move(texels)), width_(width) {}
  void next_rows(int count, std::uint32_t* out) override {
    for (int i = 0; i < count; ++i, ++next_row_) {
      unpack_bgr_row(texels_.get() + next_row_ * static_cast<std::size_t>(width_) * 3, width_,
                     out + static_cast<std::size_t>(i) * width_);
    }
  }
  std::unique_ptr<std::uint8_t[]> take_packed() override { return next_row_ == 0 ? std::move(texels_) : nullptr; }

 private:
  std::unique_ptr<std::uint8_t[]> texels_;
  int width_;
  std::size_t next_row_ = 0;
};

// A picture smaller than the screen, kept as its file (read through once
// already) and decoded and scaled to the screen only as the device takes
// its rows in: while the picture it replaces is still shown, the new one
// holds a few of its rows, and never more than two scaled ones.
class ScaledFileRows final : public Texture::RowSource {
 public:
  ScaledFileRows(std::unique_ptr<JpegRows> rows, int width, int height)
      : rows_(std::move(rows)),
        scaler_(rows_->width(), rows_->height(), width, height),
        width_(width),
        source_row_(static_cast<std::size_t>(rows_->width())) {}
  void next_rows(int count, std::uint32_t* out) override {
    for (int i = 0; i < count; ++i) {
      while (scaler_.needs_row()) {
        rows_->next_rows(1, source_row_.data());
        scaler_.add_row(source_row_.data());
      }
      scaler_.next_row(out + static_cast<std::size_t>(i) * width_);
    }
  }

 private:
  std::unique_ptr<JpegRows> rows_;
  RowScaler scaler_;
  int width_;
  std::vector<std::uint32_t> source_row_;
};

// A picture that decodes to the screen's size, kept as its file (read
// through once already) and decoded only as the device takes its rows in.
class FileRows final : public Texture::RowSource {
 public:
  explicit FileRows(std::unique_ptr<JpegRows> rows) : rows_(std::move(rows)) {}
  void next_rows(int count, std::uint32_t* out) override { rows_->next_rows(count, out); }

 private:
  std::unique_ptr<JpegRows> rows_;
};

// With `rows_on_demand`, a picture smaller than the screen comes back as
// rows decoded and scaled when the device takes them in, and one that
// decodes to the screen's size as rows decoded then, unless it is the
// first: that one is decoded beside the window's appearing, not on the
// first frame, into three bytes a texel.
Loaded load_picture(const std::string& path, int screen_width, int screen_height, const std::atomic<bool>* cancel,
                    bool rows_on_demand, bool first) {
  Loaded loaded{path, is_jpeg_name(path), Image{}, false, nullptr};
  try {
    const bool to_screen = screen_width > 0 && screen_height > 0;
    std::optional<std::pair<int, int>> decoded;
    if (loaded.jpeg && to_screen && rows_on_demand) decoded = jpeg_decoded_size(path, screen_width, screen_height);
    const bool exact = decoded && decoded->first == screen_width && decoded->second == screen_height;
    const bool smaller =
        decoded && std::int64_t{decoded->first} * decoded->second < std::int64_t{screen_width} * screen_height;
    if (exact && first) {
      auto packed = decode_jpeg_packed(path, screen_width, screen_height, cancel);
      if (packed.ok()) {
        loaded.rows = std::make_unique<PackedRows>(std::move(packed).value(), screen_width);
      } else {
        loaded.picture = packed.error();
      }
    } else if (exact || smaller) {
      auto rows = open_jpeg_rows(path, screen_width, screen_height, cancel);
      if (!rows.ok()) {
        loaded.picture = rows.error();
      } else if (exact) {
        loaded.rows = std::make_unique<FileRows>(std::move(rows).value());
      } else {
        loaded.rows = std::make_unique<ScaledFileRows>(std::move(rows).value(), screen_width, screen_height);
      }
    } else if (loaded.jpeg) {
      // Scaled as it is decoded: the picture is never held at its decoded
      // size besides the screen-sized one.
      loaded.picture = to_screen ? decode_jpeg_to_size(path, screen_width, screen_height, cancel)
                                 : decode_jpeg_unless_cancelled(path, 0, 0, cancel);
    } else {
      loaded.picture = load_bmp(path);
      // A bitmap already the screen's size is kept as read: copying it
      // would hold it twice for a moment.
      if (loaded.picture.ok() && to_screen &&
          (loaded.picture.value().width != screen_width || loaded.picture.value().height != screen_height)) {
        loaded.picture = scale_image(loaded.picture.value(), screen_width, screen_height);
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for this picture is the picture's failure, not the
    // program's.
    loaded.picture = Error{(loaded.jpeg ? "JPEG画像を読み込めません: " : "ビットマップを読み込めません: ") + path +
                           " (メモリが足りません)"};
  }
  // Looked at here, beside the frames, so that the frame that shows the
  // picture need not. A JPEG's pixels are all opaque as decoded, and
  // mixing opaque pixels keeps them so.
  if (loaded.picture.ok() && loaded.jpeg) {
    loaded.opaque = true;
  } else if (loaded.picture.ok()) {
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
  bool rows_on_demand = false;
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
    const bool on_demand = rows_on_demand;
    return std::async(std::launch::async,
                      [path, width = screen_width, height = screen_height, stop = std::move(stop), first, on_demand] {
                        // The frames come first: later pictures yield the processor to them.
                        if (!first) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
                        return load_picture(path, width, height, stop.get(), on_demand, first);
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

void FilePictureLoader::set_rows_on_demand(bool on_demand) { impl_->rows_on_demand = on_demand; }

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
    impl_->finished =
        load_picture(path, impl_->screen_width, impl_->screen_height, nullptr, impl_->rows_on_demand, first);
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
  // The decoder's working memory, freed on the loader's thread, stays with
  // that thread's allocator until given back: a minute's worth of it goes
  // back with each picture.
  malloc_trim(0);
  if (loaded.picture.ok() && loaded.rows) {
    texture.assign_rows(impl_->screen_width, impl_->screen_height, std::move(loaded.rows), loaded.opaque);
    return {};
  }
  if (loaded.picture.ok()) {
    texture.assign(std::move(loaded.picture).value(), loaded.opaque);
    return {};
  }
  if (loaded.jpeg) return loaded.picture.error();
  halt_on_error("Cannot read the bitmap file " + loaded.path, loaded.picture.error().message);
}

}  // namespace mirupon::render
