// The saver window: start-up with the runtime model, the frame loop and the
// input handlers (SaverForm), the message display, and teardown. What it
// runs on (the screen, or the simulator's virtual one) comes from outside.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/display_engine.h"
#include "platform/render_device.h"
#include "platform/result.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/saver_form.h"
#include "saver/saver_services.h"

namespace mirupon::saver {

// Begins and presents frames on the device; the simulator's may draw nothing.
class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  virtual render::DeviceState state() = 0;
  virtual void reset() = 0;
  virtual void begin_scene() = 0;
  // Draws the queued sprites, ends the scene and presents the frame.
  virtual void end_scene_and_present() = 0;
};

struct SaverPlatform {
  int screen_width = 0;
  int screen_height = 0;
  std::string program_folder;  // ends with a delimiter
  std::string data_folder;     // ends with a delimiter
  render::Scene* scene = nullptr;
  FramePresenter* presenter = nullptr;
  render::PictureLoader* pictures = nullptr;
  Clock* clock = nullptr;
  Random* random = nullptr;
  std::function<bool(const std::string&)> font_installed;
  std::function<std::unique_ptr<render::TextWriter>(const render::FontAttributes&)> make_writer;
  // The synthesizer instance, or null when it cannot start.
  std::function<std::unique_ptr<SpeechPort>()> create_speech;
  // Hands the window's pending events to handle(); runs inside DrawFrame.
  std::function<void()> dispatch_messages;
  // Told of every close request and its answer (the simulator's log).
  std::function<void(bool granted)> close_queried;
  std::function<void(int method)> display_started;
  // The "press Ctrl" line; off where the keys belong to someone else.
  bool ctrl_hint = true;
  // Notes for the rendering layer's debug log.
  std::function<void(const std::string&)> debug_log;
};

// The message font at most as large as the screen is high: a letter taller
// than the screen cannot be shown, and its texture alone could take
// gigabytes. Returns the writer made for the font as far as it fits.
std::unique_ptr<render::TextWriter> make_message_writer(
    render::FontAttributes font, int screen_height,
    const std::function<std::unique_ptr<render::TextWriter>(const render::FontAttributes&)>& make_writer);

class SaverWindow {
 public:
  explicit SaverWindow(SaverPlatform platform);
  ~SaverWindow();  // FormDestroy
  SaverWindow(const SaverWindow&) = delete;
  SaverWindow& operator=(const SaverWindow&) = delete;

  // Reads the settings and builds everything the window shows and says. An
  // error (a data file that exists but cannot be read) stops it there.
  Status FormCreate();

  // One call of the form's idle handler (SaverForm::ApplicationEvents1Idle)
  // with this window's frame. Returns the error of a frame that failed, for
  // the caller to report; the ticks go on afterwards.
  std::optional<Error> idle_tick();

  // Makes the next idle_tick() draw at once rather than a tick after
  // FormCreate: on a screen, the first frame should not wait for a tick
  // that start-up already spent. The ticks after it keep their spacing, and
  // the speech schedule, timed from start-up, stays as it is.
  void draw_first_frame_at_once();

  // A window event, handed on to the input handlers.
  void handle(const platform::WindowEvent& event);

  bool closed() const { return form_ && form_->closed(); }
  const RuntimeModel& model() const { return model_; }
  const engine::DisplayEngine* engine() const { return engine_.get(); }
  SpeechPort* speech() const { return speech_.get(); }

 private:
  bool RenderFrame();

  SaverPlatform platform_;
  RuntimeModel model_;
  std::unique_ptr<render::TextWriter> text_writer_;
  std::unique_ptr<render::TextWriter> hint_writer_;
  std::unique_ptr<SpeechPort> speech_;
  std::unique_ptr<engine::DisplayEngine> engine_;
  std::unique_ptr<SaverForm> form_;
  std::optional<Error> frame_error_;
};

}  // namespace mirupon::saver
