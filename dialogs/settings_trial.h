// Trying settings before they are saved: the saver runs full screen on a
// temporary copy of the data folder that holds the settings as they stand in
// the dialogs. The stored settings are never touched.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

#include "platform/child_process.h"
#include "platform/result.h"

class QSocketNotifier;
class QTemporaryDir;
class QTimer;

namespace mirupon::dialogs {

struct DialogFolders;
struct DisplaySettings;

// Writes a dialog's unsaved settings into the given data folder.
using TrialWriter = std::function<Status(const std::string& data_folder)>;

// Builds the trial's data folder under `data_home`: copies of the stored
// settings, speech texts and password records, then the speech dialog's
// settings (when `speech` is set) and the display settings written over them.
Status prepare_trial_folder(const std::string& data_home, const DialogFolders& folders, const DisplaySettings& settings,
                            const TrialWriter& speech);

// The running program's own file, whatever name it was started by.
inline constexpr const char* kRunningProgram = "/proc/self/exe";

// A trial saver while it runs: the object deletes itself, and its temporary
// data home with it, once the saver has ended; deleted earlier (its owner
// going), it ends the saver first.
class TrialSaver : public QObject {
 public:
  TrialSaver(QObject* owner, platform::ChildProcess saver, std::unique_ptr<QTemporaryDir> home);
  TrialSaver(const TrialSaver&) = delete;
  TrialSaver& operator=(const TrialSaver&) = delete;
  ~TrialSaver() override;

 private:
  void look_for_end();

  // The saver goes before its data home.
  std::unique_ptr<QTemporaryDir> home_;
  platform::ChildProcess saver_;
  QSocketNotifier* ended_ = nullptr;  // on the saver's pidfd
  QTimer* poll_ = nullptr;            // where the kernel has no pidfd
};

// Prepares a temporary data home and starts the running program itself with
// "/s" and XDG_DATA_HOME pointing there; the folder is removed when the saver
// ends. The trial belongs to `owner`.
Result<TrialSaver*> try_settings(QObject* owner, const DialogFolders& folders, const DisplaySettings& settings,
                                 const TrialWriter& speech = {});

}  // namespace mirupon::dialogs
