// MiruponSetUp: installs the saver from the folder this program is in.
#include <QApplication>

#include "platform/folders.h"
#include "platform/standard_streams.h"
#include "setup/setup_form.h"
#include "setup/setup_prompts.h"

int main(int argc, char** argv) {
  mirupon::streams::open_standard_streams();
  QApplication app(argc, argv);
  mirupon::setup::DesktopPrompts prompts;
  mirupon::setup::Form1 form(mirupon::folders::program_folder(), prompts);
  form.show();
  return app.exec();
}
