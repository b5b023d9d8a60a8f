// The C interface of AquesTalkDa.dll over Speaker.

#include "speech/AquesTalkDa.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "speech/speaker.h"
#include "speech/voice_file.h"

// Gives each entry point C linkage and default visibility, so the library exports it by its plain
// name even where the build hides symbols by default.
#define AQUESTALKDA_EXPORT extern "C" __attribute__((visibility("default")))

// The object behind an AquesTalkDaHandle: Create allocates it and Release deletes it, and with it
// the Speaker and its sink.
struct AquesTalkDaInstance {
  std::unique_ptr<mirupon::speech::Speaker> speaker;
};

namespace {

// Falls back to a sink that paces the samples in real time, so playing still takes as long as the
// speech. The static once_flag prints the warning once per process, however many instances fail to
// reach a device.
std::unique_ptr<mirupon::speech::AudioSink> open_sink(int sample_rate) {
  std::string why_not;
  if (auto device = mirupon::speech::open_sound_device(sample_rate, why_not)) return device;
  static std::once_flag told;
  std::call_once(told, [&] {
    std::fprintf(stderr, "AquesTalkDa: no sound output (%s); speech plays silently\n", why_not.c_str());
  });
  return mirupon::speech::make_silent_sink(sample_rate);
}

}  // namespace

AQUESTALKDA_EXPORT AquesTalkDaHandle AquesTalkDa_Create(void) {
  try {
    const std::string path = mirupon::speech::find_voice_file();
    auto voice = mirupon::speech::Voice::load(path);
    if (!voice) {
      std::fprintf(stderr, "AquesTalkDa: %s\n", voice.error().message.c_str());
      return nullptr;
    }
    const int rate = (*voice)->sample_rate();
    auto instance = std::make_unique<AquesTalkDaInstance>();
    // The sink is opened at the voice's own sample rate, so samples are queued without resampling.
    instance->speaker = std::make_unique<mirupon::speech::Speaker>(std::move(voice.value()), open_sink(rate));
    // Ownership passes to the C caller until AquesTalkDa_Release.
    return instance.release();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "AquesTalkDa: cannot start: %s\n", e.what());
    return nullptr;
  }
}

// The trailing parameters are accepted and ignored. A null text is passed on as an empty view, so
// the speaker decides how empty input is answered. The speaker's error code goes back as the int
// result.
AQUESTALKDA_EXPORT int AquesTalkDa_Play(AquesTalkDaHandle handle, const char* text, int speed, uintptr_t, unsigned int,
                                        uintptr_t) {
  if (handle == nullptr) return AQUESTALKDA_ERROR_NO_INSTANCE;
  try {
    const auto error = handle->speaker->play(text ? std::string_view(text) : std::string_view(), speed);
    return error ? static_cast<int>(error->code) : AQUESTALKDA_OK;
  } catch (const std::exception&) {
    // Out of memory for a huge text: refused, never thrown across the C boundary.
    return AQUESTALKDA_ERROR_TOO_LONG;
  }
}

// A null handle reads as not playing.
AQUESTALKDA_EXPORT int AquesTalkDa_IsPlay(AquesTalkDaHandle handle) {
  return handle != nullptr && handle->speaker->playing() ? 1 : 0;
}

AQUESTALKDA_EXPORT void AquesTalkDa_Stop(AquesTalkDaHandle handle) {
  if (handle != nullptr) handle->speaker->stop();
}

// Deleting a null handle does nothing; a live one stops sound output with its speaker and sink.
AQUESTALKDA_EXPORT void AquesTalkDa_Release(AquesTalkDaHandle handle) { delete handle; }
