// Display 3: halves from top and bottom dock in the middle.
#include <gtest/gtest.h>

#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

EngineSettings docking(std::initializer_list<int> enabled, int width, int height, std::vector<std::string> lines) {
  EngineSettings settings = plain_settings(width, height, std::move(lines));
  settings.ShowMethods = {};
  for (int m : enabled) settings.ShowMethods[static_cast<std::size_t>(m)] = true;
  settings.CurrentMethod = 3;
  settings.MoveSpeed = 3;
  return settings;
}

TEST(Docking, HalvesMeetOnFrame107WithTheRowTopAt321) {
  EngineSettings settings = docking({3}, 1024, 768, {letters(4), letters(3)});
  settings.UsePicture = true;
  settings.PictureFiles = {"/p.jpg"};
  Rig rig(settings, 40, 64);
  rig.start_up();
  const DisplayEngine& e = *rig.engine;
  // Centred row of 160 + 120 pixels.
  EXPECT_EQ(e.Lines[0].X, (1024 - 280) / 2);
  EXPECT_EQ(e.Lines[1].X, (1024 - 280) / 2 + 160);
  for (int frame = 1; frame <= 106; ++frame) {
    const auto requests = rig.step();
    ASSERT_EQ(e.docking().DockTopY, 3 * frame);
    ASSERT_EQ(e.docking().DockBottomY, 704 - 3 * frame);
    // Background, then per line: plate top, letters top, plate bottom, letters bottom.
    ASSERT_EQ(requests.size(), 1u + 8u) << frame;
  }
  const auto approach = rig.scene.requests;
  const auto& top = approach[2];
  EXPECT_EQ(top.texture, e.LineTextures[0].get());
  EXPECT_EQ(top.y, 318);
  EXPECT_EQ(top.corners[2].y, 32);
  EXPECT_EQ(top.corners[2].v, 0.5f);
  EXPECT_EQ(top.corners[0].v, 0.0f);
  const auto& bottom = approach[4];
  EXPECT_EQ(bottom.texture, e.LineTextures[0].get());
  EXPECT_EQ(bottom.y, 704 - 318);
  EXPECT_EQ(bottom.corners[0].v, 0.5f);
  EXPECT_EQ(bottom.corners[3].v, 1.0f);
  EXPECT_EQ(bottom.color, 0xFF3AE748u);

  const auto docked = rig.step();  // frame 107
  EXPECT_EQ(e.docking().DockBottomY, 383);
  EXPECT_EQ(e.docking().DockTopY, 321);
  ASSERT_EQ(docked.size(), 1u + 4u);
  EXPECT_EQ(docked[1].texture, e.PlateTextures[0].get());
  EXPECT_EQ(docked[2].texture, e.LineTextures[0].get());
  EXPECT_EQ(docked[2].y, 321);
  EXPECT_EQ(docked[2].corners[3].y, 64);
  EXPECT_EQ(e.docking().DockedTime, rig.clock.time);
  // Standing 3000 ms, then the next display (itself, the only one enabled).
  const std::size_t starts = rig.starts.size();
  for (int i = 0; i < 119; ++i) rig.step();
  EXPECT_EQ(rig.starts.size(), starts);
  rig.step();
  EXPECT_EQ(rig.starts.size(), starts + 1);
  EXPECT_EQ(rig.starts.back().method, 3);
}

TEST(Docking, OneLineIsCentred) {
  Rig rig(docking({3}, 1024, 768, {letters(5)}), 40, 64);
  rig.start_up();
  EXPECT_EQ(rig.engine->Lines[0].X, (1024 - 200) / 2);
}

TEST(Docking, RowThatDoesNotFitSlidesOffSidewaysThenTheSearchGoesOnAfterDocking) {
  // Lines of 400, 400, 400 and 200 on 1024: the sum reaches 1024 with the
  // third, so three dock from the left edge, the third overhanging, and the
  // fourth follows in the slide.
  Rig rig(docking({1, 3, 4}, 1024, 768, {letters(10), letters(10), letters(10), letters(5)}), 40, 64);
  rig.start_up();
  DisplayEngine& e = *rig.engine;
  ASSERT_EQ(e.DockCount, 3);
  EXPECT_EQ(e.Lines[0].X, 0);
  EXPECT_EQ(e.Lines[2].X, 800);
  for (int i = 0; i < 107; ++i) rig.step();
  ASSERT_EQ(e.docking().DockTopY, 321);
  const auto standing = rig.scene.requests;
  EXPECT_EQ(standing.size(), 3u);  // only the docked lines
  for (int i = 0; i < 120; ++i) rig.step();
  ASSERT_EQ(rig.starts.back().method, 0);
  EXPECT_TRUE(e.DockOverflow);
  // The slide: all lines at the docked height, one after another from the
  // first line's place; the hand-over frame sets up, the next one moves.
  EXPECT_EQ(e.Lines[0].X, 0);
  EXPECT_EQ(e.Lines[3].X, 1200);
  for (const TMoving& line : e.Lines) {
    EXPECT_EQ(line.Y, 321);
    EXPECT_EQ(line.StepX, -3);
  }
  // Method 0 is not enabled, yet it runs; when it ends, 4 follows (after 3), not 1 (after 0).
  int frames = 0;
  while (rig.starts.back().method == 0 && frames < 10000) {
    rig.step();
    ++frames;
  }
  EXPECT_EQ(frames, (1400) / 3 + 1);
  EXPECT_EQ(rig.starts.back().method, 4);
  EXPECT_FALSE(e.DockOverflow);
}

TEST(Docking, RowThatFitsExactlyEndsWithoutSliding) {
  Rig rig(docking({3, 4}, 1000, 768, {letters(5), letters(5)}), 100, 64);
  rig.start_up();
  EXPECT_EQ(rig.engine->DockCount, 2);
  for (int i = 0; i < 400; ++i) rig.step();
  EXPECT_EQ(rig.starts[1].method, 4);
}

}  // namespace
}  // namespace mirupon::engine::testing
