#include "saver/speech_library.h"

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
  int IsPlay() override { return AquesTalkDa_IsPlay(handle_); }
  void Stop() override { AquesTalkDa_Stop(handle_); }

 private:
  AquesTalkDaHandle handle_;
};

}  // namespace

std::unique_ptr<SpeechPort> create_library_speech() {
  AquesTalkDaHandle handle = AquesTalkDa_Create();
  if (!handle) return nullptr;
  return std::make_unique<LibrarySpeech>(handle);
}

}  // namespace mirupon::saver
