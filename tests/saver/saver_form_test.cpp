/*
 * Drives SaverForm's frame pacing, speech schedule and input handling through fakes for its clock,
 * random source and speech port, so every timing is exact. The fixture fills a RuntimeModel,
 * builds the form over it in start, and run_for calls the idle handler again and again. The fake
 * clock moves only through the form's sleeps and a fixed cost per drawn frame. FakeSpeech counts a
 * message as playing until its length has passed on that same clock. The form reads and writes the
 * model directly, so tests inspect CloseRequested, FirstSpeechDone and TypedKeys after each call.
 */
#include "saver/saver_form.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace mirupon::saver {
namespace {

// Time moves only when the form sleeps or a test adds to time; every sleep is recorded so tests
// can check how the loop waits.
class FakeClock : public Clock {
 public:
  std::uint32_t now() override { return time; }
  void sleep(std::uint32_t milliseconds) override {
    slept.push_back(milliseconds);
    time += milliseconds;
  }
  std::uint32_t time = 1000;
  std::vector<std::uint32_t> slept;
};

class FakeRandom : public Random {
 public:
  // Returns queued draws reduced modulo n, so a draw of 9 with n = 6 gives 3; with the queue empty
  // it returns 0.
  int below(int n) override {
    if (draws.empty()) return 0;
    const int value = draws.front() % n;
    draws.pop_front();
    return value;
  }
  std::deque<int> draws;
};

// Speaks every accepted text for `length` milliseconds of the fake clock.
class FakeSpeech : public SpeechPort {
 public:
  explicit FakeSpeech(FakeClock& clock) : clock_(clock) {}
  // Records the clock time, text and speed, and makes the message last `length` ms from now; it
  // always returns 0.
  int Play(std::string_view text, int speed) override {
    played.push_back({clock_.time, std::string(text), speed});
    until_ = clock_.time + length;
    return 0;
  }
  int IsPlay() override {
    ++is_play_calls;
    // The difference is read as signed so the test holds across the 32-bit wrap: until_ = 5 and
    // time = 0xFFFFFFF0 give 21, still playing.
    return static_cast<std::int32_t>(until_ - clock_.time) > 0 ? 1 : 0;
  }
  void Stop() override {
    ++stops;
    // With stop_silences false, Stop is only counted and the message plays on, which lets tests
    // model a synthesizer that does not fall silent at once.
    if (stop_silences) until_ = clock_.time;
  }

  struct Played {
    std::uint32_t at;
    std::string text;
    int speed;
  };
  std::vector<Played> played;
  std::uint32_t length = 2000;
  int stops = 0;
  int is_play_calls = 0;
  bool stop_silences = true;

 private:
  FakeClock& clock_;
  std::uint32_t until_ = 0;
};

class SaverFormTest : public ::testing::Test {
 protected:
  SaverFormTest() {
    // Speech on, with texts only in slots 1 and 4, message 1 chosen, speed 120 and an interval of
    // 1, which counts minutes as the repeat test shows.
    auto& s = model.settings;
    s.SpeechEnabled = true;
    s.SpeechTexts[1] = "one";
    s.SpeechTexts[4] = "four";
    s.MessageNumber = 1;
    s.SpeechSpeed = 120;
    s.SpeechInterval = 1;
  }

  // Start-up as the saver window ends it: speech set up, then the last frame time.
  SaverForm& start(bool with_speech = true) {
    // SpeechStartTime is what the three-second first message is counted from; LastFrameTime starts
    // the count of 25 ms ticks.
    if (with_speech) model.SpeechStartTime = clock.time;
    model.LastFrameTime = clock.time;
    // A null speech port stands for a saver with no synthesizer.
    form.emplace(model, with_speech ? &speech : nullptr, clock, random);
    return *form;
  }

