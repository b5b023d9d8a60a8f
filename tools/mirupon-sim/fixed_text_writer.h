// A text writer in which every character is W pixels wide and H high, so
// that layouts can be checked to the pixel. It draws each character as a
// white box inset by a pixel, which is enough to see where letters are.
#pragma once

#include <string_view>

#include "platform/text_writer.h"

namespace mirupon::sim {

class FixedTextWriter final : public render::TextWriter {
 public:
  FixedTextWriter(int width, int height, bool italic) : width_(width), height_(height), italic_(italic) {}
  int TextWidth(std::string_view cp932_text) override;
  int TextHeight(std::string_view) override { return height_; }
  bool italic() const override { return italic_; }
  void DrawText(render::Texture& texture, std::string_view cp932_text) override;
  // Characters in a code page 932 text (one- and two-byte alike).
  static int characters(std::string_view cp932_text);

 private:
  int width_, height_;
  bool italic_;
};

}  // namespace mirupon::sim
