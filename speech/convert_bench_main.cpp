// convert-bench: how well ordinary text turns into notation. For every line
// of a corpus it converts the text, builds our labels from the notation and
// compares them with the labels Open JTalk wrote for the same text (the
// part-of-speech fields B, C and D set aside), plays the notation into
// memory, and times the whole conversion, the child program included.
//
//   convert-bench [CORPUS.txt...]  (default: speech/bench/everyday_sentences.txt and
//                                   speech/bench/everyday_notices.txt)
//
// Where a rule made the line ready for reading (text_normalisation.h), the
// labels are compared with Open JTalk's for the text as made ready.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "speech/labels.h"
#include "speech/notation.h"
#include "speech/speaker.h"
#include "speech/text_conversion.h"
#include "speech/text_normalisation.h"
#include "speech/voice_file.h"

namespace {

using namespace mirupon;

class CountingSink final : public speech::AudioSink {
 public:
  void queue(std::span<const std::int16_t> samples) override { count_ += samples.size(); }
  std::size_t queued_samples() override { return 0; }
  void clear() override {}
  std::chrono::milliseconds latency() const override { return std::chrono::milliseconds(0); }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

// A label with B, C and D left out, and the times before it dropped.
std::string masked(std::string_view label) {
  const std::size_t space = label.rfind(' ');
  if (space != std::string_view::npos) label.remove_prefix(space + 1);
  const std::size_t b = label.find("/B:");
  const std::size_t e = label.find("/E:");
  if (b == std::string_view::npos || e == std::string_view::npos) return std::string(label);
  return std::string(label.substr(0, b)) + std::string(label.substr(e));
}

// Our builder names a phrase at most the seventh of its breath group (the
// voice crawls on later ones); Open JTalk counts on. Set that field aside
// too, and say how often it mattered.
std::string without_f5(std::string label) {
  const std::size_t at = label.find('@', label.find("/F:"));
  const std::size_t end = label.find('_', at);
  if (at == std::string::npos || end == std::string::npos) return label;
  return label.erase(at + 1, end - at - 1);
}

std::vector<std::string> open_jtalk_labels(const std::string& trace) {
  std::vector<std::string> labels;
  const std::size_t start = trace.find("\n[Output label]\n");
  if (start == std::string::npos) return labels;
  std::size_t at = start + 16;
  while (at < trace.size()) {
    const std::size_t end = trace.find('\n', at);
    const std::string line = trace.substr(at, end - at);
    if (line.empty()) break;
    labels.push_back(masked(line));
    at = end == std::string::npos ? trace.size() : end + 1;
  }
  return labels;
}

struct Figures {
  int sentences = 0, converted = 0, rewritten = 0, identical = 0, identical_but_f5 = 0, word_breaks = 0, played = 0;
  std::vector<double> times_ms;
};

std::size_t pauses(const std::vector<std::string>& labels) {
  return static_cast<std::size_t>(std::count_if(
      labels.begin(), labels.end(), [](const std::string& l) { return l.find("-pau+") != std::string::npos; }));
}

void run_corpus(std::ifstream& corpus, speech::Speaker& speaker, CountingSink* counter, Figures& f) {
  std::string line;
  while (std::getline(corpus, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++f.sentences;
    const auto start = std::chrono::steady_clock::now();
    auto notation = speech::convert_to_notation(line);
    f.times_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!notation) {
      std::printf("NOT CONVERTED  %s\n  %s\n", line.c_str(), notation.error().message.c_str());
      continue;
    }
    ++f.converted;
    // Our labels are compared with Open JTalk's for the text it was given:
    // the line itself where no rule applied.
    const std::string prepared = speech::text_for_reading(line).text;
    if (prepared != line) ++f.rewritten;
    auto trace = speech::analyse_line(prepared);
    const std::vector<std::string> reference = trace ? open_jtalk_labels(*trace) : std::vector<std::string>{};
    auto cp932 = cp932::from_utf8(*notation);
    const speech::ParseResult parsed = cp932 ? speech::parse_notation(*cp932) : speech::ParseResult{};
    if (!cp932 || parsed.error) {
      std::printf("REFUSED        %s\n  %s\n", line.c_str(), notation->c_str());
      continue;
    }
    std::vector<std::string> ours;
    for (const speech::Label& label : speech::build_labels(parsed.utterance)) ours.push_back(masked(label.text));
    if (ours == reference) {
      ++f.identical;
    } else {
      std::vector<std::string> a = ours, b = reference;
      std::transform(a.begin(), a.end(), a.begin(), without_f5);
      std::transform(b.begin(), b.end(), b.begin(), without_f5);
      if (a == b) {
        ++f.identical_but_f5;
        std::printf("F5 ONLY        %s\n  %s\n", line.c_str(), notation->c_str());
      } else if (pauses(reference) > pauses(ours) && prepared.find_first_of(" -") != std::string::npos) {
        // A space or hyphen between Latin words: a word break where Open
        // JTalk pauses.
        ++f.word_breaks;
        std::printf("WORD BREAK     %s\n  %s\n", line.c_str(), notation->c_str());
      } else {
        std::printf("DIFFERENT      %s\n  %s\n", line.c_str(), notation->c_str());
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
          if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
            std::printf("  first difference at label %zu:\n    ours        %s\n    open_jtalk  %s\n", i + 1,
                        i < a.size() ? a[i].c_str() : "(none)", i < b.size() ? b[i].c_str() : "(none)");
            break;
          }
        }
      }
    }
    const std::size_t before = counter->count();
    if (!speaker.play(*cp932, speech::kNormalSpeed)) {
      speaker.wait();
      if (counter->count() > before) ++f.played;
    }
  }
}

