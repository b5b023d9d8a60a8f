// libFuzzer target: any bytes through the parser and, when accepted, the
// label builder; and the same bytes, taken as text, through the rules that
// make it ready for reading. Built with ASan and UBSan; see CMakeLists.txt.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "speech/labels.h"
#include "speech/notation.h"
#include "speech/text_normalisation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Every character written for open_jtalk knows where it was typed.
  const mirupon::speech::ReadingText reading = mirupon::speech::text_for_reading(text);
  if (mirupon::speech::decode_utf8(reading.text).size() != reading.origin.size()) __builtin_trap();
  const std::size_t typed = mirupon::speech::decode_utf8(text).size();
  for (const std::size_t origin : reading.origin) {
    if (origin >= typed) __builtin_trap();
  }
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
