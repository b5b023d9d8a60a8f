// Wrapping the message into screen lines and rendering them into textures.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/display_engine.h"
#include "engine/text_units.h"
#include "platform/cp932.h"

namespace mirupon::engine {
namespace {

std::string cp932_literal(std::string_view utf8) {
  auto converted = cp932::from_utf8(utf8);
  return converted.ok() ? converted.value() : std::string(utf8);
}

}  // namespace

int ItalicAllowance(render::TextWriter& writer) { return writer.italic() ? writer.TextWidth("a") / 2 : 0; }

namespace {

// MakeTextTextures without the letters: both textures at their sizes, the
// letters' still clear.
void size_text_textures(Texture& text_texture, Texture& plate_texture, render::TextWriter& writer,
                        std::string_view cp932_text, std::uint32_t plate_color) {
  const int width = writer.TextWidth(cp932_text) + ItalicAllowance(writer);
  const int height = writer.TextHeight(cp932_text);
  plate_texture.set_solid(width, height, plate_color);
  text_texture.set_size(width, height);
  text_texture.fill(0);
}

}  // namespace

void MakeTextTextures(Texture& text_texture, Texture& plate_texture, render::TextWriter& writer,
                      std::string_view cp932_text, std::uint32_t plate_color) {
  if (cp932_text.empty()) return;
  size_text_textures(text_texture, plate_texture, writer, cp932_text, plate_color);
  writer.DrawText(text_texture, cp932_text);
}

void DisplayEngine::layout() {
  lay_out_lines();
  draw_line_letters();
}

void DisplayEngine::draw_line_letters() {
  for (std::size_t i = 0; i < LineTextures.size(); ++i) {
    ports_.text_writer->DrawText(*LineTextures[i], cp932_from_utf16(Lines[i].Text));
  }
}

void DisplayEngine::lay_out_lines() {
  render::TextWriter& writer = *ports_.text_writer;
  Lines.clear();
  LineCount = 0;
  MaxLineLength = 0;
  auto append = [this, &writer](std::u16string text) {
    // A line that draws nothing (a NUL byte, only zero-width characters)
    // has no picture to show: it is skipped like an empty line.
    if (writer.TextWidth(cp932_from_utf16(text)) <= 0) return;
    MaxLineLength = std::max(MaxLineLength, static_cast<std::int32_t>(text.size()));
    Lines.push_back(TMoving{0, 0, 0, 0, std::move(text)});
    ++LineCount;
  };

  const std::int64_t wrap_limit =
      static_cast<std::int64_t>(settings_.ScreenWidth) - writer.TextWidth(cp932_literal("ああ"));
  for (const std::string& message_line : settings_.MessageLines) {
    std::u16string line = utf16_from_utf8(message_line);
    if (writer.TextWidth(cp932_from_utf16(line)) <= wrap_limit) {
      append(std::move(line));
      continue;
    }
    // Cut by code units, words and spaces notwithstanding: a piece ends with
    // the unit that brings it to the limit.
    std::u16string piece;
    for (char16_t unit : line) {
      piece.push_back(unit);
      if (writer.TextWidth(cp932_from_utf16(piece)) >= wrap_limit) {
        append(std::move(piece));
        piece.clear();
      }
    }
    if (!piece.empty()) append(std::move(piece));
  }

  // The letters of every line are kept as pixels; past the budget the
  // remaining lines are left out rather than memory running out.
  LineTextures.clear();
  PlateTextures.clear();
  std::uint64_t texels = 0;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const std::string text = cp932_from_utf16(Lines[i].Text);
    const std::uint64_t width =
        static_cast<std::uint64_t>(std::max(writer.TextWidth(text) + ItalicAllowance(writer), 0));
    const std::uint64_t height = static_cast<std::uint64_t>(std::max(writer.TextHeight(text), 0));
    if ((texels + width * height) * 4 > kLineTextureBudgetBytes) {
      if (ports_.debug_log) {
        ports_.debug_log("The message is too large to show whole: " + std::to_string(Lines.size() - i) + " of " +
                         std::to_string(Lines.size()) + " screen lines left out, from line " + std::to_string(i + 1) +
                         " on");
      }
      Lines.resize(i);
      LineCount = static_cast<std::int32_t>(i);
      MaxLineLength = 0;
      for (const TMoving& line : Lines)
        MaxLineLength = std::max(MaxLineLength, static_cast<std::int32_t>(line.Text.size()));
      break;
    }
    texels += width * height;
    LineTextures.push_back(std::make_unique<Texture>());
    PlateTextures.push_back(std::make_unique<Texture>());
    size_text_textures(*LineTextures[i], *PlateTextures[i], writer, text, plate_color());
  }

  if (settings_.ShowMethods[3]) {
    // Every line that fits side by side, and when not all fit, one more
    // that overhangs the right edge.
    std::int64_t sum = 0;
    DockCount = 0;
    for (std::int32_t i = 0; i < LineCount; ++i) {
      sum += width_of(i);
      ++DockCount;
      if (sum >= settings_.ScreenWidth) break;
    }
  }
  if (settings_.ShowMethods[5]) {
    LetterTextures.clear();
    for (std::int32_t i = 0; i < MaxLineLength; ++i) LetterTextures.push_back(std::make_unique<Texture>());
  }
}

void DisplayEngine::make_hint() {
  if (!ports_.hint_writer) return;
  MakeTextTextures(HintTexture, HintPlateTexture, *ports_.hint_writer, cp932_literal(kHintText), kHintPlateColor);
  hint_made_ = true;
}

}  // namespace mirupon::engine
