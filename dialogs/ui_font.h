// The desktop's interface face for the dialogs' controls.
#pragma once

#include <QString>

class QWidget;

namespace mirupon::dialogs {

// The face of the desktop's title font (the application font's face where the
// desktop names none).
QString interface_font_face();

// Gives the container and every control inside it the face, keeping each
// font's size, weight and style; picture labels are left alone. A control's
// own font set afterwards replaces the face for that control.
void apply_ui_font(QWidget* container, const QString& face);

}  // namespace mirupon::dialogs
