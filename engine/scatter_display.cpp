// Display 5: a line's letters lie scattered for three seconds, fly to their
// places, and the finished line stands for three seconds.
#include <cstdint>

#include "engine/display_engine.h"
#include "engine/text_units.h"

namespace mirupon::engine {

void DisplayEngine::start_scatter() {
  centre_lines();
  ScatterLine = 0;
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
  ScatterStart = now();
  ScatterActive = true;
  const std::size_t n = line.Text.size();
  Letters.assign(n, TMoving{});
  LetterTargetX.assign(n, 0);
  while (LetterTextures.size() < n) LetterTextures.push_back(std::make_unique<Texture>());
  const int allowance = ItalicAllowance(writer);
  std::int32_t offset = 0;
  for (std::size_t i = 0; i < n; ++i) {
    TMoving& letter = Letters[i];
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
    LetterTargetX[i] = line.X + offset;
    offset += p;
  }
}

void DisplayEngine::step_scatter() {
  render::TextWriter& writer = *ports_.text_writer;
  const auto line_index = static_cast<std::size_t>(ScatterLine);
  const TMoving& line = Lines[line_index];
  if (!ScatterActive) {
    draw_line(ScatterLine, line.X, line.Y, 0xFFFFFFFF, settings_.TextColor);
    if (ScatterArrived != 0 && reached(now(), ScatterArrived, kHoldMs)) {
      ScatterLine += 1;
      if (ScatterLine < LineCount) {
        PrepareScatterLine(ScatterLine);
      } else {
        ScatterArrived = 0;
        AdvanceMethod();
      }
    }
    return;
  }

  const Texture& plate = *PlateTextures[line_index];
  for (std::size_t i = 0; i < Letters.size(); ++i) {
    const int p = writer.TextWidth(cp932_from_utf16(Letters[i].Text)) + ItalicAllowance(writer);
    if (settings_.UsePicture && plate.width() > 0) {
      // Each letter carries a piece of its line's plate, as wide as itself.
      draw_part(plate, Letters[i].X, Letters[i].Y, p, plate.height(),
                static_cast<float>(p) / static_cast<float>(plate.width()), 0, 1, 0xFFFFFFFF);
    }
    DrawSprite(*LetterTextures[i], Letters[i].X, Letters[i].Y, settings_.TextColor);
  }

  const std::uint32_t time = now();
  if (!reached(time, ScatterStart, kHoldMs)) return;
  if (!ScatterMoving) {
    ScatterMoving = true;
    // The flight takes d frames, d being the screen width over 32, whatever
    // each letter's distance: 32 frames 1024 pixels wide, 60 at 1920.
    const int width = ports_.screen_width_now ? ports_.screen_width_now() : settings_.ScreenWidth;
    ScatterFramesLeft = std::max(width / 32, 1);
    set_scatter_steps(line.Y);
    return;
  }
  // Each frame a letter covers its remaining distance over the frames left,
  // so the truncation never piles up: every letter lands on the last frame,
  // together with the others, and none has to jump into place. (Steps of
  // distance / d kept for the whole flight would leave a letter closer than
  // d pixels standing still, and letters of other distances landing several
  // frames apart.)
  for (std::size_t i = 0; i < Letters.size(); ++i) {
    Letters[i].X += Letters[i].StepX;
    Letters[i].Y += Letters[i].StepY;
  }
  ScatterFramesLeft -= 1;
  if (ScatterFramesLeft > 0) {
    set_scatter_steps(line.Y);
    return;
  }
  for (std::size_t i = 0; i < Letters.size(); ++i) {
    Letters[i].StepX = 0;
    Letters[i].StepY = 0;
    Letters[i].X = LetterTargetX[i];
    Letters[i].Y = line.Y;
  }
  ScatterArrived = time;
  ScatterActive = false;
  ScatterMoving = false;
}

void DisplayEngine::set_scatter_steps(int line_y) {
  for (std::size_t i = 0; i < Letters.size(); ++i) {
    TMoving& letter = Letters[i];
    letter.StepX = (LetterTargetX[i] - letter.X) / ScatterFramesLeft;
    letter.StepY = (line_y - letter.Y) / ScatterFramesLeft;
  }
}

}  // namespace mirupon::engine
