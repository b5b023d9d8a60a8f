// The background picture dialog: several JPEG or bitmap files at once, with a
// preview of the selected one beside the list.
#pragma once

#include <QStringList>

class QWidget;

namespace mirupon::dialogs {

// The chosen files' full paths in the order the dialog gives them; empty when
// the user cancels.
QStringList choose_pictures(QWidget* parent);

}  // namespace mirupon::dialogs
