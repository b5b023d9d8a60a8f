// Running open_jtalk: a child started with an argument list (never through a
// shell), the text in a file of a private temporary folder, and a time limit
// after which the child is killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/child_process.h"
#include "platform/cp932.h"
#include "speech/notation.h"
#include "speech/text_conversion.h"
#include "speech/text_normalisation.h"
#include "speech/voice_file.h"

namespace mirupon::speech {
namespace {

constexpr const char* kInstallHint = "sudo apt install open-jtalk open-jtalk-mecab-naist-jdic";
// A trace holds the labels and the generated parameters; even a long line's
// stays far below this.
constexpr std::size_t kMaxTraceBytes = 64u << 20;
constexpr std::size_t kMaxReasonBytes = 4096;
// open_jtalk cuts its input line at 1023 bytes.
constexpr std::size_t kMaxReadingBytes = 1000;

// The conversion under way, for a signal handler to clean up after: the
// child's process id (set while it runs, cleared before it is reaped) and
// the temporary folder's path.
std::atomic<pid_t> running_child{0};
char running_folder[4096];
std::atomic<bool> running_folder_set{false};

std::string voice_of(const TextAnalyser& analyser) {
  return analyser.voice.empty() ? find_voice_file() : analyser.voice;
}

// A folder only this user can enter, removed with what it holds.
class PrivateFolder {
 public:
  static Result<PrivateFolder> make() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
    pattern += "/mirupon-convert-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      return Error{"一時フォルダを作れません: " + pattern + ": " + std::strerror(errno)};
    }
    if (name.size() < sizeof running_folder && !running_folder_set.load()) {
      std::memcpy(running_folder, name.data(), name.size());
      running_folder_set = true;
      PrivateFolder folder(name.data());
      folder.registered_ = true;
      return folder;
    }
    return PrivateFolder(name.data());
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)), registered_(other.registered_) {
    other.path_.clear();
    other.registered_ = false;
  }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    for (const char* file : {"text.txt", "trace.txt"}) unlink((path_ + "/" + file).c_str());
    rmdir(path_.c_str());
    if (registered_) running_folder_set = false;
  }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
  bool registered_ = false;
};

Status write_private_file(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"一時ファイルを書けません: " + path + ": " + std::strerror(errno)};
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return Error{"一時ファイルを書けません: " + path + ": " + std::strerror(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0) return Error{"一時ファイルを書けません: " + path + ": " + std::strerror(errno)};
  return {};
}

// Runs the program with these arguments, standard input from /dev/null,
// standard output discarded and standard error collected; kills it when the
// time limit passes.
Result<platform::RunOutcome> run_child(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
  platform::RunOptions options;
  options.search_path = false;
  options.errors = platform::Stream::kPipe;
  options.capture_limit = kMaxReasonBytes;
  options.time_limit = limit;
  options.running_pid = &running_child;
  platform::RunOutcome run = platform::run_program(arguments, options);
  switch (run.kind) {
    case platform::RunOutcome::Kind::kEnded: return run;
    case platform::RunOutcome::Kind::kNotStarted:
      return Error{arguments[0] + " を起動できません: " + std::strerror(run.error) + "\n" + kInstallHint};
    case platform::RunOutcome::Kind::kTimedOut:
      return Error{"文章の解析が " + std::to_string(limit.count()) + " ミリ秒で終わらないので打ち切りました"};
    case platform::RunOutcome::Kind::kWaitFailed: break;
  }
  return Error{std::string("子プロセスを待てません: ") + std::strerror(run.error)};
}

Result<std::string> read_trace(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"open_jtalk が解析結果を書きませんでした"};
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxTraceBytes) return Error{"open_jtalk の解析結果が大きすぎます"};
  }
  return text;
}

// The last meaningful line open_jtalk wrote about its failure.
std::string failure_reason(const std::string& reason) {
  std::istringstream lines(reason);
  std::string line;
  std::string chosen;
  while (std::getline(lines, line)) {
    if (line.starts_with("Error") || line.find("No phoneme") != std::string::npos) chosen = line;
  }
  return chosen;
}

std::size_t characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80                     ? 1
                               : (lead >= 0xC2 && lead < 0xE0) ? 2
                               : (lead >= 0xE0 && lead < 0xF0) ? 3
                               : (lead >= 0xF0 && lead < 0xF5) ? 4
                                                               : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

