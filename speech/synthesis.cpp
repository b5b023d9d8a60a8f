#include "speech/synthesis.h"

#include <HTS_engine.h>

// hts_engine 1.10 exports its vocoder driver but declares it only in a
// private header; we call it on part of the frames to stream the samples.
extern "C" HTS_Boolean HTS_GStreamSet_create(HTS_GStreamSet* gss, HTS_PStreamSet* pss, size_t stage,
                                             HTS_Boolean use_log_gain, size_t sampling_rate,
                                             size_t fperiod, double alpha, double beta,
                                             HTS_Boolean* stop, double volume, HTS_Audio* audio);
extern "C" void HTS_GStreamSet_initialize(HTS_GStreamSet* gss);
extern "C" void HTS_GStreamSet_clear(HTS_GStreamSet* gss);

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
constexpr double question_rise_semitones = 6.0;
constexpr double question_voicing = 0.9;  // weight of the voiced space, threshold 0.5

constexpr std::size_t log_f0_stream = 1;

// Seconds of speech per vocoder piece: the first short for a quick start.
constexpr double first_piece_seconds = 0.4;
constexpr double piece_seconds = 1.0;

// A run of labels synthesised in one go: a breath group with the silences on
// both sides, so that its ends are shaped as in the whole utterance. The
// pause it shares with the group before is played only once, at the end of
// that group.
struct Chunk {
  std::size_t first = 0;
  std::size_t end = 0;  // one past the last label
  bool shares_pause = false;
};

// hts_engine's memory grows with the frames it generates at once; a breath
// group longer than this is made in parts split between accent phrases.
constexpr std::size_t longest_chunk_labels = 400;

std::vector<Chunk> plan_chunks(const std::vector<Label>& labels) {
  std::vector<Chunk> chunks;
  std::size_t start = 0;
  for (std::size_t i = 1; i < labels.size(); ++i) {
    if (labels[i].kind == PhonemeKind::mora) continue;
    // labels[start] and labels[i] are the silences around one breath group.
    std::size_t from = start;
    bool shares_pause = start > 0;
    while (i + 1 - from > longest_chunk_labels) {
      std::size_t cut = from + longest_chunk_labels;
      while (cut > from + 1 && labels[cut].phrase == labels[cut - 1].phrase) --cut;
      if (cut <= from + 1) cut = from + longest_chunk_labels;  // one huge phrase
      chunks.push_back(Chunk{from, cut, shares_pause});
      from = cut;
      shares_pause = false;
    }
    chunks.push_back(Chunk{from, i + 1, shares_pause});
    start = i;
  }
  return chunks;
}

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

// Turns the generated parameters of frames [begin, end) into samples. The
// vocoder starts afresh on every piece, so pieces are cut where the voice is
// silent or unvoiced (see cut_frame).
bool Voice::vocode_piece(std::size_t begin, std::size_t end, std::vector<std::int16_t>& samples) {
  HTS_Engine* hts = &engine_->hts;
  HTS_PStreamSet* whole = &hts->pss;
  std::vector<HTS_PStream> streams(whole->pstream, whole->pstream + whole->nstream);
  for (std::size_t i = 0; i < whole->nstream; ++i) {
    HTS_PStream& stream = streams[i];
    if (stream.msd_flag != nullptr) {
      // A multi-space stream keeps parameters for its voiced frames only.
      const auto voiced_before = std::count(stream.msd_flag, stream.msd_flag + begin, TRUE);
      stream.par += voiced_before;
      stream.msd_flag += begin;
    } else {
      stream.par += begin;
    }
  }
  HTS_PStreamSet view = *whole;
  view.pstream = streams.data();
  view.total_frame = end - begin;

  HTS_GStreamSet generated;
  HTS_GStreamSet_initialize(&generated);
  const HTS_Condition& condition = hts->condition;
  HTS_Boolean never = FALSE;
  const bool made = HTS_GStreamSet_create(&generated, &view, condition.stage, condition.use_log_gain,
                                          condition.sampling_frequency, condition.fperiod,
                                          condition.alpha, condition.beta, &never, condition.volume,
                                          nullptr);
  if (made) {
    samples.resize(generated.total_nsample);
    for (std::size_t i = 0; i < generated.total_nsample; ++i) {
      samples[i] = static_cast<std::int16_t>(std::clamp(generated.gspeech[i], -32768.0, 32767.0));
    }
  }
  HTS_GStreamSet_clear(&generated);
  return made;
}

// Where to end a piece near `target`: an unvoiced frame with the least
// energy, so that the vocoder's fresh start falls where nothing is heard.
std::size_t Voice::cut_frame(std::size_t target, std::size_t begin, std::size_t end) const {
  const HTS_PStreamSet* pss = &engine_->hts.pss;
  const HTS_PStream& spectrum = pss->pstream[0];
  const HTS_PStream& pitch = pss->pstream[log_f0_stream];
  constexpr std::size_t reach = 40;  // frames either side: 0.2 s
  const std::size_t low = std::max(begin + 1, target > reach ? target - reach : 0);
  const std::size_t high = std::min(end - 1, target + reach);
  std::size_t best = std::min(target, end);
  double best_energy = 1e300;
  for (std::size_t f = low; f < high; ++f) {
    if (pitch.msd_flag != nullptr && pitch.msd_flag[f]) continue;
    const double energy = spectrum.par[f][0];
    if (energy < best_energy) {
      best_energy = energy;
      best = f;
    }
  }
  return best;
}

