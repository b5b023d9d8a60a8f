// Display 5: scattered letters fly to their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

EngineSettings scatter(int width, int height, std::vector<std::string> lines) {
  EngineSettings settings = plain_settings(width, height, std::move(lines));
  settings.ShowMethods = {false, false, false, false, false, true, false};
  settings.CurrentMethod = 5;
  return settings;
}

TEST(Scatter, LettersStartAwayFromTheirLineAndInsideTheScreen) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    Rig rig(scatter(1024, 768, {letters(12)}), 40, 64);
    rig.random.fallback = SeededRandom(seed);
    rig.start_up();
    const DisplayEngine& e = *rig.engine;
    const int line_y = e.Lines[0].Y;
    ASSERT_EQ(e.scatter().Letters.size(), 12u);
    for (std::size_t i = 0; i < e.scatter().Letters.size(); ++i) {
      EXPECT_GT(std::abs(e.scatter().Letters[i].Y - line_y), 50);
      EXPECT_LT(e.scatter().Letters[i].X, 1024 - 50);
      EXPECT_GE(e.scatter().Letters[i].Y, 0);
      EXPECT_LT(e.scatter().Letters[i].Y, 768 - 50);
      EXPECT_EQ(e.scatter().LetterTargetX[i], e.Lines[0].X + 40 * static_cast<int>(i));
    }
  }
}

TEST(Scatter, StepsAreTheDistanceOver32OnA1024Screen) {
  Rig rig(scatter(1024, 768, {letters(3)}), 40, 64);
  const int line_x = (1024 - 120) / 2, line_y = (768 - 64) / 2;  // 452, 352
  // Letter 0: 400 right of and 300 below its place; letter 1: 100 left, 200 above.
  rig.random.script = {line_x + 400, line_y + 300, line_x + 40 - 100, line_y - 200, 10, 10};
  rig.start_up();
  DisplayEngine& e = *rig.engine;
  // Lying still for 3000 ms: 119 frames, the 120th computes the steps.
  for (int i = 0; i < 119; ++i) rig.step();
  EXPECT_FALSE(e.scatter().ScatterMoving);
  EXPECT_EQ(e.scatter().Letters[0].X, line_x + 400);
  rig.step();
  ASSERT_TRUE(e.scatter().ScatterMoving);
  EXPECT_EQ(e.scatter().Letters[0].StepX, -12);
  EXPECT_EQ(e.scatter().Letters[0].StepY, -9);
  EXPECT_EQ(e.scatter().Letters[1].StepX, 3);
  EXPECT_EQ(e.scatter().Letters[1].StepY, 6);
  EXPECT_EQ(e.scatter().Letters[0].X, line_x + 400);  // nothing moves on that frame
  // Every letter lands on frame 32, wherever it started; until then each
  // covers what is left of its way over the frames left.
  for (int i = 0; i < 31; ++i) rig.step();
  EXPECT_TRUE(e.scatter().ScatterActive);
  EXPECT_EQ(e.scatter().Letters[0].X, line_x + 13);  // the last frame takes what is left
  EXPECT_EQ(e.scatter().Letters[0].Y, line_y + 10);
  EXPECT_EQ(e.scatter().Letters[0].StepX, -13);
  EXPECT_EQ(e.scatter().Letters[1].Y, line_y - 7);
  rig.step();
  EXPECT_EQ(e.scatter().Letters[0].X, line_x);
  EXPECT_EQ(e.scatter().Letters[0].Y, line_y);
  // The line is finished and drawn whole.
  EXPECT_FALSE(e.scatter().ScatterActive);
  const std::uint32_t arrived = e.scatter().ScatterArrived;
  const auto whole = rig.step();
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].texture, e.LineTextures[0].get());
  EXPECT_EQ(whole[0].x, line_x);
  // Standing 3000 ms from the last arrival, then the display starts again.
  while (rig.clock.time - arrived < 3000) rig.step();
  EXPECT_EQ(rig.starts.size(), 2u);
  EXPECT_EQ(e.scatter().ScatterArrived, 0u);
}

TEST(Scatter, FlyingLettersCarryAPieceOfThePlate) {
  for (const bool italic : {false, true}) {
    EngineSettings settings = scatter(1024, 768, {letters(5)});
    settings.UsePicture = true;
    settings.PictureFiles = {"/p.jpg"};
    Rig rig(settings, 40, 64, italic);
    rig.start_up();
    const auto requests = rig.step();
    const int width = italic ? 60 : 40;
    ASSERT_EQ(requests.size(), 1u + 2u * 5u);
    const DisplayEngine& e = *rig.engine;
    for (int i = 0; i < 5; ++i) {
      const auto& plate = requests[1 + 2 * static_cast<std::size_t>(i)];
      const auto& letter = requests[2 + 2 * static_cast<std::size_t>(i)];
      EXPECT_EQ(plate.texture, e.PlateTextures[0].get());
      EXPECT_EQ(plate.corners[1].x, width);
      EXPECT_EQ(plate.corners[3].y, 64);
      EXPECT_FLOAT_EQ(plate.corners[1].u, static_cast<float>(width) / static_cast<float>(200 + (italic ? 20 : 0)));
      EXPECT_EQ(letter.texture, e.LetterTextures[static_cast<std::size_t>(i)].get());
      EXPECT_EQ(e.LetterTextures[static_cast<std::size_t>(i)]->width(), width);
      EXPECT_EQ(letter.x, plate.x);
    }
  }
}

