#include "speech/synthesis.h"

#include <HTS_engine.h>

// hts_engine 1.10 exports its vocoder but declares it only in a private
// header. One vocoder runs across the whole utterance, so its filter memory
// and pulse phase carry over from one piece of parameters to the next.
extern "C" void HTS_Vocoder_initialize(void* vocoder, size_t order, size_t stage, HTS_Boolean use_log_gain,
                                       size_t sampling_rate, size_t fperiod);
extern "C" void HTS_Vocoder_synthesize(void* vocoder, size_t order, double lf0, double* spectrum, size_t nlpf,
                                       double* lpf, double alpha, double beta, double volume, double* samples,
                                       HTS_Audio* audio);
extern "C" void HTS_Vocoder_clear(void* vocoder);

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "speech/labels.h"
#include "speech/parameter_generation.h"

namespace mirupon::speech {
namespace {

// How a pause mark stretches the voice's own pause.
double pause_stretch(Pause pause) {
  switch (pause) {
    case Pause::kShortPause: return 0.6;
    case Pause::kNormal: return 1.0;
    case Pause::kSentenceEnd: return 1.3;
  }
  return 1.0;
}

// The voice opens and closes with half a second of silence: too slow a start
// for a caller that waits for the speech, and too long a wait for its end.
// These are the longest at normal speed.
constexpr double kLongestOpeningSeconds = 0.15;
constexpr double kLongestClosingSeconds = 0.3;

// The voice ignores the question flag and lets the last vowel of a sentence
// fade and fall. A question's last vowel is therefore held voiced and at the
// level of its loudest state, lengthened a little, and its log-F0 means are
// set on a line rising this far above where the vowel starts.
constexpr double kQuestionRiseSemitones = 5.0;
constexpr double kQuestionVoicing = 0.95;  // weight of the voiced space, threshold 0.5
constexpr double kQuestionLengthening = 1.25;

constexpr std::size_t kSpectrumStream = 0;
constexpr std::size_t kLogF0Stream = 1;
constexpr std::size_t kLowPassStream = 2;
constexpr double kLogZero = -1.0e10;  // what the vocoder takes for an unvoiced frame

// Parameters are generated over windows of labels, each vocoded only over
// its own part. A window reaches past its part on both sides so that the
// smoothing and the variance correction see the neighbourhood they see in
// one-go generation; the first window takes the whole text when it is short
// (equal to one go), and enough of it otherwise to set the level.
constexpr std::size_t kFirstPartLabels = 40;
constexpr std::size_t kFirstWindowLabels = 120;
constexpr std::size_t kLargestPartLabels = 300;  // bounds hts_engine's memory
constexpr std::size_t kContextLabels = 40;

// Frames per vocoder piece: the first short for a quick start; each piece
// gives a stop or a new text the chance to take over.
constexpr std::size_t kFirstPieceFrames = 10;
constexpr std::size_t kPieceFrames = 50;

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Splits the labels into parts that are vocoded one after another. A part
// ends after a pause where it can, else between accent phrases, else
// anywhere; parts grow from a short first one, so that each is ready before
// the one before has been heard.
std::vector<Range> plan_parts(const std::vector<Label>& labels) {
  std::vector<Range> parts;
  std::size_t begin = 0;
  while (begin < labels.size()) {
    const std::size_t budget =
        parts.empty() ? kFirstPartLabels : std::clamp(2 * begin, kFirstPartLabels, kLargestPartLabels);
    std::size_t end = labels.size();
    if (labels.size() - begin > budget) {
      const std::size_t limit = begin + budget;
      std::size_t after_pause = 0;
      std::size_t between_phrases = 0;
      for (std::size_t i = begin + 1; i <= limit; ++i) {
        if (labels[i - 1].kind == PhonemeKind::kPause) after_pause = i;
        if (labels[i - 1].kind == PhonemeKind::kMora && labels[i].kind == PhonemeKind::kMora &&
            labels[i - 1].phrase != labels[i].phrase) {
          between_phrases = i;
        }
      }
      end = after_pause != 0 ? after_pause : between_phrases != 0 ? between_phrases : limit;
    }
    parts.push_back(Range{begin, end});
    begin = end;
  }
  return parts;
}

Range window_of(const Range& part, bool first, std::size_t label_count) {
  if (first) return Range{0, std::min(label_count, std::max(kFirstWindowLabels, part.end + kContextLabels))};
  return Range{part.begin > kContextLabels ? part.begin - kContextLabels : 0,
               std::min(label_count, part.end + kContextLabels)};
}

// hts_engine's vocoder, kept for a whole utterance. Its state is private to
// the library; this storage is several times the size the library needs.
class Vocoder {
 public:
  explicit Vocoder(const HTS_Engine& hts, std::size_t order) : order_(order) {
    const HTS_Condition& c = hts.condition;
    HTS_Vocoder_initialize(state_, order, c.stage, c.use_log_gain, c.sampling_frequency, c.fperiod);
  }
  ~Vocoder() { HTS_Vocoder_clear(state_); }
  Vocoder(const Vocoder&) = delete;
  Vocoder& operator=(const Vocoder&) = delete;

