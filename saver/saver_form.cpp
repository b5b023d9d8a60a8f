/*
 * Implements SaverForm's frame pacing, speech schedule, close rule and input handling, all sharing
 * state through RuntimeModel. Each idle call either sleeps until the next 25 ms tick or runs one
 * tick: it checks the schedule, draws through the caller's frame function, and sleeps off the rest
 * of the tick. The first message is spoken kFirstMessageDelay after SpeechStartTime, and later
 * ones every SpeechInterval minutes. A close is granted only while nothing is being spoken, so a
 * refused request is retried from the idle loop once speech stops.
 */
#include "saver/saver_form.h"

#include <algorithm>

#include "store/settings_keys.h"

namespace mirupon::saver {

SaverForm::SaverForm(RuntimeModel& model, SpeechPort* speech, Clock& clock, Random& random)
    : model_(model), settings_(model.settings), speech_(speech), clock_(clock), random_(random) {}

// False with speech off or no instance, so a close is then always granted.
bool SaverForm::speech_playing() { return settings_.SpeechEnabled && speech_ && speech_->IsPlay() != 0; }

void SaverForm::play(const std::string& text) {
  if (speech_) speech_->Play(text, settings_.SpeechSpeed);
}

std::optional<int> SaverForm::ChooseMessage() {
  const auto& texts = settings_.SpeechTexts;
  // A fixed number is returned unchecked; speak_chosen_message checks its range.
  if (!settings_.RandomMessage) return settings_.MessageNumber;
  // With every text empty the draw below would never end: nothing is spoken.
  if (std::all_of(texts.begin() + 1, texts.end(), [](const std::string& text) { return text.empty(); })) {
    return std::nullopt;
  }
  int n = 0;
  do {
    // Draws 1 to kSpeechTextCount, never index 0, matching the all_of check that starts at begin()
    // + 1.
    n = random_.below(store::kSpeechTextCount) + 1;
  } while (texts[static_cast<std::size_t>(n)].empty());
  return n;
}

void SaverForm::speak_chosen_message() {
  const std::optional<int> n = ChooseMessage();
  if (!n) return;
  // A number outside 1 to 10 (a hand-edited file) names no text: it is
  // handed over as an empty text, like an empty one.
  const bool known = *n >= 1 && *n <= store::kSpeechTextCount;
  play(known ? settings_.SpeechTexts[static_cast<std::size_t>(*n)] : std::string());
}

void SaverForm::ApplicationEvents1Idle(const std::function<bool()>& render_frame) {
  const std::uint32_t now = clock_.now();
  // Unsigned distance survives the clock wrap: LastFrameTime 0xFFFFFFF0 and now 9 give 25, so the
  // tick is due.
  const auto since_last = static_cast<std::uint32_t>(now - model_.LastFrameTime);
  if (since_last < kFramePeriod) {
    // Rest until the tick is due instead of polling the clock.
    clock_.sleep(kFramePeriod - since_last);
    return;
  }
  model_.LastFrameTime = now;

  if (settings_.SpeechEnabled && !speech_playing()) {
    // A close refused while speaking is retried here once speech has ended.
    if (model_.CloseRequested) {
      Close();
    } else {
      // Speech in use means it was set up at SpeechStartTime, whatever the
      // clock read then (0 included).
      if (!model_.FirstSpeechDone && has_passed(clock_.now(), model_.SpeechStartTime, kFirstMessageDelay)) {
        model_.FirstSpeechDone = true;
        speak_chosen_message();
        if (settings_.SpeechInterval > 0) model_.LastSpeechTime = clock_.now();
      }
      if (model_.FirstSpeechDone && settings_.SpeechInterval > 0 &&
          has_passed(clock_.now(), model_.LastSpeechTime,
                     static_cast<std::uint64_t>(settings_.SpeechInterval) * kIntervalUnit)) {
        speak_chosen_message();
        model_.LastSpeechTime = clock_.now();
      }
    }
  }

  if (!render_frame()) return;

  // Signed, so an overrun frame does not sleep: LastFrameTime 1000 and now 1040 give -15.
  const auto remaining = static_cast<std::int32_t>(model_.LastFrameTime + kFramePeriod - clock_.now());
  if (remaining > 0) clock_.sleep(static_cast<std::uint32_t>(remaining));
}

bool SaverForm::FormCloseQuery() {
  // Set even when refused, so the idle loop closes later.
  model_.CloseRequested = true;
  const bool granted = !speech_playing();
  if (close_observer_) close_observer_(granted);
  return granted;
}

void SaverForm::Close() {
  if (FormCloseQuery()) closed_ = true;
}

bool SaverForm::password_in_force() const {
  return !settings_.ExitPassword.empty() || !settings_.SecretPassword.empty();
}

void SaverForm::stop_and_close() {
  if (settings_.SpeechEnabled && speech_ && speech_->IsPlay() == 1) speech_->Stop();
  Close();
}

void SaverForm::FormMouseMove(int x, int y) {
  if (!settings_.ExitPassword.empty()) return;
  // The first move only records the origin; later moves within 10 pixels of it are ignored.
  if (model_.MouseOriginX == -1 && model_.MouseOriginY == -1) {
    model_.MouseOriginX = x;
    model_.MouseOriginY = y;
    return;
  }
  if (x > model_.MouseOriginX + kPointerTolerance || x < model_.MouseOriginX - kPointerTolerance ||
      y > model_.MouseOriginY + kPointerTolerance || y < model_.MouseOriginY - kPointerTolerance) {
    stop_and_close();
  }
}

void SaverForm::FormKeyDown(int virtual_key) {
  if (virtual_key == kCtrlKey && settings_.SpeechEnabled) {
    if (!speech_playing()) speak_chosen_message();
    return;
  }
  if (password_in_force()) {
    if (virtual_key == kDeleteKey) model_.TypedKeys.clear();
    return;
  }
  stop_and_close();
}

void SaverForm::FormKeyPress(unsigned char key) {
  if (!password_in_force()) {
    stop_and_close();
    return;
  }
  // The whole buffer must equal a password; only Delete or a secret match clears it.
  model_.TypedKeys += static_cast<char>(key);
  if (model_.TypedKeys == settings_.ExitPassword) {
    stop_and_close();
  } else if (model_.TypedKeys == settings_.SecretPassword) {
    if (!speech_playing()) play(settings_.SecretMessage);
    model_.TypedKeys.clear();
  }
}

}  // namespace mirupon::saver
