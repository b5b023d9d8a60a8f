/*
 * Builds the engine's settings by copying the stored saver settings field by field, next to the
 * screen size the caller passes, and turns stored font specs into renderer font attributes.
 * hint_font starts from the design font and overrides its name, weight, styles and size.
 */
#include "engine/engine_settings.h"

namespace mirupon::engine {

EngineSettings engine_settings(const store::SaverSettings& saved, int screen_width, int screen_height) {
  EngineSettings settings;
  settings.ScreenWidth = screen_width;
  settings.ScreenHeight = screen_height;
  settings.MessageLines = saved.MessageLines;
  settings.ShowMethods = saved.ShowMethods;
  settings.CurrentMethod = saved.CurrentMethod;
  settings.MoveSpeed = saved.MoveSpeed;
  settings.UsePicture = saved.UsePicture;
  settings.PictureFiles = saved.PictureFiles;
  settings.BackgroundR = saved.BackgroundR;
  settings.BackgroundG = saved.BackgroundG;
  settings.BackgroundB = saved.BackgroundB;
  settings.TextColor = saved.TextColor;
  settings.TextR = saved.TextR;
  settings.TextG = saved.TextG;
  settings.TextB = saved.TextB;
  settings.SpeechEnabled = saved.SpeechEnabled;
  return settings;
}

render::FontAttributes font_attributes(const store::FontSpec& spec) {
  // Positional aggregate initialisation: the order here must follow the members of
  // render::FontAttributes.
  return render::FontAttributes{spec.name, spec.char_set, spec.size_points, spec.height_pixels,
                                spec.bold, spec.italic,   spec.underline,   spec.strike_out};
}

render::FontAttributes hint_font(const std::string& hint_font_name) {
  render::FontAttributes font = font_attributes(store::design_font());
  font.name = hint_font_name;
  font.bold = true;
  font.italic = font.underline = font.strike_out = false;
  font.size_points = 18;
  // The height in pixels is cleared so only the 18-point size is set.
  font.height_pixels = 0;
  return font;
}

}  // namespace mirupon::engine
