// saver-bench: the saver's own frame loop, full screen at 1920x1080 on a
// headless X server, for a minute and more: how evenly the ticks come, what
// the process costs in processor time and memory, and how soon the first
// frame is on the screen. Once with the built-in settings, once with a
// message of 100 long lines, once with a 4000x3000 photograph as the
// background.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "saver/saver_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"
#include "tools/mirupon-sim/picture_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace mirupon;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The processor time the calling thread has used, in milliseconds: the
// frame thread's own work, whatever else competes for the processors.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Runs the saver in a child process for `seconds` and prints its figures.
void measure(const char* name, const std::string& data_home, int seconds) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    waitpid(child, nullptr, 0);
    return;
  }
  setenv("XDG_DATA_HOME", data_home.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const auto start = Clock::now();
  std::vector<Clock::time_point> presents;
  presents.reserve(static_cast<std::size_t>(seconds) * 41);
  std::vector<double> frame_cpu;  // the frame thread's processor time at each present
  frame_cpu.reserve(static_cast<std::size_t>(seconds) * 41);

  saver::SaverRunHooks hooks;
  hooks.program_folder = MIRUPON_DIST_DIR "/";
  hooks.frame_presented = [&] {
    presents.push_back(Clock::now());
    frame_cpu.push_back(thread_cpu_ms());
  };
  hooks.keep_running = [&] { return Clock::now() - start < std::chrono::seconds(seconds); };
  const int status = saver::run_saver(hooks);
  const auto wall = Clock::now() - start;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double cpu_ms = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;

  std::vector<double> intervals;
  for (std::size_t i = 1; i < presents.size(); ++i) intervals.push_back(ms(presents[i] - presents[i - 1]));
  std::vector<double> work;  // the frame thread's processor time per tick
  for (std::size_t i = 1; i < frame_cpu.size(); ++i) work.push_back(frame_cpu[i] - frame_cpu[i - 1]);
  // The interval that ends at the minute's picture change.
  double change_tick = 0;
  double change_work = 0;
  for (std::size_t i = 1; i < presents.size(); ++i) {
    if (presents[i] - start > std::chrono::seconds(60)) {
      for (std::size_t j = i; j < std::min(presents.size(), i + 40); ++j) {
        change_tick = std::max(change_tick, intervals[j - 1]);
        change_work = std::max(change_work, work[j - 1]);
      }
      break;
    }
  }
  std::printf("%s (exit %d, %zu frames in %.1f s)\n", name, status, presents.size(), ms(wall) / 1000.0);
  std::printf("  tick interval   median %.2f ms, p99 %.2f ms, max %.2f ms (goal: 25 +- 0.5, p99 within 2)\n",
              percentile(intervals, 0.5), percentile(intervals, 0.99),
              intervals.empty() ? 0.0 : *std::max_element(intervals.begin(), intervals.end()));
  if (change_tick > 0) std::printf("  picture change  longest tick around it %.2f ms (goal: within 25)\n", change_tick);
  std::printf("  frame thread    processor time per tick: median %.2f ms", percentile(work, 0.5));
  if (change_work > 0) std::printf(", most around the picture change %.2f ms", change_work);
  std::printf("\n");
  std::printf("  processor       %.1f %% of one core (goal: at most 10)\n", 100.0 * cpu_ms / ms(wall));
  std::printf("  peak memory     %.1f MB (goal: under 100)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("  first frame     %.1f ms after start (goal: under 300)\n",
              presents.empty() ? 0.0 : ms(presents.front() - start));
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 62;
  if (argc == 3 && std::string(argv[1]) == "--seconds") seconds = std::atoi(argv[2]);
  if (seconds < 1) {
    std::fputs("usage: saver-bench [--seconds N]   (default 62: past the first picture change)\n", stderr);
    return 2;
  }
  testing::Xvfb server("1920x1080x24");

  testing::TempFolder built_in;
  measure("built-in settings", built_in.path().string(), seconds);

  // A long message: 100 lines of 100 characters each.
  testing::TempFolder long_message;
  {
    std::string ini = "[Text]\r\nStringCount=100\r\n";
    for (int n = 0; n < 100; ++n) {
      std::string line;
      for (int k = 0; k < 10; ++k) line += "伝言板のテスト行です";  // 100 characters
      ini += std::to_string(n) + "=" + line + "\r\n";
    }
    // The pictures' keys left out: the three sample pictures.
    ini += "[Haikei]\r\nValue=0\r\n[HaikeiPicture]\r\nPictureCount=3\r\n";
    testing::write_bytes(long_message / "Zelvanta/MiruponData/Settei.ini", *cp932::from_utf8(ini));
    testing::write_bytes(long_message / "Zelvanta/MiruponData/Data.dat", std::string(1, '\0'));
  }
  measure("100 message lines of 100 characters over the default pictures", long_message.path().string(), seconds);

  testing::TempFolder photo;
  const std::string picture = photo / "photo.jpg";
  if (Status written = sim::write_jpeg(picture, sim::synthetic_photo(4000, 3000), 90); !written) {
    std::fprintf(stderr, "saver-bench: %s\n", written.error().message.c_str());
    return 1;
  }
  const std::string ini = "[Text]\r\nStringCount=3\r\n0=これはミルポンです。\r\n1=簡単な音声記号を書くだけで、\r\n"
                          "2=言葉をしゃべります。\r\n[HaikeiPicture]\r\nPictureCount=1\r\n0=" + picture + "\r\n";
  testing::write_bytes(photo / "Zelvanta/MiruponData/Settei.ini", *cp932::from_utf8(ini));
  testing::write_bytes(photo / "Zelvanta/MiruponData/Data.dat", std::string(1, '\0'));
  measure("4000x3000 JPEG background, three lines", photo.path().string(), seconds);
  return 0;
}
