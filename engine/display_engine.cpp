/*
 * Drives the message display frame by frame through the injected ports. The constructor settles
 * the settings, start_up() lays out the lines and starts the first method, and DrawFrame() clears
 * the scene, draws the background picture and the hint, then steps the running method. Method
 * numbers 0 to 5 dispatch to start and step functions; a CurrentMethod below 0 or from
 * kNoMessageMethod up shows no message. The picture index is peeked at start-up and drawn in the
 * first frame, so both pick the same picture.
 */
#include "engine/display_engine.h"

#include <algorithm>
#include <utility>

namespace mirupon::engine {

DisplayEngine::DisplayEngine(EngineSettings settings, DisplayPorts ports)
    : settings_(std::move(settings)), ports_(std::move(ports)) {
  // A client size of 0 or less falls back to the screen: ClientWidth 0 on a 1920-wide screen
  // centres the hint across 1920.
  if (settings_.ClientWidth <= 0) settings_.ClientWidth = settings_.ScreenWidth;
  if (settings_.ClientHeight <= 0) settings_.ClientHeight = settings_.ScreenHeight;
  // Only the default list of pictures goes unchecked; with no list at all
  // there is nothing to choose from and the plain colour shows.
  if (settings_.PictureFiles.empty()) settings_.UsePicture = false;
  // Empty message lines are removed here, once, before any layout sees the list.
  std::erase_if(settings_.MessageLines, [](const std::string& line) { return line.empty(); });
  // The first method comes from the settings; AdvanceMethod() moves on from it.
  CurrentMethod = settings_.CurrentMethod;
}

void DisplayEngine::start_up(const std::function<bool()>& speech_ready) {
  const bool message_shown = CurrentMethod >= 0 && CurrentMethod < kNoMessageMethod;
  if (message_shown) {
    lay_out_lines();
    StartDisplay();
  }
  // prefetch_picture() only peeks the random source, so the first DrawFrame() draws this same
  // index.
  prefetch_picture();
  if (message_shown) draw_line_letters();
  // speech_ready may block while the voice loads. It is asked only when speech is on, and its
  // answer replaces the flag, so make_hint() runs only after a yes; with no callback the flag
  // stays as set.
  if (settings_.SpeechEnabled && speech_ready) settings_.SpeechEnabled = speech_ready();
  if (settings_.SpeechEnabled) make_hint();
}

int DisplayEngine::Speed() const { return std::max(settings_.MoveSpeed, 1); }

// For example, a 1024 screen and a 400-wide line give 312, while a 1200-wide line gives -88,
// clamped to 0.
int DisplayEngine::centred_x(int width) const { return std::max((settings_.ScreenWidth - width) / 2, 0); }

void DisplayEngine::centre_lines() {
  for (std::int32_t i = 0; i < LineCount; ++i) {
    TMoving& line = Lines[static_cast<std::size_t>(i)];
    line.X = centred_x(width_of(i));
    // The vertical centring is not clamped: a line taller than the screen gets a negative Y.
    line.Y = (settings_.ScreenHeight - height_of(i)) / 2;
    line.StepX = 0;
    line.StepY = 0;
  }
}

// The background colour with 0xBB in the top byte, where the frame clear uses 0xFF. Each channel
// is masked to its low 8 bits, so a value of 256 becomes 0.
std::uint32_t DisplayEngine::plate_color() const {
  return 0xBB000000u | (static_cast<std::uint32_t>(settings_.BackgroundR & 255) << 16) |
         (static_cast<std::uint32_t>(settings_.BackgroundG & 255) << 8) |
         static_cast<std::uint32_t>(settings_.BackgroundB & 255);
}

void DisplayEngine::DrawSprite(const Texture& texture, int x, int y, std::uint32_t color) {
  ports_.scene->queue(render::whole_texture_request(texture, x, y, color));
}

void DisplayEngine::draw_part(const Texture& texture, int x, int y, int width, int height, float u1, float v0, float v1,
                              std::uint32_t color) {
  render::DrawRequest request;
  request.texture = &texture;
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  // The part always starts at the texture's left edge (u 0) and runs to u1 across and from v0 to
  // v1 down, stretched over width by height at x, y.
  request.corners = {render::Corner{0, 0, 0, v0}, render::Corner{w, 0, u1, v0}, render::Corner{0, h, 0, v1},
                     render::Corner{w, h, u1, v1}};
  request.color = color;
  request.x = static_cast<float>(x);
  request.y = static_cast<float>(y);
  ports_.scene->queue(request);
}

void DisplayEngine::draw_line(int line, std::int32_t x, std::int32_t y, std::uint32_t plate, std::uint32_t text) {
  const auto i = static_cast<std::size_t>(line);
  // The plate goes first so the letters land on top; without a picture no plate is drawn.
  if (settings_.UsePicture) DrawSprite(*PlateTextures[i], x, y, plate);
  DrawSprite(*LineTextures[i], x, y, text);
}

void DisplayEngine::StartDisplay() {
  // With no lines or no message method nothing starts, and display_started is not told.
  if (LineCount == 0 || CurrentMethod < 0 || CurrentMethod >= kNoMessageMethod) return;
  if (ports_.display_started) ports_.display_started(CurrentMethod);
  switch (CurrentMethod) {
    case 0: start_sideways(); break;
    case 1: start_diagonal(); break;
    case 2: start_vertical(); break;
    case 3: start_docking(); break;
    case 4: start_fade(); break;
    case 5: start_scatter(); break;
    default: break;
  }
}

void DisplayEngine::prefetch_picture() {
  if (!settings_.UsePicture || picture_shown_) return;
  // The bounds check keeps an out-of-range answer from indexing the list. The list is not empty
  // here, since the constructor turns UsePicture off for an empty one.
  const int k = ports_.random->peek_below(static_cast<int>(settings_.PictureFiles.size()));
  if (k >= 0 && k < static_cast<int>(settings_.PictureFiles.size())) {
    ports_.pictures->prefetch(settings_.PictureFiles[static_cast<std::size_t>(k)]);
  }
}

void DisplayEngine::AdvanceMethod() {
  // Each method number is tried at most once, starting after the current one and wrapping to 0.
  // With six methods, current 5 and only method 2 enabled, the tries are 0, 1, 2.
  for (int tries = 0; tries < kMethodCount; ++tries) {
    CurrentMethod = CurrentMethod + 1 == kMethodCount ? 0 : CurrentMethod + 1;
    if (settings_.ShowMethods[static_cast<std::size_t>(CurrentMethod)]) {
      StartDisplay();
      return;
    }
  }
  // No method enabled (a hand-edited settings file): the sideways display
  // that start-up chose keeps running rather than the search going round.
  CurrentMethod = 0;
  StartDisplay();
}

Status DisplayEngine::DrawFrame() {
  // An opaque clear in the background colour, before the picture and the hint.
  ports_.scene->clear(0xFF000000u | (static_cast<std::uint32_t>(settings_.BackgroundR & 255) << 16) |
                      (static_cast<std::uint32_t>(settings_.BackgroundG & 255) << 8) |
                      static_cast<std::uint32_t>(settings_.BackgroundB & 255));
  if (ports_.dispatch_messages) ports_.dispatch_messages();

  if (settings_.UsePicture) {
    const std::uint32_t time = now();
    // The picture changes on the first frame and then every kPictureChangeMs.
    if (!picture_shown_ || reached(time, PictureChangeTime, kPictureChangeMs)) {
      picture_shown_ = true;
      PictureChangeTime = time;
      // This draws the same number that prefetch_picture() peeked before the first frame.
      const int k = ports_.random->below(static_cast<int>(settings_.PictureFiles.size()));
      ports_.pictures->begin(settings_.PictureFiles[static_cast<std::size_t>(k)]);
    }
    // A failed load ends the frame here: neither the hint nor the message is drawn this frame.
    if (Status loaded = ports_.pictures->finish(BackgroundTexture); !loaded) return loaded;
    const auto w = static_cast<float>(settings_.ScreenWidth), h = static_cast<float>(settings_.ScreenHeight);
    render::DrawRequest request;
    request.texture = &BackgroundTexture;
    request.corners = {render::Corner{0, 0, 0, 0}, render::Corner{w, 0, 1, 0}, render::Corner{0, h, 0, 1},
                       render::Corner{w, h, 1, 1}};
    ports_.scene->queue(request);
  }

  if (settings_.SpeechEnabled && hint_made_) {
    // The plate, then the hint over it, both centred across the client area with their bottoms 5
    // pixels above its bottom edge.
    DrawSprite(HintPlateTexture, (settings_.ClientWidth - HintPlateTexture.width()) / 2,
               settings_.ClientHeight - HintPlateTexture.height() - 5, 0xFFFFFFFF);
    DrawSprite(HintTexture, (settings_.ClientWidth - HintTexture.width()) / 2,
               settings_.ClientHeight - HintTexture.height() - 5, 0xFFFFFFFF);
  }

  if (CurrentMethod < 0 || CurrentMethod >= kNoMessageMethod || LineCount == 0) return {};
  // Every line first moves by its StepX, whatever the method; centre_lines() leaves StepX at 0 for
  // the lines that stand still.
  for (TMoving& line : Lines) line.X += line.StepX;
  switch (CurrentMethod) {
    case 0:
    // The sideways and diagonal displays share the row step.
    case 1: step_moving_row(); break;
    case 2: step_vertical(); break;
    case 3: step_docking(); break;
    case 4: step_fade(); break;
    case 5: step_scatter(); break;
    default: break;
  }
  return {};
}

}  // namespace mirupon::engine
