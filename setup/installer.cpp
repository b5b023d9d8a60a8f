#include "setup/installer.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "store/settings_keys.h"

namespace mirupon::setup {

namespace {

constexpr const char* kSaver = "ミルポン.scr";

}  // namespace

std::vector<CopyStep> copy_plan(const std::string& installer_folder, const std::string& system_folder) {
  const std::string data = system_folder + "/" + std::string(store::kCompanionFolderName) + "/";
  std::vector<CopyStep> plan;
  for (int n = 0; n < store::kSamplePictureCount; ++n) {
    plan.push_back({store::sample_picture_path(installer_folder, n), data + store::sample_picture_name(n)});
  }
  plan.push_back({installer_folder + "ReadMe.txt", data + "ReadMe.txt"});
  plan.push_back({installer_folder + "音声記号列仕様.pdf", data + "音声記号列仕様.pdf"});
  plan.push_back({installer_folder + "AquesTalkDa.dll", system_folder + "/AquesTalkDa.dll"});
  // The library looks for its voice beside itself.
  plan.push_back(
      {installer_folder + "nitech_jp_atr503_m001.htsvoice", system_folder + "/nitech_jp_atr503_m001.htsvoice"});
  // The settings dialogs, which the program loads from beside itself.
  plan.push_back({installer_folder + "libmirupon-dialogs.so", system_folder + "/libmirupon-dialogs.so", true});
  plan.push_back({installer_folder + "AqLicense.txt", system_folder + "/AqLicense.txt"});
  // The idle watcher and its autostart entry, so that the settings dialog's
  // switch can start the installed saver with every session.
  for (const char* watcher : {"mirupon-idle", "mirupon-idle-autostart.desktop"}) {
    plan.push_back({installer_folder + watcher, system_folder + "/" + watcher});
  }
  plan.push_back({installer_folder + kSaver, system_folder + "/" + kSaver, true});
  return plan;
}

Status copy_replacing(const std::string& from, const std::string& to) {
  auto content = files::read_file(from);
  if (!content) return content.error();
  if (!*content) return Error{from + " がありません"};
  struct stat source {};
  mode_t mode = 0644;
  if (::stat(from.c_str(), &source) == 0) mode = source.st_mode & 0777;
  return files::replace_file(to, **content, mode, files::Permissions::kExactly);
}

Installation install(const std::string& installer_folder, const std::string& system_folder) {
  // A folder that cannot be made shows up as failed copies.
  (void)files::create_folders(system_folder + "/" + std::string(store::kCompanionFolderName));
  Installation result;
  const std::vector<CopyStep> plan = copy_plan(installer_folder, system_folder);
  for (const CopyStep& step : plan) {
    const Status copied = copy_replacing(step.source, step.destination);
    if (copied) continue;
    if (step.decisive && result.saver) {
      result.saver = copied;
    } else if (!step.decisive) {
      result.missed.push_back(copied.error().message);
    }
  }
  return result;
}

}  // namespace mirupon::setup