  void frame(const HTS_Condition& c, double lf0, double* spectrum, std::size_t nlpf, double* lpf, double* samples) {
    HTS_Vocoder_synthesize(state_, order_, lf0, spectrum, nlpf, lpf, c.alpha, c.beta, c.volume, samples, nullptr);
  }

 private:
  alignas(16) unsigned char state_[2048] = {};
  std::size_t order_;
};

// Frames of each state at the given speed. Every phone, pauses included,
// is scaled by the same ratio; the rounding remainder is carried from state
// to state, so the total follows the speed exactly, and a state is held at
// one frame only where it would otherwise vanish.
class Durations {
 public:
  Durations(std::size_t labels, std::size_t states_per_label, double stretch, double frames_per_second)
      : frames_(labels * states_per_label),
        states_(states_per_label),
        stretch_(stretch),
        frames_per_second_(frames_per_second) {}

  // Scales the labels of the window not scaled before (the window's own
  // durations, from hts_engine, start at `first`) and writes every state's
  // frames back into the window.
  void apply(HTS_Engine* hts, const std::vector<Label>& labels, std::size_t first, std::size_t end) {
    for (std::size_t i = std::max(first, scaled_); i < end; ++i) {
      const Label& label = labels[i];
      const std::size_t state0 = (i - first) * states_;
      double frames = 0;
      for (std::size_t s = 0; s < states_; ++s) {
        frames += static_cast<double>(HTS_Engine_get_state_duration(hts, state0 + s));
      }
      double factor = stretch_;
      if (label.kind == PhonemeKind::kPause) factor *= pause_stretch(label.pause);
      if (label.kind == PhonemeKind::kMora && ends_question(labels, i)) factor *= kQuestionLengthening;
      const double longest = label.kind == PhonemeKind::kInitialSilence ? kLongestOpeningSeconds
                             : label.kind == PhonemeKind::kFinalSilence ? kLongestClosingSeconds
                                                                        : 0.0;
      // The caps are lengths at normal speed: they scale like everything else.
      const double cap = longest * stretch_ * frames_per_second_;
      if (longest > 0 && frames * factor > cap) factor = cap / frames;
      for (std::size_t s = 0; s < states_; ++s) {
        wanted_ += static_cast<double>(HTS_Engine_get_state_duration(hts, state0 + s)) * factor;
        const double owed = std::round(wanted_ - static_cast<double>(given_));
        const std::size_t n = owed < 1 ? 1 : static_cast<std::size_t>(owed);
        frames_[i * states_ + s] = n;
        given_ += n;
      }
    }
    scaled_ = std::max(scaled_, end);
    std::size_t total = 0;
    for (std::size_t i = first; i < end; ++i) {
      for (std::size_t s = 0; s < states_; ++s) {
        const std::size_t n = frames_[i * states_ + s];
        hts->sss.duration[(i - first) * states_ + s] = n;
        total += n;
      }
    }
    hts->sss.total_frame = total;
  }

