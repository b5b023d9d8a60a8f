/*
 * Checks the label builder in two ways: against reference labels that Open JTalk wrote, field by
 * field apart from the part-of-speech fields, and by reading single fields of labels built from
 * short notations. Each notation goes through labels_of, which converts UTF-8 to code page 932,
 * parses it and builds the labels. field and without_words then pick out or mask parts of a
 * label's text so that only the fields under test are compared.
 */
#include "speech/labels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932.h"

namespace mirupon::speech {
namespace {

// One sentence of labels.txt. Only the sentence comes from its "# " line; the notation and labels
// are filled in by the lines that follow it.
struct Fixture {
  std::string sentence;
  std::string notation;
  std::vector<std::string> labels;
};

// labels.txt: reference labels that Open JTalk wrote for each sentence, and
// the notation that says the same (made by fixtures/make_label_fixtures.py).
std::vector<Fixture> load_fixtures() {
  std::ifstream in(std::string(SPEECH_FIXTURES) + "/labels.txt");
  std::vector<Fixture> fixtures;
  std::string line;
  while (std::getline(in, line)) {
    // A "# " line opens a new fixture, a "= " line sets its notation, and any other non-empty line
    // is one of its labels. Lines before the first "# " are dropped.
    if (line.rfind("# ", 0) == 0) {
      fixtures.push_back(Fixture{line.substr(2), "", {}});
    } else if (line.rfind("= ", 0) == 0 && !fixtures.empty()) {
      fixtures.back().notation = line.substr(2);
    } else if (!line.empty() && !fixtures.empty()) {
      fixtures.back().labels.push_back(line);
    }
  }
  return fixtures;
}

// The part-of-speech fields carry nothing the notation knows.
std::string without_words(const std::string& label) {
  // Replaces everything from "/B:" up to the slash after D's value. For example,
  // "/B:xx-xx_xx/C:02_xx+xx/D:02+xx_xx/E:…" becomes "/B/C/D/E:…". It is static so it is compiled
  // only once.
  static const std::regex words("/B:[^/]*/C:[^/]*/D:[^/]*");
  return std::regex_replace(label, words, "/B/C/D");
}

std::vector<Label> labels_of(const std::string& utf8) {
  auto bytes = cp932::from_utf8(utf8);
  EXPECT_TRUE(bytes.ok());
  const ParseResult parsed = parse_notation(*bytes);
  EXPECT_FALSE(parsed.error.has_value()) << utf8;
  return build_labels(parsed.utterance);
}

std::string field(const std::string& label, const std::string& name) {
  // The +2 skips the slash and the colon around the name. In "…/C:02_xx+xx/D:…", start lands just
  // after "C:", and the result runs to the next slash: "02_xx+xx".
  const std::size_t start = label.find("/" + name + ":") + name.size() + 2;
  return label.substr(start, label.find('/', start) - start);
}

TEST(LabelsAgainstOpenJTalk, EqualInEveryFieldButThePartOfSpeech) {
  const std::vector<Fixture> fixtures = load_fixtures();
  // An unopened or empty file yields no fixtures and would let the loop below pass vacuously.
  ASSERT_GE(fixtures.size(), 20u);
  for (const Fixture& fixture : fixtures) {
    const std::vector<Label> labels = labels_of(fixture.notation);
    ASSERT_EQ(labels.size(), fixture.labels.size()) << fixture.sentence << " = " << fixture.notation;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      ASSERT_EQ(without_words(labels[i].text), without_words(fixture.labels[i]))
          << fixture.sentence << " = " << fixture.notation << ", label " << i;
    }
  }
}

TEST(LabelWords, EveryPhraseIsACommonNounAndSilencesStaySilences) {
  const std::vector<Label> labels = labels_of("か'き、く");
  ASSERT_EQ(labels.size(), 9u);  // sil k a k i pau k u sil
  // C describes the current word: each phrase is "02" and each silence or pause is xx. The entries
  // line up with sil k a k i pau k u sil.
  const std::vector<std::string> expected_c = {"xx_xx+xx", "02_xx+xx", "02_xx+xx", "02_xx+xx", "02_xx+xx",
                                               "xx_xx+xx", "02_xx+xx", "02_xx+xx", "xx_xx+xx"};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(field(labels[i].text, "C"), expected_c[i]) << i;
  EXPECT_EQ(field(labels[0].text, "B"), "xx-xx_xx");
  EXPECT_EQ(field(labels[0].text, "D"), "02+xx_xx");
  EXPECT_EQ(field(labels[1].text, "B"), "xx-xx_xx");
  EXPECT_EQ(field(labels[1].text, "D"), "02+xx_xx");
  // At the pause (label 5), B and D see the words on both sides. Inside the last phrase, D has no
  // next word, and the closing sil still sees the word before it.
  EXPECT_EQ(field(labels[5].text, "B"), "02-xx_xx");
  EXPECT_EQ(field(labels[5].text, "D"), "02+xx_xx");
  EXPECT_EQ(field(labels[7].text, "B"), "02-xx_xx");
  EXPECT_EQ(field(labels[7].text, "D"), "xx+xx_xx");
  EXPECT_EQ(field(labels[8].text, "B"), "02-xx_xx");
  // One phrase alone has no word on either side, even at the silences.
  const std::vector<Label> single = labels_of("か");
  EXPECT_EQ(field(single.front().text, "D"), "xx+xx_xx");
  EXPECT_EQ(field(single.back().text, "B"), "xx-xx_xx");
}

TEST(LabelAccents, ASecondNucleusMakesAHeadHighPhrase) {
  // みるぽ'ん + で'す: accent 3 of 4, then accent 1 of 2, no pause between.
  const std::vector<Label> labels = labels_of("みるぽ'んで'す");
  ASSERT_EQ(labels.size(), 13u);
  // みるぽん has 4 moras and accent 3, and is phrase 1 of 2. Its first mora is 1st from the front and
  // 6th from the back of the 6-mora group.
  EXPECT_EQ(field(labels[1].text, "F"), "4_3#0_xx@1_2|1_6");
  EXPECT_EQ(field(labels[1].text, "G"), "2_1%0_xx_1");
  // で is mora 1 of a 2-mora phrase with accent 1, so 1−1 gives 0. す gives 2−1 = 1, with positions
  // 2 and 1.
  EXPECT_EQ(field(labels[9].text, "A"), "0+1+2");  // で
  EXPECT_EQ(field(labels[9].text, "E"), "4_3!0_xx-1");
  EXPECT_EQ(field(labels[9].text, "F"), "2_1#0_xx@2_1|5_2");
  EXPECT_EQ(field(labels[11].text, "A"), "1+2+1");  // す
}

TEST(LabelClamps, LongPhrasesAndUtterancesStayInsideTheVoicesRanges) {
  std::string long_phrase;
  for (int i = 0; i < 60; ++i) long_phrase += "か";
  const std::vector<Label> labels = labels_of(long_phrase);
  // The phrase has 60 moras, yet the per-phrase counts in A and in F's first part stop at 49. F's
  // last part and K still show 60.
  EXPECT_EQ(field(labels[1].text, "A"), "-49+1+49");
  EXPECT_EQ(field(labels[labels.size() - 2].text, "A"), "0+49+1");
  EXPECT_EQ(field(labels[1].text, "F"), "49_49#0_xx@1_1|1_60");
  EXPECT_EQ(field(labels[1].text, "K"), "1+1-60");

  std::string many_groups;
  for (int i = 0; i < 25; ++i) many_groups += "か/き、";
  const std::vector<Label> grouped = labels_of(many_groups);
  // This makes 25 groups of 2 one-mora phrases, so 50 phrases and 50 moras. Group counts show as
  // 19 and phrase counts as 49, while the mora count keeps 50.
  EXPECT_EQ(field(grouped[1].text, "I"), "2-2@1+19&1-49|1+50");
  EXPECT_EQ(field(grouped[1].text, "K"), "19+49-50");
}

TEST(LabelMarks, QuestionFlagShowsOnItsPhraseAndAtTheEnd) {
  const std::vector<Label> labels = labels_of("そう/か？");
  // The labels run sil s o u k a sil. The flag shows in G for the phrase after そう, in F at か, and
  // in the final E. Label::question is set only on か's own moras.
  EXPECT_EQ(field(labels[1].text, "G"), "1_1%1_xx_1");
  EXPECT_EQ(field(labels[5].text, "F"), "1_1#1_xx@2_1|3_1");
  EXPECT_EQ(field(labels.back().text, "E"), "1_1!1_xx-xx");
  EXPECT_TRUE(labels[5].question);
  EXPECT_FALSE(labels[1].question);
}

}  // namespace
}  // namespace mirupon::speech
