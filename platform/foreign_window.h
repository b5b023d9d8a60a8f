// Another program's window that the saver draws into as a display module:
// its size as it changes, and whether it still exists. The watch keeps an X
// connection of its own, so it sees the window's structure events whatever
// the drawing layer does with its connection.
#pragma once

#include <memory>

#include "platform/result.h"

namespace mirupon::platform {

class ForeignWindow {
 public:
  // `window` 0 means the root window of the default screen.
  static Result<std::unique_ptr<ForeignWindow>> watch(unsigned long window);
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  unsigned long id() const { return id_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Readable when the server has news of the window.
  int connection_fd() const;

  // Takes in what the server has sent: size changes and the window's end.
  void process_events();
  bool gone() const;
  // Whether part of the window has lost what was drawn there (another
  // window lay over it) since the last call.
  bool take_exposed();

  // Replaces the X error handlers of the process (the drawing layer sets
  // its own when it starts, which end the program on the first error about
  // a vanished window). Errors about the watched window mark it gone; a
  // lost connection ends the program quietly, as the window went with it.
  void take_over_error_handlers();

  struct Connection;

 private:
  ForeignWindow(std::unique_ptr<Connection> connection, unsigned long id, int width, int height);
  std::unique_ptr<Connection> connection_;
  unsigned long id_;
  int width_, height_;
  bool exposed_ = false;
};

}  // namespace mirupon::platform
