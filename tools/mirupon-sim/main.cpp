// mirupon-sim: runs the saver's start-up and display frame by frame on a
// virtual clock and writes every drawing request, without a screen.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/display_engine.h"
#include "engine/engine_settings.h"
#include "platform/cp932.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "platform/window_events.h"
#include "saver/saver_window.h"
#include "store/saver_settings.h"
#include "tools/mirupon-sim/fixed_text_writer.h"
#include "tools/mirupon-sim/png_file.h"

namespace mirupon::sim {
namespace {

// Printed to standard output for --help or -h, and to standard error when the arguments are wrong.
constexpr const char* kHelp = R"(Usage: mirupon-sim --program-folder DIR --screen WxH --frames N
                   [--seed S] [--fixed-font W,H] [--png N:FILE]...
                   [--speech-frames K] [--voice none] [--input FILE]

Runs the saver window's own start-up, idle ticks and input handlers for N
frames on a virtual clock (25 ms a frame, frame 0 at 0 ms) with a fixed
random seed, and writes one line per event to standard output. The settings
are read from the data folder of the environment
($XDG_DATA_HOME/Zelvanta/MiruponData/).

Options:
  --program-folder DIR  the saver's program folder (default pictures live in
                        DIR/MiruponData/)
  --screen WxH          the screen size in pixels
  --frames N            how many frames to run after start-up
  --seed S              the random seed (default 1)
  --fixed-font W,H      every character W pixels wide and H high (the italic
                        allowance is then W div 2); letters are drawn as boxes
  --png N:FILE          save frame N as a PNG file, drawn by the software
                        renderer with the real fonts and pictures (repeatable)
  --speech-frames K     a scripted synthesizer: every accepted play lasts K
                        frames (default 0: it ends at once); an empty text is
                        refused, as the real one refuses it
  --voice none          the synthesizer cannot start: the saver runs without
                        speech
  --input FILE          input applied when frame N dispatches its window
                        messages, one event a line:
                          N keydown CODE   a key, Windows virtual key code
                          N char BYTE      a typed character, code page 932 byte
                          N mouse X Y      the pointer at X, Y
                          N close          a close request from outside

Output, one line per event (frame 0 is start-up, frame 1 the first frame):
  frame=N start method=M
      a display starts (M is the method, 0 to 5)
  frame=N draw tex=T pos=X,Y corners=x0,y0;x1,y1;x2,y2;x3,y3 uv=u0,v0;u1,v1;u2,v2;u3,v3 color=0xAARRGGBB
      a drawing request, in the order queued; T is background, hintplate,
      hint, line[i], plate[i] or letter[i]; corners are offsets from pos in
      the order top-left, top-right, bottom-left, bottom-right; texture
      coordinates have four decimals
  frame=N error message=TEXT
      the frame ended early (a background picture could not be read)
  frame=N log message=TEXT
      a note written to the debug log (message lines left out)
  frame=N speak text=TEXT
      an accepted play of the synthesizer (TEXT in UTF-8)
  frame=N stop
      the synthesizer was stopped
  frame=N close granted | frame=N close refused
      a close request and its answer
  frame=N exit
      the program would end here; the simulation stops
)";

// A frames value of -1 and a width of 0 mean "not given", so parse can reject a command line
// without --frames or --screen.
struct Options {
  std::string program_folder;
  int width = 0, height = 0;
  long frames = -1;
  std::uint32_t seed = 1;
  std::optional<std::pair<int, int>> fixed_font;
  std::map<long, std::string> pngs;
  long speech_frames = 0;
  bool no_voice = false;
  std::string input_file;
};

