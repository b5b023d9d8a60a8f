// Small pieces of the dialogs' look that both settings dialogs use: text from
// UTF-8, fonts sized in pixels, coloured captions.
#pragma once

#include <string_view>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace mirupon::dialogs {

inline QString qs(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The dialogs' sizes are pixels, whatever the screen's resolution.
inline QFont pixel_font(const QString& family, int pixels, bool bold = false, bool italic = false) {
  QFont font;
  font.setFamilies({family});
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// The caption of a label, button or check box, and an editor's text. Only
// while the control is enabled: a disabled one keeps the style's greyed text,
// so that a user sees that it cannot be used.
inline void set_text_color(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::ButtonText, color);
    palette.setColor(group, QPalette::Text, color);
  }
  widget->setPalette(palette);
}

}  // namespace mirupon::dialogs
