/*
 * Runs the saver as a trial on a throwaway copy of the data folder. try_settings makes a temporary
 * data home and has prepare_trial_folder fill it. It then starts the running program with "/s" and
 * XDG_DATA_HOME pointing at that home. The returned TrialSaver holds both the child and the
 * temporary folder. It watches the child through its pidfd, or a 200 ms timer, and deletes itself
 * once the child has ended, removing the folder with it.
 */
#include "dialogs/settings_trial.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <utility>

#include "dialogs/display_settings_dialog.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/data_files.h"
#include "store/settings_keys.h"

namespace mirupon::dialogs {

Status prepare_trial_folder(const std::string& data_home, const DialogFolders& folders, const DisplaySettings& settings,
                            const TrialWriter& speech) {
  const std::string trial = folders::data_folder_for(data_home + "/Windows");
  std::vector<std::string> names = {std::string(store::kSettingsFileName), std::string(store::kFontStyleFileName),
                                    std::string(store::kSecretSpeechFileName),
                                    std::string(store::kExitPasswordFileName),
                                    std::string(store::kSecretPasswordFileName)};
  for (int n = 1; n <= store::kSpeechTextCount; ++n) names.push_back(store::speech_file_name(n));
  if (Status prepared = store::prepare_data_folder(trial, trial); !prepared) return prepared;
  for (const std::string& name : names) {
    const std::string from = store::in_folder(folders.data_folder, name);
    // Files missing from the real folder are skipped. Each copy is written with permissions of
    // exactly 0600.
    if (!files::file_exists(from)) continue;
    auto content = files::read_file(from);
    if (!content) return content.error();
    if (Status copied = files::replace_file(store::in_folder(trial, name), content->value_or(""), 0600,
                                            files::Permissions::kExactly);
        !copied) {
      return copied;
    }
  }
  // Order matters here: the speech writer and then the display settings write over the copies made
  // above.
  if (speech) {
    if (Status written = speech(trial); !written) return written;
  }
  return write_display_settings(trial, settings);
}

TrialSaver::TrialSaver(QObject* owner, platform::ChildProcess saver, std::unique_ptr<QTemporaryDir> home)
    : QObject(owner), home_(std::move(home)), saver_(std::move(saver)) {
  if (saver_.fd() >= 0) {
    ended_ = new QSocketNotifier(saver_.fd(), QSocketNotifier::Read, this);
    connect(ended_, &QSocketNotifier::activated, this, &TrialSaver::look_for_end);
  } else {
    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &TrialSaver::look_for_end);
    poll_->start(200);
  }
}

// A saver still running is killed and reaped with its child process, before
// its data home goes; the notifier goes before the pidfd it watches.
TrialSaver::~TrialSaver() {
  delete ended_;
  delete poll_;
}

void TrialSaver::look_for_end() {
  // A zero timeout only asks whether the child has ended. A wake before the end returns at once.
  if (!saver_.wait_for_end(std::chrono::milliseconds(0))) return;
  // Once the child has ended, the pidfd stays readable. The notifier is therefore disabled so it
  // does not fire again before the deferred delete.
  if (ended_) ended_->setEnabled(false);
  if (poll_) poll_->stop();
  (void)saver_.reap();
  // Deletion is deferred, because this runs inside a signal from one of the object's own children.
  deleteLater();
}

Result<TrialSaver*> try_settings(QObject* owner, const DialogFolders& folders, const DisplaySettings& settings,
                                 const TrialWriter& speech) {
  auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mirupon-trial-XXXXXX"));
  // On any error return below, the unique_ptr removes the temporary folder again.
  if (!home->isValid())
    return Error{"一時フォルダ " + QDir::tempPath().toStdString() + " に作業用のフォルダを作成できません"};
  const std::string data_home = home->path().toStdString();
  if (Status prepared = prepare_trial_folder(data_home, folders, settings, speech); !prepared) {
    return prepared.error();
  }

  platform::ChildLaunch launch;
  // The program that is running now, whatever its file is called (the
  // package's copy, a renamed one) or wherever it was started from.
  launch.arguments = {kRunningProgram, "/s"};
  // The path is absolute, so no PATH search is needed.
  launch.search_path = false;
  launch.environment = {"XDG_DATA_HOME=" + data_home};
  platform::ChildProcess saver = platform::ChildProcess::start(launch);
  if (!saver.started()) {
    return Error{std::string("スクリーンセーバーを起動できません (プログラム ") + kRunningProgram +
                 " を実行できません)"};
  }
  // `owner` takes ownership as the QObject parent.
  return new TrialSaver(owner, std::move(saver), std::move(home));
}

}  // namespace mirupon::dialogs
