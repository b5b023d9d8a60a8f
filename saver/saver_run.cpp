#include "saver/saver_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "platform/keyboard_grab.h"
#include "platform/lock_watch.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/session_lock.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/desktop_platform.h"
#include "saver/saver_window.h"
#include "saver/stall_guard.h"
#include "store/saver_settings.h"

namespace mirupon::saver {
namespace {

constexpr const char* kTitle = "ミルポン";

// The person sees the error if any message box can show it; the debug log
// keeps it whatever the desktop could show.
void report(const Error& error, std::uint32_t window_id) {
  render::write_debug_log(error.message, kTitle);
  render::show_message_box(kTitle, error.message, window_id);
}

// While the session is held no box can be seen (the saver's window is above
// every other, and holds every key): the error goes to standard error and
// the debug log only, and the saver goes on.
void report_while_held(const Error& error) {
  std::fprintf(stderr, "%s: %s\n", kTitle, error.message.c_str());
  render::write_debug_log(error.message, kTitle);
}

int run_saver_window(const SaverRunHooks& hooks) {
  // fontconfig reads its whole configuration before the first font can be
  // looked up, as long as SDL's video start takes: the two go side by side,
  // and the settings' font lookups wait for it only if it is not done yet.
  std::future<Status> fonts_loading = std::async(std::launch::async, render::load_font_aliases);
  const std::string program_folder = hooks.program_folder.empty() ? folders::program_folder() : hooks.program_folder;
  render::set_debug_log_folder(program_folder);

  // SIGTERM ends the saver, with a password too; a window manager's close
  // does not. SDL would make both the same quit event.
  platform::take_end_signals();
  // With an exit password in force the saver holds the session, and its
  // window is made for that: the password is known before the settings are
  // read. A record that cannot be read ends the saver at FormCreate anyway.
  const Result<bool> password_in_force = store::exit_password_in_force(folders::data_folder());
  const bool hold = password_in_force && *password_in_force;

  // A hold that is lost (another program took the keyboard or the pointer
  // and keeps it, or a Wayland compositor gave the keyboard to another
  // window) ends in the desktop's own lock, asked for beside the
  // frame loop: the answer may take seconds.
  std::future<void> lock_request;
  const auto lock_session = [&lock_request] {
    if (lock_request.valid() && lock_request.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    lock_request = std::async(std::launch::async, [] {
      if (Status locked = request_session_lock(); !locked) {
        std::fprintf(stderr, "%s: the session could not be locked: %s\n", kTitle, locked.error().message.c_str());
      }
    });
  };
  render::DeviceConfig config;
  config.kind = render::DeviceConfig::Kind::kWindow;
  config.hold_session = hold;
  config.hold_lost = [&lock_session](const std::string&) { lock_session(); };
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
  std::optional<render::X11SessionHold> session_hold;
  // The desktop's own lock comes over a held session: the hold stands aside
  // whenever the desktop locks.
  std::optional<LockWatch> lock_watch;
  const auto tend_windows = [&] {
    if (lock_watch) {
      const LockWatch::Moments moments = lock_watch->poll();
      if (moments.locking) session_hold->step_aside();
      if (moments.woken) session_hold->notice_input();
    }
    if (session_hold) session_hold->tend();
    if (covers) {
      covers->keep_above(!(session_hold && session_hold->standing_aside()));
      covers->tend();
    }
  };

  // From here on SIGTERM comes to the loop as an end event; should the
  // loop be held up, the guard ends the program on it all the same.
  // Keys and pointer moves are seen from outside the loop too.
  platform::HeldInputProbe probe;
  std::optional<StallGuard> guard;
  guard.emplace([&probe](bool first) { return probe.input_since(first, kPointerTolerance); });

  SaverWindow* window = nullptr;
  SaverPlatform platform = desktop_platform(*device, scene, presenter, pictures, clock, random, program_folder);
  platform.dispatch_messages = [&] {
    if (guard) guard->alive();
    platform::dispatch_pending_events(translator, [&](const platform::WindowEvent& event) { window->handle(event); });
    tend_windows();
  };

  // Keys and the pointer are handled while the first picture decodes.
  pictures.set_input_pump([&] {
    if (guard) guard->alive();
    platform::dispatch_pending_events(translator, [&](const platform::WindowEvent& event) { window->handle(event); });
    tend_windows();
    return !window->closed();
  });

  int exit_code = 0;
  {
    SaverWindow saver(std::move(platform));
    window = &saver;
    // The settings are read, the message laid out and the first picture
    // started while the window appears: with no window manager to answer,
    // that alone takes SDL a tenth of a second. Nothing here touches the
    // window, and its events wait until the first frame hands them on.
    auto creating = std::async(std::launch::async, [&saver, &fonts_loading] {
      if (Status aliases = fonts_loading.get(); !aliases) return aliases;
      return saver.FormCreate();
    });
    // Making the empty cursor takes the X server a few round trips: they
    // come once start-up is under way, still before the window shows.
    render::set_cursor_visible(false);
    device->show();
    platform::start_text_input();
    if (hold) session_hold.emplace(device->window_id(), lock_session);
    if (session_hold && session_hold->active()) {
      const char* display = std::getenv("DISPLAY");
      lock_watch.emplace(display ? display : "");
    }
    render::prefer_plain_cover_frames();
    covers.emplace(device->window_id(), hold);
    const Status created = creating.get();
    if (created) {
      const store::SaverSettings& settings = saver.model().settings;
      guard->input_ends_saver(settings.ExitPassword.empty() && settings.SecretPassword.empty());
      saver.draw_first_frame_at_once();
    }
    if (!created) {
      // The saver ends: its windows leave the box in view, and the keys.
      lock_watch.reset();
      session_hold.reset();
      covers.reset();
      if (hold) device->hide();
      report(created.error(), device->window_id());
      exit_code = 1;
    } else {
      while (!saver.closed() && (!hooks.keep_running || hooks.keep_running())) {
        if (auto error = saver.idle_tick()) {
          if (session_hold && session_hold->active()) {
            report_while_held(*error);
          } else {
            report(*error, device->window_id());
          }
        }
      }
    }
    // The close is granted: what is left is teardown.
    guard.reset();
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
