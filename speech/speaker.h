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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
  // Samples as the voice handed them over, piece by piece.
  using Samples = std::shared_ptr<const std::vector<std::vector<std::int16_t>>>;
  struct Job {
    std::uint64_t generation;
    Utterance utterance;
    int speed;
    std::string text;
    Samples heard_before;  // the same text at the same speed, made before
  };
  // The last text spoken to its end, and its samples: a saver repeats its
  // message every few minutes, and the voice makes the same samples each
  // time at several times the cost of playing them.
  struct Spoken {
    std::string text;
    int speed;
    Samples samples;
  };

  void run();
  bool current(std::uint64_t generation) const { return generation_.load() == generation; }
  void play_job(Job& job);
  // Queues `samples` for the job, waiting while enough is queued ahead;
  // false once the job is over.
  bool queue_for(const Job& job, std::span<const std::int16_t> samples, bool& stalled);
  void wait_until_heard(const Job& job);
  // Waits, under `lock`, until no more than `ahead` samples are queued or
  // the job is over; false when the queue stopped draining.
  bool wait_for_room(std::unique_lock<std::mutex>& lock, std::uint64_t generation, std::size_t ahead);

  std::unique_ptr<Voice> voice_;
  std::unique_ptr<AudioSink> sink_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Job> job_;
  std::optional<Spoken> spoken_;
  bool quit_ = false;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> playing_{false};
  std::thread thread_;
};

}  // namespace mirupon::speech
