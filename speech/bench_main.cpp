// speech-bench: prints how fast the synthesizer answers and works.
//   Play's return time, Play to the first sample for texts up to the longest,
//   the synthesis real-time factor on one core, and one instance's memory.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/cp932.h"
#include "speech/AquesTalkDa.h"
#include "speech/speaker.h"
#include "speech/voice_file.h"

namespace {

using namespace mirupon;
using Clock = std::chrono::steady_clock;

// Elapsed wall time in fractional milliseconds, on the steady clock.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it returns the
// upper middle value: of 20 times, index 10, the eleventh smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The second field of statm is the resident page count; times the page size it gives bytes. For
// example, 2560 pages of 4096 bytes is 10 MiB. If the file cannot be read, both counts stay 0.
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Play and the parser take CP932 text, so every UTF-8 sample text goes through this first.
std::string sjis(const char* utf8) { return *cp932::from_utf8(utf8); }

// About ten seconds at normal speed, in four breath groups.
const char* ten_seconds =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。"
    "きょ'うわ/いい/て'んきですね。あした'も/はれるで_しょ'う。";
// About ten seconds with no pause: the whole text is one breath group.
const char* ten_seconds_one_group =
    "かんたんな/おんせーき'ごうを/か'くだけで/こと'ばを/しゃべ'ります/きょ'うわ/いい/て'んきですね";

// Remembers when the first sample arrived; plays nothing.
class FirstSampleSink final : public speech::AudioSink {
 public:
  // Wraps a silent sink so queued_samples still drains at the real rate, and the speaker is paced
  // as it would be on a device.
  explicit FirstSampleSink(int rate) : paced_(speech::make_silent_sink(rate)) {}
  void queue(std::span<const std::int16_t> samples) override {
    // Atomic because the synthesis thread writes it while the bench thread polls it. Zero means no
    // sample yet, so only the first queue after reset records a time.
    if (!first_.load()) first_ = Clock::now().time_since_epoch().count();
    paced_->queue(samples);
  }
  std::size_t queued_samples() override { return paced_->queued_samples(); }
  void clear() override { paced_->clear(); }
  std::chrono::milliseconds latency() const override { return std::chrono::milliseconds(0); }
  void reset() { first_ = 0; }
  // Rebuilds the time point from the stored tick count.
  Clock::time_point first() const { return Clock::time_point(Clock::duration(first_.load())); }
  bool arrived() const { return first_.load() != 0; }

 private:
  std::unique_ptr<speech::AudioSink> paced_;
  std::atomic<Clock::rep> first_{0};
};

// Measures only how long Play blocks before returning, not how long the speech takes.
void play_return_time() {
  AquesTalkDaHandle handle = AquesTalkDa_Create();
  if (handle == nullptr) return;
  // The longest text accepted: what parsing costs at worst.
  std::string longest;
  const std::string phrase = sjis("かんたんな/おんせーき'ごうを/か'くだけで、");
  while (longest.size() + phrase.size() <= speech::kMaxTextBytes) longest += phrase;
  for (const std::string& bytes : {sjis(ten_seconds), sjis(ten_seconds_one_group), longest}) {
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      AquesTalkDa_Play(handle, bytes.c_str(), 100, 0, 0, 0);
      times.push_back(ms_since(start));
      // Lets synthesis start for a moment, then stops it, so each call is made on an instance that
      // is not speaking.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      AquesTalkDa_Stop(handle);
    }
    std::printf("Play returns (%zu-byte text, 20 calls): median %.3f ms, worst %.3f ms   [goal < 2 ms]\n", bytes.size(),
                median(times), *std::max_element(times.begin(), times.end()));
  }
  AquesTalkDa_Release(handle);
}

