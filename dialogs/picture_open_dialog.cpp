/*
 * A multi-select open dialog for JPEG and bitmap files, with a preview label added to Qt's own
 * dialog layout. choose_pictures builds and runs the dialog, and preview_of decodes the
 * highlighted file for the label.
 */
#include "dialogs/picture_open_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>

#include "platform/picture_decoding.h"

namespace mirupon::dialogs {
namespace {

QPixmap preview_of(const QString& path, QSize box) {
  const std::string file = path.toStdString();
  // JPEG decoding is given the preview box's size; bitmaps are loaded whole.
  auto image =
      render::is_jpeg_name(file) ? render::decode_jpeg(file, box.width(), box.height()) : render::load_bmp(file);
  if (!image) return {};
  // This QImage wraps the decoded pixels, four bytes each, without copying them. scaled() makes
  // the copy the pixmap needs before `image` goes out of scope.
  QImage picture(reinterpret_cast<const uchar*>(image->pixels.data()), image->width, image->height, image->width * 4,
                 QImage::Format_RGB32);
  return QPixmap::fromImage(picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

QStringList choose_pictures(QWidget* parent) {
  QFileDialog dialog(parent, QStringLiteral("画像を開く"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The preview sits inside the dialog, which needs Qt's own file dialog.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilter(QStringLiteral(
      "JPEG イメージファイル (*.jpg; *.jpeg),ビットマップ (*.bmp) (*.jpg *.jpeg *.bmp *.JPG *.JPEG *.BMP)"));

  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(200, 150);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  // The label is added only to a grid layout, in a new column on row 1.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    // Folders are highlighted too, so only files are previewed. A file that cannot be decoded
    // clears the label.
    const QPixmap picture = QFileInfo(path).isFile() ? preview_of(path, preview->size()) : QPixmap();
    preview->setPixmap(picture);
    if (picture.isNull()) preview->setText(QString());
  });
  dialog.resize(820, 460);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

}  // namespace mirupon::dialogs