// A whole decimal number, nothing before or after it.
bool parse_number(const std::string& text, long& value) {
  // Needed because strtol on an empty string leaves end at the terminator, which the check below
  // would otherwise accept. errno catches values out of range for long.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// Splits at the first separator, and the first number must end exactly there. For example
// "640x480" gives 640 and 480, and "640x480x24" fails on the trailing text.
bool parse_pair(const std::string& text, char separator, int& a, int& b) {
  const auto at = text.find(separator);
  if (at == std::string::npos) return false;
  char* end = nullptr;
  a = static_cast<int>(std::strtol(text.c_str(), &end, 10));
  if (end != text.c_str() + at) return false;
  b = static_cast<int>(std::strtol(text.c_str() + at + 1, &end, 10));
  return *end == '\0';
}

// Every option except --help takes the next argument as its value. An option with no value, or an
// unknown option, makes the whole parse fail. Repeated options keep the last value, except --png,
// which collects one file per frame; a repeated frame keeps the last file.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (arg == "--program-folder") {
      // The trailing slash lets later code join paths by plain concatenation.
      options.program_folder = value.empty() || value.back() == '/' ? value : value + "/";
    } else if (arg == "--screen") {
      if (!parse_pair(value, 'x', options.width, options.height) || options.width <= 0 || options.height <= 0)
        return std::nullopt;
    } else if (arg == "--frames") {
      if (!parse_number(value, options.frames) || options.frames < 0) return std::nullopt;
    } else if (arg == "--seed") {
      long seed = 0;
      if (!parse_number(value, seed) || seed < 0) return std::nullopt;
      options.seed = static_cast<std::uint32_t>(seed);
    } else if (arg == "--fixed-font") {
      int w = 0, h = 0;
      if (!parse_pair(value, ',', w, h) || w <= 0 || h <= 0) return std::nullopt;
      options.fixed_font = std::make_pair(w, h);
    } else if (arg == "--speech-frames") {
      if (!parse_number(value, options.speech_frames) || options.speech_frames < 0) return std::nullopt;
    } else if (arg == "--voice") {
      if (value != "none") return std::nullopt;
      options.no_voice = true;
    } else if (arg == "--input") {
      options.input_file = value;
    } else if (arg == "--png") {
      const auto at = value.find(':');
      if (at == std::string::npos) return std::nullopt;
      long png_frame = 0;
      if (!parse_number(value.substr(0, at), png_frame) || png_frame < 1) return std::nullopt;
      options.pngs[png_frame] = value.substr(at + 1);
    } else {
      return std::nullopt;
    }
  }
  // The program folder, screen and frame count are required. Height needs no check of its own,
  // because --screen sets width and height together.
  if (options.program_folder.empty() || options.width <= 0 || options.frames < 0) return std::nullopt;
  return options;
}

// Time moves only when the saver sleeps toward its next tick; frame N is the
// tick at N x 25 ms, start-up is frame 0.
class VirtualClock final : public render::PacedClock {
 public:
  // frame_ refers to run's frame counter, and only sleep changes it, recomputed from the time. For
  // example, sleeping 25 ms at 50 ms gives time 75 and frame 3.
  explicit VirtualClock(long& frame) : frame_(frame) {}
  std::uint32_t now() override { return time; }
  void sleep(std::uint32_t milliseconds) override {
    time += milliseconds;
    frame_ = static_cast<long>(time / 25);
  }
  std::uint32_t time = 0;

 private:
  long& frame_;
};

// A synthesizer whose every accepted play lasts a fixed number of frames.
class ScriptedSpeech final : public saver::SpeechPort {
 public:
  // clock_ and frame_ are references, so each print shows the current frame and each play end
  // follows the virtual time.
  ScriptedSpeech(VirtualClock& clock, const long& frame, long frames) : clock_(clock), frame_(frame), frames_(frames) {}
  int Play(std::string_view text, int) override {
    if (text.empty()) return 101;  // nothing to say, as the library answers
    std::printf("frame=%ld speak text=%s\n", frame_, cp932::to_utf8_lossy(text).c_str());
    // A play lasts K × 25 ms from now. With K=0, until_ equals now, so IsPlay reports 0 at once.
    until_ = clock_.time + static_cast<std::uint32_t>(frames_ * 25);
    return 0;
  }
  // The signed difference stays right when the 32-bit time wraps. For example, until_=10 and
  // time=4294967290 differ by 16, so the play is still running.
  int IsPlay() override { return static_cast<std::int32_t>(until_ - clock_.time) > 0 ? 1 : 0; }
  void Stop() override {
    std::printf("frame=%ld stop\n", frame_);
    // Ending the play now makes the next IsPlay return 0.
    until_ = clock_.time;
  }

