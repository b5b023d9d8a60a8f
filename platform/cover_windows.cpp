#include "platform/cover_windows.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/debug_log.h"

namespace mirupon::render {

struct CoverWindows::Cover {
  ScreenArea area;
  SDL_Window* window = nullptr;
};

namespace {

int watch_events(void* self, SDL_Event* event) {
  static_cast<CoverWindows*>(self)->notice(event);
  return 0;
}

// A cover that cannot be made leaves that monitor as it was; the saver
// itself goes on, which is more use than ending it on every monitor.
void report(const std::string& what, const char* call) {
  const std::string error = std::string(call) + ": " + SDL_GetError();
  std::fprintf(stderr, "ミルポン: %s (%s)\n", what.c_str(), error.c_str());
  write_debug_log(what, error);
}

ScreenArea area_of(const SDL_Rect& rect) { return ScreenArea{rect.x, rect.y, rect.w, rect.h}; }

}  // namespace

std::vector<ScreenArea> areas_to_cover(const std::vector<ScreenArea>& monitors, const ScreenArea& shown) {
  std::vector<ScreenArea> areas;
  for (const ScreenArea& monitor : monitors) {
    if (monitor.width <= 0 || monitor.height <= 0 || monitor == shown) continue;
    if (std::find(areas.begin(), areas.end(), monitor) != areas.end()) continue;
    areas.push_back(monitor);
  }
  return areas;
}

void prefer_plain_cover_frames() {
  // X keeps a window's frame in shared memory of its own; without this hint
  // SDL would give each cover an OpenGL context only to show black.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::string_view(driver) == "x11") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
}

CoverWindows::CoverWindows(std::uint32_t saver_window, bool hold_session)
    : saver_window_(saver_window), hold_session_(hold_session) {
  SDL_AddEventWatch(&watch_events, this);
  // Black from the start: the saver's own start-up may take a while.
  follow_monitors();
  paint();
}

CoverWindows::~CoverWindows() {
  SDL_DelEventWatch(&watch_events, this);
  for (Cover& cover : covers_) SDL_DestroyWindow(cover.window);
}

void CoverWindows::notice(const void* sdl_event) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(sdl_event);
  if (event.type == SDL_DISPLAYEVENT) {
    monitors_changed_ = true;
  } else if (event.type == SDL_WINDOWEVENT && event.window.windowID != saver_window_) {
    switch (event.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_SIZE_CHANGED: exposed_ = true; break;
      default: break;
    }
  }
}

void CoverWindows::tend() {
  if (monitors_changed_) follow_monitors();
  if (exposed_) paint();
  if (hold_session_ && keep_above_ && SDL_GetTicks() - last_raised_ >= 100) {
    last_raised_ = SDL_GetTicks();
    for (const Cover& cover : covers_) SDL_RaiseWindow(cover.window);
  }
}

std::vector<ScreenArea> CoverWindows::covered() const {
  std::vector<ScreenArea> areas;
  for (const Cover& cover : covers_) areas.push_back(cover.area);
  return areas;
}

void CoverWindows::follow_monitors() {
  monitors_changed_ = false;
  SDL_Window* saver = SDL_GetWindowFromID(saver_window_);
  if (!saver) return;
  const int shown_index = SDL_GetWindowDisplayIndex(saver);
  SDL_Rect shown{};
  if (shown_index < 0 || SDL_GetDisplayBounds(shown_index, &shown) != 0) {
    report("Cannot tell which monitor the saver is on", "SDL_GetDisplayBounds");
    return;
  }
  const int count = SDL_GetNumVideoDisplays();
  if (count < 1) {
    report("Cannot count the monitors", "SDL_GetNumVideoDisplays");
    return;
  }
  std::vector<ScreenArea> monitors;
  std::vector<int> indices;
  for (int index = 0; index < count; ++index) {
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(index, &bounds) != 0) {
      report("Cannot read a monitor's place", "SDL_GetDisplayBounds");
      continue;
    }
    monitors.push_back(area_of(bounds));
    indices.push_back(index);
  }
  const std::vector<ScreenArea> wanted = areas_to_cover(monitors, area_of(shown));

  // Covers of monitors that went away go; those still wanted stay as they
  // are, so a monitor coming on another never makes the rest flicker.
  std::erase_if(covers_, [&](const Cover& cover) {
    if (std::find(wanted.begin(), wanted.end(), cover.area) != wanted.end()) return false;
    SDL_DestroyWindow(cover.window);
    return true;
  });
  for (const ScreenArea& area : wanted) {
    const bool have =
        std::any_of(covers_.begin(), covers_.end(), [&](const Cover& cover) { return cover.area == area; });
    if (have) continue;
    const auto at = std::find(monitors.begin(), monitors.end(), area);
    const int index = indices[static_cast<std::size_t>(at - monitors.begin())];
    SDL_Window* window = nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (hold_session_ && driver && std::string_view(driver) == "x11") {
      // Over the monitor's bounds, where no window manager can reach it.
      SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
      window = SDL_CreateWindow("ミルポン", area.x, area.y, area.width, area.height,
                                SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
      SDL_ResetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT);
    } else {
      // Full screen on the monitor its centre lies on.
      window = SDL_CreateWindow("ミルポン", SDL_WINDOWPOS_CENTERED_DISPLAY(index),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(index), area.width, area.height,
                                SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    }
    if (!window) {
      report("Cannot cover a monitor", "SDL_CreateWindow");
      continue;
    }
    covers_.push_back(Cover{area, window});
    exposed_ = true;
  }
}

// Each cover holds one black frame in the window system's own memory (no
// renderer, no texture) and shows it again only when it was uncovered: a
// black window costs nothing from one frame to the next.
void CoverWindows::paint() {
  exposed_ = false;
  for (const Cover& cover : covers_) {
    SDL_Surface* surface = SDL_GetWindowSurface(cover.window);
    if (!surface) {
      report("Cannot paint a monitor's cover", "SDL_GetWindowSurface");
      continue;
    }
    if (SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) != 0) {
      report("Cannot paint a monitor's cover", "SDL_FillRect");
      continue;
    }
    if (SDL_UpdateWindowSurface(cover.window) != 0) report("Cannot show a monitor's cover", "SDL_UpdateWindowSurface");
  }
}

}  // namespace mirupon::render
