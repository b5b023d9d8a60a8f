// A small picture of how a notation text will rise and fall: each mora a
// high or low step with its kana beneath, the fall after each accent mark in
// red, gaps between accent phrases and marks at the pauses. It follows the
// editor's caret so that the mora being typed is always in view.
#pragma once

#include <QWidget>
#include <vector>

#include "speech/notation_check.h"

namespace mirupon::dialogs {

class PitchPicture : public QWidget {
  Q_OBJECT

 public:
  explicit PitchPicture(QWidget* parent = nullptr);

  // Shows the pitch of a checked text; a text with a fault shows a hint
  // instead.
  void show_check(const speech::NotationCheck& check);

  // Marks the mora at the editor's caret and scrolls it into view.
  void follow_caret(int line, int column);

  // Where each mora is drawn, in picture coordinates before scrolling.
  struct Cell {
    int x = 0;
    int width = 0;
    const speech::PitchMora* mora = nullptr;
    bool phrase_start = false;  // first mora of an accent phrase
    bool phrase_end = false;
    bool question_end = false;  // the voice rises after it
    QString pause_after;        // the pause mark drawn after it, if any
  };
  const std::vector<Cell>& cells() const { return cells_; }
  int high_y() const;
  int low_y() const;
  int scroll_offset() const { return offset_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void lay_out();
  void scroll_to(int offset);
  int caret_cell() const;

  speech::NotationCheck check_;
  std::vector<Cell> cells_;
  int content_width_ = 0;
  int offset_ = 0;
  int caret_line_ = -1;
  int caret_column_ = -1;
};

}  // namespace mirupon::dialogs
