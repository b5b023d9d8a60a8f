// The message display: the message laid out into screen lines and rendered
// into textures, the frame step with its background and hint line, the
// order in which the display methods take turns, and the six methods.
//
// The engine reaches the platform only through the interfaces in
// DisplayPorts, so that a test or the simulator can run it frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/docking_display.h"
#include "engine/fade_display.h"
#include "engine/moving.h"
#include "engine/random.h"
#include "engine/scatter_display.h"
#include "platform/clock.h"
#include "platform/picture.h"
#include "platform/result.h"
#include "platform/scene.h"
#include "platform/text_writer.h"
#include "platform/texture.h"
#include "store/settings_keys.h"

namespace mirupon::engine {

using render::Texture;

// The six display methods and "show no message", as the settings number them.
inline constexpr int kMethodCount = store::kDisplayMethodCount;
inline constexpr int kNoMessageMethod = store::kNoMessageMethod;
inline constexpr std::uint32_t kHoldMs = 3000;
inline constexpr std::uint32_t kPictureChangeMs = 60000;
inline constexpr std::uint32_t kHintPlateColor = 0xFF571212;
// The letters of the laid-out message may take this much main memory (the
// device keeps a copy of its own); lines past it are left out.
inline constexpr std::uint64_t kLineTextureBudgetBytes = std::uint64_t{96} << 20;
inline constexpr const char* kHintText = "Ctrlキーを押すと伝言をしゃべります。";

// What the display needs of the settings, as plain values.
struct EngineSettings {
  int ScreenWidth = 0, ScreenHeight = 0;
  // The window's client area, for placing the hint; 0 means the screen.
  int ClientWidth = 0, ClientHeight = 0;
  std::vector<std::string> MessageLines;  // UTF-8
  std::array<bool, kMethodCount> ShowMethods{};
  int CurrentMethod = 0;
  int MoveSpeed = 0;
  bool UsePicture = false;
  std::vector<std::string> PictureFiles;
  int BackgroundR = 0, BackgroundG = 0, BackgroundB = 0;
  std::uint32_t TextColor = 0xFFFFFFFF;
  int TextR = 255, TextG = 255, TextB = 255;
  // Speech runs: set from the settings, and cleared by start_up() when the
  // voice cannot start.
  bool SpeechEnabled = false;
};

struct DisplayPorts {
  render::Scene* scene = nullptr;
  render::TextWriter* text_writer = nullptr;
  render::TextWriter* hint_writer = nullptr;  // with speech and the hint line only
  render::PictureLoader* pictures = nullptr;
  render::Clock* clock = nullptr;
  Random* random = nullptr;
  // Lets the window handle its pending messages (input) mid-frame.
  std::function<void()> dispatch_messages;
  // Told the method whenever a display starts (the simulator's log).
  std::function<void(int)> display_started;
  // Notes for the rendering layer's debug log (lines left out).
  std::function<void(const std::string&)> debug_log;
};

// Sizes both textures to the text and fills them: the plate in one colour
// (a solid texture, no pixels kept), the letters white on transparent. An empty text leaves both untouched.
void MakeTextTextures(Texture& text_texture, Texture& plate_texture, render::TextWriter& writer,
                      std::string_view cp932_text, std::uint32_t plate_color);

// Half the width of "a" for an italic font, so the slanted last letter fits.
int ItalicAllowance(render::TextWriter& writer);

class DisplayEngine {
 public:
  DisplayEngine(EngineSettings settings, DisplayPorts ports);

  // Start-up, in the one order the saver, the simulator and the tests share:
  // the layout and the first display (when a message is shown) and the first
  // picture's prefetch, so that the first frame has what it needs as early
  // as it can (the letters are drawn into their textures after the
  // prefetch: the picture decodes meanwhile); then speech. With SpeechEnabled set, `speech_ready` (when
  // given) waits for the voice, which may be loading beside all this, and
  // answers whether speech runs; SpeechEnabled follows its answer, and with
  // speech the hint line is made (when there is a hint writer).
  void start_up(const std::function<bool()>& speech_ready = nullptr);

