/*
 * Joins the saver to the real device. DevicePresenter renders the scene and presents it, then
 * calls the optional hook. desktop_platform fills a SaverPlatform with pointers to objects the
 * caller owns, which must outlive it.
 */
#include "saver/desktop_platform.h"

#include <chrono>
#include <memory>
#include <utility>

#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/text_writer.h"
#include "saver/speech_library.h"

namespace mirupon::saver {

DevicePresenter::DevicePresenter(render::RenderDevice& device, render::DeviceScene& scene,
                                 std::function<void()> presented)
    : device_(device), scene_(scene), presented_(std::move(presented)) {}

render::DeviceState DevicePresenter::state() { return device_.state(); }
void DevicePresenter::reset() { device_.reset(); }
// Nothing is prepared before drawing, because the whole scene is rendered at presentation time.
void DevicePresenter::begin_scene() {}

// The scene is rendered into the device before presenting, and the hook runs only after the frame
// is shown.
void DevicePresenter::end_scene_and_present() {
  scene_.render();
  device_.present();
  if (presented_) presented_();
}

// The seed keeps the low 32 bits of the clock's tick count since the epoch.
std::uint32_t clock_seed() {
  return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

SaverPlatform desktop_platform(render::RenderDevice& device, render::DeviceScene& scene, FramePresenter& presenter,
                               render::FilePictureLoader& pictures, Clock& clock, Random& random,
                               const std::string& program_folder) {
  SaverPlatform platform;
  // The screen size is the device's at this call; a later change of size is not seen here.
  platform.screen_width = device.width();
  platform.screen_height = device.height();
  platform.program_folder = program_folder;
  platform.data_folder = folders::data_folder();
  // Only the addresses are kept; dispatch_messages is left unset for the caller to add.
  platform.scene = &scene;
  platform.presenter = &presenter;
  platform.pictures = &pictures;
  platform.clock = &clock;
  platform.random = &random;
  platform.font_installed = render::font_family_installed;
  platform.make_writer = [](const render::FontAttributes& font) {
    return std::make_unique<render::FontTextWriter>(font);
  };
  platform.create_speech = create_library_speech;
  platform.debug_log = [](const std::string& note) { render::write_debug_log(note, "E_OUTOFMEMORY"); };
  return platform;
}

}  // namespace mirupon::saver