 private:
  VirtualClock& clock_;
  const long& frame_;
  long frames_;
  std::uint32_t until_ = 0;
};

// An empty path gives an empty script, and an unreadable file gives nullopt. Blank lines and lines
// starting with '#' are skipped. The kind "end" is accepted as well. Any other malformed line
// stops reading and rejects the whole script. The multimap keeps events of the same frame in file
// order.
std::optional<std::multimap<long, platform::WindowEvent>> read_input(const std::string& path) {
  std::multimap<long, platform::WindowEvent> script;
  if (path.empty()) return script;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::nullopt;
  char line[256];
  bool good = true;
  while (good && std::fgets(line, sizeof line, file)) {
    long frame = 0;
    char kind[16] = {};
    int a = 0, b = 0;
    // %15s keeps the kind within its 16-byte buffer. fields counts what was read: 2 for "N close",
    // 3 for "N keydown CODE", 4 for "N mouse X Y".
    const int fields = std::sscanf(line, "%ld %15s %d %d", &frame, kind, &a, &b);
    if (fields <= 0 || line[0] == '#' || line[0] == '\n') continue;
    using Kind = platform::WindowEvent::Kind;
    const std::string what = kind;
    if (what == "keydown" && fields == 3) {
      script.emplace(frame, platform::WindowEvent{Kind::kKeyDown, a, 0, 0});
    } else if (what == "char" && fields == 3 && a >= 0 && a <= 255) {
      script.emplace(frame, platform::WindowEvent{Kind::kKeyPress, a, 0, 0});
    } else if (what == "mouse" && fields == 4) {
      script.emplace(frame, platform::WindowEvent{Kind::kMouseMove, 0, a, b});
    } else if (what == "close" && fields == 2) {
      script.emplace(frame, platform::WindowEvent{Kind::kClose, 0, 0, 0});
    } else if (what == "end" && fields == 2) {
      script.emplace(frame, platform::WindowEvent{Kind::kEnd, 0, 0, 0});
    } else {
      good = false;
    }
  }
  std::fclose(file);
  if (!good) return std::nullopt;
  return script;
}

// Writes every request and, on frames to be saved, passes it to the device.
class RecordingScene final : public render::Scene {
 public:
  // Holds references to run's engine pointer and frame counter, so names and frame numbers follow
  // them as they change. The engine pointer is set only after FormCreate.
  RecordingScene(const engine::DisplayEngine*& engine, long& frame) : engine_(engine), frame_(frame) {}
  void attach(render::DeviceScene* device_scene) { device_scene_ = device_scene; }
  // Clears are not printed. They are passed on only on a frame being saved.
  void clear(std::uint32_t argb) override {
    if (device_scene_) device_scene_->clear(argb);
  }
  // Every request is printed in queue order. It reaches the device only while begin_scene has
  // attached it for a PNG frame.
  void queue(const render::DrawRequest& r) override {
    std::printf("frame=%ld draw tex=%s pos=%d,%d corners=", frame_, name_of(r.texture).c_str(), static_cast<int>(r.x),
                static_cast<int>(r.y));
    for (int i = 0; i < 4; ++i) {
      std::printf("%s%d,%d", i ? ";" : "", static_cast<int>(r.corners[static_cast<std::size_t>(i)].x),
                  static_cast<int>(r.corners[static_cast<std::size_t>(i)].y));
    }
    std::printf(" uv=");
    for (int i = 0; i < 4; ++i) {
      std::printf("%s%.4f,%.4f", i ? ";" : "", static_cast<double>(r.corners[static_cast<std::size_t>(i)].u),
                  static_cast<double>(r.corners[static_cast<std::size_t>(i)].v));
    }
    std::printf(" color=0x%08X\n", r.color);
    if (device_scene_) device_scene_->queue(r);
  }

