// ミルポン.scr: the screen-saver program. The first argument chooses the
// mode: "/s" the saver full screen, "/p ID" the preview inside window ID,
// "/c..." or nothing the settings; anything else ends at once.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/random.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/picture.h"
#include "platform/preview_window.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/command_line.h"
#include "saver/saver_window.h"
#include "saver/speech_library.h"

extern const unsigned char kPreviewPicture[];
extern const std::size_t kPreviewPictureSize;

namespace mirupon::saver {
namespace {

constexpr const char* kTitle = "ミルポン";

class DevicePresenter final : public FramePresenter {
 public:
  DevicePresenter(render::RenderDevice& device, render::DeviceScene& scene) : device_(device), scene_(scene) {}
  render::DeviceState state() override { return device_.state(); }
  void reset() override { device_.reset(); }
  void begin_scene() override { device_.begin_scene(); }
  void end_scene_and_present() override {
    scene_.render();
    device_.end_scene();
    device_.present();
  }

 private:
  render::RenderDevice& device_;
  render::DeviceScene& scene_;
};

std::uint32_t clock_seed() {
  return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

int run_saver() {
  const std::string program_folder = folders::program_folder();
  render::set_debug_log_folder(program_folder);

  render::DeviceConfig config;
  config.kind = render::DeviceConfig::Kind::kWindow;
  config.full_screen = true;
  config.title = kTitle;
  auto device = render::RenderDevice::create(config);
  render::DeviceScene scene(*device);
  DevicePresenter presenter(*device, scene);
  render::SystemClock clock;
  engine::SeededRandom random(clock_seed());
  render::FilePictureLoader pictures(device->width(), device->height(), true);
  platform::WindowEventTranslator translator;

  SaverWindow* window = nullptr;
  SaverPlatform platform;
  platform.screen_width = device->width();
  platform.screen_height = device->height();
  platform.program_folder = program_folder;
  platform.data_folder = folders::data_folder();
  platform.scene = &scene;
  platform.presenter = &presenter;
  platform.pictures = &pictures;
  platform.clock = &clock;
  platform.random = &random;
  platform.font_installed = render::font_family_installed;
  platform.make_writer = [](const render::FontAttributes& font) {
    return std::make_unique<render::FontTextWriter>(font);
  };
  platform.create_speech = create_library_speech;
  platform.dispatch_messages = [&] {
    platform::dispatch_pending_events(translator, [&](const platform::WindowEvent& event) { window->handle(event); });
  };

  render::set_cursor_visible(false);
  int exit_code = 0;
  {
    SaverWindow saver(std::move(platform));
    window = &saver;
    if (Status created = saver.FormCreate(); !created) {
      render::show_message_box(kTitle, created.error().message);
      exit_code = 1;
    } else {
      while (!saver.closed()) {
        if (auto error = saver.ApplicationEvents1Idle()) render::show_message_box(kTitle, error->message);
      }
    }
  }
  render::set_cursor_visible(true);
  return exit_code;
}

int run_preview(const std::vector<std::string>& arguments) {
  auto id = preview_window_id(arguments);
  if (!id) {
    render::show_message_box(kTitle, id.error().message);
    return 1;
  }
  auto picture = render::decode_jpeg_bytes(
      std::string_view(reinterpret_cast<const char*>(kPreviewPicture), kPreviewPictureSize), "preview");
  if (!picture) {
    std::fprintf(stderr, "%s: %s\n", kTitle, picture.error().message.c_str());
    return 1;
  }
  if (Status shown = platform::run_preview_window(static_cast<unsigned long>(*id), *picture); !shown) {
    std::fprintf(stderr, "%s: %s\n", kTitle, shown.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace mirupon::saver

int main(int argc, char** argv) {
  using namespace mirupon::saver;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  switch (mode_of(arguments)) {
    case Mode::kSaver:
      return run_saver();
    case Mode::kPreview:
      return run_preview(arguments);
    case Mode::kSettings:
      // The settings dialogs are not part of this program yet.
      std::fputs("ミルポン: the settings dialogs are not available yet\n", stderr);
      return 0;
    case Mode::kNone:
      break;
  }
  return 0;
}
