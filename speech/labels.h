// HTS full-context labels for an utterance, in the form Open JTalk writes
// them, for the nitech voice and hts_engine.
#pragma once

#include <string>
#include <vector>

#include "speech/notation.h"

namespace mirupon::speech {

enum class PhonemeKind { kInitialSilence, kMora, kPause, kFinalSilence };

struct Label {
  std::string text;
  PhonemeKind kind = PhonemeKind::kMora;
  int group = -1;                // breath group of a mora's phoneme, or the group a pause follows
  int phrase = -1;               // accent phrase of a mora's phoneme, counted over the utterance
  int moras_to_end = 0;          // 1 on the phrase's last mora, 2 on the one before, ...
  bool question = false;         // the phoneme's accent phrase ends a question
  bool voiced_nucleus = false;   // a voiced vowel or ん: can carry the pitch
  Pause pause = Pause::kNormal;  // for a pause: the mark that made it
};

std::vector<Label> build_labels(const Utterance& utterance);

}  // namespace mirupon::speech
