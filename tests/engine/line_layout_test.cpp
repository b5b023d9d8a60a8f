// Wrapping the message into screen lines and the textures made for them.
#include <gtest/gtest.h>

#include "engine/text_units.h"
#include "tests/engine/engine_rig.h"

namespace mirupon::engine::testing {
namespace {

struct WrapCase {
  const char* name;
  int screen_width;
  int letter_width;
  std::vector<int> message;         // letters per message line
  std::vector<int> expected_lines;  // letters per screen line
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class Wrapping : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, CutsLinesWhereTheyReachTheLimit) {
  const WrapCase& c = GetParam();
  std::vector<std::string> lines;
  for (int n : c.message) lines.push_back(letters(n));
  Rig rig(plain_settings(c.screen_width, 768, lines), c.letter_width, 40);
  rig.engine->layout();
  std::vector<int> got;
  int longest = 0;
  for (const TMoving& line : rig.engine->Lines) {
    got.push_back(static_cast<int>(line.Text.size()));
    longest = std::max(longest, static_cast<int>(line.Text.size()));
  }
  EXPECT_EQ(got, c.expected_lines);
  EXPECT_EQ(rig.engine->LineCount, static_cast<int>(c.expected_lines.size()));
  EXPECT_EQ(rig.engine->MaxLineLength, longest);
  // The scatter display's letter pool follows the longest screen line.
  EXPECT_EQ(static_cast<int>(rig.engine->LetterTextures.size()), longest);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Wrapping,
    ::testing::Values(
        // 1024 wide, 40-pixel letters: the limit is 944; 23 letters measure 920, 24 measure 960.
        WrapCase{"thirty_letters", 1024, 40, {30}, {24, 6}}, WrapCase{"short_line_whole", 1024, 40, {10, 3}, {10, 3}},
        // 8-pixel letters: the limit is 1008, exactly 126 letters.
        WrapCase{"exactly_at_the_limit", 1024, 8, {126}, {126}}, WrapCase{"one_pixel_over", 1024, 8, {127}, {126, 1}},
        WrapCase{"last_piece_would_be_empty", 1024, 8, {252}, {126, 126}},
        // "ああ" wider than the screen: every code unit is a line of its own.
        WrapCase{"limit_below_zero", 60, 40, {3, 1}, {1, 1, 1, 1}}, WrapCase{"limit_zero", 80, 40, {2}, {1, 1}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Layout, CutPiecesKeepTheTextInOrder) {
  Rig rig(plain_settings(1024, 768, {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"}), 40, 40);
  rig.engine->layout();
  ASSERT_EQ(rig.engine->LineCount, 2);
  EXPECT_EQ(utf8_from_utf16(rig.engine->Lines[0].Text), "あいうえおかきくけこさしすせそたちつてとなにぬね");
  EXPECT_EQ(utf8_from_utf16(rig.engine->Lines[1].Text), "のはひふへほ");
}

TEST(Layout, TexturesAreAsLargeAsTheTextPlusTheItalicAllowance) {
  for (const bool italic : {false, true}) {
    EngineSettings settings = plain_settings(1024, 768, {letters(5), "ab"});
    settings.BackgroundR = 0x12;
    settings.BackgroundG = 0x34;
    settings.BackgroundB = 0x56;
    Rig rig(settings, 40, 30, italic);
    rig.engine->layout();
    const int allowance = italic ? 20 : 0;  // 40 div 2
    ASSERT_EQ(rig.engine->LineCount, 2);
    for (int i = 0; i < 2; ++i) {
      const int text_width = i == 0 ? 200 : 80;
      const auto& line = *rig.engine->LineTextures[static_cast<std::size_t>(i)];
      const auto& plate = *rig.engine->PlateTextures[static_cast<std::size_t>(i)];
      EXPECT_EQ(line.width(), text_width + allowance) << "italic " << italic;
      EXPECT_EQ(line.height(), 30);
      EXPECT_EQ(plate.width(), line.width());
      EXPECT_EQ(plate.height(), 30);
      // The plate: the background colour at alpha 187, one colour kept
      // without pixels.
      EXPECT_EQ(plate.solid_color(), 0xBB123456u);
      EXPECT_TRUE(plate.image().pixels.empty());
      // The letters: white where drawn, transparent elsewhere.
      EXPECT_EQ(line.image().at(5, 5), 0xFFFFFFFFu);
      EXPECT_EQ(line.image().at(0, 0) >> 24, 0u);
    }
  }
}

TEST(Layout, HintHasItsOwnOpaqueDarkRedPlate) {
  EngineSettings settings = plain_settings(1024, 768, {"x"});
  settings.SpeechEnabled = true;
  Rig rig(settings, 10, 20);
  rig.start_up();
  ASSERT_TRUE(rig.engine->hint_made());
  EXPECT_EQ(rig.engine->HintTexture.width(), 10 * 20);  // "Ctrlキーを押すと伝言をしゃべります。": 20 characters
  EXPECT_EQ(rig.engine->HintPlateTexture.solid_color(), 0xFF571212u);
}

TEST(Layout, LinesPastTheTextureBudgetAreLeftOutAndLogged) {
  // Letters 3000 pixels high make a line of 20 letters 800 x 3000 texels
  // (9.6 MB), one of 19 letters 9.12 MB: ten fit in the 96 MiB, ten do not.
  std::vector<std::string> lines;
  for (int n = 0; n < 20; ++n) lines.push_back(letters(20 - n % 2));
  Rig rig(plain_settings(1024, 768, lines), 40, 3000);
  std::vector<std::string> notes;
  DisplayPorts ports;
  ports.scene = &rig.scene;
  ports.text_writer = &rig.writer;
  ports.pictures = &rig.pictures;
  ports.clock = &rig.clock;
  ports.random = &rig.random;
  ports.debug_log = [&](const std::string& note) { notes.push_back(note); };
  DisplayEngine engine(plain_settings(1024, 768, lines), ports);
  engine.layout();
  ASSERT_EQ(engine.LineCount, 10);
  EXPECT_EQ(engine.Lines.size(), 10u);
  EXPECT_EQ(engine.LineTextures.size(), 10u);
  EXPECT_EQ(engine.PlateTextures.size(), 10u);
  EXPECT_EQ(engine.MaxLineLength, 20);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("10 of 20 screen lines left out, from line 11"), std::string::npos) << notes[0];
  engine.StartDisplay();  // the displays run on what is left
}

TEST(Layout, EmptyTextLeavesBothTexturesAlone) {
  sim::FixedTextWriter writer(10, 10, false);
  render::Texture text, plate;
  text.set_size(3, 3);
  text.fill(0x11111111);
  MakeTextTextures(text, plate, writer, "", 0xBB000000);
  EXPECT_EQ(text.width(), 3);
  EXPECT_EQ(text.image().at(1, 1), 0x11111111u);
  EXPECT_TRUE(plate.empty());
}

TEST(Layout, DockCountHoldsEveryLineThatFitsAndOneMore) {
  // The worked widths on a 1024-pixel screen: 400, 300, 500 give 3; 400, 300 give 2.
  {
    Rig rig(plain_settings(1024, 768, {letters(8), letters(6), letters(10)}), 50, 40);
    rig.engine->layout();
    EXPECT_EQ(rig.engine->DockCount, 3);
  }
  {
    Rig rig(plain_settings(1024, 768, {letters(8), letters(6)}), 50, 40);
    rig.engine->layout();
    EXPECT_EQ(rig.engine->DockCount, 2);
  }
  // A first line of 1100 pixels (one letter wider than the wrap limit allows).
  {
    Rig rig(plain_settings(1024, 768, {"あい"}), 1100, 40);
    rig.engine->layout();
    ASSERT_EQ(rig.engine->LineCount, 2);
    EXPECT_EQ(rig.engine->DockCount, 1);
  }
}

TEST(Layout, NothingIsLaidOutWhenNoMessageIsShown) {
  EngineSettings settings = plain_settings(1024, 768, {"あいう"});
  settings.ShowMethods = {false, false, false, false, false, false, true};
  settings.CurrentMethod = 6;
  settings.SpeechEnabled = true;
  Rig rig(settings, 40, 40);
  rig.start_up();
  EXPECT_EQ(rig.engine->LineCount, 0);
  EXPECT_TRUE(rig.engine->LineTextures.empty());
  EXPECT_TRUE(rig.engine->LetterTextures.empty());
  EXPECT_TRUE(rig.starts.empty());
}

}  // namespace
}  // namespace mirupon::engine::testing
