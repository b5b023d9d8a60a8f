#include "saver/saver_run.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "engine/random.h"
#include "platform/clock.h"
#include "platform/cover_windows.h"
#include "platform/debug_log.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/font_lookup.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/desktop_platform.h"
#include "saver/saver_window.h"

namespace mirupon::saver {
namespace {

constexpr const char* kTitle = "ミルポン";

// The person sees the error if any message box can show it; the debug log
// keeps it whatever the desktop could show.
void report(const Error& error, std::uint32_t window_id) {
  render::write_debug_log(error.message, kTitle);
  render::show_message_box(kTitle, error.message, window_id);
}

int run_saver_window(const SaverRunHooks& hooks) {
  const std::string program_folder = hooks.program_folder.empty() ? folders::program_folder() : hooks.program_folder;
  render::set_debug_log_folder(program_folder);

  render::DeviceConfig config;
  config.kind = render::DeviceConfig::Kind::kWindow;
  config.full_screen = true;
  config.title = kTitle;
  config.present_changes_only = !hooks.whole_frames;
  config.release_drawn_pixels = true;
  config.show_later = true;
  auto device = render::RenderDevice::create(config);
  render::DeviceScene scene(*device);
  DevicePresenter presenter(*device, scene, hooks.frame_presented);
  render::SystemClock clock;
  engine::SeededRandom random(clock_seed());
  render::FilePictureLoader pictures(device->width(), device->height(), true);
  // A software device takes a small picture's rows straight into its copy.
  pictures.set_rows_on_demand(device->is_software());
  platform::WindowEventTranslator translator;
  // The other monitors go black once the saver's window is up; their input
  // is the saver's input.
  std::optional<render::CoverWindows> covers;

  SaverWindow* window = nullptr;
  SaverPlatform platform = desktop_platform(*device, scene, presenter, pictures, clock, random, program_folder);
  platform.dispatch_messages = [&] {
    platform::dispatch_pending_events(translator, [&](const platform::WindowEvent& event) { window->handle(event); });
    if (covers) covers->tend();
  };

  // Keys and the pointer are handled while the first picture decodes.
  pictures.set_input_pump([&] {
    platform::dispatch_pending_events(translator, [&](const platform::WindowEvent& event) { window->handle(event); });
    if (covers) covers->tend();
    return !window->closed();
  });

  render::set_cursor_visible(false);
  int exit_code = 0;
  {
    SaverWindow saver(std::move(platform));
    window = &saver;
    // The settings are read, the message laid out and the first picture
    // started while the window appears: with no window manager to answer,
    // that alone takes SDL a tenth of a second. Nothing here touches the
    // window, and its events wait until the first frame hands them on.
    auto creating = std::async(std::launch::async, [&saver] {
      if (Status aliases = render::load_font_aliases(); !aliases) return aliases;
      return saver.FormCreate();
    });
    device->show();
    covers.emplace(device->window_id());
    const Status created = creating.get();
    if (!created) {
      report(created.error(), device->window_id());
      exit_code = 1;
    } else {
      while (!saver.closed() && (!hooks.keep_running || hooks.keep_running())) {
        if (auto error = saver.idle_tick()) {
          report(*error, device->window_id());
        }
      }
    }
  }
  render::set_cursor_visible(true);
  return exit_code;
}

}  // namespace

int run_saver(const SaverRunHooks& hooks) {
  try {
    return run_saver_window(hooks);
  } catch (const std::bad_alloc&) {
    // Settings or pictures that ask for more memory than there is end the
    // saver the way any other failure of its rendering does.
    render::halt_on_error("Out of memory", "E_OUTOFMEMORY");
  }
}

}  // namespace mirupon::saver
