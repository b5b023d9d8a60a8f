/*
 * Holds the single table of Settei.ini keys and answers lookups by indexing it with the enum
 * value. The compile-time check ties each row to its enum position, so row(key) needs no search.
 */
#include "store/settings_keys.h"

#include <cstdlib>

namespace mirupon::store {
namespace {

using enum ValueType;

// The window-size keys have no saver default (the saver never reads them)
// and take the dialogs' designed sizes, which the dialogs pass themselves.
constexpr std::array<KeyRow, static_cast<std::size_t>(Key::kCount)> kRows = {{
    {Key::kSpeakUse, "Speak", "Use", kBoolean, 1, {}},
    {Key::kSpeakDengonNo, "Speak", "DengonNo", kInteger, 1, {}},
    {Key::kSpeakRandomNo, "Speak", "RandomNo", kBoolean, 0, {}},
    {Key::kSpeakSpeed, "Speak", "Speed", kInteger, 100, {}},
    {Key::kSpeakInterval, "Speak", "Interval", kInteger, 1, {}},
    {Key::kNaishoUse, "Naisho", "Use", kBoolean, 0, {}},
    {Key::kFontName, "Font", "Name", kString, 0, kDefaultFontName},
    {Key::kFontCharSet, "Font", "CharSet", kInteger, 128, {}},
    {Key::kFontSize, "Font", "Size", kInteger, 32, {}},
    {Key::kMojiColorR, "MojiColor", "R", kInteger, 58, {}},
    {Key::kMojiColorG, "MojiColor", "G", kInteger, 231, {}},
    {Key::kMojiColorB, "MojiColor", "B", kInteger, 72, {}},
    {Key::kHyojiHoho0, "HyojiHoho", "0", kBoolean, 1, {}},
    {Key::kHyojiHoho1, "HyojiHoho", "1", kBoolean, 1, {}},
    {Key::kHyojiHoho2, "HyojiHoho", "2", kBoolean, 1, {}},
    {Key::kHyojiHoho3, "HyojiHoho", "3", kBoolean, 1, {}},
    {Key::kHyojiHoho4, "HyojiHoho", "4", kBoolean, 1, {}},
    {Key::kHyojiHoho5, "HyojiHoho", "5", kBoolean, 1, {}},
    {Key::kHyojiHoho6, "HyojiHoho", "6", kBoolean, 0, {}},
    {Key::kSpeedValue, "Speed", "Value", kInteger, 3, {}},
    {Key::kHaikeiValue, "Haikei", "Value", kInteger, 0, {}},
    {Key::kHaikeiColorR, "HaikeiColor", "R", kInteger, 0, {}},
    {Key::kHaikeiColorG, "HaikeiColor", "G", kInteger, 0, {}},
    {Key::kHaikeiColorB, "HaikeiColor", "B", kInteger, 0, {}},
    {Key::kPassWordUse, "PassWord", "Use", kBoolean, 0, {}},
    {Key::kSetteiFormWidth, "SetteiForm", "Width", kInteger, 0, {}},
    {Key::kSetteiFormHeight, "SetteiForm", "Height", kInteger, 0, {}},
    {Key::kSpeakSetteiFormWidth, "SpeakSetteiForm", "Width", kInteger, 0, {}},
    {Key::kSpeakSetteiFormHeight, "SpeakSetteiForm", "Height", kInteger, 0, {}},
}};

// Row i must carry key i. A missing or misplaced row is left default-initialised or out of place,
// so the check fails and the build stops.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (static_cast<std::size_t>(kRows[i].key) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "every key has its row, in the order of the enum");

}  // namespace

// The precondition is a real key: the index of kCount would be past the table.
const KeyRow& row(Key key) { return kRows[static_cast<std::size_t>(key)]; }

// For string keys this is 0; their default is text_default instead.
int default_number(Key key) { return row(key).number_default; }

// An out-of-range n aborts. n = 3 gives kHyojiHoho3, because the seven display keys are
// consecutive in the enum.
Key display_method_key(int n) {
  if (n < 0 || n >= kDisplayMethodCount) std::abort();
  return static_cast<Key>(static_cast<int>(Key::kHyojiHoho0) + n);
}

}  // namespace mirupon::store
