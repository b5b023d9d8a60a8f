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

// Keeps the dialogs' bold captions bold on a scaled screen. The Japanese
// faces have no bold of their own, so Qt thickens their letters; on a screen
// scaled ×1.5 or ×2 it does so by the unscaled size, and the letters come
// out as thin as regular ones. Letters drawn as outlines are thickened at
// their drawn size. Call it once, after the application starts and before
// anything is drawn; it does nothing where no screen is scaled or where
// QT_MAX_CACHED_GLYPH_SIZE was set already.
void keep_synthetic_bold_when_scaled();

}  // namespace mirupon::dialogs
