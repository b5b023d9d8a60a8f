// What the full-screen saver and the display module run on alike: the real
// device and its presenter, the clock's seed, and the saver's platform with
// pictures, fonts, speech and the debug log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/picture.h"
#include "platform/render_device.h"
#include "saver/saver_window.h"

namespace mirupon::saver {

// Presents the device's frames; `presented` (may be empty) is told of each.
class DevicePresenter final : public FramePresenter {
 public:
  DevicePresenter(render::RenderDevice& device, render::DeviceScene& scene, std::function<void()> presented = {});
  render::DeviceState state() override;
  void reset() override;
  void begin_scene() override;
  void end_scene_and_present() override;

 private:
  render::RenderDevice& device_;
  render::DeviceScene& scene_;
  std::function<void()> presented_;
};

// The one random generator of a run is seeded from the clock.
std::uint32_t clock_seed();

// The platform of a saver window on `device`; the caller adds how its
// window's events are dispatched.
SaverPlatform desktop_platform(render::RenderDevice& device, render::DeviceScene& scene, FramePresenter& presenter,
                               render::FilePictureLoader& pictures, Clock& clock, Random& random,
                               const std::string& program_folder);

}  // namespace mirupon::saver