bool blank(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
      ++at;
    } else if (line.substr(at, 3) == "　") {
      at += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void abandon_conversion_on_signal() noexcept {
  if (const pid_t child = running_child.load(); child > 0) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  if (running_folder_set.load()) {
    // Only async-signal-safe calls: the path is put together in place.
    char path[sizeof running_folder + 16];
    for (const char* file : {"/text.txt", "/trace.txt"}) {
      std::size_t n = 0;
      for (const char* c = running_folder; *c != '\0' && n + 1 < sizeof path; ++c) path[n++] = *c;
      for (const char* c = file; *c != '\0' && n + 1 < sizeof path; ++c) path[n++] = *c;
      path[n] = '\0';
      unlink(path);
    }
    rmdir(running_folder);
  }
}

Result<std::string> analyse_line(std::string_view line, const TextAnalyser& analyser) {
  auto folder = PrivateFolder::make();
  if (!folder) return folder.error();
  const std::string text_file = folder->file("text.txt");
  const std::string trace_file = folder->file("trace.txt");
  if (Status written = write_private_file(text_file, std::string(line) + "\n"); !written) return written.error();
  // The speech open_jtalk makes is thrown away: a high speed and a low
  // sampling rate make it quick, and change no label.
  auto run = run_child({analyser.program, "-x", analyser.dictionary, "-m", voice_of(analyser), "-r", "10", "-s", "8000",
                        "-p", "40", "-ot", trace_file, text_file},
                       analyser.time_limit);
  if (!run) return run.error();
  if (run->end.kind == platform::ChildEnd::Kind::kSignalled) {
    return Error{"open_jtalk が異常終了しました (シグナル " + std::to_string(run->end.signal) + ")"};
  }
  if (run->end.code != 0) {
    const std::string reason = failure_reason(run->errors);
    if (reason.find("No phoneme") != std::string::npos || reason.find("cannot be synthesized") != std::string::npos) {
      return Error{"読み上げられる言葉がありません (読めない文字や記号だけです)"};
    }
    return Error{"open_jtalk が失敗しました (終了コード " + std::to_string(run->end.code) +
                 (reason.empty() ? "" : ": " + reason) + ")"};
  }
  return read_trace(trace_file);
}

namespace {

// Open JTalk writes the symbols it cannot read in full-width forms; the text
// it was given has them as typed or folded to ASCII.
char32_t comparable(char32_t c) {
  if (c == 0xFFE5) return '\\';  // it writes a backslash as ￥
  return c >= 0xFF01 && c <= 0xFF5E ? c - 0xFEE0 : c;
}

// Marks that make a pause and say nothing; the analysis may join them to a
// symbol it cannot read, but they are not what stops the reading.
bool pause_mark(char32_t c) {
  static constexpr std::u32string_view kMarks =
      U"、。，．！？!?,.「」『』（）()［］[]【】〈〉《》〔〕｛｝{}“”‘’・…‥〜～~：；:;／/＼ 　＿_\"'`－-―‐ー−";
  return kMarks.find(c) != std::u32string_view::npos;
}

// Where each symbol the analysis could not read stands in the line as typed,
// named as the user typed it.
std::string unreadable_places(const std::vector<std::string>& words, const ReadingText& reading,
                              std::u32string_view typed) {
  const std::u32string read = decode_utf8(reading.text);
  std::string places;
  std::size_t from = 0;
  for (const std::string& word : words) {
    const std::u32string wanted = decode_utf8(word);
    std::size_t found = std::u32string::npos;
    for (std::size_t at = from; at + wanted.size() <= read.size() && found == std::u32string::npos; ++at) {
      bool same = true;
      for (std::size_t k = 0; k < wanted.size() && same; ++k) same = comparable(read[at + k]) == comparable(wanted[k]);
      if (same) found = at;
    }
    if (found == std::u32string::npos || found + wanted.size() > reading.origin.size()) {
      if (!places.empty()) places += "、";
      places += "「" + word + "」";
      continue;
    }
    // The analysis joins neighbouring symbols into one word; each symbol of
    // it is named on its own, the marks that only punctuate left out.
    std::vector<std::size_t> named;
    for (std::size_t k = found; k < found + wanted.size(); ++k) {
      const std::size_t origin = reading.origin[k];
      if (!pause_mark(comparable(read[k])) && std::find(named.begin(), named.end(), origin) == named.end()) {
        named.push_back(origin);
      }
    }
    if (named.empty()) named.push_back(reading.origin[found]);
    for (const std::size_t origin : named) {
      if (!places.empty()) places += "、";
      places += std::to_string(origin + 1) + " 文字目の「" + encode_utf8(typed.substr(origin, 1)) + "」";
    }
    from = found + wanted.size();
  }
  return places;
}

Result<std::string> convert_line(const ReadingText& reading, std::u32string_view typed, std::size_t line_number,
                                 const TextAnalyser& analyser) {
  const std::string where = std::to_string(line_number) + " 行目";
  auto trace = analyse_line(reading.text, analyser);
  if (!trace) {
    // A line of symbols alone: show it, so that the user sees what to change.
    const bool nothing_to_say = trace.error().message.starts_with("読み上げられる言葉がありません");
    const std::u32string_view shown = typed.substr(0, 20);
    return Error{where + (nothing_to_say ? "「" + encode_utf8(shown) + (typed.size() > 20 ? "…" : "") + "」" : "") +
                 ": " + trace.error().message + (nothing_to_say ? "。消すか、読み方をかなで書いてください。" : "")};
  }
  if (const std::vector<std::string> unreadable = unreadable_words(*trace); !unreadable.empty()) {
    return Error{where + " " + unreadable_places(unreadable, reading, typed) +
                 ": 読み方のわからない記号です。消すか、読み方をかなで書いてください。"};
  }
  auto notation = notation_from_trace(*trace);
  if (!notation) return Error{where + ": " + notation.error().message};
  return notation;
}

// The fewest bytes of notation a text can give: every kana and kanji is at
// least one mora of two bytes.
std::size_t least_notation_bytes(std::string_view text) {
  std::size_t moras = 0;
  for (const char32_t c : decode_utf8(text)) {
    moras += (c >= 0x3041 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FFF) ? 1 : 0;
  }
  return 2 * moras;
}

std::string too_long_notation() {
  return "変換した音声記号列が長すぎます。音声記号列は " + std::to_string(kMaxTextBytes) +
         " バイトまでです。文章を短くしてください。";
}

}  // namespace

std::optional<std::string> missing_analysis(const TextAnalyser& analyser) {
  if (access(analyser.program.c_str(), X_OK) != 0) {
    return "文章の解析に使う " + analyser.program + " がありません。「" + kInstallHint + "」で入れてください。";
  }
  if (access((analyser.dictionary + "/sys.dic").c_str(), R_OK) != 0) {
    return "文章の解析に使う辞書 " + analyser.dictionary + " がありません。「" + kInstallHint + "」で入れてください。";
  }
  const std::string voice = voice_of(analyser);
  if (access(voice.c_str(), R_OK) != 0) {
    return "音声ファイル " + voice +
           " がありません。「sudo apt install hts-voice-nitech-jp-atr503-m001」で入れてください。";
  }
  return std::nullopt;
}

Result<std::string> convert_to_notation(std::string_view text, const TextAnalyser& analyser,
                                        const ConversionProgress& progress) {
  if (auto missing = missing_analysis(analyser)) return Error{*missing};
  if (!valid_utf8(text)) return Error{"文章が UTF-8 として正しくありません"};
  // Each line on its own: open_jtalk reads only the first line of its input.
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // Every line is checked before the first one is analysed.
  std::vector<ReadingText> readings;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\0') != std::string_view::npos) {
      return Error{std::to_string(i + 1) + " 行目に NUL 文字があります"};
    }
    readings.push_back(text_for_reading(lines[i]));
    if (characters(lines[i]) > kMaxLineCharacters || readings.back().text.size() > kMaxReadingBytes) {
      return Error{std::to_string(i + 1) + " 行目が長すぎます。1 行は " + std::to_string(kMaxLineCharacters) +
                   " 文字までです。句点や改行で分けてください。"};
    }
  }
  if (least_notation_bytes(text) > kMaxTextBytes) return Error{too_long_notation()};
  std::size_t to_do = 0;
  for (const ReadingText& reading : readings) to_do += blank(reading.text) ? 0 : 1;
  std::string notation;
  std::size_t done = 0;
  std::size_t notation_bytes = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (blank(readings[i].text)) continue;
    if (progress && !progress(done, to_do)) return Error{"変換を止めました"};
    auto converted = convert_line(readings[i], decode_utf8(lines[i]), i + 1, analyser);
    if (!converted) return converted.error();
    // The notation travels in code page 932 and has a length limit of its
    // own; a text past it stops here rather than after its last line.
    auto encoded = cp932::from_utf8(*converted);
    if (!encoded) return encoded.error();
    notation_bytes += encoded->size();
    if (notation_bytes > kMaxTextBytes) return Error{too_long_notation()};
    if (done > 0) notation += "\n";
    notation += *converted;
    ++done;
  }
  if (done == 0) return Error{"変換する文章がありません"};
  if (progress) progress(done, to_do);
  return notation;
}

}  // namespace mirupon::speech
