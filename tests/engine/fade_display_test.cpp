// Display 4: one line at a time fades in, stands, fades out.
#include <gtest/gtest.h>

#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

TEST(Fade, RisesIn85FramesStandsThreeSecondsFallsIn85) {
  EngineSettings settings = plain_settings(1024, 768, {letters(4), letters(6)});
  settings.ShowMethods = {false, false, false, false, true, false, false};
  settings.CurrentMethod = 4;
  settings.UsePicture = true;
  settings.PictureFiles = {"/p.jpg"};
  Rig rig(settings, 40, 64);
  rig.start_up();
  const DisplayEngine& e = *rig.engine;
  EXPECT_EQ(e.Lines[0].X, (1024 - 160) / 2);
  EXPECT_EQ(e.Lines[0].Y, (768 - 64) / 2);
  EXPECT_EQ(e.Lines[1].X, (1024 - 240) / 2);

  std::vector<std::uint32_t> alphas;
  auto record = [&] {
    const auto requests = rig.step();
    // Background, plate, letters: the plate fades with the letters.
    EXPECT_EQ(requests.size(), 3u);
    const std::uint32_t alpha = requests[2].color >> 24;
    EXPECT_EQ(requests[1].color, (alpha << 24) | 0xFFFFFFu);
    EXPECT_EQ(requests[2].color & 0xFFFFFFu, 0x3AE748u);
    alphas.push_back(alpha);
    return requests;
  };
  for (int i = 0; i < 85; ++i) record();
  EXPECT_EQ(alphas[0], 3u);
  EXPECT_EQ(alphas[83], 252u);
  EXPECT_EQ(alphas[84], 255u);
  EXPECT_FALSE(e.fade().FadeRising);
  for (int i = 0; i < 119; ++i) record();
  EXPECT_EQ(alphas.back(), 255u);
  record();
  EXPECT_EQ(alphas.back(), 252u);
  for (int i = 0; i < 83; ++i) record();
  EXPECT_EQ(alphas.back(), 3u);
  // The frame on which the first line reaches 0 draws the next at alpha 0.
  const auto handover = record();
  EXPECT_EQ(alphas.back(), 0u);
  EXPECT_EQ(handover[2].texture, e.LineTextures[1].get());
  EXPECT_EQ(e.fade().FadeLine, 1);
  record();
  EXPECT_EQ(alphas.back(), 3u);
  // The second line the same way; then the display starts again.
  const std::size_t starts = rig.starts.size();
  for (int i = 0; i < 84 + 119 + 84; ++i) record();
  EXPECT_EQ(rig.starts.size(), starts);
  rig.step();
  EXPECT_EQ(rig.starts.size(), starts + 1);
}

}  // namespace
}  // namespace mirupon::engine::testing
