// libFuzzer target: any bytes as record1.dat or record2.dat, and any
// password with any shift through the writer's encoding and back. Built
// with ASan and UBSan; see CMakeLists.txt.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/password_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirupon::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const StoredRecord stored = parse_record(bytes);
  const int length = stored.stored_length();
  if (length < 0 || length > kMaxPasswordLength) __builtin_trap();
  if (stored.password().size() != static_cast<std::size_t>(length)) __builtin_trap();

  FuzzedDataProvider input(data, size);
  const auto shift = input.ConsumeIntegral<std::int32_t>();
  const std::string password = input.ConsumeRandomLengthString(kMaxPasswordLength);
  if (!is_valid_password(password)) return 0;
  const std::string written = to_bytes(scramble(password, shift));
  if (written.size() != kRecordSize) __builtin_trap();
  if (parse_record(written).password() != password) __builtin_trap();
  return 0;
}
