// One synthesizer instance: checks a text at once, then synthesises and
// plays it on its own thread. The C functions of AquesTalkDa.dll are thin
// wrappers of this class; tools use it directly with other sinks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "speech/audio_sink.h"
#include "speech/notation.h"
#include "speech/synthesis.h"

namespace mirupon::speech {

class Speaker {
 public:
  Speaker(std::unique_ptr<Voice> voice, std::unique_ptr<AudioSink> sink);
  ~Speaker();  // stops, and waits for the thread
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Parses the whole code page 932 text; on success starts speaking it in
  // place of anything still playing and returns nothing, else returns the
  // error and leaves what plays alone.
  std::optional<ParseError> play(std::string_view cp932, int speed);

  // From an accepted play until its last sample has been heard.
  bool playing() const { return playing_.load(); }

  void stop();

  // Waits until nothing plays; for tools that speak one text and end.
  void wait();

 private:
  struct Job {
    std::uint64_t generation;
    Utterance utterance;
    int speed;
  };

  void run();
  bool current(std::uint64_t generation) const { return generation_.load() == generation; }
  void play_job(Job& job);
  // Waits, under `lock`, until no more than `ahead` samples are queued or
  // the job is over; false when the queue stopped draining.
  bool wait_for_room(std::unique_lock<std::mutex>& lock, std::uint64_t generation, std::size_t ahead);

  std::unique_ptr<Voice> voice_;
  std::unique_ptr<AudioSink> sink_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> job_;
  bool quit_ = false;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> playing_{false};
  std::thread thread_;
};

}  // namespace mirupon::speech
