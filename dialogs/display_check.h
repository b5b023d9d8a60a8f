// Whether the X display can be reached, asked without Qt: Qt ends the
// program when it cannot connect.
#pragma once

namespace mirupon::dialogs {

bool x_display_reachable();

}  // namespace mirupon::dialogs
