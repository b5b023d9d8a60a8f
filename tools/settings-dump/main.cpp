// settings-dump: prints what the saver would load from the data folder of the
// current environment, one Name=value line per field. Passwords appear only
// as their lengths.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp932.h"
#include "platform/folders.h"
#include "platform/text_writer.h"
#include "store/saver_settings.h"

namespace {

using mirupon::store::SaverSettings;

void usage(std::FILE* out) {
  std::fputs(
      "usage: settings-dump --program-folder DIR --screen-width N\n"
      "Prints what the saver would load from the data folder of the current\n"
      "environment ($XDG_DATA_HOME/Zelvanta/MiruponData/), one Name=value line\n"
      "per field, texts in UTF-8. Like the saver, it first moves a leftover\n"
      "Speak.txt to Speak1.txt. Passwords are shown as their lengths only.\n",
      out);
}

void line(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }
void line(const char* name, int value) { std::printf("%s=%d\n", name, value); }
void line(const char* name, bool value) { std::printf("%s=%d\n", name, value ? 1 : 0); }
void indexed(const char* name, std::size_t i, const std::string& value) {
  std::printf("%s[%zu]=%s\n", name, i, value.c_str());
}

void print(const SaverSettings& s) {
  line("ProgramFolder", s.ProgramFolder);
  line("DataFolder", s.DataFolder);
  line("ScreenWidth", s.ScreenWidth);
  for (std::size_t i = 0; i < s.MessageLines.size(); ++i) indexed("MessageLines", i, s.MessageLines[i]);
  line("FontName", s.MessageFont.name);
  line("FontCharSet", s.MessageFont.char_set);
  // The font size prints in one of two forms: a positive pixel height wins, and otherwise the
  // point size is printed, so exactly one of FontHeight and FontSize appears.
  if (s.MessageFont.height_pixels > 0) {
    line("FontHeight", s.MessageFont.height_pixels);
  } else {
    line("FontSize", s.MessageFont.size_points);
  }
  // The four style flags pack into one number: bold 1, italic 2, underline 4, strike-out 8, so
  // bold plus underline prints FontStyle=5.
  line("FontStyle", (s.MessageFont.bold ? 1 : 0) | (s.MessageFont.italic ? 2 : 0) | (s.MessageFont.underline ? 4 : 0) |
                        (s.MessageFont.strike_out ? 8 : 0));
  line("HintFontName", s.HintFontName);
  char color[16];
  // The colour prints as eight zero-padded hex digits, so 255 gives 0x000000FF; the buffer needs
  // only eleven bytes including the terminator.
  std::snprintf(color, sizeof color, "0x%08X", static_cast<unsigned>(s.TextColor));
  line("TextColor", std::string(color));
  std::string methods;
  // Each method flag becomes one character in order, so flags true, false, true print as 101.
  for (bool shown : s.ShowMethods) methods += shown ? '1' : '0';
  line("ShowMethods", methods);
  line("CurrentMethod", s.CurrentMethod);
  line("MoveSpeed", s.MoveSpeed);
  line("UsePicture", s.UsePicture);
  for (std::size_t i = 0; i < s.PictureFiles.size(); ++i) indexed("PictureFiles", i, s.PictureFiles[i]);
  line("BackgroundColor",
       std::to_string(s.BackgroundR) + "," + std::to_string(s.BackgroundG) + "," + std::to_string(s.BackgroundB));
  line("SpeechEnabled", s.SpeechEnabled);
  // Slot 0 of SpeechTexts is never printed, and the printed index equals the vector index.
  for (std::size_t n = 1; n < s.SpeechTexts.size(); ++n) {
    // Speech texts are held in code page 932, and they are turned into UTF-8 only for printing.
    indexed("SpeechTexts", n, mirupon::cp932::to_utf8_lossy(s.SpeechTexts[n]));
  }
  line("MessageNumber", s.MessageNumber);
  line("RandomMessage", s.RandomMessage);
  line("SpeechSpeed", s.SpeechSpeed);
  line("SpeechInterval", s.SpeechInterval);
  line("SecretEnabled", s.SecretEnabled);
  line("SecretMessage", mirupon::cp932::to_utf8_lossy(s.SecretMessage));
  line("ExitPasswordEnabled", s.ExitPasswordEnabled);
  // Only the password sizes reach the output, never their contents.
  line("ExitPasswordLength", static_cast<int>(s.ExitPassword.size()));
  line("SecretPasswordLength", static_cast<int>(s.SecretPassword.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string program_folder;
  int screen_width = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    }
    // A flag given as the last argument has no value, so it falls through to the usage message and
    // exit code 2.
    if (arg == "--program-folder" && i + 1 < argc) {
      program_folder = argv[++i];
    } else if (arg == "--screen-width" && i + 1 < argc) {
      char* end = nullptr;
      const long width = std::strtol(argv[++i], &end, 10);
      // The end-pointer test rejects trailing text such as 800px, and the range test rejects an
      // empty argument, which parses as 0.
      if (*end != '\0' || width < 1 || width > 100000) {
        std::fprintf(stderr, "settings-dump: bad screen width '%s'\n", argv[i]);
        return 2;
      }
      screen_width = static_cast<int>(width);
    } else {
      usage(stderr);
      return 2;
    }
  }
  // A screen width of -1 means the flag was never given. The empty check also guarantees that
  // back() below has a character to read.
  if (program_folder.empty() || screen_width < 0) {
    usage(stderr);
    return 2;
  }
  // A folder without a trailing delimiter gets one, and a folder that already ends in it is left
  // unchanged.
  if (program_folder.back() != mirupon::folders::kDelimiter) program_folder += mirupon::folders::kDelimiter;

  mirupon::store::LoadRequest request;
  request.data_folder = mirupon::folders::data_folder();
  request.program_folder = program_folder;
  request.screen_width = screen_width;
  request.font_installed = mirupon::render::font_family_installed;

  // The loader returns either the settings or an error carrying a message. Load failures exit with
  // 1, which keeps them apart from usage errors, which exit with 2.
  auto settings = mirupon::store::load_saver_settings(request);
  if (!settings) {
    std::fprintf(stderr, "settings-dump: %s\n", settings.error().message.c_str());
    return 1;
  }
  print(*settings);
  return 0;
}
