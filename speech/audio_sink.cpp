#include "speech/audio_sink.h"

#include <SDL.h>

#include <algorithm>
#include <mutex>

namespace mirupon::speech {
namespace {

class SoundDevice final : public AudioSink {
 public:
  SoundDevice(SDL_AudioDeviceID device, const SDL_AudioSpec& format) : device_(device), spec_(format) {}
  ~SoundDevice() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  void queue(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    // A failure here can only mean the device went away; the speech then
    // ends early, as it would with the sound switched off.
    SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes()));
  }
  std::size_t queued_samples() override { return SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t); }
  void clear() override { SDL_ClearQueuedAudio(device_); }
  std::chrono::milliseconds latency() const override {
    return std::chrono::milliseconds(1000 * spec_.samples / std::max(1, spec_.freq) + 5);
  }

 private:
  SDL_AudioDeviceID device_;
  SDL_AudioSpec spec_;
};

class SilentSink final : public AudioSink {
 public:
  explicit SilentSink(int sample_rate) : rate_(sample_rate) {}

  void queue(std::span<const std::int16_t> samples) override {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (end_ < now) end_ = now;
    end_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(samples.size()) / rate_));
  }
  std::size_t queued_samples() override {
    std::lock_guard lock(mutex_);
    const auto left = end_ - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<std::size_t>(std::chrono::duration<double>(left).count() * rate_) + 1;
  }
  void clear() override {
    std::lock_guard lock(mutex_);
    end_ = Clock::now();
  }
  std::chrono::milliseconds latency() const override { return std::chrono::milliseconds(0); }

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  double rate_;
  Clock::time_point end_ = Clock::now();
};

}  // namespace

std::unique_ptr<AudioSink> open_sound_device(int sample_rate, std::string& why_not) {
  // Audio brings up SDL's event system, which would take SIGINT and SIGTERM
  // from a host that never asked for SDL's handlers. A host that wants them
  // sets the hint itself, which this default does not override.
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why_not = SDL_GetError();
    return nullptr;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = sample_rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    why_not = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(device, 0);
  return std::make_unique<SoundDevice>(device, obtained);
}

std::unique_ptr<AudioSink> make_silent_sink(int sample_rate) { return std::make_unique<SilentSink>(sample_rate); }

}  // namespace mirupon::speech
