// The frame step, the order of the display methods and the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

std::array<bool, 7> methods(std::initializer_list<int> enabled) {
  std::array<bool, 7> flags{};
  for (int m : enabled) flags[static_cast<std::size_t>(m)] = true;
  return flags;
}

int lowest(const std::array<bool, 7>& flags) {
  for (int m = 0; m < 7; ++m) {
    if (flags[static_cast<std::size_t>(m)]) return m;
  }
  return 0;
}

// The methods started, in order, over a number of frames: a small screen
// and a fast speed keep every display short.
std::vector<int> sequence(std::initializer_list<int> enabled, int frames) {
  EngineSettings settings = plain_settings(320, 240, {"あいう"});
  settings.ShowMethods = methods(enabled);
  settings.CurrentMethod = lowest(settings.ShowMethods);
  settings.MoveSpeed = 40;
  Rig rig(settings, 20, 20);
  rig.start_up();
  for (int i = 0; i < frames; ++i) rig.step();
  std::vector<int> order;
  for (const auto& start : rig.starts) order.push_back(start.method);
  return order;
}

TEST(Sequencer, RunsTheEnabledMethodsInOrderAndWrapsAround) {
  const std::vector<int> order = sequence({0, 1, 2, 3, 4, 5}, 3000);
  ASSERT_GE(order.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(order[i], static_cast<int>(i % 6)) << i;
}

TEST(Sequencer, SkipsDisabledMethods) {
  const std::vector<int> order = sequence({0, 4}, 3000);
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 4)), (std::vector<int>{0, 4, 0, 4}));
  const std::vector<int> from_one = sequence({1, 3, 5}, 4000);
  ASSERT_GE(from_one.size(), 4u);
  EXPECT_EQ((std::vector<int>(from_one.begin(), from_one.begin() + 4)), (std::vector<int>{1, 3, 5, 1}));
}

TEST(Sequencer, OneMethodAloneRunsAgainAndAgain) {
  const std::vector<int> order = sequence({2}, 400);
  ASSERT_GE(order.size(), 3u);
  for (int m : order) EXPECT_EQ(m, 2);
}

TEST(Sequencer, NoMethodEnabledKeepsTheSidewaysDisplayRunning) {
  const std::vector<int> order = sequence({}, 400);
  ASSERT_GE(order.size(), 3u);
  for (int m : order) EXPECT_EQ(m, 0);
}

TEST(Sequencer, MethodSixAmongOthersStopsTheMessage) {
  EngineSettings settings = plain_settings(320, 240, {"あ"});
  settings.ShowMethods = methods({2, 6});
  settings.CurrentMethod = 2;
  settings.MoveSpeed = 40;
  Rig rig(settings, 20, 20);
  rig.start_up();
  for (int i = 0; i < 100; ++i) rig.step();
  EXPECT_EQ(rig.engine->CurrentMethod, 6);
  const auto requests = rig.step();
  EXPECT_TRUE(Rig::of(requests, rig.engine->LineTextures[0].get()).empty());
}

TEST(Sequencer, ShowNoMessageDrawsOnlyBackgroundAndHint) {
  EngineSettings settings = plain_settings(800, 600, {"あいう"});
  settings.ShowMethods = methods({6});
  settings.CurrentMethod = 6;
  settings.SpeechEnabled = true;
  settings.UsePicture = true;
  settings.PictureFiles = {"/pictures/a.jpg"};
  Rig rig(settings, 10, 20);
  rig.start_up();
  for (int i = 0; i < 50; ++i) {
    const auto requests = rig.step();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].texture, &rig.engine->BackgroundTexture);
    EXPECT_EQ(requests[1].texture, &rig.engine->HintPlateTexture);
    EXPECT_EQ(requests[2].texture, &rig.engine->HintTexture);
  }
}

TEST(FrameStep, ClearsDispatchesThenDrawsBackgroundHintAndMessage) {
  EngineSettings settings = plain_settings(800, 600, {"あいう"});
  settings.BackgroundR = 300;  // cut to its low 8 bits: 44
  settings.BackgroundG = 2;
  settings.BackgroundB = 3;
  settings.SpeechEnabled = true;
  settings.UsePicture = true;
  settings.PictureFiles = {"/p/0.jpg"};
  Rig rig(settings, 10, 20);
  rig.start_up();
  const auto requests = rig.step();
  EXPECT_EQ(rig.scene.clears, (std::vector<std::uint32_t>{0xFF2C0203}));
  EXPECT_EQ(rig.dispatched, 1);
  ASSERT_EQ(requests.size(), 5u);
  // The picture stretched over the whole screen in white.
  const auto& background = requests[0];
  EXPECT_EQ(background.texture, &rig.engine->BackgroundTexture);
  EXPECT_EQ(background.corners[3].x, 800);
  EXPECT_EQ(background.corners[3].y, 600);
  EXPECT_EQ(background.corners[3].u, 1);
  EXPECT_EQ(background.corners[3].v, 1);
  EXPECT_EQ(background.color, 0xFFFFFFFFu);
  // The hint 5 pixels above the bottom, centred, plate first: 200 x 20.
  EXPECT_EQ(requests[1].texture, &rig.engine->HintPlateTexture);
  EXPECT_EQ(requests[1].x, 300);
  EXPECT_EQ(requests[1].y, 600 - 20 - 5);
  EXPECT_EQ(requests[2].texture, &rig.engine->HintTexture);
  EXPECT_EQ(requests[3].texture, rig.engine->PlateTextures[0].get());
  EXPECT_EQ(requests[4].texture, rig.engine->LineTextures[0].get());
  EXPECT_EQ(requests[4].color, 0xFF3AE748u);
}

