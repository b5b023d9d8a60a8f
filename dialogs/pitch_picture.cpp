/*
 * Draws the rise and fall of a checked notation text as a strip that scrolls sideways. show_check
 * copies the check and lays it out into cells, each pointing at a mora inside that copy.
 * paintEvent draws the cells shifted by offset_. follow_caret, the wheel and resizing only move
 * offset_ within its clamped range. The caret's mora is found by comparing the editor's line and
 * column with each mora's text place.
 */
#include "dialogs/pitch_picture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace mirupon::dialogs {
namespace {

constexpr int kMargin = 4;
// Also sets the wheel's step: three cells, 48 pixels, per notch.
constexpr int kMinCell = 16;
constexpr int kPhraseGap = 7;
constexpr int kPauseGap = 18;
constexpr int kStepWidth = 3;

const QColor kBackground(255, 251, 240);
const QColor kStep(0, 70, 190);
const QColor kFall(220, 0, 0);
const QColor kDevoiced(150, 150, 150);
const QColor kCaret(255, 236, 160);
const QColor kGuide(225, 218, 200);

QString pause_mark(const speech::PitchGroup& group) {
  // A question on the group's last phrase takes precedence over the pause kind. A pause value
  // outside the switch falls back to '。'.
  if (!group.phrases.empty() && group.phrases.back().question) return QStringLiteral("？");
  switch (group.pause_after) {
    case speech::Pause::kShortPause: return QStringLiteral(",");
    case speech::Pause::kNormal: return QStringLiteral("、");
    case speech::Pause::kSentenceEnd: return QStringLiteral("。");
  }
  return QStringLiteral("。");
}

bool before(const speech::TextPlace& place, int line, int column) {
  return place.line < line || (place.line == line && place.column < column);
}

}  // namespace

PitchPicture::PitchPicture(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setToolTip(
      QStringLiteral("声の高さの図: 上の線は高い音、下の線は低い音です。\n"
                     "赤い線は ' (アクセント核) の後で声が下がるところです。\n"
                     "縦の点線はアクセント句の区切り (/)、記号は区切り (、 , 。 ？) です。\n"
                     "灰色の点線は _ で無声化した音です。"));
}

QSize PitchPicture::sizeHint() const { return {479, 46}; }

int PitchPicture::high_y() const { return kMargin + 4; }
int PitchPicture::low_y() const {
  return high_y() + std::max(10, height() - fontMetrics().height() - 2 * kMargin - 10);
}

void PitchPicture::show_check(const speech::NotationCheck& check) {
  check_ = check;
  // Layout must follow every change of check_, because each cell points into check_'s moras. The
  // old offset is then clamped again to the new content width.
  lay_out();
  scroll_to(offset_);
  update();
}

void PitchPicture::follow_caret(int line, int column) {
  caret_line_ = line;
  caret_column_ = column;
  const int index = caret_cell();
  if (index >= 0) {
    const Cell& cell = cells_[static_cast<std::size_t>(index)];
    const int visible = width() - 2 * kMargin;
    int offset = offset_;
    // A caret cell off to the left is brought a quarter of the view in from the left edge. One
    // whose right side, plus room for a pause mark, passes the right edge is brought to a quarter
    // before that edge. For example, with visible 471 and a cell at x 600, width 16, from offset
    // 0: 634 > 471, so the offset becomes 634 − 471 + 117 = 280 before clamping.
    if (cell.x - kMargin < offset) offset = cell.x - kMargin - visible / 4;
    if (cell.x + cell.width + kPauseGap > offset + visible)
      offset = cell.x + cell.width + kPauseGap - visible + visible / 4;
    scroll_to(offset);
  }
  update();
}

void PitchPicture::lay_out() {
  cells_.clear();
  const QFontMetrics metrics = fontMetrics();
  int x = kMargin;
  for (const speech::PitchGroup& group : check_.groups) {
    for (std::size_t p = 0; p < group.phrases.size(); ++p) {
      const speech::PitchPhrase& phrase = group.phrases[p];
      // Accent phrases within a group are kPhraseGap apart. Groups are kPauseGap apart, which
      // leaves room for the pause mark.
      if (p > 0) x += kPhraseGap;
      for (std::size_t m = 0; m < phrase.moras.size(); ++m) {
        Cell cell;
        cell.mora = &phrase.moras[m];
        cell.x = x;
        cell.width = std::max(kMinCell, metrics.horizontalAdvance(QString::fromStdString(cell.mora->spelling)) + 2);
        cell.phrase_start = m == 0;
        cell.phrase_end = m + 1 == phrase.moras.size();
        cell.question_end = cell.phrase_end && phrase.question;
        x += cell.width;
        cells_.push_back(cell);
      }
    }
    if (!cells_.empty()) {
      // The mark goes on the last cell laid out so far.
      cells_.back().pause_after = pause_mark(group);
      x += kPauseGap;
    }
  }
  content_width_ = x + kMargin;
}

// Clamps to the range 0 to content width minus widget width. Content 600 wide on a 479-wide widget
// allows 0 to 121; content narrower than the widget pins the offset at 0.
void PitchPicture::scroll_to(int offset) { offset_ = std::clamp(offset, 0, std::max(0, content_width_ - width())); }

