// Measuring text and drawing it into textures. Texts are in code page 932,
// as the message and its lines are kept.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/font_lookup.h"
#include "platform/texture.h"

namespace mirupon::render {

struct FontAttributes {
  std::string name;       // family name, UTF-8
  int char_set = 128;     // kept with the font; rendering does not use it
  int size_points = 0;    // > 0: size in points at 96 dpi
  int height_pixels = 0;  // > 0 instead: character (em) height in pixels
  bool bold = false, italic = false, underline = false, strike_out = false;
};

class TextWriter {
 public:
  virtual ~TextWriter() = default;
  virtual int TextWidth(std::string_view cp932_text) = 0;
  // Every text of one font has the font's line height.
  virtual int TextHeight(std::string_view cp932_text) = 0;
  virtual bool italic() const = 0;
  // Draws the text with its top-left corner at (0, 0): white, coverage as
  // alpha, pixels written rather than blended, clipped to the content.
  virtual void DrawText(Texture& texture, std::string_view cp932_text) = 0;
};

// A text writer on SDL2_ttf with fonts found through fontconfig. The font
// can be assigned whole or attribute by attribute.
class FontTextWriter final : public TextWriter {
 public:
  FontTextWriter();
  explicit FontTextWriter(const FontAttributes& font);
  ~FontTextWriter() override;

  const FontAttributes& font() const { return font_; }
  void set_font(const FontAttributes& font);
  void set_char_set(int char_set);
  void set_size_points(int points);
  void set_style(bool bold, bool italic, bool underline, bool strike_out);
  // The font file the name resolved to (empty until first used).
  std::string font_file();

  int TextWidth(std::string_view cp932_text) override;
  int TextHeight(std::string_view cp932_text) override;
  bool italic() const override { return font_.italic; }
  void DrawText(Texture& texture, std::string_view cp932_text) override;

  struct Impl;

 private:
  FontAttributes font_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirupon::render
