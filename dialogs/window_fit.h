// How the settings dialogs keep whole on any screen: the controls sit at
// their designed pixel places on a client of the designed size inside a
// scroll area, so that a screen smaller than the design (a laptop at 200 %)
// scrolls instead of cutting OK and キャンセル off; the window opens at the
// size the person chose, never below the design, cut to the screen it opens
// on with its frame; and what is stored is the chosen size, not the cut one.
#pragma once

#include <QSize>

class QDialog;
class QScrollArea;
class QWidget;

namespace mirupon::dialogs {

// Moves every control the dialog has made so far onto a client widget of
// `design` size inside a frameless scroll area that fills the dialog. The
// controls keep their places, visibility and tab order; the scroll area
// follows the focus, so Tab and the access keys bring a control into view.
QScrollArea* scroll_client(QDialog* dialog, QSize design);

// The size the window is to have: a stored size (taken as it is when both
// sides are above 0) raised to the design, or the design itself.
void set_wanted_size(QWidget* window, QSize stored, QSize design);

// Fits the window to the screen it is on, its frame included: never smaller
// than the design unless the screen is, never larger than the screen, room
// for a scroll bar where one side is cut; centred there when asked.
void fit_to_screen(QWidget* window, bool centre);

// The size to write back: the wanted size while the window still has the
// size fitting gave it, the window's own size once the person resized it.
QSize size_to_store(const QWidget* window);

}  // namespace mirupon::dialogs
