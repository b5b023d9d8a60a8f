#include "platform/picture.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <new>
#include <optional>
#include <utility>

#include "platform/debug_log.h"

namespace mirupon::render {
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
    const bool to_screen = screen_width > 0 && screen_height > 0;
    if (loaded.jpeg) {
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