  // Runs the idle handler until `ms` of the clock have passed; `on_frame`
  // stands for the window messages dispatched inside the frame.
  void run_for(std::uint32_t ms, const std::function<void(int)>& on_frame = {}) {
    const std::uint32_t end = clock.time + ms;
    // The signed difference keeps the end test right across the clock's wrap; the loop also stops
    // once the form has closed.
    while (static_cast<std::int32_t>(end - clock.time) > 0 && !form->closed()) {
      // The callback stands for drawing a frame: it records its time, lets the test act by frame
      // number, spends frame_cost ms and reports success.
      form->ApplicationEvents1Idle([&] {
        frames.push_back(clock.time);
        if (on_frame) on_frame(static_cast<int>(frames.size()));
        clock.time += frame_cost;
        return true;
      });
    }
  }

  RuntimeModel model;
  FakeClock clock;
  FakeRandom random;
  FakeSpeech speech{clock};
  std::optional<SaverForm> form;
  std::vector<std::uint32_t> frames;
  // At 4 ms a frame, each 25 ms tick leaves 21 ms to sleep.
  std::uint32_t frame_cost = 4;
};

TEST_F(SaverFormTest, TicksComeEvery25MillisecondsAndTheLoopRestsBetweenThem) {
  start();
  const std::uint32_t started = clock.time;
  run_for(1010);
  // With ticks at 25, 50, …, 1000 ms, the 41st would fall at 1025, beyond the 1010 ms run.
  ASSERT_EQ(frames.size(), 40u);
  EXPECT_EQ(frames[0], started + 25);  // the first tick, 25 ms after start-up
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i] - frames[i - 1], 25u);
  // Every wait is one sleep, never a poll: first to the first tick, then
  // after each 4 ms frame the 21 ms that are left.
  EXPECT_EQ(clock.slept.front(), 25u);
  // 21 = 25 − 4: the tick's period less the frame's cost.
  EXPECT_EQ(clock.slept[1], 21u);
  EXPECT_LE(clock.slept.size(), 41u);
}

TEST_F(SaverFormTest, ASlowFrameIsFollowedAtOnceWithoutMakingUpTicks) {
  start();
  // Frames of 30 ms overrun the 25 ms tick, so each one starts as soon as the last ends, 30 ms
  // apart, instead of two running back to back to catch up.
  frame_cost = 30;
  run_for(200);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1] - frames[0], 30u);
  EXPECT_EQ(frames[2] - frames[1], 30u);
}

TEST_F(SaverFormTest, AFailedFrameEndsTheIdleCallWithoutSleeping) {
  start();
  // Makes a tick due at once; the failing frame still uses that tick up, so a second call at the
  // same time draws nothing.
  clock.time += 25;
  clock.slept.clear();
  form->ApplicationEvents1Idle([] { return false; });
  EXPECT_TRUE(clock.slept.empty());
  int drawn = 0;
  form->ApplicationEvents1Idle([&] { return ++drawn, true; });  // not yet due again
  EXPECT_EQ(drawn, 0);
  run_for(100);
  EXPECT_EQ(frames.size(), 4u);  // the ticks go on
}

TEST_F(SaverFormTest, TicksGoOnAcrossTheClocksWrap) {
  // Starts 30 ms before the 32-bit clock wraps; 210 ms yields 8 ticks only if due times are
  // compared as wrapping differences.
  clock.time = 0xFFFFFFFFu - 30;
  start();
  run_for(210);
  EXPECT_EQ(frames.size(), 8u);
}

TEST_F(SaverFormTest, TheFirstMessageComesThreeSecondsAfterSpeechSetUp) {
  model.settings.SpeechInterval = 0;
  start();
  const std::uint32_t started = clock.time;
  run_for(10 * 60 * 1000);
  ASSERT_EQ(speech.played.size(), 1u);  // interval 0: once only
  // The message waits for the first tick at or after 3000 ms from SpeechStartTime, so it comes
  // within one 25 ms tick of it.
  EXPECT_GE(speech.played[0].at - started, 3000u);
  EXPECT_LT(speech.played[0].at - started, 3025u);
  EXPECT_EQ(speech.played[0].text, "one");
  EXPECT_EQ(speech.played[0].speed, 120);
}