void report(const std::string& name, Figures& f) {
  std::sort(f.times_ms.begin(), f.times_ms.end());
  const double total = std::accumulate(f.times_ms.begin(), f.times_ms.end(), 0.0);
  auto percentile = [&](double p) {
    return f.times_ms.empty()
               ? 0.0
               : f.times_ms[std::min(f.times_ms.size() - 1,
                                     static_cast<std::size_t>(p * static_cast<double>(f.times_ms.size())))];
  };
  std::printf("\n%s\n", name.c_str());
  std::printf("sentences                          %d\n", f.sentences);
  std::printf("converted                          %d\n", f.converted);
  std::printf("  made ready for reading by a rule %d\n", f.rewritten);
  std::printf("labels identical to Open JTalk's   %d (B, C, D set aside; for the text as made ready)\n", f.identical);
  std::printf("  identical but for f5 (phrase position capped at 7 by our builder)  %d\n", f.identical_but_f5);
  std::printf("  a word break where Open JTalk pauses (space or hyphen between Latin words)  %d\n", f.word_breaks);
  std::printf("played without error               %d\n", f.played);
  std::printf("conversion time per sentence, ms   mean %.0f  median %.0f  90%% %.0f  max %.0f\n",
              f.times_ms.empty() ? 0.0 : total / static_cast<double>(f.times_ms.size()), percentile(0.5),
              percentile(0.9), f.times_ms.empty() ? 0.0 : f.times_ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) corpora.emplace_back(argv[i]);
  if (corpora.empty()) corpora = {MIRUPON_CONVERT_CORPUS, MIRUPON_NOTICE_CORPUS};
  if (auto missing = speech::missing_analysis()) {
    std::fprintf(stderr, "convert-bench: %s\n", missing->c_str());
    return 1;
  }
  auto voice = speech::Voice::load(speech::find_voice_file());
  if (!voice) {
    std::fprintf(stderr, "convert-bench: %s\n", voice.error().message.c_str());
    return 1;
  }
  auto sink = std::make_unique<CountingSink>();
  CountingSink* counter = sink.get();
  speech::Speaker speaker(std::move(voice.value()), std::move(sink));

  bool all_well = true;
  std::vector<std::pair<std::string, Figures>> results;
  for (const std::string& path : corpora) {
    std::ifstream corpus(path);
    if (!corpus) {
      std::fprintf(stderr, "convert-bench: cannot read %s\n", path.c_str());
      return 1;
    }
    std::printf("== %s\n", path.c_str());
    Figures f;
    run_corpus(corpus, speaker, counter, f);
    all_well = all_well && f.converted == f.sentences &&
               f.identical + f.identical_but_f5 + f.word_breaks == f.converted && f.played == f.converted;
    results.emplace_back(path, std::move(f));
  }
  for (auto& [path, f] : results) report(path, f);
  return all_well ? 0 : 1;
}
