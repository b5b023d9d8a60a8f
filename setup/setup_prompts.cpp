#include "setup/setup_prompts.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <chrono>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace mirupon::setup {

void DesktopPrompts::show_message(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, parent ? parent->windowTitle() : QString(), text, QMessageBox::Ok, parent);
  box.exec();
}

bool DesktopPrompts::open_document(const std::string& path) { return open_with_xdg_open(path); }

bool open_with_xdg_open(const std::string& path) {
  if (!files::file_exists(path)) return false;
  std::string program = "xdg-open";
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = -1;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;

  // xdg-open returns at once on most desktops but waits for the viewer on
  // some; a viewer still open after a while is taken as opened.
  using namespace std::chrono;
  const auto give_up = steady_clock::now() + seconds(5);
  while (steady_clock::now() < give_up) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

}  // namespace mirupon::setup