TEST(FrameStep, WithoutPictureNoPlatesAndNoBackgroundRequest) {
  Rig rig(plain_settings(800, 600, {"あいう"}), 10, 20);
  rig.start_up();
  const auto requests = rig.step();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].texture, rig.engine->LineTextures[0].get());
  EXPECT_TRUE(rig.pictures.begun.empty());
}

TEST(Background, ChangesEveryMinuteToARandomPicture) {
  EngineSettings settings = plain_settings(800, 600, {"あ"});
  settings.UsePicture = true;
  settings.PictureFiles = {"/p/0.jpg", "/p/1.bmp", "/p/2.jpg"};
  settings.ShowMethods = methods({4});  // a display that draws no numbers itself
  settings.CurrentMethod = 4;
  Rig rig(settings, 10, 20);
  rig.start_up();
  rig.random.script.clear();
  // Frame 1 loads the first picture; 60000 ms later (2400 frames) the next.
  rig.random.script = {2};
  rig.step();
  ASSERT_EQ(rig.pictures.begun, (std::vector<std::string>{"/p/2.jpg"}));
  EXPECT_EQ(rig.random.ranges.back(), 3);
  for (int i = 0; i < 2399; ++i) rig.step();
  EXPECT_EQ(rig.pictures.begun.size(), 1u);
  rig.random.script = {2};  // the same picture may come twice in a row
  rig.step();
  EXPECT_EQ(rig.pictures.begun, (std::vector<std::string>{"/p/2.jpg", "/p/2.jpg"}));
  rig.random.script = {0};
  for (int i = 0; i < 2400; ++i) rig.step();
  EXPECT_EQ(rig.pictures.begun.back(), "/p/0.jpg");
}

TEST(Background, AnUnreadablePictureEndsTheFrameAndIsRetriedAMinuteLater) {
  EngineSettings settings = plain_settings(800, 600, {"あ"});
  settings.UsePicture = true;
  settings.SpeechEnabled = true;
  settings.PictureFiles = {"/p/0.jpg"};
  Rig rig(settings, 10, 20);
  rig.start_up();
  rig.step();  // a good picture first
  const std::uint32_t good = rig.engine->BackgroundTexture.image().at(0, 0);
  rig.pictures.fail = true;
  for (int i = 0; i < 2399; ++i) rig.step();
  ASSERT_TRUE(rig.last_status.ok());
  const int x_before = rig.engine->Lines[0].X;
  const auto requests = rig.step();
  EXPECT_FALSE(rig.last_status.ok());
  EXPECT_TRUE(requests.empty());  // nothing after the error: no picture, hint or message
  EXPECT_EQ(rig.engine->BackgroundTexture.image().at(0, 0), good);
  EXPECT_EQ(rig.pictures.begun.size(), 2u);
  // The message did not move on the failed frame.
  EXPECT_EQ(rig.engine->Lines[0].X, x_before);
  rig.pictures.fail = false;
  rig.step();
  EXPECT_TRUE(rig.last_status.ok());
  EXPECT_EQ(rig.pictures.begun.size(), 2u);
}

TEST(Random, PeekingShowsTheNextDrawWithoutTakingIt) {
  SeededRandom random(2026);
  for (const int n : {1, 3, 7, 1000, 0, -2, 1 << 30}) {
    const int peeked = random.peek_below(n);
    EXPECT_EQ(random.peek_below(n), peeked) << n;
    EXPECT_EQ(random.below(n), peeked) << n;
  }
}

