// mirupon-bench: what a frame of the message display costs on the software
// renderer at 1920x1080 with a 4000x3000 photo behind a three-line message,
// what a picture change costs, and what building a ten-line message costs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/display_engine.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "tools/mirupon-sim/picture_files.h"

namespace {

using namespace mirupon;
using Clock = std::chrono::steady_clock;

// Elapsed steady-clock time in milliseconds as a double, so costs below one millisecond still show
// in the figures.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Timings of one kind of work. print sorts them in place, so the median is the middle element and
// the max is the last; with five rounds the median is samples[2]. print reads samples[0] or later,
// so call it only after at least one add.
struct Figures {
  std::vector<double> samples;
  void add(double ms) { samples.push_back(ms); }
  void print(const char* what) {
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    std::printf("%-58s mean %7.2f ms  median %7.2f ms  max %7.2f ms  (n=%zu)\n", what,
                sum / static_cast<double>(samples.size()), samples[samples.size() / 2], samples.back(), samples.size());
  }
};

// A clock the benchmark sets by hand, so the engine sees exactly 25 ms between frames however long
// each frame really takes.
class VirtualClock final : public render::Clock {
 public:
  std::uint32_t now() override { return time; }
  std::uint32_t time = 0;
};

// The same font attributes serve the frame runs and the layout run, so their message textures are
// alike.
render::FontAttributes message_font() {
  return render::FontAttributes{"ＭＳ ゴシック", 128, 32, 0, true, false, false, false};
}

}  // namespace

