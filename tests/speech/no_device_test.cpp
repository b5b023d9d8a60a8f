// With no sound output at all (run with an audio driver that does not
// exist), the library still starts and plays into silence in real time.

#include "speech/AquesTalkDa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/cp932.h"

namespace {

TEST(NoSoundDevice, SpeechPlaysSilentlyAtRealTimePaceAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  AquesTalkDaHandle first = AquesTalkDa_Create();
  AquesTalkDaHandle second = AquesTalkDa_Create();
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::size_t at = told.find("speech plays silently");
  ASSERT_NE(at, std::string::npos) << told;
  EXPECT_EQ(told.find("speech plays silently", at + 1), std::string::npos) << told;

  const std::string text = *mirupon::cp932::from_utf8("こんにちわ。");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(AquesTalkDa_Play(first, text.c_str(), 100, 0, 0, 0), 0);
  while (AquesTalkDa_IsPlay(first) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(played, 0.6);
  EXPECT_LT(played, 2.5);
  AquesTalkDa_Release(first);
  AquesTalkDa_Release(second);
}

}  // namespace
