#include "platform/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace mirupon::cp932 {
namespace {

// One iconv descriptor for one conversion; closed on every path.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of input; on failure returns false and the byte offset of
  // the sequence that could not be converted.
  bool convert(std::string_view input, std::string& output, std::size_t& failed_at) {
    output.clear();
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    char buffer[4096];
    while (in_left > 0) {
      char* out = buffer;
      std::size_t out_left = sizeof buffer;
      const std::size_t rc = iconv(cd_, &in, &in_left, &out, &out_left);
      output.append(buffer, sizeof buffer - out_left);
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        failed_at = input.size() - in_left;
        return false;
      }
    }
    char* out = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &out, &out_left);
    output.append(buffer, sizeof buffer - out_left);
    return true;
  }

 private:
  iconv_t cd_;
};

// The UTF-8 sequence that starts at text[at], for naming it in a message.
std::string_view utf8_char_at(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return text.substr(at, end - at);
}

Error cannot_hold(std::string_view character) {
  return Error{"「" + std::string(character) + "」はシフトJISで保存できない文字です"};
}

// Pairs that Japanese text uses for one character, which code page 932
// keeps under one code.
bool same_in_japanese_use(std::string_view a, std::string_view b) {
  static constexpr std::string_view kPairs[][2] = {{"〜", "～"}, {"−", "－"}, {"‖", "∥"}, {"—", "―"},
                                                   {"¢", "￠"},  {"£", "￡"}, {"¬", "￢"}};
  for (const auto& pair : kPairs) {
    if (a == pair[0] && b == pair[1]) return true;
  }
  return false;
}

Error missing_converter() { return Error{"文字コード変換 (CP932) を利用できません"}; }

}  // namespace

Result<std::string> from_utf8(std::string_view utf8) {
  Converter converter("CP932", "UTF-8");
  if (!converter.valid()) return missing_converter();
  std::string output;
  std::size_t failed_at = 0;
  if (!converter.convert(utf8, output, failed_at)) return cannot_hold(utf8_char_at(utf8, failed_at));
  // The converter also maps a few characters onto others (¥ onto \, ‾ onto
  // ~): read the result back, and refuse a character that would come back
  // as another, unless the two are the same character in Japanese use.
  auto back = to_utf8(output);
  if (!back) return back.error();
  if (*back != utf8) {
    std::string_view original = utf8;
    std::string_view returned = *back;
    while (!original.empty() && !returned.empty()) {
      const std::string_view a = utf8_char_at(original, 0);
      const std::string_view b = utf8_char_at(returned, 0);
      if (a != b && !same_in_japanese_use(a, b)) return cannot_hold(a);
      original.remove_prefix(a.size());
      returned.remove_prefix(b.size());
    }
  }
  return output;
}

Result<std::string> to_utf8(std::string_view bytes) {
  Converter converter("UTF-8", "CP932");
  if (!converter.valid()) return missing_converter();
  std::string output;
  std::size_t failed_at = 0;
  if (!converter.convert(bytes, output, failed_at)) {
    char message[96];
    std::snprintf(message, sizeof message, "%zu バイト目がシフトJISとして読めません", failed_at + 1);
    return Error{message};
  }
  return output;
}

std::string to_utf8_lossy(std::string_view bytes) {
  Converter converter("UTF-8", "CP932");
  if (!converter.valid()) return std::string(bytes);
  std::string result;
  std::string piece;
  while (!bytes.empty()) {
    std::size_t failed_at = 0;
    if (converter.convert(bytes, piece, failed_at)) {
      result += piece;
      break;
    }
    result += piece;  // what came before the bad byte
    result += "\xEF\xBF\xBD";
    bytes.remove_prefix(failed_at + 1);
  }
  return result;
}

}  // namespace mirupon::cp932
