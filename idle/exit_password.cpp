/*
 * Loads the saver's settings the way the saver does, to learn whether an exit password is set.
 */
#include "idle/exit_password.h"

#include "platform/folders.h"
#include "store/saver_settings.h"

namespace mirupon::idle {

bool exit_password_in_force(const std::string& saver_program_folder) {
  store::LoadRequest request;
  request.data_folder = folders::data_folder();
  request.program_folder = saver_program_folder;
  request.screen_width = 1024;  // the layout is not asked for here
  // Every font counts as installed, so no font check affects the result.
  request.font_installed = [](const std::string&) { return true; };
  auto settings = store::load_saver_settings(request);
  // A failed load yields false.
  return settings && !settings->ExitPassword.empty();
}

}  // namespace mirupon::idle