 private:
  // Finds the texture by address among the engine's textures: the three single textures first,
  // then the line, plate and letter lists with their index. Anything else prints as "unknown".
  std::string name_of(const render::Texture* texture) const {
    const engine::DisplayEngine& e = *engine_;
    if (texture == &e.BackgroundTexture) return "background";
    if (texture == &e.HintPlateTexture) return "hintplate";
    if (texture == &e.HintTexture) return "hint";
    auto find = [texture](const std::vector<std::unique_ptr<render::Texture>>& list, const char* name) -> std::string {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == texture) return std::string(name) + "[" + std::to_string(i) + "]";
      }
      return {};
    };
    for (const auto& [list, name] : {std::pair{&e.LineTextures, "line"}, std::pair{&e.PlateTextures, "plate"},
                                     std::pair{&e.LetterTextures, "letter"}}) {
      if (std::string found = find(*list, name); !found.empty()) return found;
    }
    return "unknown";
  }

  const engine::DisplayEngine*& engine_;
  long& frame_;
  render::DeviceScene* device_scene_ = nullptr;
};

// Frames are counted as they begin; the frame to be saved goes to the device.
class SimPresenter final : public saver::FramePresenter {
 public:
  SimPresenter(RecordingScene& scene, long& frame, const std::map<long, std::string>& pngs,
               render::RenderDevice* device, render::DeviceScene* device_scene)
      : scene_(scene), frame_(frame), pngs_(pngs), device_(device), device_scene_(device_scene) {}
  render::DeviceState state() override { return render::DeviceState::kReady; }
  void reset() override {}
  // Records the frame and attaches the device only when this frame is to be saved, so other frames
  // cost only the printing.
  void begin_scene() override {
    last_begun = frame_;
    png_ = pngs_.find(frame_);
    scene_.attach(png_ != pngs_.end() ? device_scene_ : nullptr);
  }
  // On a saved frame, renders the queued requests and writes the read-back pixels. A write failure
  // sets failed, which makes run return 1 after the tick.
  void end_scene_and_present() override {
    if (png_ == pngs_.end()) return;
    device_scene_->render();
    if (Status written = write_png(png_->second, device_->read_pixels()); !written) {
      std::fprintf(stderr, "mirupon-sim: %s\n", written.error().message.c_str());
      failed = true;
    }
  }
  bool failed = false;
  // run stops once this reaches the requested frame count.
  long last_begun = 0;

 private:
  RecordingScene& scene_;
  long& frame_;
  const std::map<long, std::string>& pngs_;
  render::RenderDevice* device_;
  render::DeviceScene* device_scene_;
  std::map<long, std::string>::const_iterator png_;
};

