#include "dialogs/settings_trial.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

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
    if (!files::file_exists(from)) continue;
    auto content = files::read_file(from);
    if (!content) return content.error();
    if (Status copied = files::replace_file(store::in_folder(trial, name), content->value_or(""), 0600,
                                            files::Permissions::kExactly);
        !copied) {
      return copied;
    }
  }
  if (speech) {
    if (Status written = speech(trial); !written) return written;
  }
  return write_display_settings(trial, settings);
}

Result<QProcess*> try_settings(QObject* owner, const DialogFolders& folders, const DisplaySettings& settings,
                               const TrialWriter& speech) {
  auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mirupon-trial-XXXXXX"));
  if (!home->isValid())
    return Error{"一時フォルダ " + QDir::tempPath().toStdString() + " に作業用のフォルダを作成できません"};
  const std::string data_home = home->path().toStdString();
  if (Status prepared = prepare_trial_folder(data_home, folders, settings, speech); !prepared) {
    return prepared.error();
  }

  auto* saver = new QProcess(owner);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home->path());
  saver->setProcessEnvironment(environment);
  // The program that is running now, whatever its file is called (the
  // package's copy, a renamed one) or wherever it was started from.
  saver->setProgram(QString::fromUtf8(kRunningProgram));
  saver->setArguments({QStringLiteral("/s")});
  saver->setProcessChannelMode(QProcess::ForwardedChannels);
  QTemporaryDir* folder = home.release();
  // The temporary folder goes with the process object, whichever way the
  // saver ends or fails to start.
  QObject::connect(saver, &QObject::destroyed, [folder] { delete folder; });
  QObject::connect(saver, &QProcess::finished, saver, &QObject::deleteLater);
  saver->start();
  if (!saver->waitForStarted(5000)) {
    const bool timed_out = saver->error() == QProcess::Timedout;
    delete saver;
    return Error{std::string("スクリーンセーバーを起動できません (") +
                 (timed_out ? "起動が 5 秒以内に終わりません" : "プログラム /proc/self/exe を実行できません") + ")"};
  }
  return saver;
}

}  // namespace mirupon::dialogs