TEST_F(SaverFormTest, RepeatsRunFromTheStartOfThePreviousMessage) {
  // Interval 2 puts 120000 ms between message starts, counted from each start and not from the end
  // of the 2000 ms speech; 5 minutes hold 3000, 123000 and 243000 ms.
  model.settings.SpeechInterval = 2;
  start();
  const std::uint32_t started = clock.time;
  run_for(5 * 60 * 1000);
  ASSERT_EQ(speech.played.size(), 3u);
  EXPECT_NEAR(speech.played[0].at - started, 3000.0, 25.0);
  EXPECT_NEAR(speech.played[1].at - speech.played[0].at, 120000.0, 25.0);
  EXPECT_NEAR(speech.played[2].at - speech.played[1].at, 120000.0, 25.0);
}

TEST_F(SaverFormTest, AMessageDueWhileSpeakingWaitsForSilence) {
  // The one-minute repeat falls due while the 90 s message still plays, so it starts when that
  // ends, about 90 s after the first rather than 60.
  speech.length = 90 * 1000;  // longer than the interval
  start();
  run_for(3 * 60 * 1000);
  ASSERT_GE(speech.played.size(), 2u);
  EXPECT_NEAR(speech.played[1].at - speech.played[0].at, 90000.0, 25.0);
}

TEST_F(SaverFormTest, SpokenOnRequestNeitherCountsAsFirstNorMovesTheSchedule) {
  start();
  run_for(1000, [&](int frame) {
    // Ctrl on the second frame plays message 1 at once; the 3500 ms run in total then passes the 3
    // s mark of the schedule.
    if (frame == 2) form->FormKeyDown(kCtrlKey);
  });
  ASSERT_EQ(speech.played.size(), 1u);
  EXPECT_FALSE(model.FirstSpeechDone);
  run_for(2500);
  EXPECT_EQ(speech.played.size(), 2u);  // the scheduled first message still comes
  EXPECT_TRUE(model.FirstSpeechDone);
}

TEST_F(SaverFormTest, WithoutSpeechTheSynthesizerIsNeverAskedAndCloseIsGranted) {
  model.settings.SpeechEnabled = false;
  start();  // an instance is there, but speech is off
  run_for(5000);
  form->FormKeyDown(kCtrlKey);
  // No IsPlay call shows that SpeechEnabled is checked before the port is consulted.
  EXPECT_EQ(speech.is_play_calls, 0);
  EXPECT_TRUE(speech.played.empty());
  EXPECT_TRUE(form->closed());  // Ctrl is an ordinary key then
}

TEST_F(SaverFormTest, ACloseWhileSpeakingWaitsForTheEndOfTheMessage) {
  start();
  // At 3100 ms the message begun near 3000 ms has about 1900 ms left, so the refused close is
  // granted on the first silent tick, about 2000 ms after it began.
  run_for(3100);
  ASSERT_EQ(speech.played.size(), 1u);
  EXPECT_FALSE(form->FormCloseQuery());  // from outside, while speaking
  EXPECT_TRUE(model.CloseRequested);
  run_for(1000);
  EXPECT_FALSE(form->closed());
  run_for(2000);
  EXPECT_TRUE(form->closed());
  EXPECT_NEAR(clock.time - speech.played[0].at, 2000.0, 30.0);
}

