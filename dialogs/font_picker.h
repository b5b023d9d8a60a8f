// The font dialog: every installed family with bold and italic offered for
// each (the text writer slants and thickens a family that has no such face),
// sizes in points, and a sample.
#pragma once

#include <QString>

class QWidget;

namespace mirupon::dialogs {

struct FontChoice {
  QString family;
  int points = 32;
  bool bold = false;
  bool italic = false;
};

// Opens the dialog preset with `choice`; true and the new choice when the
// user confirms.
bool choose_font(QWidget* parent, FontChoice& choice);

// Whether the family has Japanese letters (character set 128 then).
bool font_supports_japanese(const QString& family);

}  // namespace mirupon::dialogs
