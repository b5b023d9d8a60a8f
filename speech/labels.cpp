/*
 * Builds Open JTalk-style full-context labels from a parsed utterance of breath groups, accent
 * phrases and moras. Builder's constructor first walks the utterance once to gather each phrase's
 * and each group's counts and positions, plus the /K field that every label shares. run() then
 * emits labels in phoneme order: an initial silence, a pause between groups, a consonant and a
 * nucleus for each mora, and a final silence. Finally it prefixes each label with its five-phoneme
 * context. Every label counts its phrases as common nouns, clamps its counts, and caps a phrase's
 * position in its group at seven.
 */
#include "speech/labels.h"

#include <algorithm>
#include <string_view>

namespace mirupon::speech {
namespace {

// Open JTalk clamps every count into a fixed range; the voice was trained on
// labels clamped the same way.
int clamp(int value, int low, int high) { return std::clamp(value, low, high); }

// The voice has hardly seen an accent phrase placed eighth or later in its
// breath group: it gives every phone of such a phrase about half a second,
// so a long group without a pause would crawl. Its phrases are labelled as
// the seventh at most, which keeps the normal tempo.
constexpr int kLatestPhrasePosition = 7;

// One accent phrase's numbers, gathered once by the constructor and read by every label in and
// around the phrase.
struct PhraseInfo {
  int moras = 0;
  int accent = 0;  // accent, or the mora count for a flat phrase: both label alike
  bool question = false;
  int group = 0;
  int index_in_group = 0;       // 1-based
  int first_mora_in_group = 0;  // 1-based
};

// One breath group's totals and where it starts within the utterance.
struct GroupInfo {
  int phrases = 0;
  int moras = 0;
  int first_phrase = 0;  // 1-based, over the utterance
  int first_mora = 0;    // 1-based, over the utterance
};

// Holds a reference to the utterance, so it must not outlive it; build_labels uses it only as a
// temporary.
class Builder {
 public:
  explicit Builder(const Utterance& utterance) : utterance_(utterance) {
    int phrase_count = 0;
    int mora_count = 0;
    for (std::size_t g = 0; g < utterance.groups.size(); ++g) {
      const BreathGroup& group = utterance.groups[g];
      GroupInfo info;
      info.first_phrase = phrase_count + 1;
      info.first_mora = mora_count + 1;
      for (const AccentPhrase& phrase : group.phrases) {
        PhraseInfo p;
        p.moras = static_cast<int>(phrase.moras.size());
        // A flat phrase is given its mora count as accent, e.g. 4 for a flat four-mora phrase.
        p.accent = phrase.accent > 0 ? phrase.accent : p.moras;
        p.question = phrase.question;
        // Zero-based, unlike the positions below; the label fields add 1 where they need one-based
        // numbers.
        p.group = static_cast<int>(g);
        p.index_in_group = ++info.phrases;
        p.first_mora_in_group = info.moras + 1;
        info.moras += p.moras;
        phrases_.push_back(p);
      }
      phrase_count += info.phrases;
      mora_count += info.moras;
      groups_.push_back(info);
    }
    total_moras_ = mora_count;
    // Shared by every label. Two groups, five phrases and 18 moras give "/K:2+5-18".
    k_ = "/K:" + num(clamp(static_cast<int>(groups_.size()), 1, 19)) + "+" + num(clamp(phrase_count, 1, 49)) + "-" +
         num(clamp(mora_count, 1, 199));
  }