// Drives a Speaker directly, so the sink can report when the first sample arrives.
void first_sample_time() {
  auto voice = speech::Voice::load(speech::find_voice_file());
  if (!voice) return;
  const int rate = (*voice)->sample_rate();
  auto owned = std::make_unique<FirstSampleSink>(rate);
  // The raw pointer stays valid because the speaker that owns the sink lives to the end of the
  // function.
  FirstSampleSink* sink = owned.get();
  speech::Speaker speaker(std::move(voice.value()), std::move(owned));
  // About 200 moras, and the longest text Play accepts.
  std::string two_hundred;
  // Most characters here take two bytes in CP932, so about 400 bytes is about 200 moras.
  while (two_hundred.size() < 400)
    two_hundred += sjis("かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。");
  std::string longest;
  const std::string phrase = sjis("かんたんな/おんせーき'ごうを/か'くだけで、");
  while (longest.size() + phrase.size() <= speech::kMaxTextBytes) longest += phrase;
  for (const auto& [name, bytes, goal] :
       {std::tuple{"10-second text, four breath groups", sjis(ten_seconds), 150},
        std::tuple{"10-second text, one breath group", sjis(ten_seconds_one_group), 150},
        std::tuple{"200-mora text", two_hundred, 150}, std::tuple{"longest text accepted", longest, 500}}) {
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      sink->reset();
      const auto start = Clock::now();
      speaker.play(bytes, 100);
      while (!sink->arrived()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      times.push_back(std::chrono::duration<double, std::milli>(sink->first() - start).count());
      speaker.stop();
      // Let the thread finish the piece it was making: measured from an idle instance.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("Play to first sample, %s (5 runs): median %.1f ms, worst %.1f ms   [goal < %d ms]\n", name,
                median(times), *std::max_element(times.begin(), times.end()), goal);
  }
}

// Times synthesis alone: Voice::speak is called directly, with no speaker thread or sink.
void real_time_factor() {
  // One core: this thread alone, pinned.
  cpu_set_t one;
  CPU_ZERO(&one);
  // Pins the calling thread to the CPU it is on now, so the measured time is one core's work.
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  auto voice = speech::Voice::load(speech::find_voice_file());
  if (!voice) return;
  const double rate = (*voice)->sample_rate();
  for (int speed : {100, 50, 300}) {
    // Parsing happens before the clock starts, so only synthesis is timed.
    const speech::ParseResult parsed = speech::parse_notation(sjis(ten_seconds));
    std::size_t samples = 0;
    const auto start = Clock::now();
    (*voice)->speak(parsed.utterance, speed, [&](std::span<const std::int16_t> piece) {
      samples += piece.size();
      return true;
    });
    const double seconds = ms_since(start) / 1000.0;
    // The real-time factor is compute seconds over audio seconds: 0.5 s to make 10 s of speech
    // gives 0.05.
    const double audio = static_cast<double>(samples) / rate;
    std::printf(
        "Synthesis at speed %3d: %.2f s of speech in %.3f s on one core, real-time factor %.3f   [goal <= 0.06]\n",
        speed, audio, seconds, seconds / audio);
  }
}

void memory_of_one_instance() {
  // Both figures are differences from this reading, taken before Create.
  const double before = resident_mib();
  AquesTalkDaHandle handle = AquesTalkDa_Create();
  if (handle == nullptr) return;
  const double created = resident_mib();
  const std::string bytes = sjis(ten_seconds);
  AquesTalkDa_Play(handle, bytes.c_str(), 100, 0, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // all groups made by now
  const double speaking = resident_mib();
  AquesTalkDa_Stop(handle);
  AquesTalkDa_Release(handle);
  std::printf("Memory of one instance: %.1f MiB after Create, %.1f MiB while speaking a 10-second text\n",
              created - before, speaking - before);
}

}  // namespace

// Each measurement creates and releases its own instance or voice.
int main() {
  std::printf("speech-bench: voice %s\n", speech::find_voice_file().c_str());
  memory_of_one_instance();
  play_return_time();
  first_sample_time();
  real_time_factor();
  return 0;
}
