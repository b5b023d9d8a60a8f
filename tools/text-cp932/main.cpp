// Turns a UTF-8 text with LF line ends into the code page 932 text with CR LF
// line ends that Windows-style readers of the manual expect. A character code
// page 932 cannot hold stops the build instead of turning into another one.
#include <cstdio>
#include <string>

#include "platform/cp932.h"
#include "platform/files.h"

namespace {

std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;  // a CR LF source stays CR LF, never CR CR LF
    if (text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: text-cp932 INPUT.utf8 OUTPUT\n");
    return 2;
  }
  const auto input = mirupon::files::read_file(argv[1]);
  if (!input || !*input) {
    std::fprintf(stderr, "text-cp932: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text = with_crlf(**input);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // no byte-order mark in the output
  const auto bytes = mirupon::cp932::from_utf8(text);
  if (!bytes) {
    std::fprintf(stderr, "text-cp932: %s: %s\n", argv[1], bytes.error().message.c_str());
    return 1;
  }
  if (const auto written = mirupon::files::replace_file(argv[2], *bytes); !written) {
    std::fprintf(stderr, "text-cp932: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
