#include "dialogs/text_conversion_box.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "dialogs/dialog_look.h"
#include "dialogs/dialog_messages.h"

namespace mirupon::dialogs {
namespace {

const QString kDialogFace = QStringLiteral("Tahoma");

}  // namespace

TextConversionBox::TextConversionBox(const QString& starting_text, speech::TextAnalyser analyser, QWidget* parent)
    : QDialog(parent), analyser_(std::move(analyser)) {
  setObjectName(QStringLiteral("TextConversionBox"));
  setWindowTitle(QStringLiteral("文章から音声記号列を作る"));
  setFont(pixel_font(kDialogFace, 11));
  resize(480, 232);

  LabelSetumei = new QLabel(this);
  LabelSetumei->setWordWrap(true);
  LabelSetumei->setFont(pixel_font(kDialogFace, 11, true));
  set_text_color(LabelSetumei, QColor(255, 0, 0));
  LabelSetumei->setText(QStringLiteral(
      "しゃべらせたい文章を漢字かな交じりで書いて「変換」を押してください。読み方とアクセントは辞書で決まります。"
      "人名や珍しい読み方は、変換の後で音声記号列を直してください。"));
  LabelSetumei->setGeometry(8, 6, 464, 44);

  MemoBunsho = new QPlainTextEdit(this);
  MemoBunsho->setFont(pixel_font(kDialogFace, 15));
  MemoBunsho->setTabChangesFocus(true);
  MemoBunsho->setPlainText(starting_text);
  MemoBunsho->setGeometry(8, 54, 464, 122);

  BtnHenkan = new QPushButton(QStringLiteral("変換"), this);
  BtnHenkan->setFont(pixel_font(kDialogFace, 16, true));
  set_text_color(BtnHenkan, QColor(0, 128, 0));
  BtnHenkan->setGeometry(278, 188, 89, 33);
  BtnHenkan->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
  BtnCancel->setFont(pixel_font(kDialogFace, 16, true));
  set_text_color(BtnCancel, QColor(0, 128, 0));
  BtnCancel->setGeometry(383, 188, 89, 33);
  BtnCancel->setAutoDefault(false);

  connect(BtnHenkan, &QPushButton::clicked, this, &TextConversionBox::convert);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  MemoBunsho->setFocus();
}

void TextConversionBox::convert() {
  // The analysis takes a fraction of a second: long enough for a wait cursor,
  // too short for a progress window.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto converted = speech::convert_to_notation(MemoBunsho->toPlainText().toStdString(), analyser_);
  QApplication::restoreOverrideCursor();
  if (!converted) {
    // The text stays as it was written, to be corrected and tried again.
    show_message(this, qs(converted.error().message));
    MemoBunsho->setFocus();
    return;
  }
  notation_ = qs(*converted);
  accept();
}

}  // namespace mirupon::dialogs
