// The sample background pictures. Each painter is deterministic: the same
// size gives the same picture on every run.
#pragma once

#include "canvas.h"

namespace mirupon::pictures {

// A weeping cherry in full bloom at dusk, its blossom hanging like a curtain.
Canvas paint_weeping_cherry(int width, int height);

// A snow-capped volcano at dawn over a still lake that mirrors it.
Canvas paint_mountain_dawn(int width, int height);

// A full moon over a calm sea at night, its light scattered on the water.
Canvas paint_moonlit_sea(int width, int height);

// The settings dialog's banner: cherry blossom on a dusk sky, a wide strip.
Canvas paint_banner(int width, int height);

}  // namespace mirupon::pictures
