// The voice file beside the library wins over the system's; a voice that
// cannot be loaded makes Create fail with the reason on standard error.
// Uses copies of the library, so this program does not link it.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "speech/AquesTalkDa.h"
#include "tests/support/temp_folder.h"

namespace {

struct Library {
  void* handle = nullptr;
  AquesTalkDaHandle (*create)() = nullptr;
  int (*play)(AquesTalkDaHandle, const char*, int, uintptr_t, unsigned int, uintptr_t) = nullptr;
  void (*release)(AquesTalkDaHandle) = nullptr;
};

Library load_copy(const mirupon::testing::TempFolder& folder) {
  const std::string copy = folder / "AquesTalkDa.dll";
  std::filesystem::copy_file(AQUESTALKDA_DLL, copy);
  Library library;
  library.handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library.handle, nullptr) << dlerror();
  if (library.handle == nullptr) return library;
  library.create = reinterpret_cast<decltype(library.create)>(dlsym(library.handle, "AquesTalkDa_Create"));
  library.play = reinterpret_cast<decltype(library.play)>(dlsym(library.handle, "AquesTalkDa_Play"));
  library.release = reinterpret_cast<decltype(library.release)>(dlsym(library.handle, "AquesTalkDa_Release"));
  return library;
}

TEST(VoiceBesideTheLibrary, ABrokenVoiceThereMakesCreateFailWithTheReason) {
  mirupon::testing::TempFolder folder;
  mirupon::testing::write_bytes(folder / "nitech_jp_atr503_m001.htsvoice", "not a voice");
  Library library = load_copy(folder);
  ASSERT_NE(library.create, nullptr);
  testing::internal::CaptureStderr();
  AquesTalkDaHandle handle = library.create();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(handle, nullptr);
  EXPECT_NE(told.find(folder / "nitech_jp_atr503_m001.htsvoice"), std::string::npos) << told;
  // What a caller does with the handle it got stays safe.
  EXPECT_EQ(library.play(handle, "\x82\xa0", 100, 0, 0, 0), AQUESTALKDA_ERROR_NO_INSTANCE);
  library.release(handle);
  dlclose(library.handle);
}

TEST(VoiceBesideTheLibrary, AGoodVoiceThereIsUsed) {
  mirupon::testing::TempFolder folder;
  std::filesystem::copy_file("/usr/share/hts-voice/nitech-jp-atr503-m001/nitech_jp_atr503_m001.htsvoice",
                             folder / "nitech_jp_atr503_m001.htsvoice");
  Library library = load_copy(folder);
  ASSERT_NE(library.create, nullptr);
  AquesTalkDaHandle handle = library.create();
  EXPECT_NE(handle, nullptr);
  library.release(handle);
  dlclose(library.handle);
}

}  // namespace
