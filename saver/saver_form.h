// The saver window's behaviour: the idle-driven frame loop with the speech
// schedule, the close that waits for speech to end, and the input handlers
// that end the saver, speak on Ctrl and check the typed passwords. Drawing
// and events come from outside: the idle handler is handed the frame to
// draw, and the window's event pump calls the input handlers from inside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "saver/saver_services.h"
#include "store/saver_settings.h"

namespace mirupon::saver {

inline constexpr std::uint32_t kFramePeriod = 25;
inline constexpr std::uint32_t kFirstMessageDelay = 3000;
inline constexpr std::uint64_t kIntervalUnit = 60000;
inline constexpr int kPointerTolerance = 10;
inline constexpr int kCtrlKey = 17;
inline constexpr int kDeleteKey = 46;

// The runtime model: the settings as loaded plus the values the frame loop
// and the input handlers change.
struct RuntimeModel {
  store::SaverSettings settings;
  std::uint32_t LastFrameTime = 0;
  std::uint32_t SpeechStartTime = 0;  // when speech was set up
  std::uint32_t LastSpeechTime = 0;
  bool FirstSpeechDone = false;
  bool CloseRequested = false;
  int MouseOriginX = -1;
  int MouseOriginY = -1;
  std::string TypedKeys;  // bytes
};

class SaverForm {
 public:
  // `speech` is null exactly when speech is not in use.
  SaverForm(RuntimeModel& model, SpeechPort* speech, Clock& clock, Random& random);

  // One call of the idle handler: when a tick is due, check the speech
  // schedule, draw one frame and sleep until the next tick; otherwise sleep
  // until it is due. `render_frame` returns false when the frame failed
  // (an error was reported); then the call ends at once, without sleeping.
  void ApplicationEvents1Idle(const std::function<bool()>& render_frame);

  // A close request: granted unless a message is playing. Once granted the
  // window is closed and the program ends after the current idle call.
  bool FormCloseQuery();
  void Close();
  // Told of every close request and whether it was granted.
  void set_close_observer(std::function<void(bool granted)> observer) { close_observer_ = std::move(observer); }
  bool closed() const { return closed_; }

  void FormMouseMove(int x, int y);
  void FormKeyDown(int virtual_key);
  void FormKeyPress(unsigned char key);

  // The number of the message to speak, or std::nullopt when a random
  // choice has no non-empty text to find.
  std::optional<int> ChooseMessage();

 private:
  bool speech_playing();
  void play(const std::string& text);
  void speak_chosen_message();
  void stop_and_close();
  bool password_in_force() const;

  RuntimeModel& model_;
  const store::SaverSettings& settings_;
  SpeechPort* speech_;
  Clock& clock_;
  Random& random_;
  bool closed_ = false;
  std::function<void(bool)> close_observer_;
};

}  // namespace mirupon::saver
