// mirupon-sim: runs the saver's start-up and display frame by frame on a
// virtual clock and writes every drawing request, without a screen.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/display_engine.h"
#include "engine/display_settings.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "store/saver_settings.h"
#include "tools/mirupon-sim/fixed_text_writer.h"
#include "tools/mirupon-sim/png_file.h"

namespace mirupon::sim {
namespace {

constexpr const char* kHelp = R"(Usage: mirupon-sim --program-folder DIR --screen WxH --frames N
                   [--seed S] [--fixed-font W,H] [--png N:FILE]...

Runs the saver's start-up and N frames of its message display on a virtual
clock (25 ms a frame, frame 0 at 0 ms) with a fixed random seed, and writes
one line per event to standard output. The settings are read from the data
folder of the environment ($XDG_DATA_HOME/Zelvanta/MiruponData/).

Options:
  --program-folder DIR  the saver's program folder (default pictures live in
                        DIR/MiruponData/)
  --screen WxH          the screen size in pixels
  --frames N            how many frames to run after start-up
  --seed S              the random seed (default 1)
  --fixed-font W,H      every character W pixels wide and H high (the italic
                        allowance is then W div 2); letters are drawn as boxes
  --png N:FILE          save frame N as a PNG file, drawn by the software
                        renderer with the real fonts and pictures (repeatable)

Output, one line per event (frame 0 is start-up, frame 1 the first frame):
  frame=N start method=M
      a display starts (M is the method, 0 to 5)
  frame=N draw tex=T pos=X,Y corners=x0,y0;x1,y1;x2,y2;x3,y3 uv=u0,v0;u1,v1;u2,v2;u3,v3 color=0xAARRGGBB
      a drawing request, in the order queued; T is background, hintplate,
      hint, line[i], plate[i] or letter[i]; corners are offsets from pos in
      the order top-left, top-right, bottom-left, bottom-right; texture
      coordinates have four decimals
  frame=N error message=TEXT
      the frame ended early (a background picture could not be read)
)";

struct Options {
  std::string program_folder;
  int width = 0, height = 0;
  long frames = -1;
  std::uint32_t seed = 1;
  std::optional<std::pair<int, int>> fixed_font;
  std::map<long, std::string> pngs;
};

bool parse_pair(const std::string& text, char separator, int& a, int& b) {
  const auto at = text.find(separator);
  if (at == std::string::npos) return false;
  char* end = nullptr;
  a = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (end != text.c_str() + at) return false;
  b = static_cast<int>(std::strtol(text.c_str() + at + 1, &end, 10));
  return *end == '\0';
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--program-folder") {
      options.program_folder = value.empty() || value.back() == '/' ? value : value + "/";
    } else if (arg == "--screen") {
      if (!parse_pair(value, 'x', options.width, options.height) || options.width <= 0 || options.height <= 0) return std::nullopt;
    } else if (arg == "--frames") {
      options.frames = std::strtol(value.c_str(), nullptr, 10);
    } else if (arg == "--seed") {
      options.seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (arg == "--fixed-font") {
      int w = 0, h = 0;
      if (!parse_pair(value, ',', w, h) || w <= 0 || h <= 0) return std::nullopt;
      options.fixed_font = std::make_pair(w, h);
    } else if (arg == "--png") {
      const auto at = value.find(':');
      if (at == std::string::npos) return std::nullopt;
      options.pngs[std::strtol(value.substr(0, at).c_str(), nullptr, 10)] = value.substr(at + 1);
    } else {
      return std::nullopt;
    }
  }
  if (options.program_folder.empty() || options.width <= 0 || options.frames < 0) return std::nullopt;
  return options;
}

class VirtualClock final : public render::Clock {
 public:
  std::uint32_t now() override { return time; }
  std::uint32_t time = 0;
};

// Writes every request and, on frames to be saved, passes it to the device.
class RecordingScene final : public render::Scene {
 public:
  RecordingScene(const engine::DisplayEngine*& engine, long& frame) : engine_(engine), frame_(frame) {}
  void attach(render::DeviceScene* device_scene) { device_scene_ = device_scene; }
  void clear(std::uint32_t argb) override {
    if (device_scene_) device_scene_->clear(argb);
  }
  void queue(const render::DrawRequest& r) override {
    std::printf("frame=%ld draw tex=%s pos=%d,%d corners=", frame_, name_of(r.texture).c_str(),
                static_cast<int>(r.x), static_cast<int>(r.y));
    for (int i = 0; i < 4; ++i) {
      std::printf("%s%d,%d", i ? ";" : "", static_cast<int>(r.corners[static_cast<std::size_t>(i)].x),
                  static_cast<int>(r.corners[static_cast<std::size_t>(i)].y));
    }
    std::printf(" uv=");
    for (int i = 0; i < 4; ++i) {
      std::printf("%s%.4f,%.4f", i ? ";" : "", static_cast<double>(r.corners[static_cast<std::size_t>(i)].u),
                  static_cast<double>(r.corners[static_cast<std::size_t>(i)].v));
    }
    std::printf(" color=0x%08X\n", r.color);
    if (device_scene_) device_scene_->queue(r);
  }

