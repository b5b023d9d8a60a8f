#include "speech/synthesis.h"

#include <HTS_engine.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "speech/labels.h"

namespace mirupon::speech {
namespace {

// How a pause mark stretches the voice's own pause.
double pause_stretch(Pause pause) {
  switch (pause) {
    case Pause::short_pause: return 0.6;
    case Pause::normal: return 1.0;
    case Pause::sentence_end: return 1.3;
  }
  return 1.0;
}

// The voice opens and closes with half a second of silence: too slow a start
// for a caller that waits for the speech, and too long a wait for its end.
constexpr double longest_opening_seconds = 0.15;
constexpr double longest_closing_seconds = 0.3;

// The voice ignores the question flag, so a question rises because we lift
// the log-F0 means of its last two moras, up to this many semitones.
constexpr double question_rise_semitones = 8.0;

constexpr std::size_t log_f0_stream = 1;

}  // namespace

struct Voice::Engine {
  HTS_Engine hts;
  Engine() { HTS_Engine_initialize(&hts); }
  ~Engine() { HTS_Engine_clear(&hts); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

Voice::Voice(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
Voice::~Voice() = default;

Result<std::unique_ptr<Voice>> Voice::load(const std::string& path) {
  auto engine = std::make_unique<Engine>();
  char* voices[] = {const_cast<char*>(path.c_str())};
  if (!HTS_Engine_load(&engine->hts, voices, 1)) {
    return Error{"cannot load the voice file " + path};
  }
  const char* format = HTS_Engine_get_fullcontext_label_format(&engine->hts);
  if (format == nullptr || std::string_view(format) != "HTS_TTS_JPN") {
    return Error{"the voice file " + path + " is not a Japanese HTS voice"};
  }
  return std::unique_ptr<Voice>(new Voice(std::move(engine)));
}

int Voice::sample_rate() const {
  return static_cast<int>(HTS_Engine_get_sampling_frequency(&engine_->hts));
}

bool Voice::speak(const Utterance& utterance, int speed, const SampleSink& sink,
                  SynthesisTrace* trace) {
  HTS_Engine* hts = &engine_->hts;
  const double stretch =
      static_cast<double>(normal_speed) / std::clamp(speed, slowest_speed, fastest_speed);
  std::vector<Label> labels = build_labels(utterance);
  std::vector<char*> lines;
  std::vector<std::size_t> silences;  // sil and pau: the ends of the breath groups
  for (std::size_t i = 0; i < labels.size(); ++i) {
    lines.push_back(labels[i].text.data());
    if (labels[i].kind != PhonemeKind::mora) silences.push_back(i);
  }
  const std::size_t states_per_phoneme = HTS_Engine_get_nstate(hts);
  const double frames_per_second =
      static_cast<double>(HTS_Engine_get_sampling_frequency(hts)) /
      static_cast<double>(HTS_Engine_get_fperiod(hts));
  std::vector<std::int16_t> samples;

  for (std::size_t group = 0; group + 1 < silences.size(); ++group) {
    // Each group is made with the silences on both sides, so that its ends
    // are shaped as in the whole utterance; the pause it shares with the
    // group before is played only once, at the end of that group.
    const std::size_t first = silences[group];
    const std::size_t count = silences[group + 1] - first + 1;
    if (!HTS_Engine_generate_state_sequence_from_strings(hts, lines.data() + first, count)) {
      HTS_Engine_refresh(hts);
      return false;
    }

    // Every phone is scaled alike: hts_engine's own speed factor would
    // squeeze the pauses away when fast and stretch them threefold when slow.
    std::size_t total_frames = 0;
    std::size_t skipped_frames = 0;
    std::vector<std::size_t> rising_states;
    for (std::size_t j = 0; j < count; ++j) {
      const Label& label = labels[first + j];
      const std::size_t state0 = j * states_per_phoneme;
      double factor = stretch;
      if (label.kind == PhonemeKind::pause) factor *= pause_stretch(label.pause);
      double frames = 0;
      for (std::size_t s = 0; s < states_per_phoneme; ++s) {
        frames += static_cast<double>(HTS_Engine_get_state_duration(hts, state0 + s));
      }
      const double longest = label.kind == PhonemeKind::initial_silence ? longest_opening_seconds
                             : label.kind == PhonemeKind::final_silence ? longest_closing_seconds
                                                                        : 0.0;
      if (longest > 0 && frames * factor > longest * frames_per_second) {
        factor = longest * frames_per_second / frames;
      }
      std::size_t phoneme_frames = 0;
      for (std::size_t s = 0; s < states_per_phoneme; ++s) {
        const double scaled =
            std::round(static_cast<double>(HTS_Engine_get_state_duration(hts, state0 + s)) * factor);
        const std::size_t frames_now = std::max<std::size_t>(1, static_cast<std::size_t>(scaled));
        hts->sss.duration[state0 + s] = frames_now;
        phoneme_frames += frames_now;
      }
      total_frames += phoneme_frames;
      if (j == 0 && group > 0) {
        skipped_frames = phoneme_frames;
      } else if (trace) {
        trace->phoneme_frames.push_back(phoneme_frames);
      }
      if (label.kind == PhonemeKind::mora && label.question && label.moras_to_end <= 2) {
        for (std::size_t s = 0; s < states_per_phoneme; ++s) rising_states.push_back(state0 + s);
      }
    }
    hts->sss.total_frame = total_frames;

    const double top = question_rise_semitones * std::log(2.0) / 12.0;
    for (std::size_t k = 0; k < rising_states.size(); ++k) {
      const std::size_t state = rising_states[k];
      const double mean = HTS_Engine_get_state_mean(hts, log_f0_stream, state, 0);
      const double lift = top * static_cast<double>(k + 1) / static_cast<double>(rising_states.size());
      HTS_Engine_set_state_mean(hts, log_f0_stream, state, 0, mean + lift);
    }

    if (!HTS_Engine_generate_parameter_sequence(hts) || !HTS_Engine_generate_sample_sequence(hts)) {
      HTS_Engine_refresh(hts);
      return false;
    }
    if (trace) {
      trace->frame_seconds = 1.0 / frames_per_second;
      for (std::size_t f = skipped_frames; f < HTS_Engine_get_total_frame(hts); ++f) {
        const double log_f0 = HTS_Engine_get_generated_parameter(hts, log_f0_stream, f, 0);
        trace->f0.push_back(log_f0 > -1e9 ? std::exp(log_f0) : 0.0);
      }
    }
    const std::size_t total = HTS_Engine_get_nsamples(hts);
    const std::size_t skip = std::min(total, skipped_frames * HTS_Engine_get_fperiod(hts));
    samples.resize(total - skip);
    for (std::size_t i = skip; i < total; ++i) {
      const double value = std::clamp(HTS_Engine_get_generated_speech(hts, i), -32768.0, 32767.0);
      samples[i - skip] = static_cast<std::int16_t>(value);
    }
    HTS_Engine_refresh(hts);
    if (!sink(samples)) return false;
  }
  return true;
}

}  // namespace mirupon::speech
