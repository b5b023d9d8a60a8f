// Settings, data files and pictures made to exhaust the machine: each runs
// the saver's start-up and first frames (the simulator, drawing through the
// software renderer) in a process of its own, which must neither abort nor
// grow past a fixed budget, and must end the way a bad input is meant to.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "saver/saver_window.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tools/mirupon-sim/picture_files.h"

#if defined(__SANITIZE_ADDRESS__)
#define MIRUPON_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRUPON_UNDER_ASAN 1
#endif
#endif

namespace mirupon {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

struct ChildRun {
  bool exited = false;  // rather than killed by a signal (an abort)
  int exit_code = -1;
  long peak_mb = 0;
  std::string out;  // standard output and error
};

// The simulator in a child process: three frames of a 1280x720 screen, the
// second drawn by the software renderer, as the saver draws it.
ChildRun simulate(const TempFolder& home, const TempFolder& program) {
  const std::string out_path = home / "out.txt";
  const pid_t child = fork();
  if (child == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
#ifndef MIRUPON_UNDER_ASAN
    // A regression fails here instead of taking the test machine's memory.
    const rlimit space{rlim_t{3} << 30, rlim_t{3} << 30};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    ::alarm(120);
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const std::string folder = program.path().string() + "/";
    const std::string png = home / "frame.png";
    ::execl(MIRUPON_SIM_PATH, MIRUPON_SIM_PATH, "--program-folder", folder.c_str(), "--screen", "1280x720", "--frames",
            "3", "--png", ("2:" + png).c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ChildRun run;
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return run;
  run.exited = WIFEXITED(status);
  run.exit_code = run.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.peak_mb = usage.ru_maxrss / 1024;
  run.out = read_bytes(out_path);
  return run;
}

std::uint16_t big_endian(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

// A real JPEG of 16 x 16 pixels whose frame header claims 65000 x 65000:
// a few hundred bytes that promise four billion pixels.
void write_jpeg_bomb(const std::string& path, bool progressive) {
  const std::string small = path + ".small";
  ASSERT_TRUE(sim::write_jpeg(small, sim::synthetic_photo(16, 16), 75, progressive));
  std::string bytes = read_bytes(small);
  for (std::size_t at = 2; at + 9 < bytes.size(); at += 2 + big_endian(bytes, at + 2)) {
    ASSERT_EQ(static_cast<unsigned char>(bytes[at]), 0xFF);
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xC0 || marker == 0xC2) {
      for (std::size_t field : {at + 5, at + 7}) {  // height, width
        bytes[field] = static_cast<char>(65000 >> 8);
        bytes[field + 1] = static_cast<char>(65000 & 255);
      }
      write_bytes(path, bytes);
      return;
    }
  }
  FAIL() << "no frame header";
}

// A bitmap header claiming 65000 x 65000 at 24 bits, and no pixels.
void write_bmp_bomb(const std::string& path) {
  std::string header(54, '\0');
  auto put = [&](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      header[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 255);
  };
  header[0] = 'B';
  header[1] = 'M';
  put(2, 54, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 65000, 4);
  put(22, 65000, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  write_bytes(path, header);
}

std::string lines_of(int count, const std::string& line) {
  std::string ini = "[Text]\nStringCount=" + std::to_string(count) + "\n";
  for (int n = 0; n < count; ++n) ini += std::to_string(n) + "=" + line + "\n";
  return ini;
}

std::string hundred_characters() {
  std::string line;
  for (int k = 0; k < 10; ++k) line += "伝言板のテスト行です";
  return line;
}

struct HostileCase {
  const char* name;
  // Puts the hostile input into the data folder (and beside it).
  std::function<void(const TempFolder& home, const std::string& data)> make;
  int exit_code;
  const char* output;     // expected in the simulator's output
  const char* debug_log;  // expected in the debug log; "" for no log
  long budget_mb;
};

TEST(HostileInput, NeitherAbortsNorExhaustsMemory) {
  const std::string speech_on = "[Speak]\nUse=1\n";
  const HostileCase cases[] = {
      {"progressive JPEG claiming 65000x65000",
       [](const TempFolder& home, const std::string& data) {
         write_jpeg_bomb(home / "bomb.jpg", true);
         testing::write_settings(data, "[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=1\n0=" + (home / "bomb.jpg"));
       },
       0, "frame=1 error message=JPEG画像を読み込めません", "", 200},
      {"baseline JPEG claiming 65000x65000",
       [](const TempFolder& home, const std::string& data) {
         write_jpeg_bomb(home / "bomb.jpg", false);
         testing::write_settings(data, "[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=1\n0=" + (home / "bomb.jpg"));
       },
       0, "frame=1 error message=JPEG画像を読み込めません", "", 200},
      {"bitmap claiming 65000x65000",
       [](const TempFolder& home, const std::string& data) {
         write_bmp_bomb(home / "bomb.bmp");
         testing::write_settings(data, "[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=1\n0=" + (home / "bomb.bmp"));
       },
       1, "", "Cannot read the bitmap file", 200},
      {"font size 2000",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(
             data, "[Font]\nName=ＭＳ ゴシック\nSize=2000\n[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=3\n");
       },
       0, "frame=0 start method=0", "", 400},
      {"font size 5000",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(data, "[Font]\nName=ＭＳ ゴシック\nSize=5000\n");
       },
       0, "frame=0 start method=0", "", 400},
      {"a message line that starts with a NUL byte",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(data, "[Text]\nStringCount=2\n0=x\n1=ok\n");
         std::string ini = read_bytes(data + "Settei.ini");
         ini[ini.find("0=x") + 2] = '\0';
         write_bytes(data + "Settei.ini", ini);
       },
       0, "frame=0 start method=0", "", 200},
      {"a sparse 1 GB speech text",
       [speech_on](const TempFolder&, const std::string& data) {
         testing::write_settings(data, speech_on);
         write_bytes(data + "Speak3.txt", "");
         ASSERT_EQ(::truncate((data + "Speak3.txt").c_str(), off_t{1} << 30), 0);
       },
       1, "Speak3.txt は大きすぎて読めません", "", 100},
      {"a 50 MB settings file",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(data, "[Speak]\nUse=0\n");
         // Written in pieces, so that this process stays small: the child's
         // peak counts what its parent held when it was made.
         std::ofstream ini(data + "Settei.ini", std::ios::binary | std::ios::app);
         const std::string comment = ";" + std::string(98, 'x') + "\r\n";
         for (int n = 0; n < 500000; ++n) ini << comment;
       },
       1, "Settei.ini は大きすぎて読めません", "", 100},
      {"a settings file of line ends just under its limit",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(data, "[Speak]\nUse=0\n");
         std::string ini = read_bytes(data + "Settei.ini");
         ini.resize((std::size_t{1} << 20) - 1, '\n');
         write_bytes(data + "Settei.ini", ini);
       },
       0, "frame=0 start method=0", "", 300},
      {"1000 message lines of 100 characters over pictures",
       [](const TempFolder&, const std::string& data) {
         testing::write_settings(
             data, lines_of(1000, hundred_characters()) + "[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=3\n");
       },
       0, "screen lines left out", "screen lines left out", 500},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder home, program;
    // The three sample pictures the default list names.
    std::filesystem::create_directories(program / "MiruponData");
    for (int n = 0; n < 3; ++n) {
      ASSERT_TRUE(sim::write_jpeg(program / ("MiruponData/Haikei" + std::to_string(n) + ".jpg"),
                                  sim::synthetic_photo(640, 480)));
    }
    c.make(home, home / "Zelvanta/MiruponData/");
    const ChildRun run = simulate(home, program);
    EXPECT_TRUE(run.exited) << run.out;
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_NE(run.out.find(c.output), std::string::npos) << run.out;
#ifndef MIRUPON_UNDER_ASAN
    // The sanitizer's own shadow memory and quarantine make figures of its
    // builds meaningless; there the runs check for faults alone.
    EXPECT_LT(run.peak_mb, c.budget_mb);
#endif
    const std::string log = read_bytes(program / "DGCarad_DebugLog.txt");
    if (*c.debug_log) {
      EXPECT_NE(log.find(c.debug_log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    std::printf("  %-52s peak %4ld MB, exit %d\n", c.name, run.peak_mb, run.exit_code);
  }
}

// Lines 1.3 times the em, the em 4/3 pixels a point.
class TallFontWriter final : public render::TextWriter {
 public:
  explicit TallFontWriter(int points) : points_(points) {}
  int TextWidth(std::string_view text) override { return static_cast<int>(text.size()) * points_; }
  int TextHeight(std::string_view) override {
    return static_cast<int>(std::min<long long>(static_cast<long long>(points_) * 4 * 13 / 30, 2147483647));
  }
  bool italic() const override { return false; }
  void DrawText(render::Texture&, std::string_view) override {}

 private:
  int points_;
};

TEST(MessageFont, ALetterIsNeverTallerThanTheScreen) {
  const auto make = [](const render::FontAttributes& font) -> std::unique_ptr<render::TextWriter> {
    return std::make_unique<TallFontWriter>(font.size_points);
  };
  for (const int screen : {600, 720, 1080, 2160}) {
    for (const int points : {32, 300, 2000, 5000, 2147483647}) {
      render::FontAttributes font;
      font.size_points = points;
      const auto writer = saver::make_message_writer(font, screen, make);
      const int height = writer->TextHeight("");
      EXPECT_LE(height, screen) << points << " points on " << screen;
      // Sizes that fit keep their size; others come close to the screen.
      if (TallFontWriter(points).TextHeight("") <= screen) {
        EXPECT_EQ(height, TallFontWriter(points).TextHeight(""));
      } else {
        EXPECT_GT(height, screen * 9 / 10) << points << " points on " << screen;
      }
    }
  }
}

}  // namespace
}  // namespace mirupon
