#include "saver/module_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "engine/random.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/font_lookup.h"
#include "platform/foreign_window.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/desktop_platform.h"
#include "saver/saver_window.h"

namespace mirupon::saver {
namespace {

constexpr const char* kTitle = "ミルポン";

volatile std::sig_atomic_t stop_requested = 0;
int wake_pipe[2] = {-1, -1};

extern "C" void request_stop(int) {
  stop_requested = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    // The pipe only wakes the loop; a full pipe has woken it already.
    [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
  }
}

bool install_stop_handlers() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

// The loop's rest between ticks ends early when a signal arrives or the
// window's server has news, so that a stop is never a whole tick late.
class ModuleClock final : public render::PacedClock {
 public:
  explicit ModuleClock(platform::ForeignWindow& window) : window_(window) {}
  std::uint32_t now() override { return system_.now(); }
  void sleep(std::uint32_t milliseconds) override {
    pollfd watched[2] = {{wake_pipe[0], POLLIN, 0}, {window_.connection_fd(), POLLIN, 0}};
    if (!stop_requested) poll(watched, 2, static_cast<int>(milliseconds));
    window_.process_events();
  }

 private:
  platform::ForeignWindow& window_;
  render::SystemClock system_;
};

// Nobody can answer a message box over the daemon's window: the error goes
// to standard error, which the daemon keeps, and to the debug log.
void report(const Error& error) {
  render::write_debug_log(error.message, kTitle);
  std::fprintf(stderr, "%s: %s\n", kTitle, error.message.c_str());
}

enum class RunEnd { kStopped, kWindowGone, kResized, kFailed };

// One run at the window's present size; the engine lays the message out for
// one screen size, so a new size means a new run.
RunEnd run_at_current_size(platform::ForeignWindow& window, const std::string& program_folder,
                           const SaverRunHooks& hooks) {
  // fontconfig reads its configuration beside SDL's video start.
  std::future<Status> fonts_loading = std::async(std::launch::async, render::load_font_aliases);
  render::DeviceConfig config;
  config.kind = render::DeviceConfig::Kind::kWindow;
  config.foreign_window = window.id();
  // OpenGL would need a visual the daemon did not choose for this window.
  config.software = true;
  config.title = kTitle;
  config.present_changes_only = !hooks.whole_frames;
  config.release_drawn_pixels = true;
  auto device = render::RenderDevice::create(config);
  window.take_over_error_handlers();
  const int width = window.width(), height = window.height();

  render::DeviceScene scene(*device);
  DevicePresenter presenter(*device, scene, hooks.frame_presented);
  ModuleClock clock(window);
  engine::SeededRandom random(clock_seed());
  render::FilePictureLoader pictures(device->width(), device->height(), true);
  // A software device takes a small picture's rows straight into its copy.
  pictures.set_rows_on_demand(device->is_software());

  SaverPlatform platform = desktop_platform(*device, scene, presenter, pictures, clock, random, program_folder);
  // A key press unblanks the screen here, so the line asking for Ctrl would
  // only end the saver it advertises.
  platform.ctrl_hint = false;
  // The daemon owns the keyboard and the pointer: events are drained unread.
  platform::WindowEventTranslator translator;
  platform.dispatch_messages = [&translator] {
    platform::dispatch_pending_events(translator, [](const platform::WindowEvent&) {});
  };
  // A stop or the window's end is noticed while the first picture decodes.
  pictures.set_input_pump([&] {
    window.process_events();
    return !stop_requested && !window.gone();
  });

  SaverWindow saver(std::move(platform));
  if (Status aliases = fonts_loading.get(); !aliases) {
    report(aliases.error());
    return RunEnd::kFailed;
  }
  if (Status created = saver.FormCreate(); !created) {
    report(created.error());
    return RunEnd::kFailed;
  }
  saver.draw_first_frame_at_once();
  RunEnd end = RunEnd::kStopped;
  for (;;) {
    if (stop_requested || (hooks.keep_running && !hooks.keep_running())) break;
    window.process_events();
    if (window.gone()) {
      end = RunEnd::kWindowGone;
      break;
    }
    if (window.width() != width || window.height() != height) {
      end = RunEnd::kResized;
      break;
    }
    // Only what changes is drawn: a window that lay over ours took the rest.
    if (window.take_exposed()) device->redraw_whole();
    if (auto error = saver.idle_tick()) {
      report(*error);
    }
  }
  // Silence first: the screen is already the person's again.
  if (SpeechPort* speech = saver.speech()) speech->Stop();
  return end;
}

}  // namespace

int run_module(const ModuleTarget& target, const SaverRunHooks& hooks) {
  // Ours before SDL starts: SDL leaves handlers it finds in place.
  if (!install_stop_handlers()) {
    std::perror("mirupon: cannot install the signal handlers");
    return 1;
  }
  auto window = platform::ForeignWindow::watch(target.root ? 0 : target.window);
  if (!window) {
    std::fprintf(stderr, "%s: %s\n", kTitle, window.error().message.c_str());
    return 1;
  }
  const std::string program_folder = hooks.program_folder.empty() ? folders::program_folder() : hooks.program_folder;
  render::set_debug_log_folder(program_folder);
  for (;;) {
    RunEnd end = RunEnd::kFailed;
    try {
      end = run_at_current_size(**window, program_folder, hooks);
    } catch (const std::bad_alloc&) {
      // As in the full-screen saver: memory that settings or pictures ask for
      // and cannot have ends the run the way a rendering failure does.
      render::halt_on_error("Out of memory", "E_OUTOFMEMORY");
    }
    switch (end) {
      case RunEnd::kStopped:
      case RunEnd::kWindowGone: return 0;
      case RunEnd::kFailed: return 1;
      case RunEnd::kResized: break;
    }
  }
}

}  // namespace mirupon::saver