int run(const Options& options) {
  const auto script = read_input(options.input_file);
  if (!script) {
    std::fprintf(stderr, "mirupon-sim: cannot read the input script %s\n", options.input_file.c_str());
    return 2;
  }
  render::set_debug_log_folder(options.program_folder);

  // The frame counter shared by reference with the scene, presenter, clock, speech and callbacks.
  // Only VirtualClock::sleep advances it.
  long frame = 0;
  // Null until FormCreate has made the engine; the scene reads it through this reference.
  const engine::DisplayEngine* engine_view = nullptr;
  RecordingScene scene(engine_view, frame);
  std::unique_ptr<render::RenderDevice> device;
  std::unique_ptr<render::DeviceScene> device_scene;
  // A device is made only when PNGs are asked for, so plain runs draw nothing.
  if (!options.pngs.empty()) {
    render::DeviceConfig config;
    config.kind = render::DeviceConfig::Kind::kOffscreen;
    config.width = options.width;
    config.height = options.height;
    device = render::RenderDevice::create(config);
    device_scene = std::make_unique<render::DeviceScene>(*device);
  }
  SimPresenter presenter(scene, frame, options.pngs, device.get(), device_scene.get());
  VirtualClock clock(frame);
  engine::SeededRandom random(options.seed);
  render::FilePictureLoader pictures(options.width, options.height, false);

  // Captured by reference in dispatch_messages and set once the window exists, before any tick
  // dispatches messages.
  saver::SaverWindow* window = nullptr;
  saver::SaverPlatform platform;
  platform.screen_width = options.width;
  platform.screen_height = options.height;
  platform.program_folder = options.program_folder;
  platform.data_folder = folders::data_folder();
  platform.scene = &scene;
  platform.presenter = &presenter;
  platform.pictures = &pictures;
  platform.clock = &clock;
  platform.random = &random;
  platform.font_installed = render::font_family_installed;
  const auto fixed_font = options.fixed_font;
  // With --fixed-font, every writer is a FixedTextWriter of that size, which still keeps the
  // italic flag of the requested font.
  platform.make_writer = [fixed_font](const render::FontAttributes& font) -> std::unique_ptr<render::TextWriter> {
    if (fixed_font) return std::make_unique<FixedTextWriter>(fixed_font->first, fixed_font->second, font.italic);
    return std::make_unique<render::FontTextWriter>(font);
  };
  // Returns no synthesizer for --voice none, so the saver runs without speech.
  platform.create_speech = [&clock, &frame, &options]() -> std::unique_ptr<saver::SpeechPort> {
    if (options.no_voice) return nullptr;
    return std::make_unique<ScriptedSpeech>(clock, frame, options.speech_frames);
  };
  // Hands the window every scripted event whose frame equals the current frame, in file order.
  platform.dispatch_messages = [&] {
    auto [first, last] = script->equal_range(frame);
    for (auto it = first; it != last; ++it) window->handle(it->second);
  };
  long exit_frame = 0;
  // Records the frame of a granted close for the final exit line.
  platform.close_queried = [&frame, &exit_frame](bool granted) {
    std::printf("frame=%ld close %s\n", frame, granted ? "granted" : "refused");
    if (granted) exit_frame = frame;
  };
  platform.display_started = [&frame](int method) { std::printf("frame=%ld start method=%d\n", frame, method); };
  // Each note is printed and also written to the debug log in the program folder set above.
  platform.debug_log = [&frame](const std::string& note) {
    std::printf("frame=%ld log message=%s\n", frame, note.c_str());
    render::write_debug_log(note, "E_OUTOFMEMORY");
  };

  // platform, with all its callbacks, is moved into the window here, so nothing may be set on it
  // after this line.
  saver::SaverWindow saver_window(std::move(platform));
  window = &saver_window;
  // A failed start-up ends with exit code 1, before any frame runs.
  if (Status created = saver_window.FormCreate(); !created) {
    std::fprintf(stderr, "mirupon-sim: %s\n", created.error().message.c_str());
    return 1;
  }
  engine_view = saver_window.engine();

  // Each idle_tick may sleep the virtual clock forward by one or more frames. The loop ends when
  // the window closes or once frame N has begun.
  while (!saver_window.closed() && presenter.last_begun < options.frames) {
    // A frame that ends early is printed, and the run goes on with the next tick.
    if (auto error = saver_window.idle_tick()) {
      std::printf("frame=%ld error message=%s\n", frame, error->message.c_str());
    }
    if (presenter.failed) return 1;
  }
  // A close granted inside a frame ends the program once that frame is done.
  if (saver_window.closed()) std::printf("frame=%ld exit\n", exit_frame);
  return 0;
}

}  // namespace
}  // namespace mirupon::sim

// Bad arguments print the help to standard error and return 2. Running out of memory anywhere in
// run goes to halt_on_error.
int main(int argc, char** argv) {
  const auto options = mirupon::sim::parse(argc, argv);
  if (!options) {
    std::fputs(mirupon::sim::kHelp, stderr);
    return 2;
  }
  try {
    return mirupon::sim::run(*options);
  } catch (const std::bad_alloc&) {
    mirupon::render::halt_on_error("Out of memory", "E_OUTOFMEMORY");
  }
}
