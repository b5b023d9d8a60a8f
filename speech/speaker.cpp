#include "speech/speaker.h"

#include <algorithm>
#include <chrono>

namespace mirupon::speech {
namespace {

constexpr std::chrono::seconds kStalledAfter{2};

// Speech is made many times faster than it is heard, and what is queued is
// held (by the sound device's queue) until it has been heard: a long text
// queued whole would hold its every sample. The synthesis waits while this
// much is queued ahead, well more than the next part takes to make.
constexpr double kQueuedAheadSeconds = 1.5;

// A text is kept for its next play when it lasts no longer than this: the
// built-in message, 6.5 s, is 620 KB of samples.
constexpr double kKeptSeconds = 10.0;

}  // namespace

Speaker::Speaker(std::unique_ptr<Voice> voice, std::unique_ptr<AudioSink> sink)
    : voice_(std::move(voice)), sink_(std::move(sink)), thread_([this] { run(); }) {
  // Builds the kana table now rather than in the first play.
  (void)parse_notation("");
}

Speaker::~Speaker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    ++generation_;
    job_.reset();
    sink_->clear();
    playing_ = false;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<ParseError> Speaker::play(std::string_view cp932, int speed) {
  ParseResult parsed = parse_notation(cp932);
  if (parsed.error) return parsed.error;
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t generation = ++generation_;
    sink_->clear();
    const int clamped = std::clamp(speed, kSlowestSpeed, kFastestSpeed);
    Samples heard_before;
    if (spoken_ && spoken_->speed == clamped && spoken_->text == cp932) heard_before = spoken_->samples;
    job_ = Job{generation, std::move(parsed.utterance), clamped, std::string(cp932), std::move(heard_before)};
    playing_ = true;
  }
  wake_.notify_all();
  return std::nullopt;
}

void Speaker::stop() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    job_.reset();
    sink_->clear();
    playing_ = false;
  }
  wake_.notify_all();
}

void Speaker::wait() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return !playing_.load() || quit_; });
}

void Speaker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || job_.has_value(); });
    if (quit_) return;
    Job job = std::move(*job_);
    job_.reset();
    lock.unlock();
    play_job(job);
    lock.lock();
    if (current(job.generation)) playing_ = false;
    wake_.notify_all();
  }
}

bool Speaker::queue_for(const Job& job, std::span<const std::int16_t> samples, bool& stalled) {
  const auto ahead = static_cast<std::size_t>(kQueuedAheadSeconds * voice_->sample_rate());
  // Queued under the lock, so that a stop or a new play that clears the
  // queue can never be followed by samples of the old text.
  std::unique_lock lock(mutex_);
  if (!stalled) stalled = !wait_for_room(lock, job.generation, ahead);
  if (!current(job.generation)) return false;
  sink_->queue(samples);
  return true;
}

void Speaker::play_job(Job& job) {
  bool stalled = false;
  if (job.heard_before) {
    for (const std::vector<std::int16_t>& piece : *job.heard_before) {
      if (!queue_for(job, piece, stalled)) return;
    }
    wait_until_heard(job);
    return;
  }
  // Kept piece by piece as made, so that keeping them never holds them twice.
  const auto kept_limit = static_cast<std::size_t>(kKeptSeconds * voice_->sample_rate());
  std::vector<std::vector<std::int16_t>> made;
  std::size_t made_samples = 0;
  bool keeping = true;
  const bool complete = voice_->speak(job.utterance, job.speed, [&](std::span<const std::int16_t> samples) {
    made_samples += samples.size();
    if (keeping && made_samples <= kept_limit) {
      made.emplace_back(samples.begin(), samples.end());
    } else if (keeping) {
      keeping = false;
      std::vector<std::vector<std::int16_t>>().swap(made);
    }
    return queue_for(job, samples, stalled);
  });
  if (!complete) return;
  if (keeping) {
    std::lock_guard lock(mutex_);
    spoken_ =
        Spoken{job.text, job.speed, std::make_shared<const std::vector<std::vector<std::int16_t>>>(std::move(made))};
  }
  wait_until_heard(job);
}

void Speaker::wait_until_heard(const Job& job) {
  // The last samples are still queued: wait until they have been heard. A
  // queue that stops draining (a sound device gone away) must not keep the
  // instance playing for ever: callers refuse to close while it plays.
  std::unique_lock lock(mutex_);
  const auto busy = [&] { return current(job.generation) && !quit_; };
  std::size_t left = sink_->queued_samples();
  auto last_progress = std::chrono::steady_clock::now();
  while (busy() && left > 0) {
    wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !busy(); });
    const std::size_t now_left = sink_->queued_samples();
    const auto now = std::chrono::steady_clock::now();
    if (now_left < left) {
      last_progress = now;
    } else if (now - last_progress > kStalledAfter) {
      sink_->clear();
      break;
    }
    left = now_left;
  }
  if (busy()) wake_.wait_for(lock, sink_->latency(), [&] { return !busy(); });
}

bool Speaker::wait_for_room(std::unique_lock<std::mutex>& lock, std::uint64_t generation, std::size_t ahead) {
  const auto busy = [&] { return current(generation) && !quit_; };
  std::size_t left = sink_->queued_samples();
  auto last_progress = std::chrono::steady_clock::now();
  while (busy() && left > ahead) {
    wake_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !busy(); });
    const std::size_t now_left = sink_->queued_samples();
    const auto now = std::chrono::steady_clock::now();
    if (now_left < left) {
      last_progress = now;
    } else if (now - last_progress > kStalledAfter) {
      // A queue that stops draining holds nothing back any more; the wait
      // for the last sample ends the speech.
      return false;
    }
    left = now_left;
  }
  return true;
}

}  // namespace mirupon::speech