  std::vector<Label> run() {
    std::vector<Label> labels;
    // The two leading xx make phonemes[k + 2] the phoneme of labels[k], so each label's context is
    // phonemes[k..k+4].
    std::vector<std::string_view> phonemes{"xx", "xx", "sil"};
    // -1 marks that no group comes before the initial silence.
    labels.push_back(boundary(PhonemeKind::kInitialSilence, -1));
    int phrase_index = 0;
    for (std::size_t g = 0; g < utterance_.groups.size(); ++g) {
      if (g > 0) {
        phonemes.push_back("pau");
        Label pau = boundary(PhonemeKind::kPause, static_cast<int>(g) - 1);
        // The pause takes its length from the group it ends.
        pau.pause = utterance_.groups[g - 1].pause_after;
        labels.push_back(pau);
      }
      for (const AccentPhrase& phrase : utterance_.groups[g].phrases) {
        const int moras = static_cast<int>(phrase.moras.size());
        for (int m = 0; m < moras; ++m) {
          const Mora& mora = phrase.moras[static_cast<std::size_t>(m)];
          // A consonant gets its own label with the same mora fields as its nucleus.
          if (!mora.consonant.empty()) {
            phonemes.push_back(mora.consonant);
            labels.push_back(mora_label(phrase_index, m + 1));
          }
          phonemes.push_back(mora.nucleus);
          labels.push_back(mora_label(phrase_index, m + 1));
          // Only the five vowels and N count as voiced; any other nucleus is left unmarked.
          labels.back().voiced_nucleus = mora.nucleus == "a" || mora.nucleus == "i" || mora.nucleus == "u" ||
                                         mora.nucleus == "e" || mora.nucleus == "o" || mora.nucleus == "N";
        }
        ++phrase_index;
      }
    }
    phonemes.push_back("sil");
    labels.push_back(boundary(PhonemeKind::kFinalSilence, static_cast<int>(groups_.size()) - 1));
    // The two trailing xx keep phonemes[k + 4] in range for the last label, since phonemes holds
    // four more entries than labels.
    phonemes.push_back("xx");
    phonemes.push_back("xx");

    // For an utterance starting with the mora "ko", the first label gets "xx^xx-sil+k=o".
    for (std::size_t k = 0; k < labels.size(); ++k) {
      std::string quint;
      quint.append(phonemes[k]).append("^").append(phonemes[k + 1]).append("-");
      quint.append(phonemes[k + 2]).append("+").append(phonemes[k + 3]).append("=");
      quint.append(phonemes[k + 4]);
      labels[k].text.insert(0, quint);
    }
    return labels;
  }

 private:
  static std::string num(int value) { return std::to_string(value); }

  // e1_e2!e3_xx or g1_g2%g3_xx: a neighbouring phrase.
  std::string phrase_fields(int index, char separator) const {
    const PhraseInfo& p = phrases_[static_cast<std::size_t>(index)];
    return num(clamp(p.moras, 1, 49)) + "_" + num(clamp(p.accent, 1, 49)) + separator + (p.question ? "1" : "0") +
           "_xx";
  }

  // Returns xx_xx for an index outside the groups, which is how the first group's /H and the last
  // group's /J become empty.
  std::string group_fields(int index) const {
    if (index < 0 || index >= static_cast<int>(groups_.size())) return "xx_xx";
    const GroupInfo& g = groups_[static_cast<std::size_t>(index)];
    return num(clamp(g.phrases, 1, 49)) + "_" + num(clamp(g.moras, 1, 99));
  }

  int phrase_count() const { return static_cast<int>(phrases_.size()); }

  // Every accent phrase counts as one common noun (02): the voice reads an
  // xx part of speech as silence and speaks such phonemes weak and dull.
  std::string word_fields(bool previous_word, bool next_word, bool current_word) const {
    std::string s = previous_word ? "/B:02-xx_xx" : "/B:xx-xx_xx";
    s += current_word ? "/C:02_xx+xx" : "/C:xx_xx+xx";
    s += next_word ? "/D:02+xx_xx" : "/D:xx+xx_xx";
    return s;
  }

  // Called from run only with the three silence and pause kinds. For the silences, the
  // neighbouring-word flags are set only when the utterance has more than one phrase.
  Label boundary(PhonemeKind kind, int group_before) const {
    Label label;
    label.kind = kind;
    label.group = group_before;
    std::string& s = label.text;
    const bool several = phrase_count() > 1;
    s = "/A:xx+xx+xx";
    switch (kind) {
      case PhonemeKind::kInitialSilence:
        s += word_fields(false, several, false);
        s += "/E:xx_xx!xx_xx-xx";
        s += "/F:xx_xx#xx_xx@xx_xx|xx_xx";
        s += "/G:" + phrase_fields(0, '%') + "_xx";
        s += "/H:xx_xx";
        s += "/I:xx-xx@xx+xx&xx-xx|xx+xx";
        s += "/J:" + group_fields(0);
        break;
      case PhonemeKind::kPause: {
        // Zero-based index of the last phrase before the pause. For a group whose first phrase is
        // the fourth and which has three phrases, it is 3 + 2 = 5; the next phrase is 6.
        const int before = groups_[static_cast<std::size_t>(group_before)].first_phrase - 1 +
                           groups_[static_cast<std::size_t>(group_before)].phrases - 1;
        s += word_fields(true, true, false);
        s += "/E:" + phrase_fields(before, '!') + "-xx";
        s += "/F:xx_xx#xx_xx@xx_xx|xx_xx";
        s += "/G:" + phrase_fields(before + 1, '%') + "_xx";
        s += "/H:" + group_fields(group_before);
        s += "/I:xx-xx@xx+xx&xx-xx|xx+xx";
        s += "/J:" + group_fields(group_before + 1);
        break;
      }
      case PhonemeKind::kFinalSilence:
      case PhonemeKind::kMora:
        s += word_fields(several, false, false);
        s += "/E:" + phrase_fields(phrase_count() - 1, '!') + "-xx";
        s += "/F:xx_xx#xx_xx@xx_xx|xx_xx";
        s += "/G:xx_xx%xx_xx_xx";
        s += "/H:" + group_fields(group_before);
        s += "/I:xx-xx@xx+xx&xx-xx|xx+xx";
        s += "/J:xx_xx";
        break;
    }
    s += k_;
    return label;
  }