TEST_F(SaverFormTest, MessageChoice) {
  start();
  auto& s = model.settings;
  s.RandomMessage = true;
  // With RandomMessage on, draws are tried until one hits a non-empty text.
  random.draws = {0, 1, 2, 3, 9};  // 1, 2, 3 and 4 drawn; 1 and 4 hold text
  s.SpeechTexts[1].clear();
  EXPECT_EQ(form->ChooseMessage(), 4);
  random.draws = {9, 5, 3};
  EXPECT_EQ(form->ChooseMessage(), 4);

  s.SpeechTexts[4].clear();  // every text empty: nothing to find
  // With every text empty, the random choice returns nullopt.
  EXPECT_EQ(form->ChooseMessage(), std::nullopt);

  s.RandomMessage = false;
  s.MessageNumber = 7;
  // A fixed number is returned as it is, without looking at its text.
  EXPECT_EQ(form->ChooseMessage(), 7);
}

TEST_F(SaverFormTest, EmptyAndUnknownMessagesAreHandedOverEmpty) {
  // A fixed message whose text is empty or missing is still played as an empty text; only the
  // random choice can find nothing, and then Play is not called.
  model.settings.MessageNumber = 3;  // an empty text
  start();
  form->FormKeyDown(kCtrlKey);
  model.settings.MessageNumber = 42;  // no such text
  // 5000 ms lets the 2000 ms message end, so the next Ctrl is not taken as arriving while
  // speaking.
  clock.time += 5000;
  form->FormKeyDown(kCtrlKey);
  ASSERT_EQ(speech.played.size(), 2u);
  EXPECT_EQ(speech.played[0].text, "");
  EXPECT_EQ(speech.played[1].text, "");

  model.settings.RandomMessage = true;
  model.settings.SpeechTexts = {};
  clock.time += 5000;
  form->FormKeyDown(kCtrlKey);
  EXPECT_EQ(speech.played.size(), 2u);  // nothing to say, nothing played
}

TEST_F(SaverFormTest, ThePointerMayWanderTenPixelsFromWhereItWasFirstSeen) {
  // The pointer may stray up to 10 pixels on each axis, so (110,110) stays; 11 on either axis ends
  // the saver.
  const struct {
    int x, y;
    bool ends;
  } moves[] = {
      {110, 100, false}, {90, 100, false}, {100, 110, false}, {100, 90, false}, {110, 110, false},
      {111, 100, true},  {89, 100, true},  {100, 111, true},  {100, 89, true},
  };
  for (const auto& move : moves) {
    // Each move gets a fresh model and form without speech, so the first position seen is
    // (100,100).
    model = RuntimeModel{};
    start(false);
    form->FormMouseMove(100, 100);  // only recorded
    EXPECT_FALSE(form->closed());
    form->FormMouseMove(move.x, move.y);
    EXPECT_EQ(form->closed(), move.ends) << move.x << "," << move.y;
  }
}

TEST_F(SaverFormTest, AKeyStopsTheMessageAndEndsTheSaver) {
  start();
  run_for(3100);
  ASSERT_EQ(speech.IsPlay(), 1);
  // Key code 65 with no password set stops the speech first, then ends the saver.
  form->FormKeyDown(65);
  EXPECT_EQ(speech.stops, 1);
  EXPECT_TRUE(form->closed());
}

TEST_F(SaverFormTest, ASynthesizerThatDoesNotStopAtOnceDelaysTheEnd) {
  // The message began near 3000 ms and lasts 2000 ms, so silence comes near 5000 ms, within the
  // 3000 ms that follow.
  speech.stop_silences = false;
  start();
  run_for(3100);
  form->FormKeyPress('a');
  EXPECT_EQ(speech.stops, 1);
  EXPECT_FALSE(form->closed());
  run_for(3000);
  EXPECT_TRUE(form->closed());  // repeated on the first silent tick
}

TEST_F(SaverFormTest, CtrlSpeaksAndOtherKeysEndWithoutPasswords) {
  start();
  // Ctrl speaks even before the 3 s schedule; after 3000 ms the message has ended and Delete ends
  // the saver.
  form->FormKeyDown(kCtrlKey);
  EXPECT_EQ(speech.played.size(), 1u);
  form->FormKeyDown(kCtrlKey);  // while speaking: nothing
  EXPECT_EQ(speech.played.size(), 1u);
  EXPECT_FALSE(form->closed());
  clock.time += 3000;
  form->FormKeyDown(kDeleteKey);
  EXPECT_TRUE(form->closed());
}