  // Wraps the message into lines and builds their textures, letters drawn.
  void layout();
  void make_hint();
  void StartDisplay();
  // Lets the picture loader start on the picture the first frame will
  // choose, without drawing the number: the random sequence stays as it is.
  // Call it after the last draw before the first frame.
  void prefetch_picture();
  // One frame. An error (a background picture that cannot be read) ends the
  // frame where it happened.
  Status DrawFrame();
  void DrawSprite(const Texture& texture, int x, int y, std::uint32_t color);

  const EngineSettings& settings() const { return settings_; }
  bool hint_made() const { return hint_made_; }
  // Each display method's own state, for reading.
  const DockingState& docking() const { return docking_; }
  const FadeState& fade() const { return fade_; }
  const ScatterState& scatter() const { return scatter_; }

  // The laid-out message, built once by layout(), and the textures every
  // display draws from.
  std::vector<TMoving> Lines;
  std::int32_t LineCount = 0;
  std::int32_t MaxLineLength = 0;
  std::vector<std::unique_ptr<Texture>> LineTextures;
  std::vector<std::unique_ptr<Texture>> PlateTextures;
  std::int32_t DockCount = 0;
  // The scatter display's letters, as many as the longest line has.
  std::vector<std::unique_ptr<Texture>> LetterTextures;

  Texture BackgroundTexture;
  Texture HintTexture;
  Texture HintPlateTexture;

  // The sequencer: the running method, and the docking display's hand-over
  // of its row to the sideways display, which then goes on to the method
  // after docking.
  int CurrentMethod = 0;
  bool DockOverflow = false;

 private:
  // layout() in two steps: the lines with textures of their final sizes and
  // the plates, then the letters drawn into them. Start-up draws the
  // letters only once the first picture is on its way, as nothing before
  // depends on them.
  void lay_out_lines();
  void draw_line_letters();
  std::uint32_t now() { return ports_.clock->now(); }
  static bool reached(std::uint32_t now, std::uint32_t since, std::uint32_t duration) {
    return now - since >= duration;  // unsigned: right across the clock's wrap
  }
  void AdvanceMethod();
  // The speed the motion uses: MoveSpeed, but at least one pixel a frame,
  // so that no display can stand still forever on a narrow screen.
  int Speed() const;
  int width_of(int line) const { return LineTextures[static_cast<std::size_t>(line)]->width(); }
  int height_of(int line) const { return LineTextures[static_cast<std::size_t>(line)]->height(); }
  // The left edge that centres a texture of this width; a line wider than
  // the screen starts at the left edge, so its beginning stays readable.
  int centred_x(int width) const;
  // Every line centred on the screen, standing still (fade and scatter).
  void centre_lines();
  std::uint32_t plate_color() const;
  void draw_line(int line, std::int32_t x, std::int32_t y, std::uint32_t plate_color, std::uint32_t text_color);
  void draw_part(const Texture& texture, int x, int y, int width, int height, float u1, float v0, float v1,
                 std::uint32_t color);

  // Methods 0 to 2 (moving_display.cpp) keep no state besides Lines and
  // DockOverflow.
  void start_sideways();
  void start_diagonal();
  void start_vertical();
  void step_moving_row();
  void step_vertical();
  void start_docking();
  void step_docking();
  void start_fade();
  void step_fade();
  void start_scatter();
  void step_scatter();
  void PrepareScatterLine(int line);
  // Steps that cover each letter's remaining distance over ScatterFramesLeft.
  void set_scatter_steps(int line_y);
  int scatter_start_y(int line_y);

  EngineSettings settings_;
  DisplayPorts ports_;
  DockingState docking_;
  FadeState fade_;
  ScatterState scatter_;
  // The background picture: when it last changed, and whether the first
  // frame has started loading one.
  std::uint32_t PictureChangeTime = 0;
  bool picture_shown_ = false;
  bool hint_made_ = false;
};

}  // namespace mirupon::engine
