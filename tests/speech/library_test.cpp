// The five C functions, run with SDL's dummy audio driver (or no device at
// all), which drains the queue in real time as a sound card would.

#include "speech/AquesTalkDa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/cp932.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Dereferences the conversion result directly, so it is only given texts that code page 932 can
// hold.
std::string sjis(const std::string& utf8) { return *mirupon::cp932::from_utf8(utf8); }

// The tests bound its playing time between 0.6 and 2.5 seconds.
const std::string short_text = sjis("こんにちわ。");  // about a second
const std::string long_text =
    sjis("これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。");

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Polls IsPlay as the callers do; the seconds until it returned 0.
double seconds_until_quiet(AquesTalkDaHandle handle, double limit = 20) {
  const auto start = Clock::now();
  // Ends at quiet or at limit, whichever comes first. A result near limit therefore means speech
  // never stopped. The 10 ms sleep sets how finely the time is measured.
  while (AquesTalkDa_IsPlay(handle) != 0 && seconds_since(start) < limit) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  return seconds_since(start);
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = AquesTalkDa_Create();
    // If this assertion fails, TearDown still runs with a null handle, which Release accepts, as
    // the last test shows.
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override { AquesTalkDa_Release(handle_); }
  AquesTalkDaHandle handle_ = nullptr;
};

TEST_F(Library, PlayReturnsAtOnceAndIsPlayLastsAsLongAsTheSpeech) {
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 0);
  // Speed 100 is the normal pace; 200 below plays about twice as fast. A return of 0 means the
  // text was accepted.
  EXPECT_EQ(AquesTalkDa_Play(handle_, short_text.c_str(), 100, 0, 0, 0), 0);
  // IsPlay reads 1 straight after Play returns, so Play does not wait for the speech to finish.
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 1);
  const double played = seconds_until_quiet(handle_);
  EXPECT_GT(played, 0.6);
  EXPECT_LT(played, 2.5);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 0);
  // Twice as fast takes about half as long.
  ASSERT_EQ(AquesTalkDa_Play(handle_, short_text.c_str(), 200, 0, 0, 0), 0);
  // The bound is 0.75 rather than 0.5, which leaves room for start-up and the 10 ms polling.
  EXPECT_LT(seconds_until_quiet(handle_), played * 0.75);
}

TEST_F(Library, StopSilencesAtOnce) {
  ASSERT_EQ(AquesTalkDa_Play(handle_, long_text.c_str(), 100, 0, 0, 0), 0);
  // The wait makes sure the long text is audibly under way before Stop is called.
  std::this_thread::sleep_for(milliseconds(400));
  ASSERT_EQ(AquesTalkDa_IsPlay(handle_), 1);
  AquesTalkDa_Stop(handle_);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 0);
  // Still quiet after 300 ms, so nothing left in the queue resumes after a stop.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 0);
  AquesTalkDa_Stop(handle_);  // stopping nothing is harmless
  // The instance speaks again after a stop.
  ASSERT_EQ(AquesTalkDa_Play(handle_, short_text.c_str(), 100, 0, 0, 0), 0);
  EXPECT_LT(seconds_until_quiet(handle_), 2.5);
}

TEST_F(Library, APlayWhilePlayingReplacesTheFirst) {
  ASSERT_EQ(AquesTalkDa_Play(handle_, long_text.c_str(), 100, 0, 0, 0), 0);
  std::this_thread::sleep_for(milliseconds(200));
  ASSERT_EQ(AquesTalkDa_Play(handle_, short_text.c_str(), 100, 0, 0, 0), 0);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 1);
  // If the first Play were still running, this wait would hit the 2.5 s bound.
  EXPECT_LT(seconds_until_quiet(handle_), 2.5);  // the long text would take 6 s
}

TEST_F(Library, ARefusedTextPlaysNothingAndLeavesWhatPlaysAlone) {
  EXPECT_EQ(AquesTalkDa_Play(handle_, "", 100, 0, 0, 0), AQUESTALKDA_ERROR_NOTHING_TO_SAY);
  EXPECT_EQ(AquesTalkDa_Play(handle_, nullptr, 100, 0, 0, 0), AQUESTALKDA_ERROR_NOTHING_TO_SAY);
  EXPECT_EQ(AquesTalkDa_Play(handle_, sjis("漢字").c_str(), 100, 0, 0, 0), AQUESTALKDA_ERROR_KANJI);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 0);
  ASSERT_EQ(AquesTalkDa_Play(handle_, long_text.c_str(), 100, 0, 0, 0), 0);
  // A refused Play while speech is under way must not stop it; the later IsPlay checks that the
  // long text still plays.
  EXPECT_EQ(AquesTalkDa_Play(handle_, "abc", 100, 0, 0, 0), AQUESTALKDA_ERROR_LATIN_OR_DIGIT);
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 1);
}

TEST_F(Library, ReleaseWhileSpeakingIsSafe) {
  AquesTalkDaHandle other = AquesTalkDa_Create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(AquesTalkDa_Play(other, long_text.c_str(), 100, 0, 0, 0), 0);
  std::this_thread::sleep_for(milliseconds(100));
  const auto start = Clock::now();
  AquesTalkDa_Release(other);
  // Release must interrupt six seconds of speech, not wait for it to finish.
  EXPECT_LT(seconds_since(start), 1.0);
  // Released immediately after Play, before the thread has even started.
  other = AquesTalkDa_Create();
  ASSERT_EQ(AquesTalkDa_Play(other, long_text.c_str(), 100, 0, 0, 0), 0);
  AquesTalkDa_Release(other);
}

TEST_F(Library, HandlesAreIndependent) {
  AquesTalkDaHandle other = AquesTalkDa_Create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(AquesTalkDa_Play(handle_, long_text.c_str(), 100, 0, 0, 0), 0);
  ASSERT_EQ(AquesTalkDa_Play(other, short_text.c_str(), 100, 0, 0, 0), 0);
  // Stopping and releasing other must leave handle_'s speech untouched.
  AquesTalkDa_Stop(other);
  EXPECT_EQ(AquesTalkDa_IsPlay(other), 0);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 1);
  AquesTalkDa_Release(other);
  EXPECT_EQ(AquesTalkDa_IsPlay(handle_), 1);
}

TEST(LibraryWithoutInstance, ANullHandleIsRefusedNotACrash) {
  // Every function takes a null handle. Play reports it with its own code, and the others do
  // nothing.
  EXPECT_EQ(AquesTalkDa_Play(nullptr, short_text.c_str(), 100, 0, 0, 0), AQUESTALKDA_ERROR_NO_INSTANCE);
  EXPECT_EQ(AquesTalkDa_IsPlay(nullptr), 0);
  AquesTalkDa_Stop(nullptr);
  AquesTalkDa_Release(nullptr);
}

}  // namespace
