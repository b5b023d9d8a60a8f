// Sideways (0), diagonal (1) and vertical (2) displays.
#include <gtest/gtest.h>

#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

EngineSettings only(int method, int width, int height, std::vector<std::string> lines, int speed) {
  EngineSettings settings = plain_settings(width, height, std::move(lines));
  settings.ShowMethods = {};
  settings.ShowMethods[static_cast<std::size_t>(method)] = true;
  settings.CurrentMethod = method;
  settings.MoveSpeed = speed;
  return settings;
}

// Frames until the display restarts (it is the only one enabled).
int duration(Rig& rig) {
  const std::size_t starts = rig.starts.size();
  for (int frame = 1; frame < 100000; ++frame) {
    rig.step();
    if (rig.starts.size() > starts) return frame;
  }
  return -1;
}

TEST(Sideways, ThousandPixelRowOnFullHdAtSpeedNineTakes325Frames) {
  Rig rig(only(0, 1920, 1080, {letters(10)}, 9), 100, 60);
  rig.start_up();
  ASSERT_EQ(rig.engine->LineTextures[0]->width(), 1000);
  EXPECT_EQ(duration(rig), 325);
}

TEST(Sideways, RowStartsAtTheRightEdgeAtARandomHeightThatKeepsItOnScreen) {
  Rig rig(only(0, 1024, 768, {letters(3), letters(2), letters(4)}, 3), 40, 64);
  rig.random.script = {123};
  rig.start_up();
  EXPECT_EQ(rig.random.ranges.front(), 768 - 64);
  const auto& lines = rig.engine->Lines;
  EXPECT_EQ(lines[0].X, 1024);
  EXPECT_EQ(lines[1].X, 1024 + 120);
  EXPECT_EQ(lines[2].X, 1024 + 120 + 80);
  for (const TMoving& line : lines) {
    EXPECT_EQ(line.Y, 123);
    EXPECT_EQ(line.StepX, -3);
    EXPECT_EQ(line.StepY, 0);
  }
  // The display ends only when the last line has left: 1024 + 360 pixels.
  EXPECT_EQ(duration(rig), (1024 + 360) / 3 + 1);
}

TEST(Sideways, FirstFrameAlreadyMoved) {
  Rig rig(only(0, 1024, 768, {letters(3)}, 3), 40, 64);
  rig.start_up();
  const auto requests = rig.step();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].x, 1021);
}

TEST(Sideways, SpeedZeroOnANarrowScreenStillEnds) {
  Rig rig(only(0, 600, 400, {letters(3)}, 0), 40, 64);
  rig.start_up();
  EXPECT_EQ(rig.engine->Lines[0].StepX, -1);
  EXPECT_EQ(duration(rig), 600 + 120 + 1);
}

TEST(Diagonal, DrawsCoinStepAndStartInThatOrder) {
  struct Case {
    int coin, step_draw, start_draw;
    int expected_y, expected_step_y;
  };
  for (const Case& c : {Case{0, 2, 100, 0, 3}, Case{1, 4, 7, -1, -5}}) {
    Rig rig(only(1, 1024, 768, {letters(2), letters(3)}, 6), 40, 50);
    rig.random.script = {c.coin, c.step_draw, c.start_draw};
    rig.start_up();
    EXPECT_EQ(rig.random.ranges, (std::vector<int>{2, 5, 512}));
    const int y = c.expected_y < 0 ? 768 : c.expected_y;
    for (const TMoving& line : rig.engine->Lines) {
      EXPECT_EQ(line.Y, y);
      EXPECT_EQ(line.StepY, c.expected_step_y);
      EXPECT_EQ(line.StepX, -6);
    }
    EXPECT_EQ(rig.engine->Lines[0].X, c.start_draw + 512);
    EXPECT_EQ(rig.engine->Lines[1].X, c.start_draw + 512 + 80);
  }
}

TEST(Diagonal, EndsWhenTheRowLeavesBelowAboveOrLeft) {
  // Down at 5 a frame from the top: ends once the top is below 768.
  {
    Rig rig(only(1, 1024, 768, {letters(2)}, 1), 40, 50);
    rig.random.script = {0, 4, 511};
    rig.start_up();
    EXPECT_EQ(duration(rig), 768 / 5 + 1);
  }
  // Up at 1 a frame from below: ends when the bottom passes the top (818
  // frames) or the right end the left edge (1023 + 80 frames), the first.
  {
    Rig rig(only(1, 1024, 768, {letters(2)}, 1), 40, 50);
    rig.random.script = {1, 0, 511};
    rig.start_up();
    EXPECT_EQ(duration(rig), 768 + 50 + 1);
  }
}

TEST(Vertical, LinesStartBelowTheScreenTwentyPixelsApartCentred) {
  Rig rig(only(2, 1024, 768, {letters(4), letters(10), letters(6)}, 3), 40, 50);
  rig.start_up();
  const auto& lines = rig.engine->Lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Y, 768);
  EXPECT_EQ(lines[1].Y, 768 + 70);
  EXPECT_EQ(lines[2].Y, 768 + 140);
  EXPECT_EQ(lines[0].X, (1024 - 160) / 2);
  EXPECT_EQ(lines[1].X, (1024 - 400) / 2);
  EXPECT_EQ(lines[2].X, (1024 - 240) / 2);
  for (const TMoving& line : lines) EXPECT_EQ(line.StepY, -3);
  // Ends when the third line's bottom has passed the top edge.
  EXPECT_EQ(duration(rig), (768 + 140 + 50) / 3 + 1);
}

TEST(Vertical, ALineWiderThanTheScreenStartsAtTheLeftEdge) {
  Rig rig(only(2, 300, 400, {"あ"}, 3), 500, 50);
  rig.start_up();
  EXPECT_EQ(rig.engine->Lines[0].X, 0);
}

}  // namespace
}  // namespace mirupon::engine::testing
