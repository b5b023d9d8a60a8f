#include "dialogs/window_fit.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace mirupon::dialogs {
namespace {

constexpr const char* kDesign = "miruponDesignSize";
constexpr const char* kWanted = "miruponWantedSize";
constexpr const char* kFitted = "miruponFittedSize";

// No window system makes windows larger than this; a larger number in
// Settei.ini is a typing slip, not a size anyone chose.
constexpr int kLargestSide = 16384;

QSize property_size(const QWidget* window, const char* name) {
  const QVariant value = window->property(name);
  return value.isValid() ? value.toSize() : QSize();
}

}  // namespace

QScrollArea* scroll_client(QDialog* dialog, QSize design) {
  const QList<QWidget*> controls = dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  auto* area = new QScrollArea(dialog);
  area->setObjectName(QStringLiteral("ScrollClient"));
  area->setFrameShape(QFrame::NoFrame);
  area->setFocusPolicy(Qt::NoFocus);
  auto* client = new QWidget;
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(design);
  // The client is inside the dialog's window before the controls move onto
  // it, so that they keep their places in the tab order.
  area->setWidget(client);
  for (QWidget* control : controls) {
    if (control->isWindow()) continue;
    const bool hidden = control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
    const QRect geometry = control->geometry();
    control->setParent(client);
    control->setGeometry(geometry);
    if (!hidden) control->show();
  }
  // The dialog's own face shows through, as before the controls moved.
  area->viewport()->setAutoFillBackground(false);
  client->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area);
  // Tab already scrolls to the control it reaches; an access key or a
  // control that takes the focus itself (the password editor) does too.
  QObject::connect(qApp, &QApplication::focusChanged, area, [area, client](QWidget*, QWidget* now) {
    if (now && client->isAncestorOf(now)) area->ensureWidgetVisible(now, 8, 8);
  });
  return area;
}

void set_wanted_size(QWidget* window, QSize stored, QSize design) {
  QSize wanted = stored.width() > 0 && stored.height() > 0 ? stored.expandedTo(design) : design;
  wanted = wanted.boundedTo(QSize(kLargestSide, kLargestSide));
  window->setProperty(kDesign, design);
  window->setProperty(kWanted, wanted);
  window->setProperty(kFitted, QVariant());
  window->resize(wanted);
}

void fit_to_screen(QWidget* window, bool centre) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  QSize design = property_size(window, kDesign);
  if (!design.isValid()) design = window->minimumSizeHint().expandedTo(QSize(1, 1));
  QSize wanted = property_size(window, kWanted);
  const QSize fitted_before = property_size(window, kFitted);
  // A window the person resized since it was last fitted keeps that size.
  if (!wanted.isValid() || (fitted_before.isValid() && window->size() != fitted_before)) {
    wanted = window->size().expandedTo(design);
    window->setProperty(kWanted, wanted);
  }

  const QRect room = screen->availableGeometry();
  const QSize frame = (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
  const QSize space = (room.size() - frame).expandedTo(QSize(1, 1));
  QSize fitted = wanted.boundedTo(space);
  // A side cut below the design gets a scroll bar, which takes room from
  // the other side: that side grows by the bar where the screen allows.
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
  if (fitted.height() < design.height()) {
    fitted.setWidth(std::min(space.width(), std::max(fitted.width(), design.width() + bar)));
  }
  if (fitted.width() < design.width()) {
    fitted.setHeight(std::min(space.height(), std::max(fitted.height(), design.height() + bar)));
  }
  window->setMinimumSize(design.boundedTo(space));
  window->resize(fitted);
  window->setProperty(kFitted, fitted);

  QRect placed(window->frameGeometry().topLeft(), fitted + frame);
  if (centre) {
    placed.moveCenter(room.center());
  } else {
    // Kept where it is, but whole on the screen.
    placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
  }
  window->move(placed.topLeft());
}

QSize size_to_store(const QWidget* window) {
  const QSize fitted = property_size(window, kFitted);
  const QSize wanted = property_size(window, kWanted);
  if (wanted.isValid() && (!fitted.isValid() || window->size() == fitted)) return wanted;
  return window->size();
}

}  // namespace mirupon::dialogs
