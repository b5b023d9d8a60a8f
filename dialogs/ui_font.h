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

// Keeps bold letters bold at every size and scale. The Japanese faces have
// no bold of their own, so Qt thickens their letters itself, but not from
// 64 pixels up (the message preview at 48 points and more), and on a screen
// scaled ×1.5 or ×2 only by the unscaled size, so that they come out as thin
// as regular ones; the saver draws them bold at any size. Letters drawn as
// outlines are thickened at their drawn size. Call it once, after the
// application starts and before anything is drawn; a setting the person
// made in the environment is kept.
void keep_synthetic_bold();

}  // namespace mirupon::dialogs