int PitchPicture::caret_cell() const {
  // Returns the last cell whose mora starts strictly before the caret, so a caret just after a
  // mora marks that mora. Returns cell 0 when no mora does, and -1 when there is no caret or no
  // cell.
  if (caret_line_ < 0 || cells_.empty()) return -1;
  int found = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (before(cells_[i].mora->place, caret_line_, caret_column_)) found = static_cast<int>(i);
  }
  return found;
}

void PitchPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  painter.setPen(kGuide);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));

  // A fault, or a text with no moras, shows a hint instead of the steps. The hint depends on
  // whether the fault has a place in the text.
  if (check_.fault || cells_.empty()) {
    painter.setPen(kDevoiced);
    painter.drawText(rect().adjusted(kMargin + 2, 0, -kMargin, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     check_.fault && check_.fault->place ? QStringLiteral("誤りを直すと、ここに声の高さが出ます")
                                                         : QStringLiteral("音声記号を書くと、ここに声の高さが出ます"));
    return;
  }

  const int high = high_y();
  const int low = low_y();
  const int text_top = low + 5;
  painter.setClipRect(rect().adjusted(1, 1, -1, -1));
  // From here on, drawing is in content coordinates. The guides therefore start at offset_ so that
  // they span exactly the visible width.
  painter.translate(-offset_, 0);
  painter.setRenderHint(QPainter::Antialiasing, true);

  // Faint guides for the two levels, so that a lone step reads as high or low.
  painter.setPen(QPen(kGuide, 1, Qt::DotLine));
  painter.drawLine(offset_, high, offset_ + width(), high);
  painter.drawLine(offset_, low, offset_ + width(), low);

  const int caret = caret_cell();
  if (caret >= 0) {
    const Cell& cell = cells_[static_cast<std::size_t>(caret)];
    painter.fillRect(QRect(cell.x, 1, cell.width, height() - 2), kCaret);
  }

  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const Cell& cell = cells_[i];
    const speech::PitchMora& mora = *cell.mora;
    const int y = mora.high ? high : low;
    const QColor colour = mora.devoiced ? kDevoiced : kStep;

    // A dotted divider marks a phrase start only inside a group. After a group's last cell, its
    // pause mark stands in the gap instead.
    if (cell.phrase_start && i > 0 && cells_[i - 1].pause_after.isEmpty()) {
      painter.setPen(QPen(kDevoiced, 1, Qt::DotLine));
      const int gap_x = cell.x - kPhraseGap / 2 - 1;
      painter.drawLine(gap_x, 2, gap_x, height() - 3);
    }

    // The step itself.
    painter.setPen(QPen(colour, kStepWidth, mora.devoiced ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(cell.x + 1, y, cell.x + cell.width - 1, y);

    // Joined to the next mora of the same phrase: red where it falls.
    if (!cell.phrase_end && i + 1 < cells_.size()) {
      const Cell& next = cells_[i + 1];
      const int next_y = next.mora->high ? high : low;
      if (next_y != y) {
        // A fall after the accent nucleus is drawn red. Any other change of level, such as a rise,
        // is drawn in the step colour.
        painter.setPen(QPen(mora.nucleus ? kFall : kStep, 2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(next.x, y, next.x, next_y);
      }
    }
    if (cell.question_end) {
      const int end_x = cell.x + cell.width;
      QPainterPath arrow;
      arrow.moveTo(end_x - 2, y);
      arrow.lineTo(end_x + 5, y - 7);
      painter.setPen(QPen(kFall, 2));
      painter.drawPath(arrow);
      painter.drawLine(end_x + 5, y - 7, end_x + 5, y - 2);
      painter.drawLine(end_x + 5, y - 7, end_x, y - 7);
    }

    painter.setPen(mora.devoiced ? kDevoiced : palette().color(QPalette::WindowText));
    painter.drawText(QRect(cell.x, text_top, cell.width, height() - text_top), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(mora.spelling));
    if (!cell.pause_after.isEmpty()) {
      painter.setPen(kFall);
      painter.drawText(QRect(cell.x + cell.width, text_top, kPauseGap, height() - text_top),
                       Qt::AlignHCenter | Qt::AlignTop, cell.pause_after);
    }
  }

  // Back to widget coordinates, so the edge arrows stay put while the content scrolls.
  painter.resetTransform();
  // Arrows at a clipped edge: there is more to the side.
  painter.setPen(kFall);
  if (offset_ > 0) painter.drawText(QRect(2, 0, 12, height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("◀"));
  if (offset_ + width() < content_width_) {
    painter.drawText(QRect(width() - 14, 0, 12, height()), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("▶"));
  }
}

void PitchPicture::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // One notch is 120 units, and horizontal motion wins over vertical. A notch down (−120) gives −1
  // step, which moves the view 48 pixels to the right.
  const int steps = (delta.x() != 0 ? delta.x() : delta.y()) / 120;
  scroll_to(offset_ - steps * 3 * kMinCell);
  update();
  event->accept();
}

// A new width changes how far the content may scroll.
void PitchPicture::resizeEvent(QResizeEvent*) { scroll_to(offset_); }

}  // namespace mirupon::dialogs
