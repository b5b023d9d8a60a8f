// Display 5: a line's letters lie scattered for three seconds, fly to their
// places, and the finished line stands for three seconds.
#include <cstdint>

#include "engine/display_engine.h"
#include "engine/text_units.h"

namespace mirupon::engine {

void DisplayEngine::start_scatter() {
  centre_lines();
  scatter_.ScatterLine = 0;
  PrepareScatterLine(0);
}

int DisplayEngine::scatter_start_y(int line_y) {
  const int range = settings_.ScreenHeight - 50;
  // Redrawn until it is more than 50 pixels above or below the line; on a
  // screen too low for that, the farthest row there is.
  const bool above_possible = range > 0 && line_y - 50 > 0;
  const bool below_possible = line_y + 51 <= range - 1;
  if (!above_possible && !below_possible) {
    const int last = std::max(range - 1, 0);
    return (last - line_y > line_y) ? last : 0;
  }
  for (;;) {
    const int y = ports_.random->below(range);
    if (y < line_y - 50 || y > line_y + 50) return y;
  }
}

void DisplayEngine::PrepareScatterLine(int line_index) {
  render::TextWriter& writer = *ports_.text_writer;
  const TMoving& line = Lines[static_cast<std::size_t>(line_index)];
  scatter_.ScatterStart = now();
  scatter_.ScatterActive = true;
  const std::size_t n = line.Text.size();
  scatter_.Letters.assign(n, TMoving{});
  scatter_.LetterTargetX.assign(n, 0);
  while (LetterTextures.size() < n) LetterTextures.push_back(std::make_unique<Texture>());
  const int allowance = ItalicAllowance(writer);
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TMoving& letter = scatter_.Letters[i];
    letter.X = ports_.random->below(settings_.ScreenWidth - 50);
    letter.Y = scatter_start_y(line.Y);
    letter.StepX = 0;
    letter.StepY = 0;
    letter.Text = line.Text.substr(i, 1);
    const std::string sjis = cp932_from_utf16(letter.Text);
    const int p = writer.TextWidth(sjis);
    Texture& texture = *LetterTextures[i];
    texture.set_size(p + allowance, writer.TextHeight(sjis));
    texture.fill(0);
    writer.DrawText(texture, sjis);
    scatter_.LetterTargetX[i] = line.X + offset;
    offset += p;
  }
}

void DisplayEngine::step_scatter() {
  render::TextWriter& writer = *ports_.text_writer;
  const auto line_index = static_cast<std::size_t>(scatter_.ScatterLine);
  const TMoving& line = Lines[line_index];
  if (!scatter_.ScatterActive) {
    draw_line(scatter_.ScatterLine, line.X, line.Y, 0xFFFFFFFF, settings_.TextColor);
    if (scatter_.ScatterArrived != 0 && reached(now(), scatter_.ScatterArrived, kHoldMs)) {
      scatter_.ScatterLine += 1;
      if (scatter_.ScatterLine < LineCount) {
        PrepareScatterLine(scatter_.ScatterLine);
      } else {
        scatter_.ScatterArrived = 0;
        AdvanceMethod();
      }
    }
    return;
  }

  const Texture& plate = *PlateTextures[line_index];
  for (std::size_t i = 0; i < scatter_.Letters.size(); ++i) {
    const int p = writer.TextWidth(cp932_from_utf16(scatter_.Letters[i].Text)) + ItalicAllowance(writer);
    if (settings_.UsePicture && plate.width() > 0) {
      // Each letter carries a piece of its line's plate, as wide as itself.
      draw_part(plate, scatter_.Letters[i].X, scatter_.Letters[i].Y, p, plate.height(),
                static_cast<float>(p) / static_cast<float>(plate.width()), 0, 1, 0xFFFFFFFF);
    }
    DrawSprite(*LetterTextures[i], scatter_.Letters[i].X, scatter_.Letters[i].Y, settings_.TextColor);
  }

  const std::uint32_t time = now();
  if (!reached(time, scatter_.ScatterStart, kHoldMs)) return;
  if (!scatter_.ScatterMoving) {
    scatter_.ScatterMoving = true;
    // The flight takes d frames, d being the screen width over 32, whatever
    // each letter's distance: 32 frames 1024 pixels wide, 60 at 1920.
    scatter_.ScatterFramesLeft = std::max(settings_.ScreenWidth / 32, 1);
    set_scatter_steps(line.Y);
    return;
  }
  // Each frame a letter covers its remaining distance over the frames left,
  // so the truncation never piles up: every letter lands on the last frame,
  // together with the others, and none has to jump into place. (Steps of
  // distance / d kept for the whole flight would leave a letter closer than
  // d pixels standing still, and letters of other distances landing several
  // frames apart.)
  for (std::size_t i = 0; i < scatter_.Letters.size(); ++i) {
    scatter_.Letters[i].X += scatter_.Letters[i].StepX;
    scatter_.Letters[i].Y += scatter_.Letters[i].StepY;
  }
  scatter_.ScatterFramesLeft -= 1;
  if (scatter_.ScatterFramesLeft > 0) {
    set_scatter_steps(line.Y);
    return;
  }
  for (std::size_t i = 0; i < scatter_.Letters.size(); ++i) {
    scatter_.Letters[i].StepX = 0;
    scatter_.Letters[i].StepY = 0;
    scatter_.Letters[i].X = scatter_.LetterTargetX[i];
    scatter_.Letters[i].Y = line.Y;
  }
  scatter_.ScatterArrived = time;
  scatter_.ScatterActive = false;
  scatter_.ScatterMoving = false;
}

void DisplayEngine::set_scatter_steps(int line_y) {
  for (std::size_t i = 0; i < scatter_.Letters.size(); ++i) {
    TMoving& letter = scatter_.Letters[i];
    letter.StepX = (scatter_.LetterTargetX[i] - letter.X) / scatter_.ScatterFramesLeft;
    letter.StepY = (line_y - letter.Y) / scatter_.ScatterFramesLeft;
  }
}

}  // namespace mirupon::engine
