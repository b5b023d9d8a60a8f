// ミルポン.scr: the screen-saver program. The first argument chooses the
// mode: "/s" the saver full screen, "/p ID" the preview inside window ID,
// "/c..." or nothing the settings; anything else ends at once. As
// XScreenSaver's display module it takes "--root" or "--window-id ID", and
// "--install-xscreensaver" puts it into the person's programs list.
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dialogs/settings_module.h"
#include "platform/compose_cache.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/picture.h"
#include "platform/preview_window.h"
#include "platform/standard_streams.h"
#include "saver/command_line.h"
#include "saver/module_arguments.h"
#include "saver/module_run.h"
#include "saver/saver_run.h"
#include "saver/xscreensaver_file.h"

extern const unsigned char kPreviewPicture[];
extern const std::size_t kPreviewPictureSize;

namespace mirupon::saver {
namespace {

constexpr const char* kTitle = "ミルポン";

int run_preview(const std::vector<std::string>& arguments) {
  auto id = preview_window_id(arguments);
  if (!id) {
    render::show_message_box(kTitle, id.error().message);
    return 1;
  }
  auto picture = render::decode_jpeg_bytes(
      std::string_view(reinterpret_cast<const char*>(kPreviewPicture), kPreviewPictureSize), "preview");
  if (!picture) {
    std::fprintf(stderr, "%s: %s\n", kTitle, picture.error().message.c_str());
    return 1;
  }
  if (Status shown = platform::run_preview_window(static_cast<unsigned long>(*id), *picture); !shown) {
    std::fprintf(stderr, "%s: %s\n", kTitle, shown.error().message.c_str());
    return 1;
  }
  return 0;
}

// The settings dialogs' module, loaded on first use only, so that the
// saver's own start never loads Qt. It stays loaded until the program ends.
void* dialogs_module() {
  static void* module = [] {
    const std::string path = folders::program_folder() + dialogs::kModuleFileName;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return module;
}

// Where SDL cannot show a message box (it has no toolkit of its own on some
// desktops), Qt from the dialogs' module shows it.
bool show_message_with_dialogs(const std::string& title, const std::string& text) {
  void* module = dialogs_module();
  if (!module) return false;
  auto* entry = reinterpret_cast<dialogs::ShowMessageEntry*>(dlsym(module, dialogs::kShowMessageSymbol));
  return entry && entry(title.c_str(), text.c_str());
}

int run_settings(int argc, char** argv) {
  const std::string path = folders::program_folder() + dialogs::kModuleFileName;
  void* module = dialogs_module();
  if (!module) {
    const char* reason = dlerror();
    render::show_message_box(kTitle, "設定画面を開けません: " + (reason ? std::string(reason) : path));
    return 1;
  }
  auto* entry = reinterpret_cast<dialogs::RunSettingsEntry*>(dlsym(module, dialogs::kRunSettingsSymbol));
  if (!entry) {
    render::show_message_box(kTitle, "設定画面を開けません: " + path);
    return 1;
  }
  return entry(argc, argv);
}

int run_install_xscreensaver() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    std::fprintf(stderr, "%s: HOME is not set\n", kTitle);
    return 1;
  }
  std::string message;
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) {
    std::fprintf(stderr, "%s: cannot tell where this program is: %s\n", kTitle, error.message().c_str());
    return 1;
  }
  const int status = install_xscreensaver(home, program, message);
  std::fprintf(status == 0 ? stdout : stderr, "%s\n", message.c_str());
  return status;
}

int run_module_mode(const std::vector<std::string>& arguments) {
  auto target = module_target(arguments, std::getenv("XSCREENSAVER_WINDOW"));
  if (!target) {
    std::fprintf(stderr, "%s: %s\n", kTitle, target.error().message.c_str());
    return 1;
  }
  return run_module(*target);
}

}  // namespace
}  // namespace mirupon::saver

int main(int argc, char** argv) {
  // A picture's pixels are given back to the system as soon as they are
  // freed: left to itself, the allocator raises this threshold after the
  // first picture and keeps the next ones' memory for ever.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mirupon::streams::open_standard_streams();
  using namespace mirupon::saver;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  mirupon::render::set_message_box_fallback(show_message_with_dialogs);
  if (is_install_xscreensaver_request(arguments)) return run_install_xscreensaver();
  if (is_module_request(arguments)) {
    mirupon::platform::use_compose_cache();
    return run_module_mode(arguments);
  }
  switch (mode_of(arguments)) {
    case Mode::kSaver: mirupon::platform::use_compose_cache(); return run_saver({});
    case Mode::kPreview: return run_preview(arguments);
    case Mode::kSettings: return run_settings(argc, argv);
    case Mode::kNone: break;
  }
  return 0;
}