TEST(Scatter, LinesTakeTurnsThenTheNextDisplayStarts) {
  Rig rig(scatter(1024, 768, {letters(3), letters(2)}), 40, 64);
  rig.start_up();
  int frames = 0;
  while (rig.engine->scatter().ScatterLine == 0 && frames < 2000) {
    rig.step();
    ++frames;
  }
  EXPECT_EQ(rig.engine->scatter().ScatterLine, 1);
  EXPECT_EQ(rig.engine->scatter().Letters.size(), 2u);
  EXPECT_TRUE(rig.engine->scatter().ScatterActive);
  // 120 still + about 32 flying + 120 standing.
  EXPECT_GT(frames, 240 + 25);
  EXPECT_LT(frames, 240 + 40);
  while (rig.starts.size() < 2 && frames < 4000) {
    rig.step();
    ++frames;
  }
  EXPECT_EQ(rig.starts.size(), 2u);
}

TEST(Scatter, ALetterCloserThanOneStepStillArrivesOnWideScreens) {
  // 1920 wide: the flight takes 60 frames; a letter 55 pixels below its line
  // is less than a pixel a frame away and must still come, with the others.
  Rig rig(scatter(1920, 1080, {letters(2)}), 40, 64);
  const int line_x = (1920 - 80) / 2, line_y = (1080 - 64) / 2;
  rig.random.script = {line_x + 600, line_y + 55, line_x, line_y - 300};
  rig.start_up();
  for (int i = 0; i < 120; ++i) rig.step();
  ASSERT_TRUE(rig.engine->scatter().ScatterMoving);
  for (int i = 0; i < 59; ++i) rig.step();
  EXPECT_TRUE(rig.engine->scatter().ScatterActive);
  EXPECT_LT(rig.engine->scatter().Letters[0].Y, line_y + 55);
  rig.step();
  EXPECT_FALSE(rig.engine->scatter().ScatterActive);
  EXPECT_EQ(rig.engine->scatter().Letters[0].X, line_x);
  EXPECT_EQ(rig.engine->scatter().Letters[0].Y, line_y);
}

// What a person watching sees: every letter glides all the way to its place.
// No letter may move farther in one frame than its share of the way (its
// distance over the flight's frames, rounded up), not even on the frame the
// whole line replaces the letters.
TEST(Scatter, NoLetterJumpsIntoPlace) {
  for (const int width : {1024, 1663, 1664, 1920, 2560}) {
    for (std::uint32_t seed = 1; seed <= 240; ++seed) {
      Rig rig(scatter(width, 1080, {letters(12)}), 40, 64);
      rig.random.fallback = SeededRandom(seed);
      rig.start_up();
      DisplayEngine& e = *rig.engine;
      while (!e.scatter().ScatterMoving) rig.step();
      const int frames = std::max(width / 32, 1);
      const int line_y = e.Lines[0].Y;
      std::vector<int> share(e.scatter().Letters.size());
      std::vector<std::pair<int, int>> drawn(e.scatter().Letters.size());
      for (std::size_t i = 0; i < e.scatter().Letters.size(); ++i) {
        const int way = std::max(std::abs(e.scatter().LetterTargetX[i] - e.scatter().Letters[i].X),
                                 std::abs(line_y - e.scatter().Letters[i].Y));
        share[i] = (way + frames - 1) / frames;
        drawn[i] = {e.scatter().Letters[i].X, e.scatter().Letters[i].Y};
      }
      int largest_excess = 0;
      std::size_t worst = 0;
      for (int frame = 0; frame < 4 * frames && e.scatter().ScatterLine == 0; ++frame) {
        rig.step();
        for (std::size_t i = 0; i < e.scatter().Letters.size(); ++i) {
          const std::pair<int, int> now = e.scatter().ScatterActive
                                              ? std::pair{e.scatter().Letters[i].X, e.scatter().Letters[i].Y}
                                              : std::pair{e.scatter().LetterTargetX[i], line_y};
          const int moved = std::max(std::abs(now.first - drawn[i].first), std::abs(now.second - drawn[i].second));
          if (moved - share[i] > largest_excess) {
            largest_excess = moved - share[i];
            worst = i;
          }
          drawn[i] = now;
        }
        if (!e.scatter().ScatterActive) break;
      }
      ASSERT_FALSE(e.scatter().ScatterActive) << width << " seed " << seed;
      EXPECT_LE(largest_excess, 0) << width << " seed " << seed << ": letter " << worst << " jumped";
    }
  }
}

TEST(Scatter, AScreenTooLowToScatterDoesNotHang) {
  Rig rig(scatter(400, 120, {letters(3)}), 40, 40);
  rig.start_up();
  for (int i = 0; i < 400; ++i) rig.step();
  EXPECT_GE(rig.starts.size(), 2u);
}

}  // namespace
}  // namespace mirupon::engine::testing
