/*
 * Builds the whole WAVE file in memory, a 44-byte header followed by each sample as two
 * little-endian bytes, and hands it to files::replace_file in one call.
 */
#include "speech/wav_file.h"

#include "platform/files.h"

namespace mirupon::speech {
namespace {

void put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

Status write_wav(const std::string& path, std::span<const std::int16_t> samples, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size_bytes());
  std::string out = "RIFF";
  // The RIFF size counts everything after these first 8 bytes: the 36 header bytes still to come
  // plus the sample data.
  put(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put(out, 16, 4);
  put(out, 1, 2);  // PCM
  put(out, 1, 2);  // mono
  put(out, static_cast<std::uint32_t>(sample_rate), 4);
  // Byte rate is two bytes per mono sample, so 16000 Hz gives 32000 bytes a second; the next
  // fields are block size and bits per sample.
  put(out, static_cast<std::uint32_t>(sample_rate) * 2, 4);
  put(out, 2, 2);
  put(out, 16, 2);
  out += "data";
  put(out, data_bytes, 4);
  for (const std::int16_t sample : samples) put(out, static_cast<std::uint16_t>(sample), 2);
  return files::replace_file(path, out);
}

}  // namespace mirupon::speech