  std::size_t label_frames(std::size_t label) const {
    std::size_t n = 0;
    for (std::size_t s = 0; s < states_; ++s) n += frames_[label * states_ + s];
    return n;
  }

  // The voiced nucleus of a question's last mora.
  static bool ends_question(const std::vector<Label>& labels, std::size_t i) {
    return labels[i].kind == PhonemeKind::kMora && labels[i].question && labels[i].moras_to_end == 1 &&
           labels[i].voiced_nucleus;
  }

 private:
  std::vector<std::size_t> frames_;
  std::size_t states_;
  std::size_t scaled_ = 0;
  double stretch_;
  double frames_per_second_;
  double wanted_ = 0;
  std::size_t given_ = 0;
};

// Makes a question's last vowel rise audibly: held voiced, at the level of
// its loudest state, its log F0 on a line from where it starts upwards.
void raise_question(HTS_Engine* hts, std::size_t state0) {
  const std::size_t states = HTS_Engine_get_nstate(hts);
  HTS_SStream& spectrum = hts->sss.sstream[kSpectrumStream];
  HTS_SStream& pitch = hts->sss.sstream[kLogF0Stream];
  const std::size_t width = spectrum.vector_length * spectrum.win_size;
  std::size_t loudest = state0;
  for (std::size_t s = state0; s < state0 + states; ++s) {
    if (spectrum.mean[s][0] > spectrum.mean[loudest][0]) loudest = s;
  }
  for (std::size_t s = loudest + 1; s < state0 + states; ++s) {
    std::copy(spectrum.mean[loudest], spectrum.mean[loudest] + width, spectrum.mean[s]);
  }
  // The means of the dynamic features follow the line too: the model's own
  // say the vowel falls, and would bend the rise back down.
  std::size_t frames = 0;
  for (std::size_t s = state0; s < state0 + states; ++s) frames += hts->sss.duration[s];
  const double start = pitch.mean[state0][0];
  const double rise = kQuestionRiseSemitones * std::log(2.0) / 12.0;
  double done = 0;
  for (std::size_t s = state0; s < state0 + states; ++s) {
    pitch.msd[s] = std::max(pitch.msd[s], kQuestionVoicing);
    // The rise is drawn here, not learnt: kept out of the variance
    // correction, it neither gets exaggerated nor shifts the rest of the text.
    if (pitch.gv_switch != nullptr) pitch.gv_switch[s] = FALSE;
    done += static_cast<double>(hts->sss.duration[s]);
    pitch.mean[s][0] = start + rise * done / static_cast<double>(frames);
    if (pitch.win_size > 1) pitch.mean[s][1] = rise / static_cast<double>(frames);
    if (pitch.win_size > 2) pitch.mean[s][2] = 0;
  }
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
  const std::size_t streams = HTS_Engine_get_nstream(&engine->hts);
  if (streams < 2 || streams > 3) {
    return Error{"the voice file " + path + " has neither 2 nor 3 streams"};
  }
  return std::unique_ptr<Voice>(new Voice(std::move(engine)));
}

int Voice::sample_rate() const { return static_cast<int>(HTS_Engine_get_sampling_frequency(&engine_->hts)); }

bool Voice::speak(const Utterance& utterance, int speed, const SampleSink& sink, SynthesisTrace* trace) {
  HTS_Engine* hts = &engine_->hts;
  std::vector<Label> labels = build_labels(utterance);
  if (labels.empty()) return true;
  std::vector<char*> lines;
  for (Label& label : labels) lines.push_back(label.text.data());

  const std::size_t states = HTS_Engine_get_nstate(hts);
  const HTS_Condition& condition = hts->condition;
  const double frames_per_second =
      static_cast<double>(condition.sampling_frequency) / static_cast<double>(condition.fperiod);
  const double stretch = static_cast<double>(kNormalSpeed) / std::clamp(speed, kSlowestSpeed, kFastestSpeed);
  if (trace) trace->frame_seconds = 1.0 / frames_per_second;
  Durations durations(labels.size(), states, stretch, frames_per_second);

  // The variance correction's target, chosen by hts_engine from the first
  // label of what it generates: every window uses the utterance's.
  const std::size_t streams = HTS_Engine_get_nstream(hts);
  std::vector<std::vector<double>> gv_mean(streams);
  std::vector<std::vector<double>> gv_vari(streams);

  std::optional<Vocoder> vocoder;
  std::vector<StreamParameters> parameters;
  std::vector<double> raw(condition.fperiod);
  std::vector<std::int16_t> samples;
  std::size_t piece = kFirstPieceFrames;

  const std::vector<Range> parts = plan_parts(labels);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const Range& part = parts[p];
    const Range window = window_of(part, p == 0, labels.size());
    if (!HTS_Engine_generate_state_sequence_from_strings(hts, lines.data() + window.begin, window.end - window.begin)) {
      HTS_Engine_refresh(hts);
      return false;
    }
    for (std::size_t i = 0; i < streams; ++i) {
      HTS_SStream& stream = hts->sss.sstream[i];
      if (stream.gv_mean == nullptr) continue;
      if (p == 0) {
        gv_mean[i].assign(stream.gv_mean, stream.gv_mean + stream.vector_length);
        gv_vari[i].assign(stream.gv_vari, stream.gv_vari + stream.vector_length);
      } else if (gv_mean[i].size() == stream.vector_length) {
        std::copy(gv_mean[i].begin(), gv_mean[i].end(), stream.gv_mean);
        std::copy(gv_vari[i].begin(), gv_vari[i].end(), stream.gv_vari);
      }
    }
    durations.apply(hts, labels, window.begin, window.end);
    for (std::size_t i = window.begin; i < window.end; ++i) {
      if (Durations::ends_question(labels, i)) raise_question(hts, (i - window.begin) * states);
    }
    if (!generate_parameters(*hts, parameters)) {
      HTS_Engine_refresh(hts);
      return false;
    }

    // The part's frames within the window.
    std::size_t begin = 0;
    for (std::size_t i = window.begin; i < part.begin; ++i) begin += durations.label_frames(i);
    if (trace && p > 0) trace->joins.push_back(trace->f0.size());
    std::size_t end = begin;
    for (std::size_t i = part.begin; i < part.end; ++i) {
      end += durations.label_frames(i);
      if (trace) trace->phoneme_frames.push_back(durations.label_frames(i));
    }

    StreamParameters& spectrum = parameters[kSpectrumStream];
    if (!vocoder) vocoder.emplace(*hts, spectrum.vector_length - 1);
    StreamParameters& pitch = parameters[kLogF0Stream];
    StreamParameters* low_pass = streams > kLowPassStream ? &parameters[kLowPassStream] : nullptr;
    std::size_t voiced = static_cast<std::size_t>(std::count(pitch.voiced.begin(), pitch.voiced.begin() + begin, TRUE));
    bool spoken = true;
    for (std::size_t from = begin; from < end && spoken;) {
      const std::size_t to = std::min(end, from + piece);
      samples.clear();
      for (std::size_t f = from; f < to; ++f) {
        const double lf0 = pitch.voiced[f] ? pitch.frame(voiced++)[0] : kLogZero;
        if (trace) trace->f0.push_back(lf0 == kLogZero ? 0.0 : std::exp(lf0));
        vocoder->frame(condition, lf0, spectrum.frame(f), low_pass ? low_pass->vector_length : 0,
                       low_pass ? low_pass->frame(f) : nullptr, raw.data());
        for (double x : raw) samples.push_back(static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0)));
      }
      spoken = sink(samples);
      from = to;
      piece = kPieceFrames;
    }
    HTS_Engine_refresh(hts);
    if (!spoken) return false;
  }
  return true;
}

}  // namespace mirupon::speech