  // mora_index is one-based within the phrase.
  Label mora_label(int phrase_index, int mora_index) const {
    const PhraseInfo& p = phrases_[static_cast<std::size_t>(phrase_index)];
    const GroupInfo& g = groups_[static_cast<std::size_t>(p.group)];
    Label label;
    label.kind = PhonemeKind::kMora;
    label.group = p.group;
    label.phrase = phrase_index;
    label.moras_to_end = p.moras - mora_index + 1;
    label.question = p.question;
    std::string& s = label.text;
    // For mora 3 of a four-mora phrase with accent 2, this gives "/A:1+3+2".
    s = "/A:" + num(clamp(mora_index - p.accent, -49, 49)) + "+" + num(clamp(mora_index, 1, 49)) + "+" +
        num(clamp(p.moras - mora_index + 1, 1, 49));
    const bool has_previous = phrase_index > 0;
    const bool has_next = phrase_index + 1 < phrase_count();
    s += word_fields(has_previous, has_next, true);
    if (has_previous) {
      // A neighbour in another group is across a pause, which the field marks 0; a neighbour in
      // the same group is marked 1.
      const bool pause_between = phrases_[static_cast<std::size_t>(phrase_index - 1)].group != p.group;
      s += "/E:" + phrase_fields(phrase_index - 1, '!') + "-" + (pause_between ? "0" : "1");
    } else {
      s += "/E:xx_xx!xx_xx-xx";
    }
    // Only the position from the start is capped: the ninth phrase of a twelve-phrase group is
    // labelled 7 from the start but 4 from the end.
    s += "/F:" + num(clamp(p.moras, 1, 49)) + "_" + num(clamp(p.accent, 1, 49)) + "#" + (p.question ? "1" : "0") +
         "_xx@" + num(clamp(p.index_in_group, 1, kLatestPhrasePosition)) + "_" +
         num(clamp(g.phrases - p.index_in_group + 1, 1, 49)) + "|" + num(clamp(p.first_mora_in_group, 1, 99)) + "_" +
         num(clamp(g.moras - p.first_mora_in_group + 1, 1, 99));
    if (has_next) {
      const bool pause_between = phrases_[static_cast<std::size_t>(phrase_index + 1)].group != p.group;
      s += "/G:" + phrase_fields(phrase_index + 1, '%') + "_" + (pause_between ? "0" : "1");
    } else {
      s += "/G:xx_xx%xx_xx_xx";
    }
    const int group_count = static_cast<int>(groups_.size());
    // The previous group's totals; xx_xx for the first group.
    s += "/H:" + group_fields(p.group - 1);
    // Places the group and its phrases and moras within the whole utterance, counted from both
    // ends.
    s += "/I:" + num(clamp(g.phrases, 1, 49)) + "-" + num(clamp(g.moras, 1, 99)) + "@" +
         num(clamp(p.group + 1, 1, 19)) + "+" + num(clamp(group_count - p.group, 1, 19)) + "&" +
         num(clamp(g.first_phrase, 1, 49)) + "-" + num(clamp(phrase_count() - g.first_phrase + 1, 1, 49)) + "|" +
         num(clamp(g.first_mora, 1, 199)) + "+" + num(clamp(total_moras_ - g.first_mora + 1, 1, 199));
    s += "/J:" + group_fields(p.group + 1);
    s += k_;
    return label;
  }

  const Utterance& utterance_;
  std::vector<PhraseInfo> phrases_;
  std::vector<GroupInfo> groups_;
  int total_moras_ = 0;
  std::string k_;
};

}  // namespace

// An utterance with no groups gives no labels at all, not even silences.
std::vector<Label> build_labels(const Utterance& utterance) {
  if (utterance.groups.empty()) return {};
  return Builder(utterance).run();
}

}  // namespace mirupon::speech
