#include "saver/saver_window.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <utility>

#include "engine/engine_settings.h"
#include "store/saver_settings.h"

namespace mirupon::saver {
std::unique_ptr<render::TextWriter> make_message_writer(
    render::FontAttributes font, int screen_height,
    const std::function<std::unique_ptr<render::TextWriter>(const render::FontAttributes&)>& make_writer) {
  if (screen_height > 0 && font.size_points > 0) {
    // Points at 96 dpi: an em of screen_height pixels is 3/4 as many points.
    font.size_points = std::min(font.size_points, std::max(screen_height * 3 / 4, 1));
  }
  auto writer = make_writer(font);
  // A font's line is taller than its em; shrink until the line fits too.
  for (int tries = 0; tries < 4 && screen_height > 0 && font.size_points > 1; ++tries) {
    const int height = writer->TextHeight("");
    if (height <= screen_height) break;
    font.size_points = std::max(static_cast<int>(static_cast<long long>(font.size_points) * screen_height / height), 1);
    writer = make_writer(font);
  }
  return writer;
}

SaverWindow::SaverWindow(SaverPlatform platform) : platform_(std::move(platform)) {}

// Teardown frees what start-up made, the speech instance after the display,
// and all of it before the device, which the caller owns. A close is only
// granted while nothing plays, so the instance goes while silent.
SaverWindow::~SaverWindow() {
  form_.reset();
  engine_.reset();
  hint_writer_.reset();
  text_writer_.reset();
  speech_.reset();
}

Status SaverWindow::FormCreate() {
  store::LoadRequest request;
  request.data_folder = platform_.data_folder;
  request.program_folder = platform_.program_folder;
  request.screen_width = platform_.screen_width;
  request.font_installed = platform_.font_installed;
  auto loaded = store::load_saver_settings(request);
  if (!loaded) return loaded.error();
  model_.settings = std::move(loaded).value();
  store::SaverSettings& settings = model_.settings;

  // The voice loads on a thread of its own while the fonts load, the message
  // is laid out and the first display starts: loading it stays off the path
  // to the first frame.
  std::future<std::unique_ptr<SpeechPort>> voice;
  if (settings.SpeechEnabled && platform_.create_speech) {
    voice = std::async(std::launch::async, platform_.create_speech);
  }
  // When the synthesizer cannot start, the saver runs as it does with speech
  // off: no hint line, and Ctrl is an ordinary key.
  const auto speech_ready = [&] {
    speech_ = voice.valid() ? voice.get() : nullptr;
    if (!speech_) {
      std::fputs("ミルポン: the speech synthesizer could not start; running without speech\n", stderr);
      settings.SpeechEnabled = false;
      settings.SecretEnabled = false;
      settings.SecretPassword.clear();
    }
    return settings.SpeechEnabled;
  };

  text_writer_ = make_message_writer(engine::font_attributes(settings.MessageFont), platform_.screen_height,
                                     platform_.make_writer);
  if (settings.SpeechEnabled && platform_.ctrl_hint) {
    hint_writer_ = platform_.make_writer(engine::hint_font(settings.HintFontName));
  }

  engine::DisplayPorts ports;
  ports.scene = platform_.scene;
  ports.text_writer = text_writer_.get();
  ports.hint_writer = hint_writer_.get();
  ports.pictures = platform_.pictures;
  ports.clock = platform_.clock;
  ports.random = platform_.random;
  ports.dispatch_messages = platform_.dispatch_messages;
  ports.display_started = platform_.display_started;
  ports.debug_log = platform_.debug_log;
  engine_ = std::make_unique<engine::DisplayEngine>(
      engine::engine_settings(settings, platform_.screen_width, platform_.screen_height), ports);
  // The engine lays out its own copy of the lines; the model's goes.
  settings.MessageLines.clear();
  settings.MessageLines.shrink_to_fit();
  engine_->start_up(speech_ready);
  if (settings.SpeechEnabled) model_.SpeechStartTime = platform_.clock->now();

  form_ = std::make_unique<SaverForm>(model_, speech_.get(), *platform_.clock, *platform_.random);
  form_->set_close_observer(platform_.close_queried);
  model_.LastFrameTime = platform_.clock->now();
  return {};
}

bool SaverWindow::RenderFrame() {
  FramePresenter& presenter = *platform_.presenter;
  switch (presenter.state()) {
    case render::DeviceState::kResettable: presenter.reset(); break;
    case render::DeviceState::kReady:
      presenter.begin_scene();
      if (Status drawn = engine_->DrawFrame(); !drawn) {
        // The rest of the frame is abandoned: not ended, not presented.
        frame_error_ = drawn.error();
        return false;
      }
      presenter.end_scene_and_present();
      return true;
  }
  // No frame while the device is away, but input is still handled.
  if (platform_.dispatch_messages) platform_.dispatch_messages();
  return true;
}

std::optional<Error> SaverWindow::idle_tick() {
  frame_error_.reset();
  form_->ApplicationEvents1Idle([this] { return RenderFrame(); });
  return std::exchange(frame_error_, std::nullopt);
}

void SaverWindow::draw_first_frame_at_once() {
  if (form_) model_.LastFrameTime = platform_.clock->now() - kFramePeriod;
}

void SaverWindow::handle(const platform::WindowEvent& event) {
  if (!form_) return;
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::kKeyDown: form_->FormKeyDown(event.key); break;
    case Kind::kKeyPress: form_->FormKeyPress(static_cast<unsigned char>(event.key)); break;
    case Kind::kMouseMove: form_->FormMouseMove(event.x, event.y); break;
    case Kind::kClose:
      // While the exit password is in force only the password ends the
      // saver: a window manager's close (Alt+F4, a close button, another
      // program asking) is refused, and not remembered for later either.
      if (!model_.settings.ExitPassword.empty()) {
        if (platform_.close_queried) platform_.close_queried(false);
        break;
      }
      form_->Close();
      break;
    // The session ends (logging out, shutting down, the idle watcher): the
    // saver ends as soon as nothing is being said, password or not.
    case Kind::kEnd: form_->Close(); break;
  }
}

}  // namespace mirupon::saver
