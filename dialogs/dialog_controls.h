// The helpers both settings dialogs build their controls with: every control
// is made with the design's name as its object name, placed at the design's
// pixel position, and captions take their font and colour in one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "dialogs/dialog_look.h"

namespace mirupon::dialogs {

// Places a control: with a size, exactly there; without one (-1), at its
// content's size, as a label that sizes itself to its caption.
template <class Widget>
Widget* place(Widget* widget, int x, int y, int width = -1, int height = -1) {
  if (width < 0) {
    widget->adjustSize();
    widget->move(x, y);
  } else {
    widget->setGeometry(x, y, width, height);
  }
  return widget;
}

// A control of `parent` named as the design names it; the arguments before
// the parent are the control's own (a caption, an orientation).
template <class Widget, class... Arguments>
Widget* make_control(QWidget* parent, const char* name, Arguments&&... arguments) {
  auto* widget = new Widget(std::forward<Arguments>(arguments)..., parent);
  widget->setObjectName(QString::fromUtf8(name));
  return widget;
}

// The property of a label that keeps the size of its caption.
inline constexpr const char* kFitsItsText = "miruponFitsItsText";

// A caption in its own font and colour, sized to its text.
inline QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QFont& font,
                          const QColor& color, int x, int y) {
  auto* label = make_control<QLabel>(parent, name, text);
  label->setFont(font);
  set_text_color(label, color);
  // Sized again when the dialog's face changes (apply_ui_font).
  label->setProperty(kFitsItsText, true);
  return place(label, x, y);
}

// A caption whose access key (the letter after "&") gives the focus to
// `buddy`, a control with no caption of its own.
inline QLabel* with_buddy(QLabel* label, QWidget* buddy) {
  label->setBuddy(buddy);
  label->adjustSize();
  return label;
}

// A button in the dialog's font that Return or Enter presses while it has
// the focus, as Space does; elsewhere Return presses the dialog's default
// button.
inline QPushButton* make_button(QWidget* parent, const char* name, const QString& text, int x, int y, int width,
                                int height) {
  auto* button = make_control<QPushButton>(parent, name, text);
  button->setAutoDefault(true);
  return place(button, x, y, width, height);
}

// The same in a caption font and colour of its own.
inline QPushButton* make_button(QWidget* parent, const char* name, const QString& text, const QFont& font,
                                const QColor& color, int x, int y, int width, int height) {
  QPushButton* button = make_button(parent, name, text, x, y, width, height);
  button->setFont(font);
  set_text_color(button, color);
  return button;
}

// A multi-line editor as both dialogs have them: no wrapping, both scroll
// bars always shown, and Tab moving on to the next control (a TAB in a text
// would only show as a gap).
inline QPlainTextEdit* make_memo(QWidget* parent, const char* name, int x, int y, int width, int height) {
  auto* memo = make_control<QPlainTextEdit>(parent, name);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setTabChangesFocus(true);
  return place(memo, x, y, width, height);
}

// An editor's lines as the settings file and the text files store them: a
// final line break ends the last line rather than starting an empty one, and
// an empty editor has no lines.
inline std::vector<std::string> memo_lines(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  std::vector<std::string> lines;
  if (text.isEmpty()) return lines;
  if (text.endsWith(QChar('\n'))) text.chop(1);
  for (const QString& line : text.split(QChar('\n'))) lines.push_back(line.toStdString());
  return lines;
}

}  // namespace mirupon::dialogs
