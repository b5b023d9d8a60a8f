// preview-picture: renders the 640x480 still that the saver shows in the
// preview area: the weeping cherry picture, the first default message line
// in large green letters on its dark plate across the lower middle, and the
// Ctrl hint line at the bottom, drawn by the display engine itself.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/display_engine.h"
#include "engine/engine_settings.h"
#include "platform/cp932.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "store/saver_settings.h"
#include "store/settings_keys.h"
#include "tools/mirupon-sim/picture_files.h"

namespace {

using namespace mirupon;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class StillClock final : public render::Clock {
 public:
  std::uint32_t now() override { return 25; }
};

int make(const std::string& picture, const std::string& output) {
  render::DeviceConfig config;
  config.kind = render::DeviceConfig::Kind::kOffscreen;
  config.width = kWidth;
  config.height = kHeight;
  auto device = render::RenderDevice::create(config);
  render::DeviceScene scene(*device);

  const store::SaverSettings defaults = [] {
    store::SaverSettings s;
    s.MessageFont = store::design_font();
    s.HintFontName = s.MessageFont.name;
    s.TextColor = store::pack_color(58, 231, 72);
    return s;
  }();
  render::FontTextWriter text_writer(engine::font_attributes(defaults.MessageFont));
  render::FontTextWriter hint_writer(engine::hint_font(defaults.HintFontName));
  render::FilePictureLoader pictures(kWidth, kHeight, false);
  StillClock clock;
  engine::SeededRandom random(1);

  // Method 6 draws the background and the hint alone; the message line is
  // placed by hand where the preview wants it.
  engine::EngineSettings settings;
  settings.ScreenWidth = kWidth;
  settings.ScreenHeight = kHeight;
  settings.ShowMethods = {false, false, false, false, false, false, true};
  settings.CurrentMethod = engine::kNoMessageMethod;
  settings.UsePicture = true;
  settings.PictureFiles = {picture};
  settings.TextColor = defaults.TextColor;
  settings.SpeechEnabled = true;
  engine::DisplayPorts ports;
  ports.scene = &scene;
  ports.text_writer = &text_writer;
  ports.hint_writer = &hint_writer;
  ports.pictures = &pictures;
  ports.clock = &clock;
  ports.random = &random;
  engine::DisplayEngine engine(settings, ports);
  engine.start_up();

  if (Status drawn = engine.DrawFrame(); !drawn) {
    std::fprintf(stderr, "preview-picture: %s\n", drawn.error().message.c_str());
    return 1;
  }
  render::Texture line;
  render::Texture plate;
  const std::string text = *cp932::from_utf8(store::kDefaultMessageLines[0]);
  engine::MakeTextTextures(line, plate, text_writer, text, 0xBB000000u);
  const int x = (kWidth - plate.width()) / 2;
  const int y = kHeight * 3 / 5 - plate.height() / 2;
  engine.DrawSprite(plate, x, y, 0xFFFFFFFFu);
  engine.DrawSprite(line, x, y, defaults.TextColor);
  scene.render();

  if (Status written = sim::write_jpeg(output, device->read_pixels(), 92); !written) {
    std::fprintf(stderr, "preview-picture: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: preview-picture PICTURE.jpg OUTPUT.jpg\n", stderr);
    return 2;
  }
  return make(argv[1], argv[2]);
}
