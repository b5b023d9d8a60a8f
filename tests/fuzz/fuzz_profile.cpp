// libFuzzer target: any bytes as Settei.ini. The profile file must give back
// exactly the bytes it read, and after every edit it must read the same as
// a fresh parse of what it would write; the settings reads through the key
// table take any value. Built with ASan and UBSan; see CMakeLists.txt.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/profile_file.h"
#include "store/settings_file.h"
#include "store/settings_keys.h"

namespace {

using namespace mirupon::store;

void same_reading(const ProfileFile& edited, std::string_view section, std::string_view key) {
  const ProfileFile fresh(edited.bytes());
  if (fresh.value(section, key) != edited.value(section, key)) __builtin_trap();
  if (fresh.has_key(section, key) != edited.has_key(section, key)) __builtin_trap();
  if (fresh.key_names(section) != edited.key_names(section)) __builtin_trap();
}

// Settei.ini as the saver and the dialogs read it, from a file in memory.
void read_settings(std::string_view bytes) {
  static const int fd = ::memfd_create("Settei.ini", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return;
  }
  auto file = SettingsFile::open("/proc/self/fd/" + std::to_string(fd));
  if (!file.ok()) return;
  const SettingsFile& settings = file.value();
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    const Key key = static_cast<Key>(k);
    settings.read_bool(key);
    settings.read_int(key);
    if (row(key).type == ValueType::kString) settings.read_string(key);
  }
  for (const ListSection list : {kMessageList, kPictureList}) {
    const int count = settings.read_int(list.section, list.count_key, 0);
    for (int n = 0; n < 3 && n < count; ++n) {
      settings.read_text(list.section, std::to_string(n));
      settings.read_text_lossy(list.section, std::to_string(n));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A few edits first, the file itself from what is left.
  struct Edit {
    std::string section, key, value;
    bool remove;
  };
  std::vector<Edit> edits;
  const int edit_count = input.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < edit_count; ++i) {
    Edit edit;
    edit.section = input.ConsumeRandomLengthString(16);
    edit.key = input.ConsumeRandomLengthString(16);
    edit.value = input.ConsumeRandomLengthString(32);
    edit.remove = input.ConsumeBool();
    edits.push_back(std::move(edit));
  }
  const std::string bytes = input.ConsumeRemainingBytesAsString();

  ProfileFile profile(bytes);
  if (profile.bytes() != bytes) __builtin_trap();
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    const KeyRow& key = row(static_cast<Key>(k));
    if (auto value = profile.value(key.section, key.name)) {
      if (value->size() > ProfileFile::kMaxValueBytes) __builtin_trap();
      parse_integer(*value);
    }
  }
  for (const Edit& edit : edits) {
    if (edit.remove) {
      profile.remove(edit.section, edit.key);
    } else if (profile.set(edit.section, edit.key, edit.value).ok()) {
      if (!profile.has_key(edit.section, edit.key)) __builtin_trap();
    }
    same_reading(profile, edit.section, edit.key);
  }
  read_settings(bytes);
  return 0;
}