// The first picture may start loading before the first frame; the frame
// still draws its number, the same one, and every later draw is unchanged.
TEST(Background, TheFirstPictureIsPrefetchedWithoutChangingTheDraws) {
  EngineSettings settings = plain_settings(800, 600, {"あいう", "えお"});
  settings.UsePicture = true;
  settings.PictureFiles = {"/p/0.jpg", "/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg"};
  settings.ShowMethods = methods({5});  // scatter: draws numbers of its own at the start
  settings.CurrentMethod = 5;
  const auto run = [&settings](bool prefetch, std::uint32_t seed) {
    Rig rig(settings, 10, 20);
    rig.random.fallback = SeededRandom(seed);
    if (prefetch) {
      rig.start_up();
    } else {  // start-up without the prefetch
      rig.engine->layout();
      rig.engine->StartDisplay();
    }
    for (int i = 0; i < 3000; ++i) rig.step();
    return std::make_tuple(rig.pictures.begun, rig.pictures.prefetched, rig.random.ranges,
                           rig.random.fallback.below(1000000));
  };
  for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const auto [begun, prefetched, ranges, next] = run(true, seed);
    const auto [begun_plain, none, ranges_plain, next_plain] = run(false, seed);
    ASSERT_EQ(prefetched.size(), 1u);
    EXPECT_EQ(prefetched.front(), begun.front()) << seed;
    EXPECT_EQ(begun, begun_plain) << seed;
    EXPECT_EQ(ranges, ranges_plain) << seed;
    EXPECT_EQ(next, next_plain) << seed;
  }
  // Once the first frame has begun its picture there is nothing to guess.
  Rig rig(settings, 10, 20);
  rig.start_up();
  rig.step();
  rig.engine->prefetch_picture();
  EXPECT_EQ(rig.pictures.prefetched.size(), 1u);  // start-up's alone
}

// Start-up runs the first display and the prefetch before it waits for the
// voice, and speech is what the voice says: a voice that cannot start leaves
// no hint line and SpeechEnabled cleared.
TEST(StartUp, TheFirstDisplayComesBeforeTheVoiceWhichDecidesSpeech) {
  EngineSettings settings = plain_settings(800, 600, {"あいう"});
  settings.SpeechEnabled = true;
  settings.UsePicture = true;
  settings.PictureFiles = {"/p/0.jpg"};
  for (const bool voice_starts : {true, false}) {
    Rig rig(settings, 10, 20);
    std::size_t starts_before = 0, prefetched_before = 0;
    int asked = 0;
    rig.engine->start_up([&] {
      ++asked;
      starts_before = rig.starts.size();
      prefetched_before = rig.pictures.prefetched.size();
      EXPECT_FALSE(rig.engine->hint_made());
      return voice_starts;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(starts_before, 1u);
    EXPECT_EQ(prefetched_before, 1u);
    EXPECT_EQ(rig.engine->settings().SpeechEnabled, voice_starts);
    EXPECT_EQ(rig.engine->hint_made(), voice_starts);
    const auto requests = rig.step();
    EXPECT_EQ(Rig::of(requests, &rig.engine->HintTexture).size(), voice_starts ? 1u : 0u);
  }
  // Without speech the voice is not asked for.
  settings.SpeechEnabled = false;
  Rig rig(settings, 10, 20);
  rig.engine->start_up([] {
    ADD_FAILURE() << "asked for the voice with speech off";
    return true;
  });
  EXPECT_FALSE(rig.engine->hint_made());
}

// Start-up draws the letters once the picture is on its way; the lines'
// textures end as layout() alone makes them, whichever display comes first.
TEST(StartUp, LeavesTheLineTexturesAsLayoutMakesThem) {
  for (const int method : {0, 5}) {
    EngineSettings settings = plain_settings(800, 600, {"あいう", "えお"});
    settings.UsePicture = true;
    settings.PictureFiles = {"/p/0.jpg"};
    settings.ShowMethods = methods({method});
    settings.CurrentMethod = method;
    Rig started(settings, 10, 20);
    started.start_up();
    Rig laid_out(settings, 10, 20);
    laid_out.engine->layout();
    const auto& textures = started.engine->LineTextures;
    ASSERT_EQ(textures.size(), 2u) << method;
    ASSERT_EQ(laid_out.engine->LineTextures.size(), 2u) << method;
    for (std::size_t i = 0; i < textures.size(); ++i) {
      const auto& pixels = textures[i]->image().pixels;
      EXPECT_EQ(pixels, laid_out.engine->LineTextures[i]->image().pixels) << method << " line " << i;
      EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p >> 24 != 0; }))
          << method << " line " << i << " has no letters";
      EXPECT_EQ(started.engine->PlateTextures[i]->solid_color(), laid_out.engine->PlateTextures[i]->solid_color());
    }
  }
}

TEST(Clock, HoldsEndAcrossTheClockWrap) {
  // A fade whose line reaches full alpha just before the 32-bit clock wraps.
  EngineSettings settings = plain_settings(800, 600, {"あ"});
  settings.ShowMethods = methods({4});
  settings.CurrentMethod = 4;
  Rig rig(settings, 10, 20);
  rig.clock.time = 0xFFFFFFFFu - 85 * 25 - 1000;
  rig.start_up();
  for (int i = 0; i < 85; ++i) rig.step();
  ASSERT_FALSE(rig.engine->fade().FadeRising);
  for (int i = 0; i < 119; ++i) rig.step();
  EXPECT_EQ(rig.engine->fade().FadeAlpha, 255u);
  rig.step();
  EXPECT_EQ(rig.engine->fade().FadeAlpha, 252u);
}

}  // namespace
}  // namespace mirupon::engine::testing
