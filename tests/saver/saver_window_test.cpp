// The saver window's first tick on a virtual clock: drawn at once when the
// saver asks for it, a tick after start-up otherwise, and the speech
// schedule the same either way.
#include "saver/saver_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/random.h"
#include "tests/support/temp_folder.h"
#include "tools/mirupon-sim/fixed_text_writer.h"

namespace mirupon::saver {
namespace {

// Virtual clock starting at 5000 ms. Sleeping adds to `time` and never blocks, and in this file
// sleep is the only thing that moves time. So the tick loop in run_saver_window can end only if
// something the window calls advances this clock.
class FakeClock final : public Clock {
 public:
  std::uint32_t now() override { return time; }
  void sleep(std::uint32_t milliseconds) override { time += milliseconds; }
  std::uint32_t time = 5000;
};

// Records the virtual time of every present, so the test compares when frames appear rather than
// how many there are. The state is always kReady, so the window is always handed a usable device.
class CountingPresenter final : public FramePresenter {
 public:
  explicit CountingPresenter(FakeClock& clock) : clock_(clock) {}
  render::DeviceState state() override { return render::DeviceState::kReady; }
  void reset() override {}
  void begin_scene() override {}
  void end_scene_and_present() override { presented_at.push_back(clock_.time); }
  std::vector<std::uint32_t> presented_at;

 private:
  FakeClock& clock_;
};

class NullScene final : public render::Scene {
 public:
  void clear(std::uint32_t) override {}
  void queue(const render::DrawRequest&) override {}
};

class NoPictures final : public render::PictureLoader {
 public:
  void begin(const std::string&) override {}
  Status finish(render::Texture&) override { return {}; }
};

class RecordingSpeech final : public SpeechPort {
 public:
  // Writes into the caller's vector through a reference. The vector is `run.spoken_at`, which
  // outlives the window that owns this port.
  explicit RecordingSpeech(FakeClock& clock, std::vector<std::uint32_t>& spoken) : clock_(clock), spoken_(spoken) {}
  int Play(std::string_view, int) override {
    spoken_.push_back(clock_.time);
    return 0;
  }
  int IsPlay() override { return 0; }
  void Stop() override {}

 private:
  FakeClock& clock_;
  std::vector<std::uint32_t>& spoken_;
};

struct Ticks {
  std::vector<std::uint32_t> presented_at;
  std::vector<std::uint32_t> spoken_at;
  std::uint32_t created_at = 0;
};

// Builds a platform made only of fakes and creates the window, optionally asking for the first
// frame at once. It then ticks until 3100 ms of virtual time have passed since creation, just past
// the three seconds after which the first message is due.
Ticks run_saver_window(bool at_once) {
  testing::TempFolder home;
  FakeClock clock;
  CountingPresenter presenter(clock);
  NullScene scene;
  NoPictures pictures;
  engine::SeededRandom random(7);
  Ticks run;

  SaverPlatform platform;
  platform.screen_width = 800;
  platform.screen_height = 600;
  platform.program_folder = home.path().string() + "/";
  platform.data_folder = home.path().string() + "/Zelvanta/MiruponData/";
  platform.scene = &scene;
  platform.presenter = &presenter;
  platform.pictures = &pictures;
  platform.clock = &clock;
  platform.random = &random;
  platform.font_installed = [](const std::string&) { return true; };
  platform.make_writer = [](const render::FontAttributes&) -> std::unique_ptr<render::TextWriter> {
    return std::make_unique<sim::FixedTextWriter>(10, 20, false);
  };
  // Captures `clock` and `run` by reference. This is sound only because the window, and with it
  // the speech port, is destroyed before this function returns.
  platform.create_speech = [&]() -> std::unique_ptr<SpeechPort> {
    return std::make_unique<RecordingSpeech>(clock, run.spoken_at);
  };

  SaverWindow window(std::move(platform));
  EXPECT_TRUE(window.FormCreate());
  // Taken after FormCreate, so any virtual time FormCreate itself uses is not counted toward the
  // first frame or the first message.
  run.created_at = clock.time;
  if (at_once) window.draw_first_frame_at_once();
  // Every tick is expected to return false. If no tick advanced the clock, this loop would never
  // end.
  while (clock.time < run.created_at + 3100) {
    EXPECT_FALSE(window.idle_tick());
  }
  // Moved out before `presenter` goes out of scope at the end of the function.
  run.presented_at = std::move(presenter.presented_at);
  return run;
}

TEST(SaverWindowFirstFrame, AtOnceWhenAskedATickLaterOtherwiseSpeechTimedFromStartUp) {
  struct Case {
    bool at_once;
    std::uint32_t first_frame_after;
  };
  // With creation at, say, 5000 ms, the first present is expected at 5000 when drawn at once, or
  // at 5000 + kFramePeriod otherwise.
  for (const Case& c : {Case{true, 0}, Case{false, kFramePeriod}}) {
    SCOPED_TRACE(c.at_once ? "at once" : "a tick later");
    const Ticks run = run_saver_window(c.at_once);
    // At least two frames are needed, because the next check measures the gap between the first
    // and the second.
    ASSERT_GE(run.presented_at.size(), 2u);
    EXPECT_EQ(run.presented_at[0], run.created_at + c.first_frame_after);
    // The ticks after the first keep their spacing.
    EXPECT_EQ(run.presented_at[1], run.presented_at[0] + kFramePeriod);
    // The first message comes three seconds after start-up either way.
    ASSERT_EQ(run.spoken_at.size(), 1u);
    // Measured from `created_at` in both cases, so drawing the first frame early must not shift
    // the speech schedule.
    EXPECT_EQ(run.spoken_at[0], run.created_at + kFirstMessageDelay);
  }
}

}  // namespace
}  // namespace mirupon::saver
