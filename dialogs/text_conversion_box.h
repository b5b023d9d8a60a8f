// The small dialog that turns ordinary Japanese into notation for one of the
// speech dialog's editors: the user writes or edits the text (the display
// dialog's message to begin with) and presses 変換; the notation replaces
// the editor's text only when the analysis succeeded.
#pragma once

#include <QDialog>
#include <QString>

#include "speech/text_conversion.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace mirupon::dialogs {

class TextConversionBox : public QDialog {
  Q_OBJECT

 public:
  TextConversionBox(const QString& starting_text, speech::TextAnalyser analyser, QWidget* parent = nullptr);

  // The notation of the last successful conversion.
  const QString& notation() const { return notation_; }

  QLabel* LabelSetumei = nullptr;
  QPlainTextEdit* MemoBunsho = nullptr;
  QPushButton* BtnHenkan = nullptr;
  QPushButton* BtnCancel = nullptr;

 private:
  void convert();

  speech::TextAnalyser analyser_;
  QString notation_;
};

}  // namespace mirupon::dialogs
