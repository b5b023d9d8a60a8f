// The saver's preview: a child window inside a window of another program
// (given by its X11 id), filling it and showing a still picture stretched to
// its size. It handles no input and ends when the given window goes away.
#pragma once

#include "platform/image.h"
#include "platform/result.h"

namespace mirupon::platform {

// Shows the picture in a child of `parent` until `parent` is destroyed or
// the display connection goes; an error when there is no display or no such
// window.
Status run_preview_window(unsigned long parent, const render::Image& picture);

}  // namespace mirupon::platform