bool Voice::vocode(std::size_t begin, bool first_group, const SampleSink& sink,
                   SynthesisTrace* trace) {
  HTS_Engine* hts = &engine_->hts;
  const std::size_t end = hts->pss.total_frame;
  const double frames_per_second = static_cast<double>(HTS_Engine_get_sampling_frequency(hts)) /
                                   static_cast<double>(HTS_Engine_get_fperiod(hts));
  if (trace) {
    trace->frame_seconds = 1.0 / frames_per_second;
    const HTS_PStream& pitch = hts->pss.pstream[log_f0_stream];
    std::size_t voiced = static_cast<std::size_t>(std::count(pitch.msd_flag, pitch.msd_flag + begin, TRUE));
    for (std::size_t f = begin; f < end; ++f) {
      trace->f0.push_back(pitch.msd_flag[f] ? std::exp(pitch.par[voiced++][0]) : 0.0);
    }
  }
  // The first piece of the utterance is short, so that playback starts
  // soon; later pieces are longer, to keep the cuts few.
  std::size_t piece = static_cast<std::size_t>((first_group ? first_piece_seconds : piece_seconds) *
                                               frames_per_second);
  std::vector<std::int16_t> samples;
  for (std::size_t from = begin; from < end;) {
    std::size_t to = end;
    if (end - from > piece + piece / 2) to = cut_frame(from + piece, from, end);
    if (!vocode_piece(from, to, samples)) return false;
    if (!sink(samples)) return false;
    from = to;
    piece = static_cast<std::size_t>(piece_seconds * frames_per_second);
  }
  return true;
}

bool Voice::speak(const Utterance& utterance, int speed, const SampleSink& sink,
                  SynthesisTrace* trace) {
  HTS_Engine* hts = &engine_->hts;
  const double stretch =
      static_cast<double>(normal_speed) / std::clamp(speed, slowest_speed, fastest_speed);
  std::vector<Label> labels = build_labels(utterance);
  std::vector<char*> lines;
  for (Label& label : labels) lines.push_back(label.text.data());
  const std::vector<Chunk> chunks = plan_chunks(labels);
  const std::size_t states_per_phoneme = HTS_Engine_get_nstate(hts);
  const double frames_per_second =
      static_cast<double>(HTS_Engine_get_sampling_frequency(hts)) /
      static_cast<double>(HTS_Engine_get_fperiod(hts));
  for (std::size_t chunk_index = 0; chunk_index < chunks.size(); ++chunk_index) {
    const Chunk& chunk = chunks[chunk_index];
    const std::size_t first = chunk.first;
    const std::size_t count = chunk.end - chunk.first;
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
      if (j == 0 && chunk.shares_pause) {
        skipped_frames = phoneme_frames;
      } else if (trace) {
        trace->phoneme_frames.push_back(phoneme_frames);
      }
      if (label.kind == PhonemeKind::mora && label.question && label.moras_to_end <= 2) {
        for (std::size_t s = 0; s < states_per_phoneme; ++s) rising_states.push_back(state0 + s);
        // The voice often whispers or creaks the last vowel; a rise needs it voiced.
        if (label.moras_to_end == 1 && label.voiced_nucleus) {
          double* voicing = hts->sss.sstream[log_f0_stream].msd;
          for (std::size_t s = 0; s < states_per_phoneme; ++s) {
            voicing[state0 + s] = std::max(voicing[state0 + s], question_voicing);
          }
        }
      }
    }
    hts->sss.total_frame = total_frames;

    const double top = question_rise_semitones * std::log(2.0) / 12.0;
    for (std::size_t k = 0; k < rising_states.size(); ++k) {
      const std::size_t state = rising_states[k];
      const double mean = HTS_Engine_get_state_mean(hts, log_f0_stream, state, 0);
      // Up over the first half, then held: the voice's own fall at the very
      // end would otherwise pull the last frames back down.
      const double lift =
          top * std::min(1.0, 2.0 * static_cast<double>(k + 1) / static_cast<double>(rising_states.size()));
      HTS_Engine_set_state_mean(hts, log_f0_stream, state, 0, mean + lift);
    }

    if (!HTS_Engine_generate_parameter_sequence(hts)) {
      HTS_Engine_refresh(hts);
      return false;
    }
    const bool spoken = vocode(skipped_frames, chunk_index == 0, sink, trace);
    HTS_Engine_refresh(hts);
    if (!spoken) return false;
  }
  return true;
}

}  // namespace mirupon::speech
