// Display 3: every line's top half comes down and its bottom half comes up;
// where they meet the lines stand whole, side by side, for three seconds.
#include <cstdint>

#include "engine/display_engine.h"

namespace mirupon::engine {

void DisplayEngine::start_docking() {
  // A DockCount outside 1 to LineCount falls back to every line.
  if (DockCount < 1 || DockCount > LineCount) DockCount = LineCount;
  if (LineCount == 1) {
    Lines[0].X = centred_x(width_of(0));
  } else {
    std::int64_t row = 0;
    for (std::int32_t i = 0; i < DockCount; ++i) row += width_of(i);
    // The row of the first DockCount lines is centred, or starts at the left edge when wider than
    // the screen: widths 300 and 400 on 1024 pixels give X 162 and 462.
    Lines[0].X = row < settings_.ScreenWidth ? static_cast<std::int32_t>((settings_.ScreenWidth - row) / 2) : 0;
    for (std::int32_t i = 1; i < DockCount; ++i) Lines[i].X = Lines[i - 1].X + width_of(i - 1);
  }
  docking_.DockTopY = 0;
  docking_.DockBottomY = settings_.ScreenHeight - height_of(0);
  for (TMoving& line : Lines) {
    line.StepX = 0;
    line.StepY = Speed();
  }
}

void DisplayEngine::step_docking() {
  docking_.DockTopY += Lines[0].StepY;
  docking_.DockBottomY -= Lines[0].StepY;
  // The halves close by the same step, so the sum of the two Y values stays fixed; they travel
  // until the bottom one reaches mid-screen.
  if (docking_.DockBottomY > settings_.ScreenHeight / 2) {
    for (std::int32_t i = 0; i < DockCount; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const Texture& plate = *PlateTextures[k];
      const Texture& letters = *LineTextures[k];
      const int x = Lines[k].X;
      if (settings_.UsePicture)
        draw_part(plate, x, docking_.DockTopY, plate.width(), plate.height() / 2, 1, 0, 0.5f, 0xFFFFFFFF);
      draw_part(letters, x, docking_.DockTopY, letters.width(), letters.height() / 2, 1, 0, 0.5f, settings_.TextColor);
      if (settings_.UsePicture)
        draw_part(plate, x, docking_.DockBottomY, plate.width(), plate.height() / 2, 1, 0.5f, 1, 0xFFFFFFFF);
      draw_part(letters, x, docking_.DockBottomY, letters.width(), letters.height() / 2, 1, 0.5f, 1,
                settings_.TextColor);
    }
    return;
  }

  const std::uint32_t time = now();
  // StepY is nonzero only on the first frame after meeting, so DockedTime is set once.
  if (Lines[0].StepY != 0) docking_.DockedTime = time;
  for (TMoving& line : Lines) line.StepY = 0;
  for (std::int32_t i = 0; i < DockCount; ++i)
    draw_line(i, Lines[static_cast<std::size_t>(i)].X, docking_.DockTopY, 0xFFFFFFFF, settings_.TextColor);
  if (!reached(time, docking_.DockedTime, kHoldMs)) return;

  std::int64_t row = 0;
  for (std::int32_t i = 0; i < DockCount; ++i) row += width_of(i);
  // A row wider than the screen, or one with lines left out, goes on to the sideways display,
  // which keeps the docked X and Y while DockOverflow is set.
  if (row > settings_.ScreenWidth || DockCount != LineCount) {
    // The row does not fit: the sideways display slides all of it off from
    // where it stands.
    DockOverflow = true;
    CurrentMethod = 0;
    for (TMoving& line : Lines) line.Y = docking_.DockTopY;
    StartDisplay();
  } else {
    AdvanceMethod();
  }
}

}  // namespace mirupon::engine
