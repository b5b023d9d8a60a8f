// The engine's settings and fonts from what the settings store loaded.
#pragma once

#include "engine/display_engine.h"
#include "platform/text_writer.h"
#include "store/saver_settings.h"

namespace mirupon::engine {

// What the display needs of the loaded settings, for a screen (and window
// client area) of the given size.
EngineSettings engine_settings(const store::SaverSettings& saved, int screen_width, int screen_height);

render::FontAttributes font_attributes(const store::FontSpec& spec);

// The hint line's font: the design font, then the name kept for the hint,
// bold alone, 18 points.
render::FontAttributes hint_font(const std::string& hint_font_name);

}  // namespace mirupon::engine
