// Trying settings before they are saved: the saver runs full screen on a
// temporary copy of the data folder that holds the settings as they stand in
// the dialogs. The stored settings are never touched.
#pragma once

#include <functional>
#include <string>

#include "platform/result.h"

class QObject;
class QProcess;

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

// Prepares a temporary data home and starts the running program itself with
// "/s" and XDG_DATA_HOME pointing there; the folder is removed when the saver
// ends. The process belongs to `owner`.
Result<QProcess*> try_settings(QObject* owner, const DialogFolders& folders, const DisplaySettings& settings,
                               const TrialWriter& speech = {});

}  // namespace mirupon::dialogs
