#include "saver/speech_library.h"

#include <malloc.h>

#include <string>

#include "speech/AquesTalkDa.h"

namespace mirupon::saver {
namespace {

class LibrarySpeech final : public SpeechPort {
 public:
  explicit LibrarySpeech(AquesTalkDaHandle handle) : handle_(handle) {}
  ~LibrarySpeech() override { AquesTalkDa_Release(handle_); }
  LibrarySpeech(const LibrarySpeech&) = delete;
  LibrarySpeech& operator=(const LibrarySpeech&) = delete;

  int Play(std::string_view text, int speed) override {
    const std::string terminated(text);
    return AquesTalkDa_Play(handle_, terminated.c_str(), speed, 0, 0, 0);
  }
  int IsPlay() override {
    const int playing = AquesTalkDa_IsPlay(handle_);
    // What the synthesizer's thread freed after a message stays with that
    // thread's allocator until given back; once a message has ended it is.
    if (playing_ && !playing) malloc_trim(0);
    playing_ = playing != 0;
    return playing;
  }
  void Stop() override { AquesTalkDa_Stop(handle_); }

 private:
  AquesTalkDaHandle handle_;
  bool playing_ = false;
};

}  // namespace

std::unique_ptr<SpeechPort> create_library_speech() {
  AquesTalkDaHandle handle = AquesTalkDa_Create();
  // Reading the voice leaves megabytes freed but held by this thread's
  // allocator for the rest of the run: they go back now.
  malloc_trim(0);
  if (!handle) return nullptr;
  return std::make_unique<LibrarySpeech>(handle);
}

}  // namespace mirupon::saver
