/* Preloaded into the saver to stand for a desktop where SDL cannot show a
   message box: both of SDL's message box calls fail. */
int SDL_ShowSimpleMessageBox(unsigned flags, const char* title, const char* message, void* window) {
  (void)flags;
  (void)title;
  (void)message;
  (void)window;
  return -1;
}

int SDL_ShowMessageBox(const void* data, int* button) {
  (void)data;
  (void)button;
  return -1;
}
