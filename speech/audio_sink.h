// Where the samples go: a queue that plays them in real time, on a sound
// device or, where there is none, into silence at the same pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace mirupon::speech {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Called from the synthesis thread and the caller's thread alike; each
  // implementation is safe for that.
  virtual void queue(std::span<const std::int16_t> samples) = 0;
  virtual std::size_t queued_samples() = 0;
  virtual void clear() = 0;
  // How long the last sample takes to be heard once it has left the queue.
  virtual std::chrono::milliseconds latency() const = 0;
};

// The default SDL audio device, 16-bit mono at the given rate; nullptr and
// the reason when no device can be opened.
std::unique_ptr<AudioSink> open_sound_device(int sample_rate, std::string& why_not);

// Drains the queue in real time and plays nothing.
std::unique_ptr<AudioSink> make_silent_sink(int sample_rate);

}  // namespace mirupon::speech
