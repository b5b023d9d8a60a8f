// The instance class with sinks that show what reaches the sound device.

#include "speech/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "speech/voice_file.h"

namespace mirupon::speech {
namespace {

using std::chrono::milliseconds;

// Counts the samples queued; plays each in real time like a device.
class CountingSink final : public AudioSink {
 public:
  explicit CountingSink(int rate) : paced_(make_silent_sink(rate)) {}
  void queue(std::span<const std::int16_t> samples) override {
    std::lock_guard lock(mutex_);
    queued_ += samples.size();
    paced_->queue(samples);
  }
  std::size_t queued_samples() override { return paced_->queued_samples(); }
  void clear() override {
    std::lock_guard lock(mutex_);
    ++clears_;
    paced_->clear();
  }
  std::chrono::milliseconds latency() const override { return milliseconds(0); }

  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queued_;
  }

 private:
  std::mutex mutex_;
  std::size_t queued_ = 0;
  int clears_ = 0;
  std::unique_ptr<AudioSink> paced_;
};

struct Made {
  std::unique_ptr<Speaker> speaker;
  CountingSink* sink;
  int rate;
};

Made make_speaker() {
  auto voice = Voice::load(find_voice_file());
  EXPECT_TRUE(voice.ok());
  const int rate = (*voice)->sample_rate();
  auto sink = std::make_unique<CountingSink>(rate);
  CountingSink* counting = sink.get();
  return Made{std::make_unique<Speaker>(std::move(voice.value()), std::move(sink)), counting, rate};
}

const std::string text =
    *cp932::from_utf8("これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。");

TEST(Speaker, PlaysTheFirstBreathGroupEarlyAndEndsWhenTheLastSampleHasBeenPlayed) {
  Made made = make_speaker();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(made.speaker->play(text, 100).has_value());
  while (made.sink->queued() == 0) std::this_thread::sleep_for(milliseconds(1));
  const std::size_t first = made.sink->queued();
  made.speaker->wait();
  EXPECT_LT(first * 4, made.sink->queued());  // the rest was made while the first played
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double audio = static_cast<double>(made.sink->queued()) / made.rate;
  EXPECT_GT(audio, 4.5);
  EXPECT_GT(played, audio);
  EXPECT_LT(played, audio + 0.3);
}

// Made many times faster than it plays, the speech is queued only a second
// and a half (and a piece) ahead of what is heard, never whole.
TEST(Speaker, QueuesOnlyALittleAheadOfWhatIsHeard) {
  Made made = make_speaker();
  ASSERT_FALSE(made.speaker->play(text, 100).has_value());
  std::size_t most = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < milliseconds(2500)) {
    most = std::max(most, made.sink->queued_samples());
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(made.speaker->playing());
  made.speaker->stop();
  const double seconds = static_cast<double>(most) / made.rate;
  EXPECT_GT(seconds, 1.2);
  EXPECT_LT(seconds, 1.8);
}

TEST(Speaker, NothingIsQueuedAfterAStop) {
  Made made = make_speaker();
  ASSERT_FALSE(made.speaker->play(text, 100).has_value());
  while (made.sink->queued() == 0) std::this_thread::sleep_for(milliseconds(2));
  made.speaker->stop();
  const std::size_t at_stop = made.sink->queued();
  EXPECT_EQ(made.sink->queued_samples(), 0u);  // what was waiting is gone
  std::this_thread::sleep_for(milliseconds(800));
  EXPECT_EQ(made.sink->queued(), at_stop);
  EXPECT_FALSE(made.speaker->playing());
}

// A device that took the samples and then went away: nothing ever drains.
class StuckSink final : public AudioSink {
 public:
  void queue(std::span<const std::int16_t> samples) override { queued_ += samples.size(); }
  std::size_t queued_samples() override { return queued_; }
  void clear() override { queued_ = 0; }
  std::chrono::milliseconds latency() const override { return milliseconds(0); }

 private:
  std::atomic<std::size_t> queued_{0};
};

TEST(Speaker, AQueueThatStopsDrainingEndsThePlayInsteadOfHangingIt) {
  auto voice = Voice::load(find_voice_file());
  ASSERT_TRUE(voice.ok());
  Speaker speaker(std::move(voice.value()), std::make_unique<StuckSink>());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(speaker.play(*cp932::from_utf8("はい"), 100).has_value());
  speaker.wait();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(waited, 1.5);
  EXPECT_LT(waited, 4.0);
  EXPECT_FALSE(speaker.playing());
}

// Keeps what each play queued (a play begins with a clear) and drains at
// once, so that plays last only as long as the samples take to make.
class RecordingSink final : public AudioSink {
 public:
  void queue(std::span<const std::int16_t> samples) override {
    std::lock_guard lock(mutex_);
    plays_.back().insert(plays_.back().end(), samples.begin(), samples.end());
  }
  std::size_t queued_samples() override { return 0; }
  void clear() override {
    std::lock_guard lock(mutex_);
    if (!plays_.back().empty()) plays_.emplace_back();
  }
  std::chrono::milliseconds latency() const override { return milliseconds(0); }

  std::vector<std::vector<std::int16_t>> plays() {
    std::lock_guard lock(mutex_);
    return plays_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::int16_t>> plays_{1};
};

// A repeated text is played from the samples made the first time; what is
// heard is the same, and a play cut short leaves nothing to repeat from.
TEST(Speaker, ARepeatSoundsTheSameAsTheFirstPlayAndAStoppedPlayIsNotKept) {
  auto voice = Voice::load(find_voice_file());
  ASSERT_TRUE(voice.ok());
  const int rate = (*voice)->sample_rate();
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink* sink = owned.get();
  Speaker speaker(std::move(voice.value()), std::move(owned));
  const std::string other = *cp932::from_utf8("はい、そうです。");

  ASSERT_FALSE(speaker.play(other, 100).has_value());  // cut short below
  while (sink->plays().back().empty()) std::this_thread::sleep_for(milliseconds(1));
  ASSERT_FALSE(speaker.play(text, 100).has_value());
  speaker.wait();
  ASSERT_FALSE(speaker.play(text, 100).has_value());  // kept
  speaker.wait();
  ASSERT_FALSE(speaker.play(text, 150).has_value());  // another speed: made again
  speaker.wait();
  ASSERT_FALSE(speaker.play(other, 100).has_value());  // its first play was cut short
  speaker.wait();
  ASSERT_FALSE(speaker.play(other, 100).has_value());
  speaker.wait();

  const auto plays = sink->plays();
  ASSERT_EQ(plays.size(), 6u);
  EXPECT_GT(plays[1].size(), static_cast<std::size_t>(4 * rate));
  EXPECT_EQ(plays[2], plays[1]);
  EXPECT_LT(plays[3].size(), plays[1].size());
  EXPECT_LT(plays[0].size(), plays[4].size());
  EXPECT_EQ(plays[5], plays[4]);
}

}  // namespace
}  // namespace mirupon::speech
