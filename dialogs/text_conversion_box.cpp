/*
 * Lets the user write text, runs it through the speech analyser on a worker thread and, on
 * success, keeps the resulting notation and accepts. One button serves as both convert and stop.
 * converting() is true exactly while the worker thread is joinable, so every path that ends a run
 * must join it. Each run has its own Run flag, which the worker polls through the progress
 * callback. Progress and the outcome come back to the GUI thread as queued calls to
 * show_progress() and finish(), and a cancel during a run only asks for a stop and closes when
 * finish() arrives.
 */
#include "dialogs/text_conversion_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_look.h"
#include "dialogs/dialog_messages.h"

namespace mirupon::dialogs {
namespace {

const QString kDialogFace = QStringLiteral("Tahoma");
const QString kConvert = QStringLiteral("変換");
const QString kStop = QStringLiteral("止める");

}  // namespace

// Each run captures analyser_ by value in the worker's lambda, so the worker gets its own copy of
// the analyser.
TextConversionBox::TextConversionBox(const QString& starting_text, speech::TextAnalyser analyser, QWidget* parent)
    : QDialog(parent), analyser_(std::move(analyser)) {
  setObjectName(QStringLiteral("TextConversionBox"));
  setWindowTitle(QStringLiteral("文章から音声記号列を作る"));
  setFont(pixel_font(kDialogFace, 11));

  LabelSetumei = new QLabel(this);
  LabelSetumei->setWordWrap(true);
  LabelSetumei->setFont(pixel_font(kDialogFace, 11, true));
  set_text_color(LabelSetumei, QColor(255, 0, 0));
  LabelSetumei->setText(QStringLiteral(
      "しゃべらせたい文章を漢字かな交じりで書いて「変換」を押してください。読み方とアクセントは辞書で決まります。"
      "人名や珍しい読み方は、変換の後で音声記号列を直してください。"));

  MemoBunsho = new QPlainTextEdit(this);
  MemoBunsho->setFont(pixel_font(kDialogFace, 15));
  MemoBunsho->setTabChangesFocus(true);
  MemoBunsho->setPlainText(starting_text);

  ProgressHenkan = new QProgressBar(this);
  ProgressHenkan->setTextVisible(false);
  ProgressHenkan->setMaximumHeight(14);
  LabelJokyo = new QLabel(this);
  set_text_color(LabelJokyo, QColor(96, 96, 96));

  BtnHenkan = new QPushButton(kConvert, this);
  BtnHenkan->setFont(pixel_font(kDialogFace, 16, true));
  set_text_color(BtnHenkan, QColor(0, 128, 0));
  BtnHenkan->setMinimumSize(89, 33);
  BtnHenkan->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
  BtnCancel->setFont(pixel_font(kDialogFace, 16, true));
  set_text_color(BtnCancel, QColor(0, 128, 0));
  BtnCancel->setMinimumSize(89, 33);
  // With auto-default off, Cancel does not become the default button when it takes the focus, so
  // Enter keeps pressing the convert button.
  BtnCancel->setAutoDefault(false);

  // The text grows with the window; the explanation, the progress and the
  // buttons keep their places along its edges.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 10);
  layout->setSpacing(6);
  layout->addWidget(LabelSetumei);
  layout->addWidget(MemoBunsho, 1);
  auto* progress_row = new QHBoxLayout;
  progress_row->addWidget(ProgressHenkan, 1);
  progress_row->addWidget(LabelJokyo);
  layout->addLayout(progress_row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnHenkan);
  buttons->addSpacing(8);
  buttons->addWidget(BtnCancel);
  layout->addLayout(buttons);
  // The bar stays hidden until set_converting(true) shows it.
  ProgressHenkan->hide();
  resize(480, 240);

  // The label that set_converting() gives the button tells which branch a click takes.
  connect(BtnHenkan, &QPushButton::clicked, this, [this] {
    if (converting())
      stop();
    else
      convert();
  });
  connect(BtnCancel, &QPushButton::clicked, this, &TextConversionBox::reject);
  MemoBunsho->setFocus();
}

TextConversionBox::~TextConversionBox() {
  // The worker checks the flag before each line; it ends after the line it
  // is on (the analysis of one line is limited in time).
  if (run_) run_->stop = true;
  if (worker_.joinable()) worker_.join();
}

void TextConversionBox::convert() {
  if (worker_.joinable()) worker_.join();  // a stopped run that has just ended
  // The worker holds its own shared_ptr copy, so the flag it reads stays alive whatever later
  // happens to run_.
  run_ = std::make_shared<Run>();
  set_converting(true);
  // A total of 0 puts the bar into busy mode with the general converting text until the first line
  // count arrives.
  show_progress(0, 0);
  // The text is copied on the GUI thread, so the worker never reads the widgets.
  const std::string text = MemoBunsho->toPlainText().toStdString();
  worker_ = std::thread([this, run = run_, text, analyser = analyser_] {
    // Returning false tells the analysis to end once a stop is asked. Otherwise the counts, such
    // as 3 of 10 lines, are posted to the GUI thread rather than shown from the worker.
    auto converted = speech::convert_to_notation(text, analyser, [this, run](std::size_t done, std::size_t total) {
      if (run->stop) return false;
      QMetaObject::invokeMethod(
          this, [this, done, total] { show_progress(done, total); }, Qt::QueuedConnection);
      return true;
    });
    const bool ok = converted.ok();
    const QString result = qs(ok ? *converted : converted.error().message);
    // The flag is read after the analysis returns, so a stop asked during the last line still
    // counts as stopped even when the result came back ok.
    const bool stopped = run->stop.load();
    QMetaObject::invokeMethod(
        this, [this, stopped, ok, result] { finish(stopped, ok, result); }, Qt::QueuedConnection);
  });
}

void TextConversionBox::stop() {
  // Before the first conversion there is no flag to set.
  if (!run_) return;
  run_->stop = true;
  // The button stays off until finish() turns it back on through set_converting(false).
  BtnHenkan->setEnabled(false);
  LabelJokyo->setText(QStringLiteral("止めています…"));
}

void TextConversionBox::reject() {
  if (converting()) {
    // Closing waits for the line under analysis; the window stays answering.
    close_when_stopped_ = true;
    stop();
    return;
  }
  QDialog::reject();
}

void TextConversionBox::show_progress(std::size_t done, std::size_t total) {
  // Progress that was queued before a stop, or that arrives after finish(), is dropped, so the
  // stopping text and the hidden bar stay as they are.
  if (!converting() || (run_ && run_->stop)) return;
  ProgressHenkan->setMaximum(total == 0 ? 0 : static_cast<int>(total));
  ProgressHenkan->setValue(static_cast<int>(done));
  LabelJokyo->setText(total == 0 ? QStringLiteral("変換しています…")
                                 : QStringLiteral("%1 / %2 行").arg(done).arg(total));
}

void TextConversionBox::finish(bool stopped, bool ok, const QString& text) {
  // The worker posts this as its last act, so the join here returns promptly. After it,
  // converting() is false.
  if (worker_.joinable()) worker_.join();
  set_converting(false);
  // When reject() was pressed during the run, the close wins over any result: a successful result
  // that arrives after cancelling is dropped.
  if (close_when_stopped_) {
    QDialog::reject();
    return;
  }
  if (stopped) {
    LabelJokyo->setText(QStringLiteral("変換を止めました"));
    MemoBunsho->setFocus();
    return;
  }
  if (!ok) {
    // The text stays as it was written, to be corrected and tried again.
    LabelJokyo->clear();
    show_message(this, text);
    MemoBunsho->setFocus();
    return;
  }
  // notation_ is set before accept(), so a caller that reads notation() once the dialog returns
  // sees the new text.
  notation_ = text;
  accept();
}

void TextConversionBox::set_converting(bool on) {
  MemoBunsho->setReadOnly(on);
  ProgressHenkan->setVisible(on);
  BtnHenkan->setText(on ? kStop : kConvert);
  // This re-enables the button that stop() disabled.
  BtnHenkan->setEnabled(true);
  if (on) {
    ProgressHenkan->setMaximum(0);  // busy until the first line is counted
  } else {
    // Ending clears the status; finish() may then write the stopped text over it.
    LabelJokyo->clear();
  }
}

}  // namespace mirupon::dialogs
