// The text writer: fonts by family name through the program's aliases,
// sizes at 96 dpi, and white letters with their coverage as alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/cp932.h"
#include "platform/text_writer.h"

namespace mirupon::render {
namespace {

// The writer measures and draws CP932 bytes, so each Japanese literal is converted from UTF-8
// first; value() gives the converted bytes, so a literal that does not convert stops the test
// instead of yielding a string.
std::string sjis(const char* utf8) { return cp932::from_utf8(utf8).value(); }

// The size goes in the points field and the fourth field, the pixel size, stays 0, so the size
// comes from points; bold, italic, underline and strike-out are all off.
FontAttributes gothic(int points) {
  return FontAttributes{"ＭＳ ゴシック", 128, points, 0, false, false, false, false};
}

// Bounding box of the inked pixels; -1 means nothing was found, and right is set by every inked
// pixel, so it alone tells whether there is any ink.
struct Ink {
  int left = -1, right = -1, top = -1, bottom = -1;
  bool any() const { return right >= 0; }
};

// Any pixel whose alpha byte is not zero counts as ink. A single inked pixel at (3, 5) gives left
// = right = 3 and top = bottom = 5.
Ink ink_of(const Image& image) {
  Ink ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if ((image.at(x, y) >> 24) == 0) continue;
      ink.left = ink.left < 0 ? x : std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = ink.top < 0 ? y : std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// fill(0) makes every pixel transparent black, so only what DrawText writes carries alpha for
// ink_of; extra_width widens the texture past the measured text, as the italic test needs.
Image drawn(FontTextWriter& writer, const std::string& text, int extra_width = 0) {
  Texture texture;
  texture.set_size(writer.TextWidth(text) + extra_width, writer.TextHeight(text));
  texture.fill(0);
  writer.DrawText(texture, text);
  return texture.image();
}

// The face behind a font file name (Debian links some names to the IPA files).
std::string face_file(FontTextWriter& writer) {
  // canonical follows the symbolic links to the file itself, and it throws if the file does not
  // exist.
  return std::filesystem::canonical(writer.font_file()).filename().string();
}

TEST(Fonts, ProgramAliasesResolveTheDesignFontNamesToJapaneseFaces) {
  FontTextWriter gothic_writer(gothic(12));
  EXPECT_EQ(face_file(gothic_writer), "ipag.ttf");
  FontTextWriter proportional(FontAttributes{"ＭＳ Ｐゴシック", 128, 12, 0, false, false, false, false});
  EXPECT_EQ(face_file(proportional), "ipagp.ttf");
  FontTextWriter tahoma(FontAttributes{"Tahoma", 0, 12, 0, false, false, false, false});
  // Tahoma has no expected face here; any font file found is enough.
  EXPECT_FALSE(tahoma.font_file().empty());
}

// Case, a trailing space and an inner space each make a name different.
TEST(Fonts, InstalledFamiliesCompareExactly) {
  EXPECT_TRUE(font_family_installed("ＭＳ ゴシック"));
  EXPECT_TRUE(font_family_installed("ＭＳ Ｐゴシック"));
  EXPECT_TRUE(font_family_installed("IPAGothic"));
  EXPECT_TRUE(font_family_installed("IPAゴシック"));
  EXPECT_FALSE(font_family_installed("ipagothic"));
  EXPECT_FALSE(font_family_installed("IPAGothic "));
  EXPECT_FALSE(font_family_installed("IPA Gothic"));
  EXPECT_FALSE(font_family_installed("No Such Family"));
}

TEST(TextWriter, SizesArePointsAt96DpiOrPixels) {
  // IPAGothic's full-width letters advance one em.
  FontTextWriter points(gothic(32));  // 32 pt at 96 dpi: 42.7 pixels
  // 32 pt at 96 dpi is 32 × 96 / 72 = 42.67 pixels, so one em is about 43 and two are 85.33, about
  // 85.
  EXPECT_NEAR(points.TextWidth(sjis("あ")), 43, 1);
  EXPECT_NEAR(points.TextWidth(sjis("ああ")), 85, 1);
  FontTextWriter pixels(FontAttributes{"ＭＳ ゴシック", 128, 0, 43, false, false, false, false});
  EXPECT_NEAR(pixels.TextWidth(sjis("あ")), 43, 1);
  // Every text of one font has the font's line height.
  EXPECT_EQ(points.TextHeight(sjis("あ")), points.TextHeight("a"));
  // The line is at least as tall as the 42.67-pixel em.
  EXPECT_GE(points.TextHeight("a"), 42);
  EXPECT_EQ(points.TextWidth(""), 0);
}

TEST(TextWriter, DrawsWhiteLettersWithCoverageAsAlphaWithinTheMeasuredWidth) {
  FontTextWriter writer(gothic(24));
  const std::string text = sjis("あいう");
  const Image texture = drawn(writer, text);
  bool partial = false, full = false;
  for (std::uint32_t pixel : texture.pixels) {
    if ((pixel >> 24) == 0) continue;
    ASSERT_EQ(pixel & 0xFFFFFFu, 0xFFFFFFu);
    partial |= (pixel >> 24) < 255;
    full |= (pixel >> 24) == 255;
  }
  EXPECT_TRUE(partial) << "no anti-aliased edge";
  EXPECT_TRUE(full);
  const Ink ink = ink_of(texture);
  ASSERT_TRUE(ink.any());
  // The ink must reach from the first sixth of the measured width into the last sixth, and end
  // inside it.
  EXPECT_LT(ink.left, texture.width / 6);
  EXPECT_GT(ink.right, texture.width * 5 / 6);
  EXPECT_LT(ink.right, texture.width);
}

TEST(TextWriter, WritesPixelsRatherThanBlendingAndClipsToTheContent) {
  FontTextWriter writer(gothic(24));
  const std::string text = sjis("あい");
  Texture texture;
  // Half the measured width, so the text runs past the texture's edge; the width staying the same
  // shows the drawing is clipped, not resized.
  texture.set_size(writer.TextWidth(text) / 2, writer.TextHeight(text));
  texture.fill(0xFF0000FF);
  writer.DrawText(texture, text);
  // Inside the text's box, an uncovered pixel is transparent white, not blue.
  EXPECT_EQ(texture.image().at(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(texture.width(), writer.TextWidth(text) / 2);
  EXPECT_TRUE(ink_of(texture.image()).any());
}

TEST(TextWriter, ItalicLettersLeanIntoTheAllowance) {
  const std::string text = sjis("ＩＩ");
  FontTextWriter upright(gothic(36));
  FontAttributes slanted = gothic(36);
  slanted.italic = true;
  FontTextWriter italic(slanted);
  EXPECT_TRUE(italic.italic());
  // Slanting moves no letter: an italic text measures as the upright one.
  EXPECT_EQ(italic.TextWidth(text), upright.TextWidth(text));
  EXPECT_EQ(italic.TextWidth("a"), upright.TextWidth("a"));
  // Half of the width of "a" is the extra room given to the slanted letters.
  const int allowance = italic.TextWidth("a") / 2;
  EXPECT_GT(allowance, 0);
  const Image straight = drawn(upright, text);
  const Image leaning = drawn(italic, text, allowance);
  const Ink a = ink_of(straight), b = ink_of(leaning);
  // The italic ink ends further right than the upright ink, but still inside the widened texture.
  EXPECT_GT(b.right, a.right);
  EXPECT_LT(b.right, leaning.width);
}

TEST(TextWriter, StylesCanBeSetByAttribute) {
  FontTextWriter writer(gothic(24));
  const std::string text = sjis("ー");
  const int plain_width = writer.TextWidth(text);
  // Only the third flag is set: underline alone.
  writer.set_style(false, false, true, false);
  const Image underlined = drawn(writer, text);
  // An underline runs the whole width below the letters' middle.
  const Ink ink = ink_of(underlined);
  // The ink reaches below two thirds of the line height, where only the underline can be under a
  // long-vowel mark.
  EXPECT_GT(ink.bottom, underlined.height * 2 / 3);
  writer.set_style(true, false, false, false);
  // Bold may widen the text; it must never narrow it.
  EXPECT_GE(writer.TextWidth(text), plain_width);
  writer.set_size_points(48);
  EXPECT_GT(writer.TextWidth(text), plain_width);
  // Changing the character set keeps the size and bold set before it.
  writer.set_char_set(1);
  EXPECT_EQ(writer.font().char_set, 1);
  EXPECT_EQ(writer.font().size_points, 48);
  EXPECT_TRUE(writer.font().bold);
}

TEST(TextWriter, UnderlineAndStrikeOutKeepTheLineHeightAndShowWithinIt) {
  const std::string text = sjis("ミルポン");
  for (const int points : {12, 24, 32, 48}) {
    FontTextWriter plain(gothic(points));
    const int height = plain.TextHeight(text);
    for (const bool bold : {false, true}) {
      FontTextWriter underlined(gothic(points));
      underlined.set_style(bold, false, true, false);
      EXPECT_EQ(underlined.TextHeight(text), height) << points << " points, bold " << bold;
      FontTextWriter struck(gothic(points));
      struck.set_style(bold, false, false, true);
      EXPECT_EQ(struck.TextHeight(text), height) << points << " points, bold " << bold;

      // The underline is a row of ink across the whole text in the lower
      // part of the line, not cut off below it.
      const Image image = drawn(underlined, text);
      int widest = 0;
      // Only the lower half of the line is searched; a pixel counts when its alpha is over 0x80.
      // For a 200-pixel-wide text, one row needs at least 180 such pixels.
      for (int y = image.height / 2; y < image.height; ++y) {
        int inked = 0;
        for (int x = 0; x < image.width; ++x) inked += (image.at(x, y) >> 24) > 0x80 ? 1 : 0;
        widest = std::max(widest, inked);
      }
      EXPECT_GE(widest, image.width * 9 / 10) << points << " points, bold " << bold;
    }
  }
}

}  // namespace
}  // namespace mirupon::render