 private:
  std::string name_of(const render::Texture* texture) const {
    const engine::DisplayEngine& e = *engine_;
    if (texture == &e.BackgroundTexture) return "background";
    if (texture == &e.HintPlateTexture) return "hintplate";
    if (texture == &e.HintTexture) return "hint";
    auto find = [texture](const std::vector<std::unique_ptr<render::Texture>>& list, const char* name) -> std::string {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == texture) return std::string(name) + "[" + std::to_string(i) + "]";
      }
      return {};
    };
    for (const auto& [list, name] : {std::pair{&e.LineTextures, "line"}, std::pair{&e.PlateTextures, "plate"},
                                     std::pair{&e.LetterTextures, "letter"}}) {
      if (std::string found = find(*list, name); !found.empty()) return found;
    }
    return "unknown";
  }

  const engine::DisplayEngine*& engine_;
  long& frame_;
  render::DeviceScene* device_scene_ = nullptr;
};

int run(const Options& options) {
  store::LoadRequest request;
  request.data_folder = folders::data_folder();
  request.program_folder = options.program_folder;
  request.screen_width = options.width;
  request.font_installed = render::font_family_installed;
  auto loaded = store::load_saver_settings(request);
  if (!loaded) {
    std::fprintf(stderr, "mirupon-sim: %s\n", loaded.error().message.c_str());
    return 1;
  }
  const store::SaverSettings& saved = loaded.value();
  render::set_debug_log_folder(options.program_folder);

  const engine::DisplaySettings settings = engine::display_settings(saved, options.width, options.height);

  std::unique_ptr<render::TextWriter> text_writer, hint_writer;
  if (options.fixed_font) {
    const auto [w, h] = *options.fixed_font;
    text_writer = std::make_unique<FixedTextWriter>(w, h, saved.font.italic);
    hint_writer = std::make_unique<FixedTextWriter>(w, h, false);
  } else {
    text_writer = std::make_unique<render::FontTextWriter>(engine::font_attributes(saved.font));
    hint_writer = std::make_unique<render::FontTextWriter>(engine::hint_font(saved.hint_font_name));
  }

  long frame = 0;
  const engine::DisplayEngine* engine_view = nullptr;
  RecordingScene scene(engine_view, frame);
  std::unique_ptr<render::RenderDevice> device;
  std::unique_ptr<render::DeviceScene> device_scene;
  if (!options.pngs.empty()) {
    render::DeviceConfig config;
    config.kind = render::DeviceConfig::Kind::kOffscreen;
    config.width = options.width;
    config.height = options.height;
    device = render::RenderDevice::create(config);
    device_scene = std::make_unique<render::DeviceScene>(*device);
  }
  VirtualClock clock;
  engine::SeededRandom random(options.seed);
  render::FilePictureLoader pictures(options.width, options.height, false);

  engine::DisplayPorts ports;
  ports.scene = &scene;
  ports.text_writer = text_writer.get();
  ports.hint_writer = settings.SpeechEnabled ? hint_writer.get() : nullptr;
  ports.pictures = &pictures;
  ports.clock = &clock;
  ports.random = &random;
  ports.display_started = [&frame](int method) { std::printf("frame=%ld start method=%d\n", frame, method); };
  engine::DisplayEngine engine(settings, ports);
  engine_view = &engine;
  engine.StartUp();

  for (frame = 1; frame <= options.frames; ++frame) {
    clock.time = static_cast<std::uint32_t>(frame * 25);
    const auto png = options.pngs.find(frame);
    scene.attach(png != options.pngs.end() ? device_scene.get() : nullptr);
    if (Status status = engine.DrawFrame(); !status) {
      std::printf("frame=%ld error message=%s\n", frame, status.error().message.c_str());
    }
    if (png != options.pngs.end()) {
      device->begin_scene();
      device_scene->render();
      device->end_scene();
      if (Status written = write_png(png->second, device->read_pixels()); !written) {
        std::fprintf(stderr, "mirupon-sim: %s\n", written.error().message.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace mirupon::sim

int main(int argc, char** argv) {
  const auto options = mirupon::sim::parse(argc, argv);
  if (!options) {
    std::fputs(mirupon::sim::kHelp, stderr);
    return 2;
  }
  return mirupon::sim::run(*options);
}