// Passing "--keep-photo PATH" as the only arguments writes the test photo to PATH and leaves it
// there; any other arguments are ignored, and the photo goes to the temporary folder and is
// removed at the end.
int main(int argc, char** argv) {
  const int kWidth = 1920, kHeight = 1080;
  std::string photo = (std::filesystem::temp_directory_path() / "mirupon-bench-photo.jpg").string();
  bool keep = false;
  if (argc == 3 && std::string(argv[1]) == "--keep-photo") {
    photo = argv[2];
    keep = true;
  }
  // The photo is made fresh on every run, so the figures do not depend on a file lying around. A
  // failed write ends the run with exit code 1.
  if (Status written = sim::write_jpeg(photo, sim::synthetic_photo(4000, 3000), 92); !written) {
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    return 1;
  }
  std::printf("photo 4000x3000 JPEG, %ju bytes; screen %dx%d, software renderer\n\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(photo)), kWidth, kHeight);

  // Picture: decode in full, decode reduced, scale to the screen, upload.
  Figures full, reduced, scaled, upload, whole;
  // One offscreen 1920x1080 device and one scene are shared by every section below.
  auto device =
      render::RenderDevice::create({render::DeviceConfig::Kind::kOffscreen, false, kWidth, kHeight, true, ""});
  render::DeviceScene scene(*device);
  // Five rounds of the picture pipeline, each step timed on its own. small.value() assumes the
  // reduced decode succeeded.
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    auto image = render::decode_jpeg(photo);
    full.add(ms_since(start));
    start = Clock::now();
    auto small = render::decode_jpeg(photo, kWidth, kHeight);
    reduced.add(ms_since(start));
    start = Clock::now();
    render::Image fitted = render::scale_image(small.value(), kWidth, kHeight);
    scaled.add(ms_since(start));
    render::Texture texture;
    texture.assign(std::move(fitted));
    start = Clock::now();
    // The upload figure covers queueing and rendering, because the texture only reaches the device
    // when the scene is rendered.
    scene.queue(render::whole_texture_request(texture, 0, 0, 0xFFFFFFFF));
    scene.render();
    upload.add(ms_since(start));

    // begin and finish are called back to back, so this figure covers the whole load, scale and
    // upload as one step, plus a draw.
    render::FilePictureLoader loader(kWidth, kHeight, false);
    render::Texture background;
    start = Clock::now();
    loader.begin(photo);
    (void)loader.finish(background);
    scene.queue(render::whole_texture_request(background, 0, 0, 0xFFFFFFFF));
    scene.render();
    whole.add(ms_since(start));
  }
  full.print("decode 4000x3000 in full");
  reduced.print("decode at the reduced scale (>= 1920x1080)");
  scaled.print("scale once to 1920x1080");
  upload.print("create and fill the 1920x1080 texture, draw it");
  whole.print("picture change on the frame loop (load+scale+upload+draw)");

  // Frames: DrawFrame plus rendering, each method, background on. The first
  // picture is read at once; later ones load on their own thread, so the
  // frame that changes the picture only starts the load, and a later frame
  // takes the finished picture over and uploads it.
  for (int method = 0; method < 6; ++method) {
    // Each method gets a fresh clock, seed 7, writers and loader, so every method starts from the
    // same state.
    VirtualClock clock;
    engine::SeededRandom random(7);
    render::FontTextWriter writer(message_font());
    render::FontTextWriter hint(render::FontAttributes{"ＭＳ ゴシック", 128, 18, 0, true, false, false, false});
    render::FilePictureLoader loader(kWidth, kHeight, true);
    engine::EngineSettings settings;
    settings.ScreenWidth = kWidth;
    settings.ScreenHeight = kHeight;
    settings.MessageLines = {"これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。",
                             "三行目のメッセージです。"};
    settings.ShowMethods = {};
    // ShowMethods is cleared first, so only this one method is enabled.
    settings.ShowMethods[static_cast<std::size_t>(method)] = true;
    settings.CurrentMethod = method;
    settings.MoveSpeed = 9;
    settings.UsePicture = true;
    settings.PictureFiles = {photo};
    settings.TextColor = 0xFF3AE748;
    settings.SpeechEnabled = true;
    engine::DisplayPorts ports{&scene, &writer, &hint, &loader, &clock, &random, {}, {}, {}};
    engine::DisplayEngine display(settings, ports);
    display.start_up();
    Figures first, frames, change;
    // Frame f runs at f × 25 ms, so frame 199 is at 4975 ms. From frame 200 on, 60000 ms is added,
    // so frame 200 is at 65000 ms.
    for (int frame = 1; frame <= 400; ++frame) {
      clock.time = static_cast<std::uint32_t>(frame * 25);
      if (frame >= 200) clock.time += 60000;  // a picture change mid-run
      const auto start = Clock::now();
      (void)display.DrawFrame();
      scene.render();
      device->present();
      const double ms = ms_since(start);
      (frame == 1 ? first : frame == 200 ? change : frames).add(ms);
      // Setting MIRUPON_BENCH_SLOW lists each frame over 25 ms, the frame period of the virtual
      // clock.
      if (ms > 25 && std::getenv("MIRUPON_BENCH_SLOW")) std::printf("  slow frame %d: %.1f ms\n", frame, ms);
    }
    char label[96];
    std::snprintf(label, sizeof label, "frame, method %d (DrawFrame + render + present)", method);
    frames.print(label);
    std::snprintf(label, sizeof label, "  first frame (finishes the picture start-up prefetched)");
    first.print(label);
    std::snprintf(label, sizeof label, "  frame that starts a picture change");
    change.print(label);
  }

  // Layout and texture build of a ten-line message with the real font.
  Figures layout;
  for (int round = 0; round < 5; ++round) {
    VirtualClock clock;
    engine::SeededRandom random(7);
    render::FontTextWriter writer(message_font());
    render::FilePictureLoader loader(kWidth, kHeight, false);
    engine::EngineSettings settings;
    settings.ScreenWidth = kWidth;
    settings.ScreenHeight = kHeight;
    for (int i = 0; i < 10; ++i)
      settings.MessageLines.push_back("伝言の" + std::to_string(i + 1) +
                                      "行目：簡単な音声記号を書くだけで、言葉をしゃべります。");
    settings.ShowMethods = {true, true, true, true, true, true, false};
    settings.MoveSpeed = 9;
    // No hint writer is passed here: only the message lines are laid out.
    engine::DisplayPorts ports{&scene, &writer, nullptr, &loader, &clock, &random, {}, {}, {}};
    engine::DisplayEngine display(settings, ports);
    const auto start = Clock::now();
    display.layout();
    layout.add(ms_since(start));
    // LineCount is the number of screen lines after wrapping. It is the same in every round, so it
    // is printed once.
    if (round == 0) std::printf("\nten message lines gave %d screen lines\n", display.LineCount);
  }
  layout.print("layout + textures, ten-line message (font opened)");
  // The photo is removed only when it is the temporary one.
  if (!keep) std::filesystem::remove(photo);
  return 0;
}