TEST_F(SaverFormTest, WithSpeechOffCtrlIsAnOrdinaryKey) {
  model.settings.SpeechEnabled = false;
  start(false);
  form->FormKeyDown(kCtrlKey);
  EXPECT_TRUE(form->closed());

  model = RuntimeModel{};
  model.settings.ExitPassword = "pw";
  start(false);
  // Once an exit password is set, Ctrl no longer ends the saver, like any other key.
  form->FormKeyDown(kCtrlKey);
  EXPECT_FALSE(form->closed());
}

TEST_F(SaverFormTest, OnlyTheExactExitPasswordEndsTheSaver) {
  // While a password is set, the pointer and key-downs other than Delete are ignored; typed
  // characters collect in TypedKeys and Delete empties them.
  model.settings.ExitPassword = "Ab1";
  start();
  form->FormMouseMove(0, 0);
  form->FormMouseMove(500, 500);  // ignored
  form->FormKeyDown(65);          // other keys do nothing on key-down
  for (char c : std::string("xAb1")) form->FormKeyPress(static_cast<unsigned char>(c));
  // "xAb1" does not close, so the match covers everything typed since the last clearing, not just
  // its end.
  EXPECT_FALSE(form->closed());  // one wrong character first
  form->FormKeyDown(kDeleteKey);
  EXPECT_TRUE(model.TypedKeys.empty());
  for (char c : std::string("ab1")) form->FormKeyPress(static_cast<unsigned char>(c));
  EXPECT_FALSE(form->closed());  // case counts
  form->FormKeyDown(kDeleteKey);
  for (char c : std::string("Ab1")) form->FormKeyPress(static_cast<unsigned char>(c));
  EXPECT_TRUE(form->closed());
}

TEST_F(SaverFormTest, TheSecretPasswordSpeaksTheSecretMessage) {
  // The secret password speaks SecretMessage and clears TypedKeys; typed during speech it only
  // clears them, and after the 2000 ms message it speaks again.
  model.settings.SecretPassword = "sec";
  model.settings.SecretMessage = "himitsu";
  start();
  for (char c : std::string("sec")) form->FormKeyPress(static_cast<unsigned char>(c));
  ASSERT_EQ(speech.played.size(), 1u);
  EXPECT_EQ(speech.played[0].text, "himitsu");
  EXPECT_TRUE(model.TypedKeys.empty());
  for (char c : std::string("sec")) form->FormKeyPress(static_cast<unsigned char>(c));
  EXPECT_EQ(speech.played.size(), 1u);  // still speaking: keys emptied, nothing said
  EXPECT_TRUE(model.TypedKeys.empty());
  clock.time += 3000;
  for (char c : std::string("sec")) form->FormKeyPress(static_cast<unsigned char>(c));
  EXPECT_EQ(speech.played.size(), 2u);

  form->FormMouseMove(0, 0);
  // Unlike the exit password, the secret one leaves the pointer able to end the saver.
  form->FormMouseMove(50, 0);  // the pointer still ends it
  EXPECT_TRUE(form->closed());
}

TEST_F(SaverFormTest, TheExitPasswordWinsWhenBothAreTheSame) {
  // When the two passwords are equal the exit check wins: the saver closes and nothing is spoken.
  model.settings.ExitPassword = "same";
  model.settings.SecretPassword = "same";
  start();
  for (char c : std::string("same")) form->FormKeyPress(static_cast<unsigned char>(c));
  EXPECT_TRUE(speech.played.empty());
  EXPECT_TRUE(form->closed());
}

}  // namespace
}  // namespace mirupon::saver
