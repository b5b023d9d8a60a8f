// Whether a saver starting now holds an exit password: the watcher asks the
// settings store itself, the same way the saver reads it at its start, so
// that it knows even when the saver dies before it could say so.
#pragma once

#include <string>

namespace mirupon::idle {

// The settings and password records of the data folder, read as the saver
// reads them; a store that cannot be read holds no password for the saver
// either (it reports the error and ends).
bool exit_password_in_force(const std::string& saver_program_folder);

}  // namespace mirupon::idle
