// The display's view of the loaded settings.
#include <gtest/gtest.h>

#include "engine/engine_settings.h"

namespace mirupon::engine {
namespace {

// The hint font takes only its name from the argument and its character set from the design font,
// with fixed size and style.
TEST(DisplaySettings, HintFontIsTheDesignFontRenamedBoldAloneAt18Points) {
  const render::FontAttributes font = hint_font("Tahoma");
  EXPECT_EQ(font.name, "Tahoma");
  EXPECT_EQ(font.char_set, store::design_font().char_set);
  EXPECT_EQ(font.size_points, 18);
  // Each font gives one measure and leaves the other zero: the hint by points here, the design
  // font by pixel height below.
  EXPECT_EQ(font.height_pixels, 0);
  EXPECT_TRUE(font.bold);
  EXPECT_FALSE(font.italic);
  EXPECT_FALSE(font.underline);
  EXPECT_FALSE(font.strike_out);
}

TEST(DisplaySettings, DesignFontKeepsItsPixelHeight) {
  const render::FontAttributes font = font_attributes(store::design_font());
  // font_attributes keeps the design font's 43-pixel height rather than turning it into points.
  EXPECT_EQ(font.height_pixels, 43);
  EXPECT_EQ(font.size_points, 0);
  EXPECT_TRUE(font.bold);
  EXPECT_TRUE(font.italic);
}

}  // namespace
}  // namespace mirupon::engine
