// mirupon-say: speaks phonetic notation, writes it to a WAV file, or prints
// its full-context labels. For checking notation, and for tests.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "platform/standard_streams.h"
#include "speech/AquesTalkDa.h"
#include "speech/labels.h"
#include "speech/notation.h"
#include "speech/speaker.h"
#include "speech/text_conversion.h"
#include "speech/voice_file.h"
#include "speech/wav_file.h"

namespace {

using namespace mirupon;

constexpr const char* usage_text =
    "usage: mirupon-say [--speed N] [-o FILE.wav] [--labels] [--] [TEXT]\n"
    "       mirupon-say --convert [--] [TEXT]\n"
    "  TEXT   phonetic notation in UTF-8, e.g. \"こんにちわ\"; without TEXT, standard input is read\n"
    "  --speed N   50 (slow) to 300 (fast), 100 normal\n"
    "  -o FILE.wav write the speech into a WAV file instead of playing it\n"
    "  --labels    print the full-context labels instead of speaking\n"
    "  --convert   print the notation for ordinary Japanese text (needs open_jtalk)\n"
    "  --          ends the options: a TEXT that starts with - goes after it,\n"
    "              e.g. mirupon-say --convert -- \"-3度です\"\n"
    "  --help      print this help\n";

// Prints the help to standard error and returns 2; every malformed command line in main ends here
// with that exit status.
int usage() {
  std::fputs(usage_text, stderr);
  return 2;
}

// An argument that starts with - but matches no option is quoted back with the -- form that would
// pass it as TEXT. %.*s takes the length as an int because a string_view need not end in a zero.
int unknown_option(std::string_view option) {
  std::fprintf(stderr,
               "mirupon-say: unknown option '%.*s' (a text that starts with - goes after --, "
               "e.g. mirupon-say -- \"%.*s\")\n",
               static_cast<int>(option.size()), option.data(), static_cast<int>(option.size()), option.data());
  return usage();
}

// The text when none is given on the command line.
std::string read_standard_input() {
  std::string text;
  char buffer[4096];
  // Reads descriptor 0 to its end. A read cut short by a signal is retried, and any other error
  // ends the text as if at its end. Trailing line endings are then dropped, so piped text with a
  // final newline speaks the same as text given on the command line.
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// An interrupted conversion takes its temporary folder and its child with it.
void end_on_signal(int number) {
  speech::abandon_conversion_on_signal();
  // After the conversion is abandoned, the default action is restored and the signal is raised
  // again, so the process ends with the status that signal normally gives.
  std::signal(number, SIG_DFL);
  std::raise(number);
}

// Collects everything; nothing is ever waiting to be heard.
class Recorder final : public speech::AudioSink {
 public:
  void queue(std::span<const std::int16_t> samples) override {
    samples_.insert(samples_.end(), samples.begin(), samples.end());
  }
  // Reporting no queued samples and no latency lets the speaker's wait return as soon as
  // generation is done.
  std::size_t queued_samples() override { return 0; }
  void clear() override { samples_.clear(); }
  std::chrono::milliseconds latency() const override { return std::chrono::milliseconds(0); }
  const std::vector<std::int16_t>& samples() const { return samples_; }

 private:
  std::vector<std::int16_t> samples_;
};

// Prints the error code, its description and its byte offset. For errors tied to a character whose
// offset is inside the text, that CP932 character, of char_length bytes, is also shown in UTF-8.
// Returns exit status 1.
int refuse(std::string_view cp932, const speech::ParseError& error) {
  std::string what;
  const bool at_a_character =
      error.code != speech::NotationError::kNothingToSay && error.code != speech::NotationError::kTooLong;
  if (at_a_character && error.position < cp932.size()) {
    what = " 「" + cp932::to_utf8_lossy(cp932.substr(error.position, cp932::char_length(cp932, error.position))) + "」";
  }
  std::fprintf(stderr, "mirupon-say: error %d: %s (byte %zu%s)\n", static_cast<int>(error.code),
               speech::describe(error.code), error.position, what.c_str());
  return 1;
}

int write_file(const std::string& text, int speed, const std::string& path) {
  auto voice = speech::Voice::load(speech::find_voice_file());
  if (!voice) {
    std::fprintf(stderr, "mirupon-say: %s\n", voice.error().message.c_str());
    return 1;
  }
  const int rate = (*voice)->sample_rate();
  auto recorder = std::make_unique<Recorder>();
  // The recorder is moved into the speaker, so a plain pointer is kept first to read its samples
  // after wait returns.
  Recorder* record = recorder.get();
  speech::Speaker speaker(std::move(voice.value()), std::move(recorder));
  if (auto error = speaker.play(text, speed)) return refuse(text, *error);
  speaker.wait();
  if (const Status written = speech::write_wav(path, record->samples(), rate); !written) {
    std::fprintf(stderr, "mirupon-say: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}

int speak(const std::string& text, int speed) {
  AquesTalkDaHandle handle = AquesTalkDa_Create();
  if (handle == nullptr) return 1;
  const int result = AquesTalkDa_Play(handle, text.c_str(), speed, 0, 0, 0);
  if (result != 0) {
    AquesTalkDa_Release(handle);
    // The notation is parsed again only to describe the failure. If the parser finds no fault, the
    // library's own result code is printed instead.
    const speech::ParseResult parsed = speech::parse_notation(text);
    if (parsed.error) return refuse(text, *parsed.error);
    std::fprintf(stderr, "mirupon-say: error %d\n", result);
    return 1;
  }
  while (AquesTalkDa_IsPlay(handle) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  AquesTalkDa_Release(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  streams::open_standard_streams();
  int speed = speech::kNormalSpeed;
  std::string output;
  bool labels = false;
  bool convert = false;
  std::optional<std::string> given;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Any argument after --, a lone -, an empty argument, or one not starting with - is TEXT; a
    // second TEXT is a usage error.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      if (given) return usage();
      given = std::string(arg);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    } else if (arg == "--speed" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const long value = std::strtol(argv[++i], &end, 10);
      // The speed must be a whole decimal number with nothing after it. It is clamped rather than
      // refused, so 1000 becomes kFastestSpeed.
      if (errno != 0 || end == argv[i] || *end != '\0') return usage();
      speed = static_cast<int>(std::clamp<long>(value, speech::kSlowestSpeed, speech::kFastestSpeed));
    } else if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--labels") {
      labels = true;
    } else if (arg == "--convert") {
      convert = true;
    } else {
      return unknown_option(arg);
    }
  }
  const std::string utf8 = given ? *given : read_standard_input();
  if (convert) {
    // --convert only prints notation, so it cannot be combined with --labels or -o. Signal
    // handlers are installed for this mode alone.
    if (labels || !output.empty()) return usage();
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, end_on_signal);
    auto notation = speech::convert_to_notation(utf8);
    if (!notation) {
      std::fprintf(stderr, "mirupon-say: %s\n", notation.error().message.c_str());
      return 1;
    }
    std::puts(notation->c_str());
    return 0;
  }
  // Code page 932 has no hiragana ゔ: it is read as the katakana ヴ it stands for.
  std::string typed = utf8;
  // Each search starts at the ヴ just written, which is not ゔ, so the loop moves on. For example,
  // "ゔぁ" becomes "ヴぁ" before conversion.
  for (std::size_t at = typed.find("ゔ"); at != std::string::npos; at = typed.find("ゔ", at)) {
    typed.replace(at, std::string_view("ゔ").size(), "ヴ");
  }
  auto text = cp932::from_utf8(typed);
  if (!text) {
    std::fprintf(stderr, "mirupon-say: %s\n", text.error().message.c_str());
    return 1;
  }
  // Prints one label per line from the parsed utterance without loading a voice or playing
  // anything.
  if (labels) {
    const speech::ParseResult parsed = speech::parse_notation(*text);
    if (parsed.error) return refuse(*text, *parsed.error);
    for (const speech::Label& label : speech::build_labels(parsed.utterance)) {
      std::puts(label.text.c_str());
    }
    return 0;
  }
  // A WAV path takes precedence over playing through the speakers.
  if (!output.empty()) return write_file(*text, speed, output);
  return speak(*text, speed);
}
