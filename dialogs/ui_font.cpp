#include "dialogs/ui_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QWidget>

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
      continue;
    }
    apply_ui_font(child, face);
  }
}

}  // namespace mirupon::dialogs
