// libFuzzer target: any bytes through the parser and, when accepted, the
// label builder. Built with ASan and UBSan; see CMakeLists.txt.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "speech/labels.h"
#include "speech/notation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mirupon::speech::ParseResult result = mirupon::speech::parse_notation(text);
  if (result.error) {
    if (result.error->position > text.size()) __builtin_trap();
    return 0;
  }
  if (result.utterance.groups.empty()) __builtin_trap();
  const auto labels = mirupon::speech::build_labels(result.utterance);
  if (labels.size() < 3) __builtin_trap();
  return 0;
}
