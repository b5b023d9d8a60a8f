// Black full-screen windows over every monitor that the saver's own window
// is not on, so that no monitor shows the desktop while the saver runs.
// They follow monitors coming and going; input on them reaches SDL's queue
// like input on the saver's window.
#pragma once

#include <cstdint>
#include <vector>

namespace mirupon::render {

struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The areas that need a cover of their own: every monitor but the one the
// saver shows on, and a mirrored monitor (the same area as another) once.
std::vector<ScreenArea> areas_to_cover(const std::vector<ScreenArea>& monitors, const ScreenArea& shown);

// Sets, for the whole program, that window frames on X11 are kept without
// an OpenGL context (a cover shows only black). Called once the video
// driver is up and before the first CoverWindows; every later window
// surface of the program is made the same way.
void prefer_plain_cover_frames();

class CoverWindows {
 public:
  // `saver_window` is the SDL window id of the saver's own window. With
  // `hold_session` (an exit password is in force) the covers are, like the
  // saver's window, out of every window manager's reach (on X11,
  // override-redirect) and kept above windows mapped later.
  explicit CoverWindows(std::uint32_t saver_window, bool hold_session = false);
  ~CoverWindows();
  CoverWindows(const CoverWindows&) = delete;
  CoverWindows& operator=(const CoverWindows&) = delete;

  // Repaints what was uncovered and follows monitors that came or went
  // since the last call, and while holding the session raises the covers
  // again every tenth of a second; costs next to nothing otherwise, so it
  // may be called on every frame.
  void tend();

  // While the session's hold stands aside for the desktop's lock, the
  // covers are not raised: the lock program's windows are to stay above.
  void keep_above(bool keep) { keep_above_ = keep; }

  // The areas covered now.
  std::vector<ScreenArea> covered() const;

  // Takes note of an SDL event (an SDL_Event) as SDL queues it.
  void notice(const void* sdl_event);

  struct Cover;

 private:
  void follow_monitors();
  void paint();

  std::uint32_t saver_window_;
  bool hold_session_ = false;
  bool keep_above_ = true;
  std::uint32_t last_raised_ = 0;
  std::vector<Cover> covers_;
  bool monitors_changed_ = true;
  bool exposed_ = false;
};

}  // namespace mirupon::render
