// The small dialog that turns ordinary Japanese into notation for one of the
// speech dialog's editors: the user writes or edits the text and presses 変換;
// the notation replaces the editor's text only when the analysis succeeded.
// The analysis runs on a thread beside the window, line by line, with its
// progress shown and a way to stop it.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "speech/text_conversion.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace mirupon::dialogs {

class TextConversionBox : public QDialog {
  Q_OBJECT

 public:
  TextConversionBox(const QString& starting_text, speech::TextAnalyser analyser, QWidget* parent = nullptr);
  ~TextConversionBox() override;

  // The notation of the last successful conversion.
  const QString& notation() const { return notation_; }
  bool converting() const { return worker_.joinable(); }

  QLabel* LabelSetumei = nullptr;
  QPlainTextEdit* MemoBunsho = nullptr;
  QProgressBar* ProgressHenkan = nullptr;
  QLabel* LabelJokyo = nullptr;
  QPushButton* BtnHenkan = nullptr;
  QPushButton* BtnCancel = nullptr;

  void reject() override;

 private:
  struct Run {
    std::atomic<bool> stop{false};
  };

  void convert();
  void stop();
  void show_progress(std::size_t done, std::size_t total);
  void finish(bool stopped, bool ok, const QString& text);
  void set_converting(bool on);

  speech::TextAnalyser analyser_;
  QString notation_;
  std::thread worker_;
  std::shared_ptr<Run> run_;
  bool close_when_stopped_ = false;
};

}  // namespace mirupon::dialogs
