// The entry of the dialogs module; everything else in it stays hidden.
#include "dialogs/settings_module.h"
#include "dialogs/settings_run.h"

extern "C" __attribute__((visibility("default"))) int mirupon_run_settings(int argc, char** argv) {
  return mirupon::dialogs::run_settings(argc, argv);
}

extern "C" __attribute__((visibility("default"))) bool mirupon_show_message(const char* title, const char* text) {
  return mirupon::dialogs::show_message_alone(title, text);
}
