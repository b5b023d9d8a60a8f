#include "dialogs/ui_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include "dialogs/dialog_controls.h"

namespace mirupon::dialogs {
namespace {

void set_face(QWidget* widget, const QString& face) {
  QFont font = widget->font();
  font.setFamilies({face});
  widget->setFont(font);
}

}  // namespace

QString interface_font_face() {
  QString face = QFontDatabase::systemFont(QFontDatabase::TitleFont).family();
  if (face.isEmpty()) face = QApplication::font().family();
  return face;
}

void apply_ui_font(QWidget* container, const QString& face) {
  if (!container || face.isEmpty()) return;
  set_face(container, face);
  for (QObject* object : container->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child) continue;
    if (auto* label = qobject_cast<QLabel*>(child)) {
      if (label->pixmap().isNull()) set_face(label, face);
      // A caption sized to its text stays whole in the new face.
      if (label->property(kFitsItsText).toBool()) label->adjustSize();
      continue;
    }
    apply_ui_font(child, face);
  }
}

void keep_synthetic_bold() {
  if (!qEnvironmentVariableIsSet("QT_NO_SYNTHESIZED_BOLD_LIMIT")) qputenv("QT_NO_SYNTHESIZED_BOLD_LIMIT", "1");
  if (qEnvironmentVariableIsSet("QT_MAX_CACHED_GLYPH_SIZE")) return;
  bool scaled = false;
  for (const QScreen* screen : QGuiApplication::screens()) scaled = scaled || screen->devicePixelRatio() > 1.0;
  // Qt reads this limit once, at the first letter it draws: above it,
  // letters are drawn as outlines rather than from its cache of bitmaps.
  if (scaled) qputenv("QT_MAX_CACHED_GLYPH_SIZE", "1");
}

}  // namespace mirupon::dialogs
