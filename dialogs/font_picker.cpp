#include "dialogs/font_picker.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "dialogs/dialog_messages.h"
#include "dialogs/window_fit.h"
#include "platform/font_families.h"
#include "platform/font_lookup.h"

namespace mirupon::dialogs {
namespace {

const char* const kStyles[] = {"標準", "太字", "斜体", "太字 斜体"};
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 40, 48, 56, 64, 72};

// The families the saver can find: every fontconfig family name (localized
// ones too) and the names the program's aliases resolve.
QStringList family_names() {
  QStringList names;
  for (const char* alias : {"ＭＳ ゴシック", "ＭＳ Ｐゴシック"}) {
    if (render::font_family_installed(alias)) names << QString::fromUtf8(alias);
  }
  for (const std::string& family : fonts::installed_families()) names << QString::fromStdString(family);
  names.removeDuplicates();
  return names;
}

class FontPicker : public QDialog {
 public:
  FontPicker(QWidget* parent, const FontChoice& choice) : QDialog(parent) {
    setWindowTitle(QStringLiteral("フォント"));
    auto* grid = new QGridLayout(this);
    auto* family_label = new QLabel(QStringLiteral("フォント名(&F):"));
    auto* style_label = new QLabel(QStringLiteral("スタイル(&Y):"));
    auto* size_label = new QLabel(QStringLiteral("サイズ(&S):"));
    grid->addWidget(family_label, 0, 0);
    grid->addWidget(style_label, 0, 1);
    grid->addWidget(size_label, 0, 2);
    family_edit_ = new QLineEdit;
    grid->addWidget(family_edit_, 1, 0);
    families_ = new QListWidget;
    families_->addItems(family_names());
    grid->addWidget(families_, 2, 0);
    styles_ = new QListWidget;
    for (const char* style : kStyles) styles_->addItem(QString::fromUtf8(style));
    grid->addWidget(styles_, 1, 1, 2, 1);
    size_edit_ = new QSpinBox;
    size_edit_->setRange(1, 500);
    grid->addWidget(size_edit_, 1, 2);
    sizes_ = new QListWidget;
    for (int size : kSizes) sizes_->addItem(QString::number(size));
    grid->addWidget(sizes_, 2, 2);
    auto* sample_box = new QLabel(QStringLiteral("サンプル"));
    grid->addWidget(sample_box, 3, 0, 1, 3);
    sample_ = new QLabel(QStringLiteral("AaBbYyZz あぁアァ亜宇"));
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setFrameShape(QFrame::StyledPanel);
    // The sample shows what fits and is cut at its edges: a large size
    // never widens the dialog, so its buttons stay on the screen.
    sample_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    sample_->setMinimumSize(120, 80);
    grid->addWidget(sample_, 4, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 5, 0, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    // The access keys of the captions reach the controls under them.
    family_label->setBuddy(family_edit_);
    style_label->setBuddy(styles_);
    size_label->setBuddy(size_edit_);
    set_wanted_size(this, QSize(), QSize(520, 420));

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The lists answer a row the user chooses, which selects it. A list that
    // takes the focus with no current row makes its first row current without
    // selecting it: that must not overwrite what was typed in the box above.
    connect(families_, &QListWidget::itemSelectionChanged, this, [this] {
      const QList<QListWidgetItem*> chosen = families_->selectedItems();
      if (!chosen.isEmpty() && family_edit_->text() != chosen.front()->text()) {
        family_edit_->setText(chosen.front()->text());
      }
      update_sample();
    });
    connect(family_edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
      const auto found = families_->findItems(text, Qt::MatchStartsWith);
      const QSignalBlocker block(families_);
      if (found.isEmpty()) {
        families_->clearSelection();
        families_->setCurrentRow(-1);
      } else {
        families_->setCurrentItem(found.front());
      }
      update_sample();
    });
    connect(styles_, &QListWidget::currentRowChanged, this, [this](int) { update_sample(); });
    connect(sizes_, &QListWidget::itemSelectionChanged, this, [this] {
      const QList<QListWidgetItem*> chosen = sizes_->selectedItems();
      if (!chosen.isEmpty()) size_edit_->setValue(chosen.front()->text().toInt());
    });
    connect(size_edit_, &QSpinBox::valueChanged, this, [this](int size) {
      // The list shows the typed size when it has it, and no row otherwise.
      const auto found = sizes_->findItems(QString::number(size), Qt::MatchExactly);
      const QSignalBlocker block(sizes_);
      if (found.isEmpty()) {
        sizes_->clearSelection();
        sizes_->setCurrentRow(-1);
      } else {
        sizes_->setCurrentItem(found.front());
      }
      update_sample();
    });

    const auto found = families_->findItems(choice.family, Qt::MatchExactly);
    if (!found.isEmpty()) {
      families_->setCurrentItem(found.front());
    } else {
      family_edit_->setText(choice.family);
    }
    styles_->setCurrentRow((choice.bold ? 1 : 0) + (choice.italic ? 2 : 0));
    size_edit_->setValue(choice.points);
    update_sample();
  }

  // A family that is not installed is not taken: the saver would draw the
  // message in another face without a word.
  void accept() override {
    const QString family = choice().family;
    if (families_->findItems(family, Qt::MatchExactly).isEmpty()) {
      show_message(this,
                   family.isEmpty()
                       ? QStringLiteral("書体を選んでください。")
                       : QStringLiteral("「%1」という書体は入っていません。一覧から選んでください。").arg(family));
      family_edit_->setFocus();
      family_edit_->selectAll();
      return;
    }
    QDialog::accept();
  }

  FontChoice choice() const {
    FontChoice chosen;
    const QList<QListWidgetItem*> family = families_->selectedItems();
    chosen.family = family.isEmpty() ? family_edit_->text() : family.front()->text();
    chosen.points = size_edit_->value();
    const int style = std::max(0, styles_->currentRow());
    chosen.bold = (style & 1) != 0;
    chosen.italic = (style & 2) != 0;
    return chosen;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    fit_to_screen(this, true);
    family_edit_->setFocus(Qt::OtherFocusReason);
  }

 private:
  void update_sample() {
    const FontChoice chosen = choice();
    QFont font;
    font.setFamilies({chosen.family});
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(chosen.points * 96.0 / 72.0))));
    font.setBold(chosen.bold);
    font.setItalic(chosen.italic);
    sample_->setFont(font);
  }

  QLineEdit* family_edit_ = nullptr;
  QListWidget* families_ = nullptr;
  QListWidget* styles_ = nullptr;
  QSpinBox* size_edit_ = nullptr;
  QListWidget* sizes_ = nullptr;
  QLabel* sample_ = nullptr;
};

}  // namespace

bool choose_font(QWidget* parent, FontChoice& choice) {
  FontPicker picker(parent, choice);
  if (picker.exec() != QDialog::Accepted) return false;
  const FontChoice chosen = picker.choice();
  if (chosen.family.isEmpty()) return false;
  choice = chosen;
  return true;
}

bool font_supports_japanese(const QString& family) {
  // The program's own aliases stand for Japanese faces.
  if (family == QStringLiteral("ＭＳ ゴシック") || family == QStringLiteral("ＭＳ Ｐゴシック")) return true;
  return QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
}

}  // namespace mirupon::dialogs
